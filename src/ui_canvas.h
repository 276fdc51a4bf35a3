#pragma once

// The canvas of the main window: the wrapping layout of the cards, the canvas
// widget with lasso selection and drag-and-drop, the overlay that shows where a
// drop lands, the scroll area around the canvas and the empty-canvas hint.

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "ui_cards.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMimeData;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class QResizeEvent;
class QRubberBand;
class QTimer;
class QWheelEvent;

class FileDropScrollArea;
class LassoContainer;
class Quillary;
class ThumbnailCard;

// Wrapping layout of the canvas: items run left to right in rows of fixed-size
// cards, one gap between neighbours and between rows. The side margins grow with
// the gap so a drop bar fits beside the first and last card of a row. The main
// window reorders cards with permute(), without moving any widget in or out.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr, int margin = 10, int spacing = 10);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setSpacing(int spacing) override;
    int spacing() const override;

    void invalidate() override;

    // Puts the items of `order`'s widgets in that order, followed by any item
    // whose widget is not listed; no item is added or lost. Lays out again.
    void permute(const QList<QWidget*>& order);

    // While one lives, showing and hiding items asks for no new pass: the
    // items keep their places when hidden (see ThumbnailCard). A size that
    // changed meanwhile still lays out again once it ends.
    class VisibilityChanges
    {
    public:
        explicit VisibilityChanges(FlowLayout* layout);
        ~VisibilityChanges();
        VisibilityChanges(const VisibilityChanges&) = delete;
        VisibilityChanges& operator=(const VisibilityChanges&) = delete;

    private:
        FlowLayout* _layout;
    };

    // Display order, for reading; owned by the layout (not their widgets).
    QList<QLayoutItem*> items;

private:
    // One pass over `rect`; places the items unless `dry_run`. Returns the height
    // from the rectangle's top to the bottom of the last row.
    int _do_layout(const QRect& rect, bool dry_run) const;
    void _forget_sizes();
    // True when an item's size differs from the one it was placed with.
    bool _sizes_changed() const;

    int _gap;
    // The last heightForWidth answer and minimum size, until invalidated: the
    // scroll area asks several times per layout request, and each answer
    // walks every item.
    mutable int _height_for_width_key = -1;
    mutable int _height_for_width = 0;
    mutable std::optional<QSize> _minimum_size;
    // Item sizes of the last placing pass, in item order.
    mutable QList<QSize> _placed_sizes;
    bool _holding_places = false;
    bool _invalidated_meanwhile = false;
};

// Where a drop on the canvas lands: a card and the side of it, or nothing.
struct DropTarget
{
    QPointer<ThumbnailCard> card;  // null when the card is gone or there is none
    DropSide side = DropSide::None;

    bool operator==(const DropTarget&) const = default;
};

// Transparent layer over the whole canvas that paints the drop bar beside the
// target card and, during card drags, the auto-scroll bands at the viewport's
// top and bottom edges. It never takes mouse or drag events.
class IndicatorOverlay : public QWidget
{
    Q_OBJECT

public:
    IndicatorOverlay(Quillary* main_window, LassoContainer* canvas);

    static constexpr int DROP_BAR_WIDTH = 4;

    Quillary* main_window;
    LassoContainer* canvas;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paint_drop_bars(QPainter& painter) const;
    void _paint_scroll_band(QPainter& painter) const;
};

// The canvas widget inside the scroll area: carries the flow layout and with it
// every card. Adds lasso selection on empty canvas, the one rule that maps a
// pointer position to a drop target, and all drag handling over the canvas:
// reordering cards, importing dropped files at a position, edge auto-scroll.
class LassoContainer : public QWidget
{
    Q_OBJECT

public:
    explicit LassoContainer(Quillary* main_window, QWidget* parent = nullptr);

    static constexpr int SCROLL_ZONE = 80;       // px at the viewport's top and bottom
    static constexpr int SCROLL_STEP = 12;       // px per tick
    static constexpr int SCROLL_STEP_FAST = 60;  // px per tick with Shift held
    static constexpr int SCROLL_INTERVAL_MS = 20;
    static constexpr int LASSO_CLICK_LIMIT = 4;  // a smaller rectangle counts as a click
    static constexpr int GAP_ZONE_EXTRA = 10;    // the right gap zone is gap + this wide

