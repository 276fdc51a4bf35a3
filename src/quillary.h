#pragma once

// The main window: owner of the card sequence, the notes and colour tags, the
// settings store, the undo stack and the thumbnail thread pool. Every other
// widget reports to it; every change of the sequence goes through its undo stack.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include "board_model.h"
#include "board_store.h"
#include "constants.h"
#include "export_manager.h"
#include "ui_toolbar.h"

class QComboBox;
class QFileSystemWatcher;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QTimer;
class QUndoStack;
class QVBoxLayout;

class AboutDialog;
class ColorSidebar;
class EmptyState;
class FileDropScrollArea;
class FlowLayout;
class LassoContainer;
class SettingsManager;
class StashZone;
class ThumbnailCard;

// The status after images of an import could not be loaded: how many, then
// the first of their file names (given in sequence order), the rest counted.
// Empty for none.
QString load_failure_status(const QStringList& names);

class Quillary : public QWidget, public ToolbarMixin, public ExportManager
{
    Q_OBJECT

public:
    // Cards away from the view keep their widgets up to this number, those
    // near most recently first: moving back and forth between two places
    // (or sorting and undoing) then finds its cards built, and memory stays
    // bounded (about 170 KiB a card).
    static constexpr int MAX_FAR_CARD_BODIES = 120;
    // While the window is idle, the cards up to this many viewport heights
    // beyond the near band are built ahead, nearest first, in slices of at
    // most PREPARE_SLICE_MS per turn of the event loop: a page step then finds
    // its cards ready and has only to show them. Never more than
    // MAX_PREPARED_CARDS at a time, so that the far cards kept stay within
    // MAX_FAR_CARD_BODIES.
    static constexpr int PREPARE_AHEAD_PAGES = 1;
    static constexpr int PREPARE_SLICE_MS = 5;
    static constexpr int MAX_PREPARED_CARDS = MAX_FAR_CARD_BODIES / 2;

    // The application sheet the window sets on itself.
    static inline const QString APP_STYLE = ::APP_STYLE;

    explicit Quillary(QWidget* parent = nullptr);
    ~Quillary() override;

    // --- state -------------------------------------------------------------
    SettingsManager* settings_manager = nullptr;
    // The sequence, the stash, the notes and the tags; the cards follow it.
    BoardModel* board;
    BoardTextMap custom_notes;  // image path -> non-empty note
    BoardTextMap temp_colors;   // image path -> colour tag "#rrggbb"
    int icon_size = 0;
    int current_spacing = 0;
    QString last_export_dir;
    QString saved_export_prefix;
    QString saved_contact_prefix;
    int saved_contact_cols = 0;
    int saved_contact_thumb = 0;
    bool saved_contact_labels = true;
    bool saved_contact_notes = true;
    bool saved_contact_index = true;
    int saved_contact_grid_per_page = 0;
    int saved_contact_list_per_page = 0;
    QString custom_color;

    // The cards of the board's sequence, in its order.
    const QList<ThumbnailCard*>& cards;
    bool _cancelled = false;
    std::optional<int> _last_clicked;

    QThreadPool* thread_pool = nullptr;
    // Decodes the lightbox's pictures: apart from thread_pool, so that the
    // picture the user waits for never queues behind hundreds of thumbnails.
    QThreadPool* lightbox_pool = nullptr;
    QUndoStack* undo_stack = nullptr;
    QTimer* _resize_timer = nullptr;
    QTimer* _lazy_timer = nullptr;
    QTimer* _status_timer = nullptr;

    // --- widgets built by the window assembly ------------------------------
    ColorSidebar* sidebar = nullptr;
    QPushButton* sidebar_toggle = nullptr;
    QWidget* workspace = nullptr;
    QVBoxLayout* workspace_layout = nullptr;
    QHBoxLayout* status_container = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* cancel_btn = nullptr;
    QLabel* status_label = nullptr;
    QLabel* count_label = nullptr;
    QComboBox* zoom_box = nullptr;
    FileDropScrollArea* scroll = nullptr;
    LassoContainer* container = nullptr;
    FlowLayout* flow_layout = nullptr;
    EmptyState* empty_state = nullptr;
    StashZone* stash_zone = nullptr;
    QFileSystemWatcher* _watcher = nullptr;

    // --- window, status and settings ---------------------------------------
    void _save_settings();
    void _save_last_dir(const QString& path);
    void show_status(const QString& message);
    void _start_progress(int total);
    void _stop_progress();
    void _cancel_operation();
    void _update_count();
    void _update_window_title();
    void _update_empty_state();
    void _toggle_sidebar();
    // Collapses or expands the stash; the keyboard focus follows it (the strip
    // while it is shown, else the canvas).
    void _toggle_stash();
    // Shows the About dialog modally; raises the one already open instead.
    void _show_about();
    QFrame* _sep();

