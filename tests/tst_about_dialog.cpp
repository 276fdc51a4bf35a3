// The About dialog: its texts, the full shortcut reference, the icon row, the
// footer's licence and home address, and how the main window opens it.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "quillary.h"
#include "test_support.h"
#include "ui_components.h"
#include "ui_dialogs.h"
#include "ui_styles.h"

namespace {

// Reads a file from the folder that QUILLARY_SOURCE_DIR names; a missing or unreadable file gives
// an empty string, so the checks on its text fail instead of the test stopping.
QString source_file(const QString& name)
{
    QFile file(QDir(QStringLiteral(QUILLARY_SOURCE_DIR)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The shortcut list as the dialog shows it: section headers alone, rows as
// "keys | description".
QStringList shown_shortcut_lines(const AboutDialog& dialog)
{
    QStringList lines;
    // Walks the scrolled widget's layout item by item: a QLabel item counts as a section header,
    // and anything else must be a row layout holding two labels.
    QLayout* list = dialog.shortcut_scroll->widget()->layout();
    for (int i = 0; i < list->count(); ++i) {
        QLayoutItem* item = list->itemAt(i);
        if (auto* header = qobject_cast<QLabel*>(item->widget())) {
            lines.append(header->text());
            continue;
        }
        QLayout* row = item->layout();
        // A row that is not a layout of exactly two items empties the whole result, so a change in
        // structure shows up as a full mismatch against the expected list, not as a partial match.
        if (!row || row->count() != 2)
            return {};
        auto* keys = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        auto* description = qobject_cast<QLabel*>(row->itemAt(1)->widget());
        // Requiring Qt::PlainText on both labels means the compared string is what the user reads
        // literally, the asterisks of the Shift + Scroll row included.
        if (!keys || !description || keys->textFormat() != Qt::PlainText
            || description->textFormat() != Qt::PlainText)
            return {};
        lines.append(keys->text() + QStringLiteral(" | ") + description->text());
    }
    return lines;
}

QPushButton* close_button_of(const AboutDialog& dialog)
{
    // Takes the first QPushButton among the dialog's descendants; the tests then confirm it is the
    // Close button by its text.
    return dialog.findChild<QPushButton*>();
}

}  // namespace

// Each slot builds its own dialog or main window, so nothing carries over from one test to the
// next; each _data slot feeds rows to the slot with the same name minus that suffix.
class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void texts_and_geometry();
    void shortcut_reference_in_order();
    void icon_row_tolerates_a_bad_icon_data();
    void icon_row_tolerates_a_bad_icon();
    void footer_names_the_licence_and_the_home_address();
    void every_way_out_just_dismisses_data();
    void every_way_out_just_dismisses();
    void main_window_shows_one_dialog_at_a_time();
    void scrolling_keys_do_what_the_reference_says_data();
    void scrolling_keys_do_what_the_reference_says();
};

void TestAboutDialog::texts_and_geometry()
{
    AboutDialog dialog;
    dialog.show();
    // Widths, the viewport size and the button's position settle only once the dialog has been
    // shown and exposed, hence the wait before the checks.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Quillary"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.title_label->text(), QStringLiteral("Quillary v1.0.0"));
    QCOMPARE(dialog.title_label->font().pointSize(), 17);
    QVERIFY(dialog.title_label->font().bold());
    QCOMPARE(dialog.title_label->styleSheet(), STYLE_ABOUT_TITLE);
    QCOMPARE(dialog.description_label->text(),
             QStringLiteral("A simple tool for sorting and exporting image sequences\n"
                            "for storyboards, previs & animatics."));
    QCOMPARE(dialog.description_label->font().pointSize(), 10);
    QVERIFY(dialog.description_label->wordWrap());
    // Only direct children are collected, so the heading must belong to the dialog itself rather
    // than sit inside the scrolled list.
    QStringList direct_texts;
    const QList<QLabel*> labels =
        dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QLabel* label : labels)
        direct_texts.append(label->text());
    QVERIFY(direct_texts.contains(QStringLiteral("Keyboard & Mouse Shortcuts")));

    QVERIFY(dialog.width() >= AboutDialog::MIN_WIDTH);
    QVERIFY(dialog.width() <= AboutDialog::MAX_WIDTH);
    // The list's viewport stays at 280 pixels high, while the dialog's width may fall anywhere
    // between MIN_WIDTH and MAX_WIDTH.
    QCOMPARE(dialog.shortcut_scroll->height(), 280);
    // The list scrolls, down only: it is longer than its height and as wide as it.
    QVERIFY(dialog.shortcut_scroll->widget()->height() > 280);
    QCOMPARE(dialog.shortcut_scroll->widget()->width(),
             dialog.shortcut_scroll->viewport()->width());
    QCOMPARE(close_button_of(dialog)->text(), QStringLiteral("Close"));
    QCOMPARE(close_button_of(dialog)->width(), 140);
    // The Close button sits at the right, under the list's right edge.
    const int list_right = dialog.shortcut_scroll->geometry().right();
    // geometry().right() is left + width - 1 for both widgets, so equal values mean the two right
    // edges fall on the same pixel column.
    QCOMPARE(close_button_of(dialog)->geometry().right(), list_right);
}

void TestAboutDialog::shortcut_reference_in_order()
{
    // 34 lines: three section headers and 31 rows (19 under Main View, 5 under Lightbox Mode, 7
    // under Mouse & Interactions), in the order shown; the bad-icon test checks the same count.
    const QStringList expected{
        QStringLiteral("Main View"),
        QStringLiteral("Space | Open / Close Full-screen Lightbox"),
        QStringLiteral("Ctrl + A / Ctrl + D | Select All / Deselect All"),
        QStringLiteral("Ctrl + O | Open Import dialog"),
        QStringLiteral("C | Clear colors from selected"),
        QStringLiteral("Delete | Remove selected images"),
        QStringLiteral("W | Move selected to Stash"),
        QStringLiteral("← / → (Arrows) | Move selection left or right"),
        QStringLiteral("Ctrl + ← / → (Arrows) | Move selection to Start / End"),
        QStringLiteral("F | Focus view on first selected image"),
        QStringLiteral("Home / Pos 1 | Jump to first image"),
        QStringLiteral("End / Ende | Jump to last image"),
        QStringLiteral("Page Up / Page Down | Scroll through images"),
        QStringLiteral("Tab | Toggle Stash open / closed"),
        QStringLiteral("B | Toggle Sidebar open / closed"),
        QStringLiteral("+ / - | Zoom in / out of the canvas"),
        QStringLiteral("Scroll | Scroll through sequences"),
        QStringLiteral("Shift + Scroll | **Fast scroll** through large sequences"),
        QStringLiteral("Right-Click (Color) | Select all cards with this color"),
        QStringLiteral("Shift + Right-Click (Color) | Add color to current selection"),
        QStringLiteral("Lightbox Mode"),
        QStringLiteral("Esc / Space | Close Lightbox"),
        QStringLiteral("← / → (Arrows) | Previous / Next image"),
        QStringLiteral("Scroll | Previous / Next image"),
        QStringLiteral("W | Move current image to Stash"),
        QStringLiteral("Delete | Remove current image"),
        QStringLiteral("Mouse & Interactions"),
        QStringLiteral("Shift + Click | Extend selection"),
        QStringLiteral("Ctrl + Click | Toggle single image selection"),
        QStringLiteral("Mouse Drag (empty area) | Rectangle / lasso selection"),
        QStringLiteral("Drag Image(s) | Reorder via Drag & Drop"),
        QStringLiteral("Double-Click | Open in system viewer"),
        QStringLiteral("Drag → Stash | Move to stash"),
        QStringLiteral("Double-Click Stash | Return image to main view"),
    };
    AboutDialog dialog;
    // A malformed row makes shown_shortcut_lines return an empty list, so layout trouble fails
    // here as a full mismatch.
    QCOMPARE(shown_shortcut_lines(dialog), expected);
}

void TestAboutDialog::icon_row_tolerates_a_bad_icon_data()
{
    QTest::addColumn<QByteArray>("file_bytes");  // empty: no file at all
    QTest::addColumn<bool>("shows_icon");

    // A 128 by 128 blue PNG encoded in memory; its first 40 bytes keep the PNG signature and
    // header chunk but none of the pixel data, which makes the truncated case.
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QTest::newRow("a real icon") << png << true;
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("not an image") << QByteArray("this is no picture") << false;
    QTest::newRow("truncated image") << png.left(40) << false;
}

void TestAboutDialog::icon_row_tolerates_a_bad_icon()
{
    QFETCH(QByteArray, file_bytes);
    QFETCH(bool, shows_icon);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    // An empty byte array writes no file, so the dialog receives a path that does not exist.
    if (!file_bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(file_bytes);
    }
    AboutDialog dialog(path);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A null pixmap means no icon is shown; a good icon must be ICON_SIZE square in
    // device-independent pixels, which holds whatever the screen's pixel ratio.
    QCOMPARE(!dialog.icon_label->pixmap().isNull(), shows_icon);
    if (shows_icon)
        QCOMPARE(dialog.icon_label->pixmap().deviceIndependentSize().toSize(),
                 QSize(AboutDialog::ICON_SIZE, AboutDialog::ICON_SIZE));
    // Everything else is in place either way.
    QCOMPARE(dialog.title_label->text(), QStringLiteral("Quillary v1.0.0"));
    // All 34 lines of the reference are still present, so a bad icon file does not cut the rest of
    // the dialog short.
    QCOMPARE(shown_shortcut_lines(dialog).size(), 34);
    QVERIFY(dialog.footer_label->isVisible());
    QVERIFY(close_button_of(dialog)->isVisible());
}

void TestAboutDialog::footer_names_the_licence_and_the_home_address()
{
    // The licence line names the licence of the repository's LICENSE file.
    const QString licence = source_file(QStringLiteral("LICENSE"));
    // An empty string from source_file fails this check, so a missing LICENSE cannot let the test
    // pass.
    QVERIFY(licence.startsWith(QStringLiteral("MIT License\n")));
    QVERIFY(licence.contains(QStringLiteral("The Quillary project")));

    // The link goes to the one home address the project declares.
    const QRegularExpression declared(QStringLiteral("HOMEPAGE_URL \"([^\"]+)\""));
    const QRegularExpressionMatch match =
        declared.match(source_file(QStringLiteral("CMakeLists.txt")));
    QVERIFY(match.hasMatch());
    // The dialog's constant must equal the declared address exactly, so changing one without the
    // other fails here.
    QCOMPARE(AboutDialog::HOMEPAGE_URL, match.captured(1));

    AboutDialog dialog;
    QCOMPARE(dialog.footer_label->textFormat(), Qt::RichText);
    QVERIFY(dialog.footer_label->openExternalLinks());
    QVERIFY(dialog.footer_label->wordWrap());
    const QString footer = dialog.footer_label->text();
    QVERIFY(footer.contains(QStringLiteral("MIT License")));
    QVERIFY(footer.contains(QStringLiteral("The Quillary project")));
    // The href must carry the declared address in double quotes, just as it appears in the
    // footer's rich text.
    QVERIFY(footer.contains(QStringLiteral("href=\"%1\"").arg(match.captured(1))));
    QVERIFY(footer.contains(TEXT_ACCENT));
    QVERIFY(footer.contains(QStringLiteral("underline")));
}

void TestAboutDialog::every_way_out_just_dismisses_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("result");
    // The Close button ends exec() with Accepted, the other two ways with Rejected; each row
    // checks that result and that the dialog ends up hidden.
    QTest::newRow("Close button") << "button" << int(QDialog::Accepted);
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("window's close button") << "close" << int(QDialog::Rejected);
}