    // Card and side for a point in canvas coordinates; the first match in
    // sequence order wins, and the gap right of a card is that card's right side.
    DropTarget _find_target(const QPoint& pos) const;
    void _clear_drop_state();
    void _reset_drag_state();
    FileDropScrollArea* _get_scroll_area() const;
    void _update_scroll_zones();
    void _do_scroll();
    // A card's rectangle in canvas coordinates (empty for a card not on the canvas).
    QRect _card_rect(const ThumbnailCard* card) const;
    // Where the dragged pointer is, in global coordinates: as the last drag event
    // over the canvas reported it, else the cursor.
    QPoint _drag_pointer_global() const;
    // Position in the sequence where a drop on `target` inserts: the target's
    // position, plus 1 on its right side; none (append) without a target.
    std::optional<int> _insert_index_for(const DropTarget& target) const;

    Quillary* main_window;
    std::optional<QPoint> _lasso_origin;
    QRubberBand* _rubber;
    IndicatorOverlay* overlay;
    bool _is_internal_drag = false;
    bool _is_external_drag = false;
    DropTarget _last_drag_target;
    QTimer* _scroll_timer;
    int _scroll_direction = 0;
    // Pointer of the drag over the canvas, from its events: during a drag some
    // systems report it only there, not through the cursor position.
    std::optional<QPoint> _drag_pointer;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _start_auto_scroll(int direction);
    void _stop_auto_scroll();
    void _track_drag(const QDragMoveEvent* event);
    // Shows the target under `pos` (canvas coordinates) when it changed.
    void _retarget_at(const QPoint& pos);
    void _show_target(const DropTarget& target);
    void _end_drag_without_drop();
    void _drop_internal(QDropEvent* event);
    void _drop_files(QDropEvent* event);
    void _finish_lasso(const QPoint& release_pos, Qt::KeyboardModifiers modifiers);
    bool _is_on_card(const QPoint& pos) const;

    // Counts drag enters, moves and drops, so that a deferred check can tell a
    // leave that Qt follows with an enter from one that ended the drag.
    quint64 _drag_event_count = 0;
};

// The vertical scroll area around the canvas. Marks itself so the canvas can
// find it, imports files dropped outside the canvas (on its scroll bar), and
// turns Shift+wheel into a fast jump.
class FileDropScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit FileDropScrollArea(Quillary* main_window = nullptr, QWidget* parent = nullptr);

    static constexpr int SHIFT_WHEEL_JUMP = 1200;

    const bool is_file_drop_area = true;
    Quillary* main_window;

    // Public so the canvas can hand on drags it does not take itself. Positions
    // are in viewport coordinates.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    // The drop itself; `viewport_pos` is the drop point in viewport coordinates.
    void _drop_files(QDropEvent* event, const QPoint& viewport_pos);
};

// Placeholder over the empty canvas: an arrow, a two-line hint and a dashed
// rounded frame. Transparent for the mouse, so clicks and drops reach the canvas.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyState(QWidget* parent = nullptr);

    static constexpr int FRAME_INSET = 40;
    static constexpr int FRAME_RADIUS = 14;

    QLabel* icon_label;
    QLabel* hint_label;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Local paths of a file drop, split into image files and ".txt" files, each in
// drop order; a URL that is not a local file matches neither.
struct DroppedFiles
{
    QStringList images;
    QStringList texts;
};
DroppedFiles split_dropped_files(const QMimeData* mime);

// Paths of an internal drag payload without knowledge of the paths it may name
// (decode_path_payload, constants.h).
QStringList decode_internal_payload(const QByteArray& data);

// The rubber band of a lasso over a card container (the canvas, the stash
// strip): opened at a press point, spanning the origin and the pointer while
// it moves, and closed at the release, which gives the lasso's rectangle.
void open_lasso(QRubberBand* rubber, std::optional<QPoint>& origin, const QPoint& pos);
void track_lasso(QRubberBand* rubber, const std::optional<QPoint>& origin, const QPoint& pos);
QRect close_lasso(QRubberBand* rubber, std::optional<QPoint>& origin, const QPoint& pos);
