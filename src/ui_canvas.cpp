/*
 * Lays thumbnail cards out in wrapping rows on a dark canvas, selects them with a rubber-band
 * lasso, reorders them by drag and drop, and adds images and notes from dropped files. FlowLayout
 * places each widget left to right, caching the height for one width and the minimum size.
 * LassoContainer is the canvas: it turns mouse and drag events into selection changes, drop
 * targets between cards, auto-scrolling of its enclosing FileDropScrollArea and undo commands on
 * the main window. IndicatorOverlay is a mouse-transparent child stretched over the canvas that
 * paints drop bars and the scroll band from state the canvas writes onto cards and itself.
 * FileDropScrollArea takes file drops over its frame and scroll bars and handles Ctrl and Shift
 * wheel turns, while EmptyState draws a dashed placeholder.
 */
#include "ui_canvas.h"

#include <QColor>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRubberBand>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands.h"
#include "constants.h"
#include "export_manager.h"
#include "quillary.h"
#include "settings_manager.h"
#include "ui_cards.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

const QColor DROP_BAR_COLOR(0xe8, 0x87, 0x2a);
const QColor BAND_SCROLLABLE_RGB(45, 111, 171);
const QColor BAND_BLOCKED_RGB(60, 60, 60);
const QColor HINT_SCROLLABLE(77, 143, 204, 200);
const QColor HINT_BLOCKED(100, 100, 100, 120);
const QColor EMPTY_FRAME_COLOR(0x44, 0x44, 0x44);

// Multiplies the configured band alpha while scrolling is possible, e.g. 100 becomes 175, and 200
// becomes 350, which is capped to 255.
constexpr double ACTIVE_ALPHA_FACTOR = 1.75;

// Rounds toward negative infinity, so -3 gives -2 where plain integer division would give -1; a
// card centre stays on the same side even at negative coordinates.
int floor_half(int value)
{
    return static_cast<int>(std::floor(value / 2.0));
}

// A null payload counts as carrying neither cards nor files.
bool carries_cards(const QMimeData* mime)
{
    return mime && mime->hasFormat(MIME_INTERNAL);
}

bool carries_files(const QMimeData* mime)
{
    return mime && mime->hasUrls();
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

DroppedFiles split_dropped_files(const QMimeData* mime)
{
    // Sorts each URL by the extension of its local path into images or texts, keeping drop order;
    // a file with neither kind of extension is passed over, and a null payload gives two empty
    // lists.
    DroppedFiles files;
    if (!mime)
        return files;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (has_image_ext(path))
            files.images.append(path);
        else if (has_text_ext(path))
            files.texts.append(path);
    }
    return files;
}

QStringList decode_internal_payload(const QByteArray& data)
{
    return decode_path_payload(data);
}

void open_lasso(QRubberBand* rubber, std::optional<QPoint>& origin, const QPoint& pos)
{
    // A set origin is what marks the lasso as open; the move and release handlers check it before
    // touching the band.
    origin = pos;
    rubber->setGeometry(QRect(pos, QSize()));
    rubber->show();
    rubber->raise();  // above the cards, which rise as they come near
}

void track_lasso(QRubberBand* rubber, const std::optional<QPoint>& origin, const QPoint& pos)
{
    if (origin)
        rubber->setGeometry(QRect(*origin, pos).normalized());
}

QRect close_lasso(QRubberBand* rubber, std::optional<QPoint>& origin, const QPoint& pos)
{
    const QRect lasso = QRect(*origin, pos).normalized();
    origin.reset();
    rubber->hide();
    return lasso;
}

// ---------------------------------------------------------------------------
// FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int margin, int spacing) : QLayout(parent), _gap(spacing)
{
    // The same margin goes on all four sides; the spacing is kept in _gap and served by the
    // spacing() override rather than by QLayout's own spacing.
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; deleting a widget item does not delete the widget, which belongs
    // to its parent.
    qDeleteAll(items);
    items.clear();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    // A new item can change both the minimum size and the height for a width, so both caches are
    // dropped.
    items.append(item);
    _forget_sizes();
}

void FlowLayout::_forget_sizes()
{
    // A key of -1 marks the cached height as stale, so the next heightForWidth lays out again.
    _height_for_width_key = -1;
    _minimum_size.reset();
}