    // --- sequence display --------------------------------------------------
    void _rebuild_flow_completely();
    void _reorder_flow_widgets();
    void _update_visible_cards();
    void _apply_label_settings();
    void _zoom_changed(int index);
    void _zoom_in();
    void _zoom_out();

    // --- adding images, opening files, watching ----------------------------
    void _add_files_dialog();
    void _add_images_bulk(const QStringList& paths, const QString& summary_path = QString(),
                          std::optional<int> insert_index = std::nullopt);
    ThumbnailCard* _add_image_internal(const QString& path, std::optional<int> index = std::nullopt,
                                       bool rebuild = true);
    void _open_image(const QString& path);
    // Puts cards that left the sequence back at their positions: the board
    // inserts their paths and the window takes these cards for them.
    void _put_back_cards(const QList<std::pair<int, ThumbnailCard*>>& positioned);
    void _open_folder(const QString& path);
    void _on_file_changed(const QString& path);
    void _handle_changed(const QString& path);
    void _flash_card(ThumbnailCard* card);

    // --- moving and sorting ------------------------------------------------
    void _apply_order_by_paths(const QStringList& paths);
    void _move_selected(int direction);
    void _move_cards_by_paths(const QStringList& paths, int target_position, int direction);
    void _move_selection_absolute(const QString& target);
    void _move_selected_with_modifier(int direction);
    // The toolbar's pop-up menus, each opened under the button whose click
    // called it; called otherwise (not from a button's signal) they show nothing.
    void _show_sort_menu();
    void _show_export_menu();
    void _show_settings_menu();
    void _sort_by(const QString& mode);
    void _scroll_to_selected();

    // --- selection, colour tags, notes, removal ----------------------------
    void _on_card_clicked(int index);
    void _select_all();
    void _deselect_all();
    void _select_by_color(const QString& color);
    void _apply_color_to_selection(const QString& color_hex);
    void _clear_selected_colors();
    void handle_custom_note(const QString& path, const QString& text);
    void _remove_selected();
    void _move_selected_to_stash();
    // Runs the lightbox over the window, from the first selected card or the first card.
    void _open_lightbox();

    // Cards of the sequence, and their paths, in sequence order.
    QList<ThumbnailCard*> _selected_cards() const;
    QStringList _card_paths() const;
    // The paths of a drag payload, with paths that contain "," rebuilt from
    // the paths of the sequence and the stash (decode_path_payload).
    QStringList _decode_drag_payload(const QByteArray& payload) const;
    // First card of the sequence showing `path`, or null.
    ThumbnailCard* _card_for_path(const QString& path) const;

    // --- the board kept across starts ---------------------------------------
    // Turned on by the program's start, not by constructing a window: from
    // then on the board is saved as it changes, and (unless `start_new`) the
    // saved board comes back first. A second running program neither reads
    // nor writes the first one's board.
    void keep_board(bool start_new = false);
    // Images from outside (the command line, the file manager's "Open With"):
    // added as a drop adds them, after the saved board is back, then selected
    // and scrolled to. A summary file among them is applied.
    void open_files(const QStringList& paths);
    // Asks, then empties the sequence, the stash, the notes, the tags and the
    // undo history. The image files are not touched.
    void _start_new_board();
    // The keeper of the saved board; null unless keep_board was called.
    BoardStore* board_store = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The saved board is on the canvas (also when there was none to restore).
    void board_restored();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The window's assembly and export parts work on its private state; tests
    // and the benchmark look inside through one peer.
    friend class ToolbarMixin;
    friend class ExportManager;
    friend class QuillaryTestPeer;

    // The saved board put on the canvas, and what could not come back told.
    void _apply_loaded_board(const BoardStore::Loaded& loaded);
    void _report_unreadable_board(const BoardStore::Loaded& loaded);
    void _report_missing_images(const QStringList& missing);
    // Scrolls the canvas to `position` once its layout reaches that far.
    void _restore_scroll(int position);
    void _add_opened_files(const QStringList& paths);
    bool _board_restoring = false;
    QStringList _files_to_open;  // waiting for the saved board

