// The contact-sheet dialog: prefix, layout mode with its per-mode options,
// thumb size, the three text toggles and the folder with its collision warning.

#include "ui_dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "export_manager.h"
#include "ui_styles.h"

namespace {

// The width is fixed here; the height comes from adjustSize once every row exists, at the end of
// the constructor.
constexpr int DIALOG_WIDTH = 500;
constexpr int DIALOG_MARGIN = 14;
constexpr int LABEL_WIDTH = 120;
// An indented row has a 16 px left margin and a 104 px label (120 - 16), so its field starts 120
// px in, the same as the field of an unindented row.
constexpr int INDENT = 16;
// The stack holds the grid page (two rows) and the list page (one row and a stretch) at this one
// fixed height, so switching modes does not resize the dialog.
constexpr int MODE_STACK_HEIGHT = 72;
constexpr int SPIN_MIN_HEIGHT = 28;

// These strings are the combo items' data, and get_mode returns one of them. An init_mode that is
// not exactly "grid" opens in list mode.
const QString GRID_MODE = QStringLiteral("grid");
const QString LIST_MODE = QStringLiteral("list");

// Mode box and spin boxes.
const QString FIELD_STYLE = QStringLiteral(
    "background: #2a2a2a; color: #d0d0d0; border: 1px solid #404040; border-radius: 4px;"
    " padding: 2px 4px; min-height: 26px;");
// Spin boxes: the field's look, with plus and minus buttons side by side at
// the right, each the field's full height, so neither sign is cut.
const QString SPIN_STYLE = QStringLiteral(
    "QSpinBox { background: #2a2a2a; color: #d0d0d0; border: 1px solid #404040; border-radius: 4px;"
    " padding: 2px 4px; padding-right: 50px; min-height: 26px; }"
    " QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: center right;"
    " width: 20px; height: 20px; right: 4px; }"
    " QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: center right;"
    " width: 20px; height: 20px; right: 26px; }");
const QString SEPARATOR_STYLE =
    QStringLiteral("color: #383838; background: #383838; margin-top: 2px; margin-bottom: 2px;");

}  // namespace