void TestAboutDialog::every_way_out_just_dismisses()
{
    QFETCH(QString, way);
    QFETCH(int, result);
    AboutDialog dialog;
    // exec() blocks in its own event loop, so the action is queued with a zero timer and runs once
    // the dialog is up; with the dialog as context the timer is dropped if the dialog is gone
    // first.
    QTimer::singleShot(0, &dialog, [&] {
        if (way == QLatin1String("button"))
            QTest::mouseClick(close_button_of(dialog), Qt::LeftButton);
        else if (way == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    // exec() returns only after the queued action has closed the dialog, and its result tells
    // which way it was closed.
    QCOMPARE(dialog.exec(), result);
    QVERIFY(dialog.isHidden());
}

void TestAboutDialog::main_window_shows_one_dialog_at_a_time()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The About button is found by its ℹ label among all of the window's push buttons; if several
    // carried that label, the last one found would be used.
    QPushButton* about_button = nullptr;
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == QStringLiteral("ℹ"))
            about_button = button;
    }
    QVERIFY(about_button);
    QCOMPARE(about_button->toolTip(), QStringLiteral("About Quillary"));

    // Two rounds show that the dialog closed in the first round is not reused and that a second
    // click opens one again.
    for (int opening = 1; opening <= 2; ++opening) {
        int dialogs_while_open = 0;
        bool same_dialog_raised = false;
        // Runs inside the modal loop that the click starts; if no AboutDialog is the active modal
        // widget, the counters stay at 0 and false and the checks below fail.
        QTimer::singleShot(0, &window, [&] {
            auto* open = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (!open)
                return;
            // A second request raises the open dialog instead of opening another.
            window._show_about();
            // Counts the window's AboutDialog children right after the second request, while the
            // first dialog is still open.
            dialogs_while_open = int(window.findChildren<AboutDialog*>().size());
            same_dialog_raised = QApplication::activeModalWidget() == open;
            // Escape ends the modal loop, which lets click() below return.
            QTest::keyClick(open, Qt::Key_Escape);
        });
        // click() returns only after the queued lambda has run and closed the dialog.
        about_button->click();
        QCOMPARE(dialogs_while_open, 1);
        QVERIFY(same_dialog_raised);
        // A closed dialog is discarded; the next click builds a fresh one.
        QVERIFY(window.findChildren<AboutDialog*>().isEmpty());
    }
}

