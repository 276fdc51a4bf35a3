#pragma once

// ThumbnailCard: the widget for one image of the card sequence. It shows the
// thumbnail (or the note editor), the colour bar, the position with the note's
// character counter, the file name and the note toggle button; loads and drops
// its thumbnail on the main window's thread pool; shows its state through its
// frame style; reports clicks and note edits; and starts the internal drag.

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "note_rules.h"

class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QThreadPool;
class QVBoxLayout;

class Quillary;

// `image` fitted into `box` (logical px) keeping its aspect ratio, made at
// device pixels and carrying that ratio, so that it stays crisp on HiDPI screens.
QPixmap fitted_pixmap(const QImage& image, const QSize& box, qreal device_pixel_ratio);
// The box `box` (logical px) covers at `device_pixel_ratio`, in device pixels.
QSize device_box(const QSize& box, qreal device_pixel_ratio);

// The drag image of `count` dragged images from one card's picture: the
// picture fitted into side x side, or for several images up to four copies
// stacked `step` px apart on a transparent square, the top one opaque.
QPixmap stacked_drag_pixmap(const QPixmap& source, int count, int side, int step);

// Side of a card on which a drop lands and the drop bar is painted.
enum class DropSide { None, Left, Right };

class ThumbnailCard : public QFrame
{
    Q_OBJECT

public:
    // Note limits (note_rules.h).
    static constexpr int _LINE1_LIMIT = NOTE_LINE_LIMIT;
    static constexpr int _MAX_LINES = NOTE_MAX_LINES;
    static constexpr int _BODY_LIMIT = NOTE_BODY_LIMIT;

    // Drag image: side of one copy, and the offset between stacked copies
    // (the stash's drags look the same).
    static constexpr int DRAG_IMAGE_SIZE = 84;
    static constexpr int DRAG_STACK_STEP = 4;
    static constexpr int DRAG_STACK_MAX = 4;

    // Shown in place of a picture that cannot be loaded (also by the stash and the lightbox).
    static inline const QString LOAD_FAILED_TEXT = QStringLiteral("Cannot load image");

    // thread_pool and main_window are not owned and may be null (no loading,
    // no colours from the window, no opening, a drag carries this card alone).
    ThumbnailCard(const QString& path, int index, int size, QThreadPool* thread_pool,
                  Quillary* main_window, QWidget* parent = nullptr);
    ~ThumbnailCard() override;

    // --- state -------------------------------------------------------------
    QString path;
    int index;
    int _size;
    bool _selected = false;
    QString _color;  // "#rrggbb", empty = none
    bool _drag_over = false;
    DropSide _drop_indicator = DropSide::None;
    bool _changed = false;
    bool _is_note_mode = false;
    QThreadPool* thread_pool;
    Quillary* main_window;
    std::optional<QPoint> drag_start_pos;
    // The outstanding load job, held by its cancel flag: the pool owns and
    // deletes the job itself, the flag outlives it. Null when none.
    std::shared_ptr<std::atomic_bool> _worker;
    QImage _source_image;  // as delivered, at most 1200 px
    bool _is_loading = false;
    int _load_id = 0;
    QString _current_style;  // frame sheet applied last
    int _idx_font_size = 10;
    int _name_font_size = 10;
    bool _settings_index_visible = true;
    bool _settings_name_visible = true;
    bool _settings_notes_visible = true;

    // --- child widgets -----------------------------------------------------
    // A card of a window on screen builds these when it first comes near the
    // view (come_near), and gives them up again once it has been far away
    // longer than a hundred others (release_far_rows): each
    // style-sheeted widget costs Qt about 10 KiB and a tenth of a millisecond,
    // which thousands of cards would multiply into seconds and hundreds of
    // megabytes. Without them, every pointer below is null and the card keeps
    // its state in the fields above; building applies that state.
    QVBoxLayout* main_layout = nullptr;
    QStackedWidget* stack = nullptr;
    QWidget* img_container = nullptr;  // page 0
    QPointer<QLabel> img_label;
    QPushButton* reload_btn = nullptr;
    // Page 1, built with the other rows. _note_text mirrors its text, and
    // holds the note while the card has no rows.
    QTextEdit* note_editor = nullptr;
    QFrame* color_bar = nullptr;
    QWidget* idx_row = nullptr;
    QLabel* idx_label = nullptr;
    QLabel* char_counter = nullptr;
    QLabel* name_label = nullptr;
    QPushButton* toggle_btn = nullptr;