int FlowLayout::count() const
{
    return static_cast<int>(items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Out-of-range indexes give null, which is how callers iterating the layout find its end.
    return (index >= 0 && index < items.size()) ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // Ownership of the taken item passes to the caller.
    if (index < 0 || index >= items.size())
        return nullptr;
    _forget_sizes();
    return items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // No expanding direction: the layout never asks for more room than its hint.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Caches only the last width asked: asking 800 twice lays out once, then asking 600 lays out
    // again and replaces the cache.
    if (width != _height_for_width_key) {
        _height_for_width = _do_layout(QRect(0, 0, width, 0), true);
        _height_for_width_key = width;
    }
    return _height_for_width;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The real layout also records each placed size, which _sizes_changed later compares against.
    _do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    // Rows wrap down to one item each, so the minimum is the widest and tallest single item plus
    // margins, and the hint is that same size.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    if (!_minimum_size) {
        QSize size(0, 0);
        for (const QLayoutItem* item : items)
            size = size.expandedTo(item->minimumSize());
        const QMargins margins = contentsMargins();
        _minimum_size =
            size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
    return *_minimum_size;
}

void FlowLayout::permute(const QList<QWidget*>& order)
{
    // Widgets named in order come first in that order, and all other items keep their relative
    // order behind them. E.g. items A, B, C with order [C, A] give C, A, B. Taking from the map
    // makes a widget listed twice count once and skips listed widgets that are not in the layout.
    QHash<QWidget*, QLayoutItem*> item_of;
    item_of.reserve(items.size());
    for (QLayoutItem* item : std::as_const(items)) {
        if (item->widget())
            item_of.insert(item->widget(), item);
    }

    QList<QLayoutItem*> reordered;
    reordered.reserve(items.size());
    for (QWidget* widget : order) {
        if (QLayoutItem* item = item_of.take(widget))
            reordered.append(item);
    }
    for (QLayoutItem* item : std::as_const(items)) {
        if (!item->widget() || item_of.contains(item->widget()))
            reordered.append(item);
    }
    items = reordered;
    invalidate();
}

void FlowLayout::invalidate()
{
    // While a VisibilityChanges guard is alive, invalidations are only recorded; the guard decides
    // at its end whether to relayout.
    if (_holding_places) {
        _invalidated_meanwhile = true;
        return;
    }
    _forget_sizes();
    QLayout::invalidate();
}

bool FlowLayout::_sizes_changed() const
{
    // A count mismatch counts as a change; otherwise each widget item's current hint is compared
    // with the hint it was placed at, and non-widget items are ignored.
    if (_placed_sizes.size() != items.size())
        return true;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->widget() && items.at(i)->sizeHint() != _placed_sizes.at(i))
            return true;
    }
    return false;
}

FlowLayout::VisibilityChanges::VisibilityChanges(FlowLayout* layout) : _layout(layout)
{
    // Guard lifetime frames a batch of visibility changes. Guards do not nest: the first one
    // destroyed ends the holding.
    _layout->_holding_places = true;
    _layout->_invalidated_meanwhile = false;
}

FlowLayout::VisibilityChanges::~VisibilityChanges()
{
    _layout->_holding_places = false;
    // Relayouts only when an invalidation arrived meanwhile and some hint really differs from its
    // placed size, so changes that keep every size cause no reflow.
    if (_layout->_invalidated_meanwhile && _layout->_sizes_changed())
        _layout->invalidate();
}

void FlowLayout::setSpacing(int spacing)
{
    // The gap also sets the minimum side margins in _do_layout, so a change needs a full relayout.
    _gap = spacing;
    invalidate();
}

int FlowLayout::spacing() const
{
    return _gap;
}

int FlowLayout::_do_layout(const QRect& rect, bool dry_run) const
{
    // Half a gap plus the bar's overhang must fit beside the outer cards of a
    // row, so the side margins never drop below that.
    const int indicator_buffer = static_cast<int>(_gap / 2.0 + 3);
    // With dry_run set, only the height is computed; no item is moved and the placed sizes stay as
    // they were.
    const QMargins margins = contentsMargins();
    const int left = std::max(margins.left(), indicator_buffer);
    const int right = std::max(margins.right(), indicator_buffer);

    const int row_start = rect.left() + left;
    const int row_limit = rect.right() - right;
    int x = row_start;
    int y = rect.top() + margins.top();
    int row_height = 0;
    // Placed sizes are indexed like items; non-widget entries keep a default size that
    // _sizes_changed never reads.
    if (!dry_run)
        _placed_sizes.resize(items.size());

    for (qsizetype i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items.at(i);
        // Items without a widget take no space in any row.
        if (!item->widget())
            continue;
        const QSize hint = item->sizeHint();
        if (!dry_run)
            _placed_sizes[i] = hint;
        // Wraps only when the row already holds an item, so an item wider than the row gets a row
        // of its own instead of stalling. Example: row from 8 to 291 with items 100 wide and gap
        // 10: items go at 8 and 118, and the one at 228 would end at 328, so it starts the next
        // row.
        if (x + hint.width() > row_limit && x > row_start) {
            x = row_start;
            y += row_height + _gap;
            row_height = 0;
        }
        if (!dry_run)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _gap;
        row_height = std::max(row_height, hint.height());
    }
    // The height counts the top margin and all rows but not the bottom margin; with no widget
    // items it is the top margin alone.
    return y + row_height - rect.top();
}

