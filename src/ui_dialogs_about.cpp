#include "ui_dialogs.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "ui_styles.h"
#include "utils_workers.h"

#ifndef QUILLARY_VERSION
#error "QUILLARY_VERSION comes from the project version in CMakeLists.txt"
#endif
#ifndef QUILLARY_HOMEPAGE_URL
#error "QUILLARY_HOMEPAGE_URL comes from the project home address in CMakeLists.txt"
#endif
#if !defined(QUILLARY_LICENSE_NAME) || !defined(QUILLARY_COPYRIGHT_HOLDER)
#error "QUILLARY_LICENSE_NAME and QUILLARY_COPYRIGHT_HOLDER come from CMakeLists.txt and LICENSE"
#endif

// Both strings are built during static initialisation straight from the build definitions checked
// above, so they never change while the program runs.
const QString AboutDialog::VERSION = QStringLiteral(QUILLARY_VERSION);
const QString AboutDialog::HOMEPAGE_URL = QStringLiteral(QUILLARY_HOMEPAGE_URL);

namespace {

const QString FONT_FAMILY_ABOUT = QStringLiteral("Arial");
const QString DESCRIPTION = QStringLiteral("A simple tool for sorting and exporting image "
                                           "sequences\nfor storyboards, previs & animatics.");
// The licence line relies on adjacent string literal concatenation, so QUILLARY_LICENSE_NAME and
// QUILLARY_COPYRIGHT_HOLDER must each expand to a plain string literal. The result holds non-ASCII
// characters, which footer_html escapes before placing them in HTML.
const QString LICENCE_LINE = QStringLiteral("Free software under the " QUILLARY_LICENSE_NAME
                                            " · © 2026 " QUILLARY_COPYRIGHT_HOLDER);

QFont about_font(int point_size, bool bold = false)
{
    QFont font(FONT_FAMILY_ABOUT, point_size);
    font.setBold(bold);
    return font;
}

QLabel* centred_label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* plain_label(const QString& text, const QString& sheet, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format is fixed before the text is set. With Qt's default automatic detection, a row
    // whose text looked like markup could be shown as rich text instead of literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(sheet);
    return label;
}

// The icon at ICON_SIZE logical pixels, sharp on high-density screens; null
// when the file is missing or is not an image.
QPixmap load_icon(const QString& path, qreal device_pixel_ratio)
{
    // A path that is missing, unreadable or not an image gives a null QImage from read(). That
    // leads to a null pixmap, and the constructor then leaves the icon label without a picture.
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The side is counted in device pixels. For example, ICON_SIZE 64 at ratio 1.5 gives
    // qRound(96.0) = 96, so a 200×100 image is scaled to 96×48. Because the pixmap carries the
    // ratio, it then lays out as 64×32 logical pixels and stays sharp.
    const int side = qRound(AboutDialog::ICON_SIZE * device_pixel_ratio);
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    return pixmap;
}

}  // namespace