    // --- operations --------------------------------------------------------
    void set_label_visibility(bool show_index, bool show_filename, bool show_notes);
    // The label settings for a card away from the view: it takes the height
    // they give at once, so the canvas keeps its true length, and restyles its
    // rows at the next set_label_visibility, when the window brings it near.
    // A state no card has been measured in is applied in full, once.
    void defer_label_visibility(bool show_index, bool show_filename, bool show_notes);
    void update_size(int size);
    void load_thumbnail(bool force = false);
    void unload_thumbnail();
    void mark_changed(bool changed);
    void set_selected(bool selected);
    void set_color(const QString& color);
    void update_index(int index);
    void _apply_style();
    // Shows `sheet` on the frame for duration_ms, then the sheet the card's
    // state calls for; a flash started meanwhile extends it.
    void _flash(const QString& sheet, int duration_ms);
    void set_note_text(const QString& text);
    // The note as the card holds it: within the limits, untrimmed while typed.
    const QString& note_text() const { return _note_text; }
    void toggle_mode();

    // True while a decoded thumbnail is held.
    bool has_image() const;

    // --- nearness to the view --------------------------------------------
    // A card of a window on screen is shown, built and up to date only while
    // it is near the view; far away it is a hidden shell that keeps its size
    // and place, so that the layout stays exact, and keeps every update it
    // gets for when it comes near. The window reports nearness through these.

    // The card is near the view in the window's update numbered `pass`:
    // shows itself, builds its rows, applies the sheet, number and label
    // fonts it deferred, and loads its thumbnail.
    void come_near(quint64 pass);
    // The card will soon come near: brings it up to date as come_near does,
    // without loading its thumbnail, so that coming near costs it little.
    void prepare_rows(quint64 pass);
    // True while the child widgets exist.
    bool has_body() const { return main_layout != nullptr; }
    // The window's last update that found the card near (or built it ahead).
    quint64 near_pass() const { return _near_pass; }
    // The card is far from the view: drops its thumbnail.
    void go_far();
    // Drops the rows of the cards among `far_cards` that have been far the
    // longest, keeping `keep` of them built, and in a window on screen hides
    // them; a card with its note open keeps its rows. The cards keep their
    // size, place, state and thumbnail. `may_go_on`, when given, is asked
    // before each card; returns false when it stopped the work early.
    static bool release_far_rows(QList<ThumbnailCard*> far_cards, qsizetype keep,
                                 const std::function<bool()>& may_go_on = {});

    // True while the note editor has the keyboard focus.
    bool _is_typing() const;

    // --- drag --------------------------------------------------------------
    // Paths a drag from this card carries: the selection in sequence order when
    // this card is selected, else this card's path alone.
    QStringList drag_paths() const;
    // The drag image for count paths from this card's current picture.
    QPixmap drag_pixmap(int count) const;
    // Runs the drag; returns when it has been dropped or cancelled.
    void start_drag();

    // --- pure helpers ------------------------------------------------------
    static QMimeData* make_drag_mime_data(const QStringList& paths);
    // The colour bar's sheet for a colour tag (empty bar for none or a malformed tag).
    static QString color_bar_style(const QString& color);

signals:
    void clicked(int index);
    void note_changed(const QString& path, const QString& text);
    // A double-click outside the note editor: the main window opens the file.
    void open_requested(const QString& path);
    // The card's file could not be decoded; emitted once per failed load.
    void load_failed(const QString& path);

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Tests look at the card's inner workings through this peer (tests/test_support.h).
    friend class ThumbnailCardTestPeer;

    static constexpr int _COUNTER_WARN_AT = _BODY_LIMIT - 20;
    static inline const QString ADD_NOTE_TEXT = QStringLiteral("📝 + Add Note");
    static inline const QString SHOW_IMAGE_TEXT = QStringLiteral("🖼 Show Image");
    static inline const QString NOTE_PREFIX = QStringLiteral("📝 ");
    // The mark of a picture whose file ends early, and its tool tip.
    static inline const QString DAMAGE_MARK_TEXT = QStringLiteral("⚠");
    static inline const QString DAMAGE_TOOLTIP = QStringLiteral("May be damaged: %1");