// The cards are used only for their count; _refresh needs nothing else from them to build the page
// names.
ContactSheetDialog::ContactSheetDialog(const QList<ThumbnailCard*>& cards, QWidget* parent,
                                       const QString& initial_prefix, int init_cols, int init_thumb,
                                       bool init_labels, bool init_notes, bool init_index,
                                       const QString& init_mode, int init_grid_per_page,
                                       int init_list_per_page, const QString& initial_dir)
    : QDialog(parent), _card_count(int(cards.size()))
{
    setWindowTitle(QStringLiteral("Export Contact Sheet"));
    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(QStringLiteral("background: #1e1e1e; color: %1;").arg(TEXT_PRIMARY));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(DIALOG_MARGIN, DIALOG_MARGIN, DIALOG_MARGIN, DIALOG_MARGIN);
    // Each edit restarts this single-shot timer, so a burst of typing leads to one _refresh after
    // the edits pause.
    _refresh_timer = new QTimer(this);
    _refresh_timer->setSingleShot(true);
    _refresh_timer->setInterval(REFRESH_DEBOUNCE_MS);

    prefix_edit = new QLineEdit(initial_prefix, this);
    prefix_edit->setStyleSheet(STYLE_CONTACT_PREFIX_EDIT);
    layout->addLayout(_field_row(QStringLiteral("Filename prefix:"), prefix_edit, false));
    layout->addSpacing(15);

    mode_combo = new QComboBox(this);
    mode_combo->addItem(QStringLiteral("Grid (Contact Sheet)"), GRID_MODE);
    mode_combo->addItem(QStringLiteral("List (Storyboard)"), LIST_MODE);
    // Item 0 is grid and item 1 is list. _build_mode_pages adds its pages in the same order.
    mode_combo->setCurrentIndex(init_mode == GRID_MODE ? 0 : 1);
    mode_combo->setStyleSheet(FIELD_STYLE);
    layout->addLayout(_field_row(QStringLiteral("Export Mode:"), mode_combo, false));
    // This must come after the combo's index is set, because _build_mode_pages reads that index.
    // It also creates cols_spin and both per-page spins, which the connect loop below uses.
    layout->addWidget(_build_mode_pages(init_cols, init_grid_per_page, init_list_per_page));
    layout->addSpacing(15);

    // std::min caps the start value at THUMB_MAX; the int cast gives it two ints. A value below
    // THUMB_MIN is raised by the spin box itself.
    thumb_spin = _spin_box(THUMB_MIN, THUMB_MAX, std::min(init_thumb, int(THUMB_MAX)));
    layout->addLayout(_field_row(QStringLiteral("Thumb size (px):"), thumb_spin, false));

    layout->addSpacing(10);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(SEPARATOR_STYLE);
    layout->addWidget(separator);
    layout->addSpacing(10);

    auto* toggles = new QVBoxLayout;
    toggles->setSpacing(3);
    toggles->setContentsMargins(0, 0, 0, 0);
    index_toggle = _toggle(QStringLiteral("Show index number"), init_index);
    labels_toggle = _toggle(QStringLiteral("Show filenames"), init_labels);
    notes_toggle = _toggle(QStringLiteral("Show notes"), init_notes);
    for (QPushButton* toggle : {index_toggle, labels_toggle, notes_toggle})
        toggles->addWidget(toggle);
    layout->addLayout(toggles);

    layout->addSpacing(10);
    // The toggles must exist before this call, because the footer turns off autoDefault on every
    // push button the dialog has at that moment. The 6 px goes between the warning and the
    // buttons.
    const ExportFooter footer = _add_export_footer(this, layout, initial_dir, 6);
    folder_edit = footer.folder_edit;
    choose_button = footer.choose_button;
    warning_label = footer.warning_label;
    cancel_button = footer.cancel_button;
    export_button = footer.export_button;

    // The stack follows the combo by index, which relies on the items and the pages sharing the
    // order grid then list.
    connect(mode_combo, &QComboBox::currentIndexChanged, mode_stack,
            &QStackedWidget::setCurrentIndex);
    connect(_refresh_timer, &QTimer::timeout, this, &ContactSheetDialog::_refresh);
    const auto restart = [this] { _refresh_timer->start(); };
    connect(prefix_edit, &QLineEdit::textChanged, this, restart);
    connect(folder_edit, &QLineEdit::textChanged, this, restart);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, restart);
    // The toggles are not connected here. _refresh reads only the prefix, mode, per-page count and
    // folder, and none of those depend on the toggles.
    for (QSpinBox* spin : {cols_spin, grid_per_page_spin, list_per_page_spin, thumb_spin})
        connect(spin, &QSpinBox::valueChanged, this, restart);

    // This runs once now rather than after the debounce, so the warning and the Export button,
    // which starts disabled, are correct from the moment the dialog opens.
    _refresh();
    adjustSize();
}

// Builds a row with a fixed-width label and the field at stretch 1, so the field takes all the
// remaining width.
QHBoxLayout* ContactSheetDialog::_field_row(const QString& label, QWidget* field, bool indented)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Indented rows give the indent back in the label, so fields line up.
    row->setContentsMargins(indented ? INDENT : 0, 0, 0, 0);
    auto* text = new QLabel(label, this);
    text->setFixedWidth(indented ? LABEL_WIDTH - INDENT : LABEL_WIDTH);
    row->addWidget(text);
    row->addWidget(field, 1);
    return row;
}

QSpinBox* ContactSheetDialog::_spin_box(int minimum, int maximum, int value)
{
    auto* spin = new QSpinBox(this);
    spin->setRange(minimum, maximum);
    spin->setValue(value);  // values outside the range open at the nearest bound
    spin->setStyleSheet(SPIN_STYLE);
    // SPIN_STYLE places the plus and minus buttons side by side at the right. The 50 px right
    // padding keeps the text clear of them.
    spin->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    spin->setMinimumHeight(SPIN_MIN_HEIGHT);
    return spin;
}

