#pragma once

// The stash: the collapsible strip below the canvas where images are parked
// outside the sequence. StashZone is the panel (header with its actions and
// the strip), StashContainer the strip's inner widget with the lasso and the
// drops, StashCard the small card of one parked image.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QHBoxLayout;
class QImage;
class QLabel;
class QMimeData;
class QPushButton;
class QRubberBand;
class QThreadPool;

class BoardModel;
class Quillary;
class StashCard;
class StashContainer;
class StashZone;

// The header row: a left-button press on it makes the stash the active area.
class StashHeader : public QFrame
{
    Q_OBJECT

public:
    explicit StashHeader(StashZone* stash_zone, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    StashZone* stash_zone;
};

// The strip's horizontal scroll area: every wheel step moves it by one card.
class StashScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int CARD_STEP = 92;        // px per wheel step: one card's width
    static constexpr int FAST_MULTIPLIER = 10;  // with Shift held

    explicit StashScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    // Page Up, Page Down, Home and End are passed on: the main window moves
    // the strip by its own steps for them.
    void keyPressEvent(QKeyEvent* event) override;
};

// The strip's inner widget: holds the stash cards in a row, selects them by
// lasso and takes canvas cards dropped on it into the stash.
class StashContainer : public QWidget
{
    Q_OBJECT

public:
    explicit StashContainer(StashZone* stash_zone, QWidget* parent = nullptr);

    void _select_all_stash();
    void _deselect_all_stash();
    // The stash card under a point of the container, or null.
    StashCard* _card_at(const QPoint& pos) const;

    StashZone* stash_zone;
    std::optional<QPoint> _lasso_origin;
    QRubberBand* _rubber;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The small card of one stashed image: an 80 px thumbnail, kept for as long as
// the card exists, over a thin colour bar.
class StashCard : public QFrame
{
    Q_OBJECT

public:
    // Drag image: side of one copy, and the offset between stacked copies.
    static constexpr int DRAG_IMAGE_SIZE = 64;
    static constexpr int DRAG_STACK_STEP = 3;
    static constexpr int COLOR_BAR_HEIGHT = 3;

    // thread_pool and stash_zone are not owned and may be null (no loading;
    // clicks and drags go nowhere).
    StashCard(const QString& path, int size, QThreadPool* thread_pool, StashZone* stash_zone,
              QWidget* parent = nullptr);
    ~StashCard() override;

    QString path;
    int _size;
    QThreadPool* thread_pool;
    StashZone* stash_zone;
    // The outstanding load job, held by its cancel flag; null when none.
    std::shared_ptr<std::atomic_bool> _worker;
    bool _selected = false;
    QString _color;  // "#rrggbb", empty = none
    std::optional<QPoint> drag_start_pos;
    int _load_id = 0;

    // Built at once on a card of a window that is not shown; in a window on
    // screen, when the card first comes near the strip's view (come_near):
    // until then the card is a hidden shell of its size, and these are null.
    QPointer<QLabel> img_label;
    QFrame* color_bar = nullptr;
    bool has_body() const { return img_label != nullptr; }
    // Builds the card's picture and colour bar, applies its state, starts its
    // thumbnail and shows it. Does nothing to a card that has them.
    void come_near();
    // A shell stays out of the strip's widget tree until it comes near: a
    // frame under the window's style sheet costs tens of microseconds to
    // create and keeps a style cache, which thousands of parked images
    // would pay for at once. The strip keeps its place with a spacer.
    bool is_in_strip() const { return parentWidget() != nullptr; }

    void set_selected(bool selected);
    void set_color(const QString& color);
    void load_thumbnail();
    void unload_thumbnail();
    // Completion of the load numbered load_id; older results are dropped.
    void _on_thumbnail_loaded(const QImage& image, int load_id);
    // The load numbered load_id gave up: the card says so in place of a picture.
    void _on_thumbnail_failed(int load_id);
    void _apply_style();

    // Paths a drag from this card carries: the selected stash cards in stash
    // order when this card is selected, else this card's path alone.
    QStringList drag_paths() const;
    // The drag's data: the payload under MIME_STASH and MIME_INTERNAL.
    static QMimeData* make_drag_mime_data(const QStringList& paths);
    QPixmap drag_pixmap(int count) const;
    void start_drag();
    // Leaves the strip for good: hidden now, destroyed once control is back
    // in the event loop (after its own drag, if one runs).
    void _discard();

signals:
    void clicked(const QString& path);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _activate_stash();
    bool _defers_body() const;
    void _build_body();
    void _set_state_style();
    void _apply_color();
    bool _in_drag = false;
    bool _discard_after_drag = false;
    bool _style_pending = false;  // a shell's sheet waits until it comes near
    QPointer<QWidget> _home;      // the strip a shell joins when it comes near
};

// The stash panel: a header with the actions and the counts, and the strip of
// stash cards, shown while expanded. Changes of its contents come from the
// stash commands (add_paths, _remove_path, _clear_no_undo); its buttons and
// double-clicks push those commands on the main window's undo stack.
class StashZone : public QWidget
{
    Q_OBJECT

public:
    static constexpr int STASH_THUMB = 80;
    static constexpr int HEADER_H = 28;

    explicit StashZone(Quillary* main_window, bool initial_expanded = false,
                       QWidget* parent = nullptr);
    ~StashZone() override;

    bool is_expanded() const { return _expanded; }
    void toggle();
    void set_active(bool active);
    void _update_label();
    void add_paths(const QStringList& paths);
    void _remove_path(const QString& path);
    // _remove_path for several paths at once, with the strip laid out once.
    void _remove_paths(const QStringList& paths);
    void _clear_no_undo();
    void return_to_main(const QStringList& paths);
    void _on_card_clicked(const QString& path);
    void _return_selected();
    void _remove_selected();
    void _on_clear();

    // The selected paths, in stash order.
    QStringList _selected_paths() const;
    // The stash card of a path, or null.
    StashCard* _card_for_path(const QString& path) const;
    // Brings the first selected stash card into view.
    void _scroll_to_selected();
    // Where the card at a position of _cards stands in the container, built
    // or not.
    QRect _card_rect(qsizetype at) const;
    // Moves the strip to a horizontal scroll position (clamped) or by a step.
    void _scroll_to(int value);
    void _scroll_by(int delta);

    Quillary* main_window;
    // The window's board, or the panel's own when it stands alone.
    BoardModel* board;
    const QStringList& _paths;  // the board's stash
    QList<StashCard*> _cards;   // one per path of _paths, in its order
    bool _expanded = false;
    std::optional<QString> _last_clicked;

    StashHeader* header;
    QPushButton* clear_btn;
    QPushButton* return_btn;
    QPushButton* remove_btn;
    QPushButton* toggle_btn;
    StashScrollArea* scroll;
    StashContainer* container;
    QHBoxLayout* flow;
    QLabel* empty_hint;

    // Builds the stash cards in and around the strip's view (shells far from
    // it cost little: stashing thousands of images stays quick).
    void _bring_near_cards_in_view();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _on_stash_added(const QStringList& paths);
    void _on_stash_removed(const QStringList& paths);
    void _on_tags_cleared();
    QPushButton* _header_button(const QString& text, const QString& hover_color);
    void _pause_strip_layout();
    void _resume_strip_layout();
    // Puts the row together again: the cards in the strip, and one spacer for
    // each run of shells between them.
    void _rebuild_strip_row();
};