    // Completion of the load numbered load_id; results of older loads are dropped.
    // `fitted` is the image already fitted into `fit_box` (device pixels) by the
    // job, shown as it is while the picture's box is still that one.
    void _on_thumbnail_loaded(const QString& image_path, const QImage& image, int load_id,
                              const QString& damage = QString(), const QImage& fitted = QImage(),
                              const QSize& fit_box = QSize());
    // The load numbered load_id gave up on the file.
    void _on_thumbnail_failed(int load_id);
    // Shows the held image scaled to the current size, or that the file
    // cannot be loaded (nothing while a load runs). `fitted`, when given, is
    // the held image already scaled to the picture's box in device pixels.
    void _display_image(const QImage& fitted = QImage());
    // The box the picture is fitted into, in logical px.
    QSize _image_box() const;
    // The reload button: drop the image, load again, clear the changed mark.
    void _reload_clicked();

    // Runs the note limits on the editor's text, updates the counter and the
    // button, and emits note_changed.
    void _enforce_note_limits();
    // The note editor, created with the rows.
    QTextEdit* _ensure_note_editor();
    // The toggle button's text for a note (already trimmed).
    QString _note_preview(const QString& note) const;
    // Whether a move to pos with the given buttons starts a drag.
    bool _should_start_drag(const QPoint& pos, Qt::MouseButtons buttons) const;
    static int label_font_size(int size);
    static int button_font_size(int size);
    // The drag image for `count` paths, its sizes logical, its pixels at the
    // given device pixel ratio.
    static QPixmap make_drag_pixmap(const QPixmap& source, int count,
                                    qreal device_pixel_ratio = 1.0);
    // `image` fitted into `box` (logical px) at the display's device pixels,
    // carrying that ratio.
    static QPixmap pixmap_for_box(const QImage& image, const QSize& box, qreal device_pixel_ratio);

    // Builds the child widgets and brings them up to the card's state.
    void _ensure_body();
    // Drops the child widgets, unless the note editor is open.
    void _release_body();
    // Applies the frame sheet and number that waited while the card was out of view.
    void _apply_pending_updates();
    // A card of a window on screen that is hidden or clipped away: costly
    // visual updates wait until it comes near.
    bool _is_out_of_view() const;
    bool _is_in_view() const;
    bool _window_on_screen() const;
    const QString& _state_style() const;
    void _set_frame_style(const QString& style);

    struct RowVisibility
    {
        bool index = true;
        bool counter = false;
        bool name = true;
        bool toggle = true;
    };
    RowVisibility _row_visibility() const;
    quint64 _layout_key() const;
    // Everything the rows' labels follow: the layout key, the label settings
    // and fonts, and the note.
    struct LabelState
    {
        quint64 layout = 0;
        int settings = 0;
        int index_font = 0;
        int name_font = 0;
        QString note;
        friend bool operator==(const LabelState&, const LabelState&) = default;
    };
    LabelState _label_state() const;
    bool _is_clipped_away() const;
    void _refit_labels_after_resize();
    void _build_children();
    void _build_image_page();
    // Shows the damage mark, with its reason, while a damaged picture is shown.
    void _show_damage_mark();
    void _build_index_row();
    void _cancel_outstanding_load();
    void _fit_height_to_layout();
    bool _take_measured_height();
    void _apply_labels_to_body();
    // The file name, elided in the middle when it is wider than the card,
    // with the full name in the tool tip.
    void _fit_name_label();
    void _show_note_in_body(const QString& note);
    bool _defers_body() const;
    bool _is_over_note_editor(const QPoint& pos) const;
    void _set_page_height(int height);

    // Why the file of the picture held ends early (image_damage); empty when
    // it is whole. The picture is shown all the same, with the damage mark.
    QString _damage;
    // The last load gave up on the file; the card says so until the next load.
    bool _load_failed = false;
    int _flash_count = 0;  // flashes started; only the last one ends
    QString _note_text;    // the note, within the limits
    int _page_height;      // height of the page stack
    // Top left of page 0 while the picture shown has a _damage; made when
    // first needed.
    QLabel* damage_mark = nullptr;

    bool _enforcing_notes = false;  // our own rewrite of the editor's text is running
    bool _style_pending = false;    // a new sheet waits until the card is in view
    bool _index_pending = false;    // so does a new number
    // Resized off screen with the old label fonts kept; coming near brings
    // them up to date.
    bool _labels_stale = false;
    quint64 _near_pass = 0;  // the window's last update that found the card near
    // The state the rows' labels were last brought to; the window applies the
    // label settings to every card near the view on every update, which then
    // costs nothing while they stay the same. None while there are no rows.
    std::optional<LabelState> _applied_labels;
};