// ---------------------------------------------------------------------------
// IndicatorOverlay

IndicatorOverlay::IndicatorOverlay(Quillary* main_window, LassoContainer* canvas)
    : QWidget(canvas), main_window(main_window), canvas(canvas)
{
    // Mouse transparency lets presses and lasso drags reach the canvas beneath the overlay.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void IndicatorOverlay::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Bars are painted first, so the scroll band covers any bar it overlaps.
    _paint_drop_bars(painter);
    _paint_scroll_band(painter);
}

void IndicatorOverlay::_paint_drop_bars(QPainter& painter) const
{
    if (!main_window)
        return;
    // Example: spacing 10 and a card left edge of 100 put a Left bar at 100 - 5 - 2 = 93; with
    // spacing 9 the edge is 93.5 and truncation gives 93.
    const double half_gap = main_window->current_spacing / 2.0;
    for (const ThumbnailCard* card : std::as_const(main_window->cards)) {
        if (card->_drop_indicator == DropSide::None)
            continue;
        const QRect rect = canvas->_card_rect(card);
        if (rect.isEmpty())
            continue;
        // Centred in the gap beside the card; a half-pixel gap centre is cut off.
        const double left_edge = card->_drop_indicator == DropSide::Left
            ? rect.left() - half_gap - 2
            : rect.right() + half_gap - 2;
        const int x = static_cast<int>(left_edge);
        painter.fillRect(QRect(x, rect.top(), DROP_BAR_WIDTH, rect.height()), DROP_BAR_COLOR);
    }
}

void IndicatorOverlay::_paint_scroll_band(QPainter& painter) const
{
    // File drags scroll too, but only card drags get the band.
    if (!main_window || !main_window->settings_manager || !canvas->_is_internal_drag)
        return;
    const FileDropScrollArea* area = canvas->_get_scroll_area();
    if (!area)
        return;

    const QWidget* viewport = area->viewport();
    const int pointer_y = viewport->mapFromGlobal(canvas->_drag_pointer_global()).y();
    const int viewport_height = viewport->height();
    const QScrollBar* bar = area->verticalScrollBar();
    // The band is placed at y equal to the scroll value, the canvas row shown at the viewport's
    // top edge. E.g. value 400 and viewport height 600 put the top band at 400 and the bottom band
    // at 1000 - SCROLL_ZONE.
    const int top = bar->value();
    const int zone = LassoContainer::SCROLL_ZONE;

    QRect band;
    bool can_scroll = false;
    QString hint;
    if (pointer_y < zone) {
        band = QRect(0, top, width(), zone);
        // At value 0 the top band is drawn grey and at the maximum the bottom band is, signalling
        // that the timer cannot move the bar further.
        can_scroll = top > 0;
        hint = QStringLiteral("▲  Hold Shift for fast scroll");
    } else if (pointer_y > viewport_height - zone) {
        band = QRect(0, top + viewport_height - zone, width(), zone);
        can_scroll = top < bar->maximum();
        hint = QStringLiteral("▼  Hold Shift for fast scroll");
    } else {
        return;
    }

    const int alpha = main_window->settings_manager->value(setting::scroll_zone_alpha);
    QColor fill = can_scroll ? BAND_SCROLLABLE_RGB : BAND_BLOCKED_RGB;
    fill.setAlpha(can_scroll ? std::min(255, static_cast<int>(alpha * ACTIVE_ALPHA_FACTOR))
                             : alpha);
    painter.fillRect(band, fill);
    painter.setPen(can_scroll ? HINT_SCROLLABLE : HINT_BLOCKED);
    painter.setFont(font());
    painter.drawText(band, Qt::AlignCenter, hint);
}

