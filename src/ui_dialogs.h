#pragma once

// The program's dialogs: the export preview with its folder row, the contact
// sheet dialog, the About dialog and the lightbox.

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPainter;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class Quillary;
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
// "Export" (accepts; disabled until a valid folder is chosen). Added last:
// Export becomes the dialog's one default button, which Enter clicks.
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
// the names the export would write: a prefix that makes a name hold a folder
// separator, else a request for a valid folder, else the names that exist in
// the folder; Export is enabled exactly for plain names and an existing folder.
void _show_folder_state(QLabel* warning_label, QPushButton* export_button, const QStringList& names,
                        const QString& folder);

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

    QStringList _sources;  // the sequence's paths when the dialog opened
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

    static const QString VERSION;       // from the build's project version
    static const QString HOMEPAGE_URL;  // from the build's project home address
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

// Full-window review of the sequence, one image at a time over a dark
// translucent backdrop, laid over the main window and run modally. It reads the
// main window's sequence and notes live whenever it needs them and keeps no
// copy of the sequence. Pictures are decoded on the main window's
// lightbox_pool at the size they are shown, never on the GUI thread; the
// neighbours of the current image are prepared while the user looks, so a
// step usually paints at once. The current image can be removed or moved to
// the stash: a short animation plays first, then the command goes on the main
// window's undo stack.
class Lightbox : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(double image_opacity READ image_opacity WRITE set_image_opacity)
    Q_PROPERTY(double image_scale READ image_scale WRITE set_image_scale)
    Q_PROPERTY(double image_y_offset READ image_y_offset WRITE set_image_y_offset)

public:
    enum class PendingAction {
        None,
        Remove,
        Stash,
    };

    static constexpr int IMAGE_INSET = 60;  // image area inside the lightbox, every side
    static constexpr int EDGE_STRIP = 60;   // arrows and edge clicks
    static constexpr int CAPTION_SIDE_INSET = 40;
    static constexpr int CAPTION_BOTTOM_INSET = 10;
    static constexpr int BACKDROP_ALPHA = 220;
    static constexpr int CLOSE_SIZE = 32;
    static constexpr int CLOSE_MARGIN = 10;
    static constexpr int HEADER_HEIGHT = 40;
    static constexpr int ACTION_BUTTON_HEIGHT = 28;
    static constexpr int MESSAGE_HEIGHT = 24;
    static constexpr int MESSAGE_GAP = 8;  // between the message and the close button
    static constexpr int ANIMATION_MS = 400;
    static constexpr double REMOVE_END_SCALE = 0.5;
    static constexpr double STASH_END_OFFSET = 250.0;
    static constexpr int TEXT_FLASH_MS = 300;
    static constexpr int MESSAGE_MS = 2000;
    // Pictures held besides the one shown: the two neighbours and the one
    // seen last, so stepping back and forth never decodes.
    static constexpr int PICTURES_BEYOND_SHOWN = 3;
    // A resize re-decodes the pictures once it has rested this long.
    static constexpr int REDECODE_DELAY_MS = 100;

    // `cards` is the sequence at the moment of opening and serves only to
    // clamp `start_index`; from then on the sequence is read from `parent`.
    Lightbox(const QList<ThumbnailCard*>& cards, int start_index, Quillary* parent);
    // Calls off the decodes still queued; a running one ends unseen.
    ~Lightbox() override;

    // --- rules of the picture, without a widget ------------------------------
    // "{position} / {count}", followed by "  —  {note}" when there is a note.
    static QString caption_text(int index, int count, const QString& note);
    // An image of `image_size` fitted into `area` keeping its aspect ratio
    // (enlarged when smaller), centred in it.
    static QRect fitted_rect(const QRect& area, const QSize& image_size);
    // `base` shrunk about its centre by `scale` and moved down by `y_offset`,
    // each side truncated to whole pixels.
    static QRect animated_rect(const QRect& base, double scale, double y_offset);
    // The size in device pixels of the picture of an image of `source_size`
    // (upright) shown fitted into `area` on a display of `ratio`; at least 1 x 1.
    static QSize display_size(const QSize& area, const QSize& source_size, qreal ratio);

    double image_opacity() const { return _image_opacity; }
    double image_scale() const { return _image_scale; }
    double image_y_offset() const { return _image_y_offset; }
    void set_image_opacity(double value);
    void set_image_scale(double value);
    void set_image_y_offset(double value);

    // The actions: animation first, then the command. Ignored while one runs
    // or when the sequence is empty.
    void _on_remove();
    void _on_move_to_stash();
    // Shows "✓ {text}" at the top right for `duration` ms.
    void show_message(const QString& text, int duration = MESSAGE_MS);

    // Deletes the lightbox once it is closed and no action is left to finish:
    // at once, or when the running action has pushed its command.
    void discard_when_done();

    // The current image's path, empty when there is no current card.
    const QString& cached_path() const { return _cached_path; }
    // The current image's picture, upright at display_size, once it is ready;
    // a null image before that and for a file that does not decode.
    QImage cached_image() const;
    // The current image's upright full size, once known (empty before).
    QSize source_size() const;
    // The decode of the current image at the present size has arrived (a
    // picture, or the news that the file does not decode).
    bool is_image_ready() const;
    // Paths whose pictures are ready at the present size, the current one included.
    QStringList prepared_paths() const;
    // Bytes of pixels held by all pictures, the shown one included.
    qint64 picture_bytes() const;
    bool is_animating() const { return _animating; }
    PendingAction pending_action() const { return _pending_action; }
    bool is_text_flash_on() const { return _text_flash; }

    int index = 0;

    QPushButton* close_button = nullptr;
    QWidget* header = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* stash_button = nullptr;
    QLabel* message_label = nullptr;
    QTimer* _message_timer = nullptr;
    QTimer* _text_flash_timer = nullptr;
    QPropertyAnimation* fade_animation = nullptr;
    QPropertyAnimation* scale_animation = nullptr;
    QPropertyAnimation* slide_animation = nullptr;