const QList<AboutDialog::ShortcutSection>& AboutDialog::shortcut_sections()
{
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so returning a reference to it is sound. The order of sections and rows here is the order in
    // which the panel shows them.
    static const QList<ShortcutSection> sections{
        {QStringLiteral("Main View"),
         {
             {QStringLiteral("Space"), QStringLiteral("Open / Close Full-screen Lightbox")},
             {QStringLiteral("Ctrl + A / Ctrl + D"), QStringLiteral("Select All / Deselect All")},
             {QStringLiteral("Ctrl + O"), QStringLiteral("Open Import dialog")},
             {QStringLiteral("C"), QStringLiteral("Clear colors from selected")},
             {QStringLiteral("Delete"), QStringLiteral("Remove selected images")},
             {QStringLiteral("W"), QStringLiteral("Move selected to Stash")},
             {QStringLiteral("← / → (Arrows)"), QStringLiteral("Move selection left or right")},
             {QStringLiteral("Ctrl + ← / → (Arrows)"),
              QStringLiteral("Move selection to Start / End")},
             {QStringLiteral("F"), QStringLiteral("Focus view on first selected image")},
             {QStringLiteral("Home / Pos 1"), QStringLiteral("Jump to first image")},
             {QStringLiteral("End / Ende"), QStringLiteral("Jump to last image")},
             {QStringLiteral("Page Up / Page Down"), QStringLiteral("Scroll through images")},
             {QStringLiteral("Tab"), QStringLiteral("Toggle Stash open / closed")},
             {QStringLiteral("B"), QStringLiteral("Toggle Sidebar open / closed")},
             {QStringLiteral("+ / -"), QStringLiteral("Zoom in / out of the canvas")},
             {QStringLiteral("Scroll"), QStringLiteral("Scroll through sequences")},
             // The asterisks are shown as typed: the list is plain text.
             {QStringLiteral("Shift + Scroll"),
              QStringLiteral("**Fast scroll** through large sequences")},
             {QStringLiteral("Right-Click (Color)"),
              QStringLiteral("Select all cards with this color")},
             {QStringLiteral("Shift + Right-Click (Color)"),
              QStringLiteral("Add color to current selection")},
         }},
        {QStringLiteral("Lightbox Mode"),
         {
             {QStringLiteral("Esc / Space"), QStringLiteral("Close Lightbox")},
             {QStringLiteral("← / → (Arrows)"), QStringLiteral("Previous / Next image")},
             {QStringLiteral("Scroll"), QStringLiteral("Previous / Next image")},
             {QStringLiteral("W"), QStringLiteral("Move current image to Stash")},
             {QStringLiteral("Delete"), QStringLiteral("Remove current image")},
         }},
        {QStringLiteral("Mouse & Interactions"),
         {
             {QStringLiteral("Shift + Click"), QStringLiteral("Extend selection")},
             {QStringLiteral("Ctrl + Click"), QStringLiteral("Toggle single image selection")},
             {QStringLiteral("Mouse Drag (empty area)"),
              QStringLiteral("Rectangle / lasso selection")},
             {QStringLiteral("Drag Image(s)"), QStringLiteral("Reorder via Drag & Drop")},
             {QStringLiteral("Double-Click"), QStringLiteral("Open in system viewer")},
             {QStringLiteral("Drag → Stash"), QStringLiteral("Move to stash")},
             {QStringLiteral("Double-Click Stash"), QStringLiteral("Return image to main view")},
         }},
    };
    return sections;
}

QString AboutDialog::footer_html()
{
    const QUrl home(HOMEPAGE_URL);
    const QString shown = home.host().isEmpty() ? HOMEPAGE_URL : home.host();
    // Each inserted piece is HTML-escaped. The href uses the fully percent-encoded form, then the
    // HTML escape, so a quote or ampersand in the address cannot end the attribute early.
    // TEXT_ACCENT is inserted as it stands, as the link colour.
    return QStringLiteral(
               "%1<br><a href=\"%2\" style=\"color: %3; text-decoration: underline;\">%4</a>")
        .arg(LICENCE_LINE.toHtmlEscaped(), home.toString(QUrl::FullyEncoded).toHtmlEscaped(),
             TEXT_ACCENT, shown.toHtmlEscaped());
}

// Delegates to the path constructor, passing the icon.png path that resource_path gives.
AboutDialog::AboutDialog(QWidget* parent)
    : AboutDialog(resource_path(QStringLiteral("icon.png")), parent)
{}