// ---------------------------------------------------------------------------
// LassoContainer

LassoContainer::LassoContainer(Quillary* main_window, QWidget* parent)
    : QWidget(parent),
      main_window(main_window),
      _rubber(new QRubberBand(QRubberBand::Rectangle, this)),
      overlay(new IndicatorOverlay(main_window, this)),
      _scroll_timer(new QTimer(this))
{
    // Auto-filled with BG_DARK, so the canvas paints its own background behind the cards.
    setAutoFillBackground(true);
    QPalette canvas_palette = palette();
    canvas_palette.setColor(QPalette::Window, QColor(BG_DARK));
    setPalette(canvas_palette);
    setAcceptDrops(true);
    // Strong focus: a press on the canvas makes it, not the stash, the focused area.
    setFocusPolicy(Qt::StrongFocus);

    _scroll_timer->setInterval(SCROLL_INTERVAL_MS);
    // The timer drives _do_scroll each interval while the pointer rests in a scroll zone;
    // _start_auto_scroll and _stop_auto_scroll switch it.
    connect(_scroll_timer, &QTimer::timeout, this, &LassoContainer::_do_scroll);

    // The overlay covers the whole canvas and is raised above existing children; resizeEvent keeps
    // its geometry in step.
    overlay->setGeometry(rect());
    overlay->raise();
}

QRect LassoContainer::_card_rect(const ThumbnailCard* card) const
{
    // Cards placed directly on the canvas use their geometry, nested ones are mapped into canvas
    // coordinates, and null or foreign cards (not under the canvas) give an empty rectangle that
    // callers skip.
    if (!card)
        return {};
    if (card->parentWidget() == this)
        return card->geometry();
    if (isAncestorOf(card))
        return QRect(card->mapTo(this, QPoint(0, 0)), card->size());
    return {};
}

DropTarget LassoContainer::_find_target(const QPoint& pos) const
{
    if (!main_window)
        return {};
    // Cards are checked in sequence order and the first rectangle or gap zone holding the point
    // wins. Inside a card, x 100 to 199 give centre floor_half(299) = 149, so x 148 is Left and x
    // 149 is Right.
    const int gap = main_window->current_spacing;
    for (ThumbnailCard* card : std::as_const(main_window->cards)) {
        const QRect rect = _card_rect(card);
        if (rect.isEmpty())
            continue;
        if (rect.contains(pos)) {
            const int centre_x = floor_half(rect.left() + rect.right());
            return {card, pos.x() < centre_x ? DropSide::Left : DropSide::Right};
        }
        // The gap right of a card belongs to its right side; the zone is wider
        // than the gap so a drop just inside the next card still lands between.
        const QRect gap_zone(rect.right(), rect.top(), gap + GAP_ZONE_EXTRA, rect.height());
        if (gap_zone.contains(pos))
            return {card, DropSide::Right};
    }
    // No target outside all cards and gaps; file drops pass that on as an empty index.
    return {};
}

std::optional<int> LassoContainer::_insert_index_for(const DropTarget& target) const
{
    if (!main_window || !target.card)
        return std::nullopt;
    const qsizetype position = main_window->cards.indexOf(target.card.data());
    if (position < 0)
        return std::nullopt;
    // Left inserts before the card and Right after it: a card at index 2 gives 2 or 3. A card no
    // longer in the sequence gives no index.
    return static_cast<int>(position) + (target.side == DropSide::Right ? 1 : 0);
}

void LassoContainer::_clear_drop_state()
{
    _last_drag_target = {};
    if (main_window) {
        // Every card is cleared, not only the last target, so marks left from an earlier drag
        // vanish too.
        for (ThumbnailCard* card : std::as_const(main_window->cards)) {
            card->_drag_over = false;
            card->_drop_indicator = DropSide::None;
            card->_apply_style();
        }
    }
    overlay->update();
}

void LassoContainer::_reset_drag_state()
{
    // Full teardown of a card drag; the external-drag flag is handled by its callers.
    _is_internal_drag = false;
    _drag_pointer.reset();
    _stop_auto_scroll();
    _clear_drop_state();
}

FileDropScrollArea* LassoContainer::_get_scroll_area() const
{
    // Finds the nearest ancestor that is a FileDropScrollArea flagged as the file drop area; any
    // other scroll area on the way is skipped.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        auto* area = qobject_cast<FileDropScrollArea*>(widget);
        if (area && area->is_file_drop_area)
            return area;
    }
    return nullptr;
}