// The pages are added grid first, then list, and this sets the three mode-specific spin members.
// mode_combo must already exist.
QWidget* ContactSheetDialog::_build_mode_pages(int init_cols, int init_grid_per_page,
                                               int init_list_per_page)
{
    mode_stack = new QStackedWidget(this);
    mode_stack->setFixedHeight(MODE_STACK_HEIGHT);

    auto* grid_page = new QWidget(mode_stack);
    auto* grid_layout = new QVBoxLayout(grid_page);
    grid_layout->setContentsMargins(0, 0, 0, 0);
    grid_layout->setSpacing(8);
    // Every lower bound is 1, so _refresh never passes a per-page count of zero.
    cols_spin = _spin_box(1, COLS_MAX, init_cols);
    grid_per_page_spin = _spin_box(1, PER_PAGE_MAX, init_grid_per_page);
    grid_layout->addLayout(_field_row(QStringLiteral("Columns:"), cols_spin, true));
    grid_layout->addLayout(
        _field_row(QStringLiteral("Images per page:"), grid_per_page_spin, true));

    auto* list_page = new QWidget(mode_stack);
    auto* list_layout = new QVBoxLayout(list_page);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(8);
    list_per_page_spin = _spin_box(1, PER_PAGE_MAX, init_list_per_page);
    list_layout->addLayout(
        _field_row(QStringLiteral("Images per page:"), list_per_page_spin, true));
    // The stretch holds the single row at the top of the fixed-height page, aligned with the first
    // grid row.
    list_layout->addStretch(1);

    mode_stack->addWidget(grid_page);
    mode_stack->addWidget(list_page);
    // The combo's currentIndexChanged is not connected yet, so the first page is chosen here by
    // hand.
    mode_stack->setCurrentIndex(mode_combo->currentIndex());
    return mode_stack;
}

// The lambda keeps its own copy of the label text and rebuilds the full caption, check glyph and
// style on every change.
QPushButton* ContactSheetDialog::_toggle(const QString& text, bool on)
{
    auto* toggle = new QPushButton(this);
    toggle->setCheckable(true);
    toggle->setChecked(on);
    const auto show_state = [toggle, text](bool checked) {
        toggle->setText((checked ? QStringLiteral("☑  ") : QStringLiteral("☐  ")) + text);
        toggle->setStyleSheet(checked ? STYLE_TOGGLE_ACTIVE : STYLE_TOGGLE_INACTIVE);
    };
    // toggled fires only on a change, so the initial state has to be drawn once here.
    show_state(on);
    connect(toggle, &QPushButton::toggled, this, show_state);
    return toggle;
}

void ContactSheetDialog::_refresh()
{
    const QString mode = get_mode();
    // Only the per-page count of the selected mode counts. The hidden page keeps its value but
    // does not affect the names.
    const int per_page = mode == GRID_MODE ? get_grid_per_page() : get_list_per_page();
    const QStringList names = contact_sheet_page_names(get_prefix(), mode, _card_count, per_page);
    // The names are checked against the folder: a bad name or folder disables Export, while
    // collisions only warn.
    _show_folder_state(warning_label, export_button, names, get_folder());
}

QString ContactSheetDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ContactSheetDialog::get_folder() const
{
    // The folder is trimmed of spaces; the prefix is returned exactly as typed.
    return folder_edit->text().trimmed();
}

QString ContactSheetDialog::get_mode() const
{
    // Returns the item data, "grid" or "list", not the visible text.
    return mode_combo->currentData().toString();
}

int ContactSheetDialog::get_cols() const
{
    return cols_spin->value();
}

int ContactSheetDialog::get_thumb_size() const
{
    return thumb_spin->value();
}

int ContactSheetDialog::get_grid_per_page() const
{
    return grid_per_page_spin->value();
}

int ContactSheetDialog::get_list_per_page() const
{
    return list_per_page_spin->value();
}

bool ContactSheetDialog::get_labels_enabled() const
{
    return labels_toggle->isChecked();
}

bool ContactSheetDialog::get_notes_enabled() const
{
    return notes_toggle->isChecked();
}

bool ContactSheetDialog::get_index_enabled() const
{
    return index_toggle->isChecked();
}
