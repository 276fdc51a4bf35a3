#pragma once

// The program's dialogs: the export preview with its folder row, the contact
// sheet dialog, the About dialog and the lightbox.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class ThumbnailCard;

// --- folder row and image export preview -------------------------------------

// The folder row of the export dialogs: a line edit for the folder and a
// button that opens the system's folder chooser into it.
struct FolderRow
{
    QHBoxLayout* layout = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;
};
FolderRow _make_folder_row(QDialog* dialog, const QString& initial_dir = QString());

// The lower half shared by the export dialogs: the "Export folder:" label,
// the folder row, the warning label (hidden at first) and, after
// `button_spacing` pixels, the closing row: stretch, "Cancel" (rejects) and
// "Export" (accepts; disabled until a valid folder is chosen).
struct ExportFooter
{
    QLineEdit* folder_edit = nullptr;
    QPushButton* choose_button = nullptr;
    QLabel* warning_label = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* export_button = nullptr;
};
ExportFooter _add_export_footer(QDialog* dialog, QVBoxLayout* layout, const QString& initial_dir,
                                int button_spacing);

// The warning below an export dialog's folder row and its Export button for
// the names the export would write: the names that exist in the folder, else a
// request for a valid folder; Export is enabled exactly for an existing folder.
void _show_folder_state(QLabel* warning_label, QPushButton* export_button,
                        const QStringList& names, const QString& folder);

// Shows the new names of an image export before anything is written and warns
// about files in the folder that the export would replace. Accepting means
// "export".
class ExportPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // Refreshes of the names and the warning wait for this pause in typing.
    static constexpr int REFRESH_DEBOUNCE_MS = 400;

    explicit ExportPreviewDialog(const QList<ThumbnailCard*>& cards, QWidget* parent = nullptr,
                                 const QString& initial_prefix = QStringLiteral("image_"),
                                 bool mapping_enabled = false,
                                 const QString& initial_dir = QString());

    QString get_prefix() const;
    QString get_folder() const;
    bool get_mapping_enabled() const;

    QLineEdit* prefix_edit = nullptr;
    QPushButton* mapping_toggle = nullptr;
    QLabel* info_label = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* folder_edit = nullptr;
    QPushButton* choose_button = nullptr;
    QLabel* warning_label = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* export_button = nullptr;
    QTimer* _refresh_timer = nullptr;

    // Names, collision warning and the Export button for the current texts.
    void _refresh();

private:
    void _build_prefix_row(QVBoxLayout* layout, const QString& initial_prefix);
    void _build_mapping_toggle(QVBoxLayout* layout, bool mapping_enabled);
    void _build_table(QVBoxLayout* layout);
    void _show_mapping_state(bool on);
    void _fill_table(const QStringList& names);

    QStringList _sources;   // the sequence's paths when the dialog opened
};


// --- contact sheets ----------------------------------------------------------

// Collects the parameters of a contact-sheet export and warns about page files
// the export would replace. Accepting means "export".
class ContactSheetDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int THUMB_MAX = 512;
    static constexpr int THUMB_MIN = 40;
    static constexpr int COLS_MAX = 20;
    static constexpr int PER_PAGE_MAX = 500;
    static constexpr int REFRESH_DEBOUNCE_MS = 400;

    explicit ContactSheetDialog(const QList<ThumbnailCard*>& cards, QWidget* parent = nullptr,
                                const QString& initial_prefix = QStringLiteral("Sheet_"),
                                int init_cols = 5, int init_thumb = 150, bool init_labels = true,
                                bool init_notes = true, bool init_index = true,
                                const QString& init_mode = QStringLiteral("grid"),
                                int init_grid_per_page = 20, int init_list_per_page = 10,
                                const QString& initial_dir = QString());

    QString get_prefix() const;
    QString get_folder() const;
    QString get_mode() const;
    int get_cols() const;
    int get_thumb_size() const;
    int get_grid_per_page() const;
    int get_list_per_page() const;
    bool get_labels_enabled() const;
    bool get_notes_enabled() const;
    bool get_index_enabled() const;

    QLineEdit* prefix_edit = nullptr;
    QComboBox* mode_combo = nullptr;
    QStackedWidget* mode_stack = nullptr;
    QSpinBox* cols_spin = nullptr;
    QSpinBox* grid_per_page_spin = nullptr;
    QSpinBox* list_per_page_spin = nullptr;
    QSpinBox* thumb_spin = nullptr;
    QPushButton* index_toggle = nullptr;
    QPushButton* labels_toggle = nullptr;
    QPushButton* notes_toggle = nullptr;
    QLineEdit* folder_edit = nullptr;
    QPushButton* choose_button = nullptr;
    QLabel* warning_label = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* export_button = nullptr;
    QTimer* _refresh_timer = nullptr;

    // The collision warning and the Export button for the current values.
    void _refresh();

private:
    QHBoxLayout* _field_row(const QString& label, QWidget* field, bool indented);
    QSpinBox* _spin_box(int minimum, int maximum, int value);
    QWidget* _build_mode_pages(int init_cols, int init_grid_per_page, int init_list_per_page);
    QPushButton* _toggle(const QString& text, bool on);

    int _card_count = 0;
};



// --- About -------------------------------------------------------------------

// The About dialog: the program's name, version and purpose, the reference of
// its keyboard and mouse shortcuts, the licence and the home address. It
// changes nothing in the program; the main window shows one at a time.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // One row of the shortcut reference: the keys and what they do.
    struct ShortcutRow
    {
        QString keys;
        QString description;
    };
    struct ShortcutSection
    {
        QString title;
        QList<ShortcutRow> rows;
    };

    static const QString VERSION;        // from the build's project version
    static const QString HOMEPAGE_URL;   // from the build's project home address
    static constexpr int MIN_WIDTH = 440;
    static constexpr int MAX_WIDTH = 500;
    static constexpr int SHORTCUT_LIST_HEIGHT = 280;
    static constexpr int ICON_SIZE = 64;

    // The icon is the program's "icon.png" resource.
    explicit AboutDialog(QWidget* parent = nullptr);
    // The icon is read from icon_path; a file that is missing or does not load
    // as an image leaves the icon row empty.
    explicit AboutDialog(const QString& icon_path, QWidget* parent = nullptr);

    // The shortcut reference, in display order.
    static const QList<ShortcutSection>& shortcut_sections();
    // The footer's rich text: the licence line and the link to HOMEPAGE_URL.
    static QString footer_html();

    QLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    QLabel* description_label = nullptr;
    QScrollArea* shortcut_scroll = nullptr;
    QLabel* footer_label = nullptr;

private:
    QWidget* _build_shortcut_panel();
};



// --- lightbox ----------------------------------------------------------------