void LassoContainer::_start_auto_scroll(int direction)
{
    // Direction -1 scrolls up and +1 down; a running timer is not restarted, so repeated moves do
    // not delay the next step.
    _scroll_direction = direction;
    setCursor(Qt::SizeVerCursor);
    if (!_scroll_timer->isActive())
        _scroll_timer->start();
}

void LassoContainer::_stop_auto_scroll()
{
    _scroll_direction = 0;
    _scroll_timer->stop();
    unsetCursor();
}

void LassoContainer::_update_scroll_zones()
{
    const FileDropScrollArea* area = _get_scroll_area();
    if (!area) {
        _stop_auto_scroll();
        overlay->update();
        return;
    }
    const QWidget* viewport = area->viewport();
    const int pointer_y = viewport->mapFromGlobal(_drag_pointer_global()).y();
    // Uses the same SCROLL_ZONE as the overlay's band, so the band shows exactly where scrolling
    // runs.
    if (pointer_y < SCROLL_ZONE)
        _start_auto_scroll(-1);
    else if (pointer_y > viewport->height() - SCROLL_ZONE)
        _start_auto_scroll(+1);
    else
        _stop_auto_scroll();
    overlay->update();
}

QPoint LassoContainer::_drag_pointer_global() const
{
    // Falls back to the live cursor when no drag position has been recorded.
    return _drag_pointer.value_or(QCursor::pos());
}

void LassoContainer::_do_scroll()
{
    FileDropScrollArea* area = _get_scroll_area();
    if (!area)
        return;
    // The tracked state follows our own key events; the queried one also sees
    // Shift pressed while another program's drag is over the canvas.
    const Qt::KeyboardModifiers modifiers =
        QGuiApplication::keyboardModifiers() | QGuiApplication::queryKeyboardModifiers();
    const int step = modifiers.testFlag(Qt::ShiftModifier) ? SCROLL_STEP_FAST : SCROLL_STEP;
    QScrollBar* bar = area->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + _scroll_direction * step);
    // The pointer rests while the cards move beneath it: the drop will land on
    // whatever is under it now, so the bar must move there too.
    if (bar->value() != before)
        _retarget_at(mapFromGlobal(_drag_pointer_global()));
}

bool LassoContainer::_is_on_card(const QPoint& pos) const
{
    if (!main_window)
        return false;
    const QList<ThumbnailCard*>& cards = main_window->cards;
    return std::any_of(cards.cbegin(), cards.cend(), [this, &pos](const ThumbnailCard* card) {
        return _card_rect(card).contains(pos);
    });
}

void LassoContainer::mousePressEvent(QMouseEvent* event)
{
    // Takes focus before anything else, so even a press on empty canvas moves keyboard focus here.
    setFocus(Qt::MouseFocusReason);
    // Still flagged here means a drag ended without its drop or leave reaching
    // the canvas; its hover marks, bar and auto-scroll must not outlive it.
    if (_is_internal_drag)
        _reset_drag_state();

    const QPoint pos = event->position().toPoint();
    // Only a left press off every card opens a lasso; other presses just take focus.
    if (event->button() == Qt::LeftButton && !_is_on_card(pos))
        open_lasso(_rubber, _lasso_origin, pos);
    event->accept();
}

void LassoContainer::mouseMoveEvent(QMouseEvent* event)
{
    // A move with no open lasso changes nothing.
    track_lasso(_rubber, _lasso_origin, event->position().toPoint());
    event->accept();
}

void LassoContainer::mouseReleaseEvent(QMouseEvent* event)
{
    if (_lasso_origin)
        _finish_lasso(event->position().toPoint(), event->modifiers());
    event->accept();
}