// The reference's scrolling rows, pressed with the canvas focused (as after a
// click on a card); the other rows of the reference have tests of their own.
void TestAboutDialog::scrolling_keys_do_what_the_reference_says_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("start");  // "top" or "bottom"
    QTest::addColumn<QString>(
        "end");  // "top", "bottom", "down a page", "up a page", "last card shown"

    // Each row gives the reference's keys text, the key to press, where the scroll bar starts and
    // where it must end up.
    QTest::newRow("Home") << "Home / Pos 1" << int(Qt::Key_Home) << "bottom"
                          << "top";
    QTest::newRow("End") << "End / Ende" << int(Qt::Key_End) << "top"
                         << "bottom";
    QTest::newRow("Page Down") << "Page Up / Page Down" << int(Qt::Key_PageDown) << "top"
                               << "down a page";
    QTest::newRow("Page Up") << "Page Up / Page Down" << int(Qt::Key_PageUp) << "bottom"
                             << "up a page";
    QTest::newRow("F") << "F" << int(Qt::Key_F) << "top"
                       << "last card shown";
}

void TestAboutDialog::scrolling_keys_do_what_the_reference_says()
{
    QFETCH(QString, row);
    QFETCH(int, key);
    QFETCH(QString, start);
    QFETCH(QString, end);

    // The row's keys text must appear under Main View in shortcut_sections(), which ties each key
    // tested here to the reference the dialog shows.
    bool listed = false;
    for (const AboutDialog::ShortcutSection& section : AboutDialog::shortcut_sections()) {
        for (const AboutDialog::ShortcutRow& shortcut : section.rows)
            listed =
                listed || (section.title == QLatin1String("Main View") && shortcut.keys == row);
    }
    QVERIFY(listed);

    QTemporaryDir images;
    Quillary window;
    // 40 images in an 800 by 500 window make a canvas taller than two pages, as the check below
    // confirms before any key is pressed.
    test_support::show_with_images(window, images, 40, QSize(800, 500));
    // The click gives the canvas keyboard focus, and for F it makes the last card the first
    // selected card the view must bring into sight.
    QTest::mouseClick(window.cards.last(), Qt::LeftButton);
    QScrollBar* bar = window.scroll->verticalScrollBar();
    // More than two pages of range means a Page Up from the bottom or a Page Down from the top
    // moves a full page without being clamped at the other end.
    QVERIFY(bar->maximum() > 2 * bar->pageStep());
    bar->setValue(start == QLatin1String("top") ? 0 : bar->maximum());
    const int before = bar->value();

    // The key goes to whichever widget holds focus after the click, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (end == QLatin1String("top"))
        QCOMPARE(bar->value(), 0);
    else if (end == QLatin1String("bottom"))
        QCOMPARE(bar->value(), bar->maximum());
    else if (end == QLatin1String("down a page"))
        QCOMPARE(bar->value(), before + bar->pageStep());
    else if (end == QLatin1String("up a page"))
        QCOMPARE(bar->value(), before - bar->pageStep());
    else
        QVERIFY(window.cards.last()->geometry().bottom() > bar->value() + bar->pageStep() / 2);
}

// QTEST_MAIN builds the application object and runs the private slots in the order they are
// declared, calling each _data slot before its test.
QTEST_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