AboutDialog::AboutDialog(const QString& icon_path, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quillary"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    setMaximumWidth(MAX_WIDTH);
    // The button style is appended to the dialog's own sheet, so it cascades to every button in
    // the dialog. The QLabel rule lets every label show the dialog's dark background.
    setStyleSheet(QStringLiteral("QDialog { background-color: #1e1e1e; color: %1; } "
                                 "QLabel { background: transparent; } ")
                      .arg(TEXT_PRIMARY)
                  + STYLE_BUTTON_DEFAULT);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(24, 20, 24, 20);

    icon_label = new QLabel(this);
    icon_label->setAlignment(Qt::AlignCenter);
    // The device pixel ratio is read only once, here, before the dialog is shown. The icon is
    // rendered for the screen the dialog is on at construction time and is not rendered again
    // afterwards.
    const QPixmap icon = load_icon(icon_path, devicePixelRatioF());
    if (!icon.isNull())
        icon_label->setPixmap(icon);
    layout->addWidget(icon_label);

    title_label =
        centred_label(QStringLiteral("Quillary v%1").arg(VERSION), about_font(17, true), this);
    title_label->setStyleSheet(STYLE_ABOUT_TITLE);
    layout->addWidget(title_label);

    description_label = centred_label(DESCRIPTION, about_font(10), this);
    description_label->setWordWrap(true);
    layout->addWidget(description_label);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(STYLE_SEPARATOR);
    layout->addWidget(separator);

    auto* heading =
        centred_label(QStringLiteral("Keyboard & Mouse Shortcuts"), about_font(11, true), this);
    heading->setStyleSheet(QStringLiteral("color: #4d8fcc; margin-top: 2px;"));
    layout->addWidget(heading);

    // With widgetResizable set, the panel is stretched to the viewport width instead of keeping
    // its own size hint.
    shortcut_scroll = new QScrollArea(this);
    shortcut_scroll->setWidgetResizable(true);
    // The dialog grows to the width of the list (within its bounds), so the
    // list only ever scrolls vertically.
    shortcut_scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    shortcut_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is always longer than its height; a bar that came and went
    // would take its width from the descriptions.
    shortcut_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed height keeps the dialog's own height independent of how many shortcut rows the table
    // holds.
    shortcut_scroll->setFixedHeight(SHORTCUT_LIST_HEIGHT);
    shortcut_scroll->setStyleSheet(
        QStringLiteral("QScrollArea { border: none; background: transparent; } ")
        + STYLE_SCROLLBAR);
    shortcut_scroll->setWidget(_build_shortcut_panel());
    layout->addWidget(shortcut_scroll);

    // footer_html returns HTML, so the format is forced to rich text rather than guessed. Opening
    // external links hands a clicked link to the system's URL handler instead of emitting a
    // signal.
    footer_label = centred_label(footer_html(), about_font(10), this);
    footer_label->setTextFormat(Qt::RichText);
    footer_label->setWordWrap(true);
    footer_label->setOpenExternalLinks(true);
    footer_label->setStyleSheet(QStringLiteral("color: %1;").arg(TEXT_SECONDARY));
    layout->addWidget(footer_label);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    close_button->setStyleSheet(STYLE_BUTTON_DEFAULT);
    close_button->setFixedWidth(140);
    // Close accepts the dialog. Escape still rejects it through QDialog's default key handling.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    // This must run after every child has been added. It fits the dialog to the layout's size
    // hint, kept within MIN_WIDTH and MAX_WIDTH, and the scroll area's AdjustToContents policy
    // lets the list's width count in that hint.
    adjustSize();
}

QWidget* AboutDialog::_build_shortcut_panel()
{
    // The panel is created without a parent. QScrollArea::setWidget in the constructor reparents
    // it and takes ownership of it.
    auto* panel = new QWidget;
    // A plain widget draws its sheet's background only when asked to.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(STYLE_ABOUT_GRID_WIDGET);
    auto* list = new QVBoxLayout(panel);
    list->setContentsMargins(12, 8, 12, 8);
    list->setSpacing(3);

    // Each section adds a title label, then one horizontal row per shortcut. The description gets
    // stretch factor 1, so the keys label keeps its natural width and the description takes the
    // rest. Key widths differ from row to row, so the descriptions do not line up in one column.
    for (const ShortcutSection& section : shortcut_sections()) {
        list->addWidget(plain_label(section.title, STYLE_ABOUT_SECTION_HDR, panel));
        for (const ShortcutRow& row : section.rows) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(plain_label(row.keys, STYLE_ABOUT_KEY_LBL, panel));
            line->addWidget(plain_label(row.description, STYLE_ABOUT_DESC_LBL, panel), 1);
            list->addLayout(line);
        }
    }
    return panel;
}