void LassoContainer::_finish_lasso(const QPoint& release_pos, Qt::KeyboardModifiers modifiers)
{
    const QRect lasso = close_lasso(_rubber, _lasso_origin, release_pos);
    if (!main_window)
        return;

    const QList<ThumbnailCard*>& cards = main_window->cards;
    // A band smaller than the limit both ways counts as a click; press and release at one point
    // give a 1 by 1 band.
    if (lasso.width() < LASSO_CLICK_LIMIT && lasso.height() < LASSO_CLICK_LIMIT) {
        // A click on empty canvas clears the selection, Shift or not.
        for (ThumbnailCard* card : cards)
            card->set_selected(false);
        main_window->_update_count();
        return;
    }

    // Cards touched by the band are selected; with Shift the others keep their state, without it
    // they are deselected.
    const bool add_mode = modifiers.testFlag(Qt::ShiftModifier);
    for (ThumbnailCard* card : cards) {
        if (_card_rect(card).intersects(lasso))
            card->set_selected(true);
        else if (!add_mode)
            card->set_selected(false);
    }
    // The main window's count is refreshed after every change of selection.
    main_window->_update_count();
}

void LassoContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the canvas after every resize.
    overlay->setGeometry(rect());
}

void LassoContainer::_show_target(const DropTarget& target)
{
    // Only the previous target is unmarked, which keeps a retarget cheap; _clear_drop_state is the
    // full sweep.
    if (ThumbnailCard* previous = _last_drag_target.card.data()) {
        previous->_drag_over = false;
        previous->_drop_indicator = DropSide::None;
        previous->_apply_style();
    }
    _last_drag_target = target;
    if (ThumbnailCard* card = target.card.data()) {
        card->_drag_over = true;
        card->_drop_indicator = target.side;
        card->_apply_style();
        // Cards added since the last drag are stacked above the overlay.
        overlay->raise();
    }
    overlay->update();
}

void LassoContainer::_track_drag(const QDragMoveEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Stores the global position so the timer can retarget while the pointer rests; zones are
    // updated before the target, which reads the same pointer.
    _drag_pointer = mapToGlobal(pos);
    _update_scroll_zones();
    _retarget_at(pos);
}

void LassoContainer::_retarget_at(const QPoint& pos)
{
    const DropTarget target = _find_target(pos);
    // Repaints only when the card or side changed, so moves within one half of a card cost
    // nothing.
    if (target != _last_drag_target)
        _show_target(target);
}