    // The fields that mirror stored settings, read from the store.
    void _read_settings_into_fields();
    // One long operation at a time, since they share the progress display and
    // its Cancel button: true, with a message, while one is under way (a
    // contact-sheet export goes on beside the window's other work).
    bool _refuse_while_busy();
    // Shows or hides the sidebar, the toggle button's arrow pointing the way it goes.
    void _set_sidebar_visible(bool visible);
    // Brings the cards in the viewport near: shown, built and up to date.
    void _apply_pending_updates_in_view();
    // Builds one slice of the cards ahead of the view, and asks for the next
    // while some remain (PREPARE_AHEAD_PAGES).
    void _prepare_rows_ahead();
    // Gives up the rows of the far cards the last visible-card update found
    // beyond MAX_FAR_CARD_BODIES, the longest far first, while `may_go_on`
    // allows; true once none is left to give up.
    bool _release_far_rows(const std::function<bool()>& may_go_on);
    // The shells within reach of the view to build ahead, nearest first, as
    // many as MAX_PREPARED_CARDS allows.
    QList<QPointer<ThumbnailCard>> _find_cards_to_prepare() const;
    // The import dialog's work on the chosen paths: images added, a summary file detected.
    void _import_chosen_files(const QStringList& chosen);
    // The summary file among the candidates (or, without any, the first ".txt"
    // of the first image's folder); empty when none starts with the summary header.
    static QString _find_summary_file(const QStringList& images, QStringList candidates);
    // Watches the file unless it is watched already (a set, since the
    // watcher's own list costs a copy per question).
    void _watch_file(const QString& path);
    void _unwatch_file(const QString& path);
    // Hands the next few queued files to the watcher.
    void _watch_queued_files();
    void _on_card_load_failed(const QString& path);
    void _report_load_failures();
    void _release_free_memory();
    // True while the stash strip has the keyboard focus: keys act on the stash.
    bool _is_stash_focused() const;

    // The window's side of the board: cards made, taken back or detached,
    // and the layout and counter brought up to date once a change settles.
    enum class PendingLayout { None, Reorder, Rebuild };
    void _follow_board();
    void _on_sequence_inserted(qsizetype at, const QStringList& paths);
    void _on_sequence_removed(const QStringList& paths);
    void _on_sequence_reordered();
    void _on_sequence_changed();
    void _on_note_changed(const QString& path);
    void _on_tag_changed(const QString& path);
    ThumbnailCard* _make_card(const QString& path);

    // The window's side of the settings store: the fields and views that
    // follow a stored value as it changes.
    void _on_setting_changed(const QString& key);
    void _create_timers();
    void _select_saved_zoom();
    // Selects the zoom step showing `zoom_pct` and resizes the cards to it.
    void _show_zoom(int zoom_pct);
    void _resize_cards_to_zoom();
    // The card label settings as stored.
    struct CardLabels
    {
        bool index;
        bool filename;
        bool notes;
    };
    CardLabels _card_labels() const;
    void _apply_label_settings_to(ThumbnailCard* card, const CardLabels& labels);
    void _refresh_after_toolbar_move();
    bool _cards_placed() const;
    bool _handle_key_press(QObject* watched, QKeyEvent* event);
    bool _handle_global_key(QKeyEvent* event);
    bool _handle_window_key(QKeyEvent* event);
    bool _handle_stash_key(QKeyEvent* event);
    bool _handle_canvas_key(QKeyEvent* event);
    void _scroll_canvas_to(int value);
    bool _is_typing() const;
    // The push button whose signal is being handled, or null.
    QPushButton* _sending_button() const;
    void _show_sort_menu_under(QPushButton* button);
    void _start_detached(const QString& path, const QString& error_title);
    // Lays a lightbox exactly over the window's area.
    void _fit_over_window(QWidget* lightbox) const;

    QWidget* _card_holder = nullptr;                  // hidden parent of detached cards
    QList<ThumbnailCard*> _sequence_cards;            // what `cards` shows
    QHash<QString, ThumbnailCard*> _card_by_path;     // the cards of the sequence
    QHash<QString, ThumbnailCard*> _returning_cards;  // given back by an undo
    PendingLayout _pending_layout = PendingLayout::None;
    // While above zero, a settled sequence leaves the layout to the caller.
    int _layout_deferred = 0;

    // Builds the next slice of cards ahead of the view (_prepare_rows_ahead).
    QTimer* _prepare_timer = nullptr;
    // The far cards with rows found by the last visible-card update, and the
    // cards still to build ahead of the view after it (none until looked for).
    QList<QPointer<ThumbnailCard>> _far_cards_with_rows;
    std::optional<QList<QPointer<ThumbnailCard>>> _cards_to_prepare;
    // Returns freed memory to the system once dropped thumbnails have settled.
    QTimer* _memory_timer = nullptr;
    // Counts visible-card updates; a card remembers the last one that found it near.
    quint64 _near_pass = 0;
    // Cards of the latest import whose files could not be loaded, reported
    // together once their loads have given up.
    QSet<QString> _import_paths;
    QSet<QString> _failed_import_paths;
    QTimer* _load_failure_timer = nullptr;

    QPointer<AboutDialog> _about_dialog;  // the open About dialog, if any
    QSet<QString> _watched_files;         // handed to _watcher, or queued for it
    QStringList _watch_queue;             // waiting to be handed to _watcher, in order
    QTimer* _watch_timer = nullptr;
};
