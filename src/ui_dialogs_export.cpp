// The image export's preview dialog and the folder row of the export dialogs.

#include "ui_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "export_manager.h"
#include "ui_cards.h"
#include "ui_styles.h"

namespace {

constexpr int DIALOG_WIDTH = 500;
constexpr int PREFIX_LABEL_WIDTH = 120;
const QString MAPPING_TEXT = QStringLiteral("  Include filename mapping (.txt)");
const QString INVALID_FOLDER_TEXT =
    QStringLiteral("⚠  Please select a valid export folder to enable export.");
const QString INVALID_PREFIX_TEXT =
    QStringLiteral("⚠  The filename prefix cannot contain / or \\.");

// True only for a non-empty path that names an existing directory. A missing path or a plain file
// fails.
bool is_existing_folder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// Export starts disabled and stays so until _show_folder_state finds the names and the folder
// valid. The stretch pushes both buttons to the right.
QHBoxLayout* make_export_buttons(QDialog* dialog, ExportFooter& footer)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    footer.cancel_button = new QPushButton(QStringLiteral("Cancel"), dialog);
    footer.cancel_button->setStyleSheet(STYLE_BUTTON_DEFAULT);
    QObject::connect(footer.cancel_button, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(footer.cancel_button);
    footer.export_button = new QPushButton(QStringLiteral("Export"), dialog);
    footer.export_button->setStyleSheet(STYLE_BUTTON_PRIMARY);
    footer.export_button->setEnabled(false);
    QObject::connect(footer.export_button, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(footer.export_button);
    return row;
}

}  // namespace

// The row's widgets are parented to the dialog, and the layout is handed back for the caller to
// add.
FolderRow _make_folder_row(QDialog* dialog, const QString& initial_dir)
{
    FolderRow row;
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(6);

    row.edit = new QLineEdit(initial_dir, dialog);
    row.edit->setPlaceholderText(QStringLiteral("Choose export folder…"));
    row.edit->setStyleSheet(STYLE_INPUT);
    row.layout->addWidget(row.edit, 1);

    row.button = new QPushButton(QStringLiteral("Choose Folder"), dialog);
    row.button->setStyleSheet(STYLE_BUTTON_DEFAULT);
    row.button->setCursor(Qt::PointingHandCursor);
    row.layout->addWidget(row.button);

    // The lambda copies the edit pointer, because the FolderRow is a local returned by value and
    // must not be captured.
    QLineEdit* edit = row.edit;
    QObject::connect(row.button, &QPushButton::clicked, dialog, [dialog, edit] {
        const QString chosen = QFileDialog::getExistingDirectory(
            dialog, QStringLiteral("Select Export Folder"), edit->text());
        // A cancelled chooser returns an empty string, which leaves the typed folder in place.
        // setText fires textChanged, which starts the owning dialog's debounced refresh.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

// Stacks, from the top: the folder label, the folder row, the hidden warning, button_spacing
// pixels, then Cancel and Export. The contact dialog passes 6 and the preview dialog 10.
ExportFooter _add_export_footer(QDialog* dialog, QVBoxLayout* layout, const QString& initial_dir,
                                int button_spacing)
{
    ExportFooter footer;
    auto* folder_label = new QLabel(QStringLiteral("Export folder:"), dialog);
    folder_label->setStyleSheet(STYLE_DIALOG_FOLDER_LBL);
    layout->addWidget(folder_label);
    const FolderRow row = _make_folder_row(dialog, initial_dir);
    footer.folder_edit = row.edit;
    footer.choose_button = row.button;
    layout->addLayout(row.layout);

    footer.warning_label = new QLabel(dialog);
    footer.warning_label->setWordWrap(true);
    footer.warning_label->hide();
    layout->addWidget(footer.warning_label);
    layout->addSpacing(button_spacing);
    layout->addLayout(make_export_buttons(dialog, footer));
    // Enter runs the export, and only while it is enabled; a toggle or the
    // folder button must never be the one that Enter clicks.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    // Enter now reaches Export. A disabled default button does not fire.
    footer.export_button->setDefault(true);
    return footer;
}

void _show_folder_state(QLabel* warning_label, QPushButton* export_button, const QStringList& names,
                        const QString& folder)
{
    // A prefix that would name files outside the folder is refused by the
    // export; it is refused here first.
    const bool names_ok = std::all_of(names.cbegin(), names.cend(), is_plain_file_name);
    const bool folder_ok = is_existing_folder(folder);
    // The folder is checked for collisions only when every name is plain; otherwise the list stays
    // empty.
    const QStringList collisions = names_ok ? colliding_names(names, folder) : QStringList();
    QString warning;
    // One warning at a time, chosen in order: a bad prefix, then an unusable folder, then
    // collisions. For example, a prefix with "/" and an empty folder shows only the prefix
    // warning.
    if (!names_ok)
        warning = INVALID_PREFIX_TEXT;
    else if (!folder_ok)
        warning = INVALID_FOLDER_TEXT;
    else if (!collisions.isEmpty())
        warning = collision_warning_text(collisions);
    if (warning.isEmpty()) {
        warning_label->hide();
    } else {
        warning_label->setText(warning);
        warning_label->setStyleSheet(STYLE_COLLISION_WARN);
        warning_label->show();
    }
    // Collisions never disable Export; they only warn.
    export_button->setEnabled(names_ok && folder_ok);
}

ExportPreviewDialog::ExportPreviewDialog(const QList<ThumbnailCard*>& cards, QWidget* parent,
                                         const QString& initial_prefix, bool mapping_enabled,
                                         const QString& initial_dir)
    : QDialog(parent)
{
    // Only the card paths are kept; the table and the names are built from them.
    _sources.reserve(cards.size());
    for (const ThumbnailCard* card : cards)
        _sources.append(card->path);

    setWindowTitle(QStringLiteral("Export Images"));
    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(QStringLiteral("background: #1e1e1e; color: %1;").arg(TEXT_PRIMARY));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // The prefix edit is created here, before the connects further down use it.
    _build_prefix_row(layout, initial_prefix);
    _build_mapping_toggle(layout, mapping_enabled);
    layout->addSpacing(10);
    _build_table(layout);
    layout->addSpacing(15);

    const ExportFooter footer = _add_export_footer(this, layout, initial_dir, 10);
    folder_edit = footer.folder_edit;
    choose_button = footer.choose_button;
    warning_label = footer.warning_label;
    cancel_button = footer.cancel_button;
    export_button = footer.export_button;

    _refresh_timer = new QTimer(this);
    _refresh_timer->setSingleShot(true);
    _refresh_timer->setInterval(REFRESH_DEBOUNCE_MS);
    connect(_refresh_timer, &QTimer::timeout, this, &ExportPreviewDialog::_refresh);
    const auto restart = [this] { _refresh_timer->start(); };
    // The mapping toggle is not connected, because export_file_names takes only the prefix and the
    // sources.
    connect(prefix_edit, &QLineEdit::textChanged, this, restart);
    connect(folder_edit, &QLineEdit::textChanged, this, restart);

    // Fills the New name column at once instead of leaving it empty until the first edit.
    _refresh();
}

void ExportPreviewDialog::_build_prefix_row(QVBoxLayout* layout, const QString& initial_prefix)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Filename prefix:"), this);
    label->setFixedWidth(PREFIX_LABEL_WIDTH);
    row->addWidget(label);
    prefix_edit = new QLineEdit(initial_prefix, this);
    prefix_edit->setStyleSheet(STYLE_INPUT);
    row->addWidget(prefix_edit);
    layout->addLayout(row);
}

void ExportPreviewDialog::_build_mapping_toggle(QVBoxLayout* layout, bool mapping_enabled)
{
    mapping_toggle = new QPushButton(this);
    mapping_toggle->setCheckable(true);
    mapping_toggle->setChecked(mapping_enabled);
    _show_mapping_state(mapping_enabled);
    connect(mapping_toggle, &QPushButton::toggled, this, &ExportPreviewDialog::_show_mapping_state);
    layout->addWidget(mapping_toggle);
}

void ExportPreviewDialog::_build_table(QVBoxLayout* layout)
{
    info_label = new QLabel(
        QStringLiteral("%1 images will be exported with these names:").arg(_sources.size()), this);
    info_label->setStyleSheet(STYLE_DIALOG_INFO_LABEL);
    layout->addWidget(info_label);

    const int rows = int(_sources.size());
    table = new QTableWidget(rows, 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("New name"), QStringLiteral("Original file")});
    // Column 1 stretches to the table's width. Column 0 is sized by _fill_table.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(STYLE_TABLE);
    // The items are made once; a refresh only renames the first column.
    for (int row = 0; row < rows; ++row) {
        table->setItem(row, 0, new QTableWidgetItem);
        // Only the file name is shown, without its directories.
        table->setItem(row, 1, new QTableWidgetItem(QFileInfo(_sources.at(row)).fileName()));
    }
    layout->addWidget(table);
}

void ExportPreviewDialog::_show_mapping_state(bool on)
{
    // The glyph and the style both follow the checked state, for the initial call as well as for
    // each toggled signal.
    mapping_toggle->setText((on ? QStringLiteral("☑") : QStringLiteral("☐")) + MAPPING_TEXT);
    mapping_toggle->setStyleSheet(on ? STYLE_TOGGLE_ACTIVE : STYLE_TOGGLE_INACTIVE);
}

QString ExportPreviewDialog::get_prefix() const
{
    return prefix_edit->text();
}

QString ExportPreviewDialog::get_folder() const
{
    return folder_edit->text().trimmed();
}

bool ExportPreviewDialog::get_mapping_enabled() const
{
    return mapping_toggle->isChecked();
}

void ExportPreviewDialog::_refresh()
{
    const QStringList names = export_file_names(get_prefix(), _sources);
    _fill_table(names);
    // Each refresh renames the rows and then updates the warning and the Export button.
    _show_folder_state(warning_label, export_button, names, get_folder());
}

void ExportPreviewDialog::_fill_table(const QStringList& names)
{
    // Sized to its contents once after the whole column changed: in that mode
    // the header would measure the column again after every single item.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    for (int row = 0; row < names.size(); ++row)
        table->item(row, 0)->setText(names.at(row));
    // Switched back after all the texts are set, so the column is measured once for the whole
    // batch.
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}