void LassoContainer::dragEnterEvent(QDragEnterEvent* event)
{
    // Each enter, move and drop bumps the count that a deferred leave check compares against.
    ++_drag_event_count;
    const QMimeData* mime = event->mimeData();
    if (carries_cards(mime) || carries_files(mime)) {
        if (carries_cards(mime))
            _is_internal_drag = true;
        else
            _is_external_drag = true;
        // Qt re-enters the canvas each time the pointer crosses onto a card, and
        // may not follow with a move; show the target for the entry point at once.
        _track_drag(event);
        event->acceptProposedAction();
        return;
    }

    // Other payloads clear both drag flags and auto-scroll, then go to the scroll area; the enter
    // is accepted whenever one exists.
    _is_internal_drag = false;
    _is_external_drag = false;
    _stop_auto_scroll();
    overlay->update();
    if (FileDropScrollArea* area = _get_scroll_area()) {
        area->dragEnterEvent(event);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void LassoContainer::dragMoveEvent(QDragMoveEvent* event)
{
    ++_drag_event_count;
    const QMimeData* mime = event->mimeData();
    // Card and file drags track the pointer on every move; other payloads go to the scroll area as
    // on enter.
    if (carries_cards(mime) || carries_files(mime)) {
        _track_drag(event);
        event->acceptProposedAction();
        return;
    }
    if (FileDropScrollArea* area = _get_scroll_area()) {
        area->dragMoveEvent(event);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void LassoContainer::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Example: a leave at count 7 schedules a check; an enter that follows raises the count to 8
    // and the check does nothing, while a count still at 7 ends the drag.
    FileDropScrollArea* area = _get_scroll_area();
    if (area) {
        const QWidget* viewport = area->viewport();
        if (viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos()))) {
            // Qt sends a leave when the pointer crosses onto a card inside the
            // canvas and an enter right after it. A leave with no enter behind
            // it ended the drag over the canvas (Escape): clean up once the
            // pending events are through.
            const quint64 seen = _drag_event_count;
            QTimer::singleShot(0, this, [this, seen] {
                if (_drag_event_count == seen)
                    _end_drag_without_drop();
            });
            return;
        }
    }
    // A leave outside the viewport ends a flagged drag at once; unflagged drags go to the scroll
    // area.
    if (_is_internal_drag || _is_external_drag)
        _end_drag_without_drop();
    else if (area)
        area->dragLeaveEvent(event);
    else
        event->ignore();
}

void LassoContainer::_end_drag_without_drop()
{
    // Both paths clear marks, pointer and scrolling; an external drag leaves the internal flag as
    // it is.
    if (_is_internal_drag) {
        _reset_drag_state();
    } else if (_is_external_drag) {
        _is_external_drag = false;
        _drag_pointer.reset();
        _stop_auto_scroll();
        _clear_drop_state();
    }
}

void LassoContainer::dropEvent(QDropEvent* event)
{
    ++_drag_event_count;
    // State is reset before dispatch, so the drop handlers find their target afresh from the drop
    // position.
    _reset_drag_state();
    _is_external_drag = false;

    const QMimeData* mime = event->mimeData();
    if (carries_cards(mime))
        _drop_internal(event);
    else if (carries_files(mime))
        _drop_files(event);
    else
        event->ignore();
}

void LassoContainer::_drop_internal(QDropEvent* event)
{
    // The payload is read before the drop state is cleared.
    const QByteArray payload = event->mimeData()->data(MIME_INTERNAL);
    const DropTarget target = _find_target(event->position().toPoint());
    _clear_drop_state();
    _is_internal_drag = false;
    event->acceptProposedAction();

    if (!main_window)
        return;
    const QStringList dragged = main_window->_decode_drag_payload(payload);
    // Stash cards come back into the sequence at the drop position (the end
    // without a target); paths of the drag that are not stashed are passed over.
    const QSet<QString> stashed(main_window->stash_zone->_paths.cbegin(),
                                main_window->stash_zone->_paths.cend());
    QStringList from_stash;
    for (const QString& path : dragged) {
        if (stashed.contains(path))
            from_stash.append(path);
    }
    const std::optional<int> anchor = _insert_index_for(target);
    // Any stashed path makes this a return from the stash: only the stashed paths move, to the
    // target index or the end of the sequence.
    if (!from_stash.isEmpty()) {
        main_window->undo_stack->push(new MoveFromStashCommand(
            main_window, from_stash, anchor.value_or(int(main_window->cards.size()))));
        return;
    }
    // A drop with no target, or onto a card that is itself being dragged, does nothing; an anchor
    // exists only when target.card is set.
    if (!anchor || dragged.contains(target.card->path))
        return;

    // Paths that name no card of the sequence have nothing to move.
    const QStringList old_order = main_window->_card_paths();
    const QSet<QString> in_sequence(old_order.cbegin(), old_order.cend());
    QStringList moving;
    for (const QString& path : dragged) {
        if (in_sequence.contains(path))
            moving.append(path);
    }
    // The anchor counts positions in the old order: with a, b, c, d, dragging b onto d's Right
    // side gives anchor 4.
    const QStringList new_order = splice_paths(old_order, moving, *anchor);
    // A drop back where the cards were is still a step of the history (its
    // undo changes nothing), so that Ctrl+Z answers the drag the user made.
    main_window->undo_stack->push(new MoveCardsCommand(main_window, old_order, new_order));
}

void LassoContainer::_drop_files(QDropEvent* event)
{
    const DroppedFiles files = split_dropped_files(event->mimeData());
    // Only a text file with the summary header is used; others in the drop are passed over.
    const auto summary =
        std::find_if(files.texts.cbegin(), files.texts.cend(), starts_with_summary_header);
    const QString summary_path = summary != files.texts.cend() ? *summary : QString();

    // Images go in at the drop target, with the summary path passed along; without images, a
    // summary alone imports notes. The drop is accepted either way.
    if (main_window) {
        if (!files.images.isEmpty()) {
            const DropTarget target = _find_target(event->position().toPoint());
            main_window->_add_images_bulk(files.images, summary_path, _insert_index_for(target));
        } else if (!summary_path.isEmpty()) {
            main_window->import_notes_from_summary(summary_path);
        }
    }
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------
// FileDropScrollArea

FileDropScrollArea::FileDropScrollArea(Quillary* main_window, QWidget* parent)
    : QScrollArea(parent), main_window(main_window)
{
    // Drops are accepted on the area itself, not only its viewport.
    setAcceptDrops(true);
}

bool FileDropScrollArea::event(QEvent* event)
{
    // Qt's scroll area handles drags only over its viewport and leaves those
    // over its own frame and scroll bars unhandled; take them here too.
    switch (event->type()) {
    // Returning true keeps QScrollArea's own handling from seeing these drag events.
    case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); return true;
    case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); return true;
    case QEvent::DragLeave: dragLeaveEvent(static_cast<QDragLeaveEvent*>(event)); return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Drop positions arrive in area coordinates and are mapped into the viewport before
        // finding a target.
        _drop_files(drop, viewport()->mapFrom(this, drop->position().toPoint()));
        return true;
    }
    default: return QScrollArea::event(event);
    }
}