signals:
    // The current image's picture is ready (or known not to decode): the next
    // paint shows it. Also emitted at once on a step onto a prepared picture.
    void image_ready();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What pictures are decoded for: the image area and the display's ratio.
    struct PictureSize
    {
        QSize area;
        qreal ratio = 1.0;
        bool operator==(const PictureSize& other) const = default;
    };
    // One image's picture, ready or on its way.
    struct Picture
    {
        QImage image;           // device pixels; while re-decoding, the earlier picture
        QSize source_size;      // upright full size; empty when undecodable or not known yet
        PictureSize size;       // what it was (or is being) decoded for
        qint64 file_size = -1;  // the file as it was when the decode started:
        QDateTime modified;     // a changed file is decoded again
        bool ready = false;
        quint64 request = 0;  // the decode whose result is awaited
        quint64 last_shown = 0;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    QPropertyAnimation* _make_animation(const QByteArray& property);
    void _build_children();
    void _place_children();
    void _place_message();
    void _load_current_image();
    PictureSize _picture_size() const;
    const Picture* _current_picture() const;
    // Asks for the current picture and, once it is ready, its neighbours;
    // drops what is no longer wanted beyond PICTURES_BEYOND_SHOWN.
    void _sync_pictures();
    void _request_picture(const QString& path, const PictureSize& size, int priority);
    void _on_picture_decoded(const QString& path, quint64 request, QImage image,
                             const QSize& source_size);
    void _drop_pictures_except(const QStringList& wanted);
    void _cancel_picture(Picture& picture);
    int _count() const;
    bool _has_current() const;
    void _show_previous();
    void _show_next();
    void _start_action(PendingAction action);
    void _on_animation_finished();
    void _reset_animation_state();
    void _update_buttons();
    void _start_text_flash();
    void _close_viewer();
    void _finish_if_discarded();
    void _paint_picture(QPainter& painter, const Picture& picture);
    void _paint_caption(QPainter& painter);
    void _paint_arrows(QPainter& painter);

    Quillary* _window;  // the parent, which outlives the lightbox
    QString _cached_path;
    QHash<QString, Picture> _pictures;  // by path
    quint64 _last_request = 0;
    quint64 _show_count = 0;
    int _step_direction = 1;  // the neighbour in the direction of travel is prepared first
    QTimer* _redecode_timer = nullptr;
    double _image_opacity = 1.0;
    double _image_scale = 1.0;
    double _image_y_offset = 0.0;
    bool _animating = false;
    PendingAction _pending_action = PendingAction::None;
    bool _text_flash = false;
    bool _discard_when_done = false;
};