void FileDropScrollArea::dragEnterEvent(QDragEnterEvent* event)
{
    // File drags are accepted; other payloads get QScrollArea's default handling.
    if (carries_files(event->mimeData()))
        event->acceptProposedAction();
    else
        QScrollArea::dragEnterEvent(event);
}

void FileDropScrollArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (carries_files(event->mimeData()))
        event->acceptProposedAction();
    else
        QScrollArea::dragMoveEvent(event);
}

void FileDropScrollArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    QScrollArea::dragLeaveEvent(event);
}

void FileDropScrollArea::dropEvent(QDropEvent* event)
{
    _drop_files(event, event->position().toPoint());
}

void FileDropScrollArea::_drop_files(QDropEvent* event, const QPoint& viewport_pos)
{
    // Non-file drops fall back to QScrollArea's handling.
    if (!carries_files(event->mimeData())) {
        QScrollArea::dropEvent(event);
        return;
    }
    const DroppedFiles files = split_dropped_files(event->mimeData());
    if (main_window) {
        if (!files.images.isEmpty()) {
            std::optional<int> insert_index;
            // A target is sought only when the area's widget is the canvas; otherwise the index
            // stays empty.
            if (auto* canvas = qobject_cast<LassoContainer*>(widget()))
                insert_index = canvas->_insert_index_for(
                    canvas->_find_target(canvas->mapFrom(viewport(), viewport_pos)));
            // The summary import itself skips a text file without the header.
            main_window->_add_images_bulk(files.images, files.texts.value(0), insert_index);
        } else if (!files.texts.isEmpty()) {
            // Without images the first text file is handed to the notes import.
            main_window->import_notes_from_summary(files.texts.first());
        }
    }
    event->acceptProposedAction();
}

void FileDropScrollArea::wheelEvent(QWheelEvent* event)
{
    // Ctrl+wheel zooms one step per event, as the zoom box's tool tip promises.
    if (event->modifiers().testFlag(Qt::ControlModifier) && main_window) {
        // Each event moves one zoom step whatever its size; a turn with no vertical part is
        // accepted without zooming.
        const int turn = event->angleDelta().y();
        if (turn > 0)
            main_window->_zoom_in();
        else if (turn < 0)
            main_window->_zoom_out();
        event->accept();
        return;
    }
    if (!event->modifiers().testFlag(Qt::ShiftModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Some systems turn Shift+wheel into a horizontal turn; touchpads also send
    // events without any turn, which must not jump.
    const QPoint turn = event->angleDelta();
    // Uses the horizontal turn when the vertical one is zero. A positive delta, the wheel turned
    // up, scrolls up by a fixed SHIFT_WHEEL_JUMP.
    const int delta = turn.y() != 0 ? turn.y() : turn.x();
    if (delta != 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (delta > 0 ? -SHIFT_WHEEL_JUMP : SHIFT_WHEEL_JUMP));
    }
    // The event is accepted even without a turn, so it does not reach parents.
    event->accept();
}

// ---------------------------------------------------------------------------
// EmptyState

EmptyState::EmptyState(QWidget* parent)
    : QWidget(parent),
      icon_label(new QLabel(QStringLiteral("⬆"), this)),
      hint_label(new QLabel(QStringLiteral("Drop images here\nor use ＋ Import"), this))
{
    // Mouse transparency lets presses reach the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    icon_label->setAlignment(Qt::AlignCenter);
    icon_label->setStyleSheet(QStringLiteral("font-size:52px;color:#777;"));
    hint_label->setAlignment(Qt::AlignCenter);
    hint_label->setStyleSheet(QStringLiteral("font-size:14px;color:#999;line-height:1.8;"));

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);
    layout->addWidget(icon_label);
    layout->addWidget(hint_label);
}

void EmptyState::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(EMPTY_FRAME_COLOR, 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // Draws a dashed rounded frame inset by FRAME_INSET on every side.
    painter.drawRoundedRect(rect().adjusted(FRAME_INSET, FRAME_INSET, -FRAME_INSET, -FRAME_INSET),
                            FRAME_RADIUS, FRAME_RADIUS);
}
