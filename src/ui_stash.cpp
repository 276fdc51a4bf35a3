#include "ui_stash.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QSet>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "board_model.h"
#include "commands.h"
#include "constants.h"
#include "quillary.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_styles.h"
#include "utils_workers.h"

namespace {

constexpr int STRIP_EXTRA_HEIGHT = 44;  // strip height = thumbnail + 44
constexpr int CARD_EXTRA_WIDTH = 12;    // card = (t + 12) x (t + 10)
constexpr int CARD_EXTRA_HEIGHT = 10;
constexpr int CARD_MARGIN = 4;
constexpr int CARD_SPACING = 2;
constexpr int HEADER_MARGIN = 8;
constexpr int HEADER_SPACING = 6;
constexpr int STRIP_MARGIN_X = 8;
constexpr int STRIP_MARGIN_Y = 6;
constexpr int STRIP_SPACING = 6;
// Cards follow each other in the row every CARD_PITCH px.
constexpr int CARD_PITCH = StashZone::STASH_THUMB + CARD_EXTRA_WIDTH + STRIP_SPACING;

const QString EMPTY_HINT_TEXT = QStringLiteral("Drop images here  ·  double-click to return");
// The card's frame sheets carry no selector; the picture keeps none of their
// border or background.
const QString BARE_CHILD_STYLE = QStringLiteral("background: transparent; border: none;");

bool carries_cards(const QMimeData* mime)
{
    return mime && (mime->hasFormat(MIME_INTERNAL) || mime->hasFormat(MIME_STASH));
}

// Only a strip on screen knows which cards are near its view.
bool strip_on_screen(const StashZone* stash_zone)
{
    return stash_zone && stash_zone->window()->isVisible();
}

}  // namespace

// --- StashHeader -------------------------------------------------------------

StashHeader::StashHeader(StashZone* stash_zone, QWidget* parent)
    : QFrame(parent), stash_zone(stash_zone)
{}

void StashHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    stash_zone->set_active(true);
    stash_zone->container->setFocus(Qt::MouseFocusReason);
    // Taken here: passed on, the press would reach the window's surface,
    // which makes the stash inactive again.
    event->accept();
}

// --- StashScrollArea ---------------------------------------------------------

StashScrollArea::StashScrollArea(QWidget* parent) : QScrollArea(parent) {}

void StashScrollArea::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // One card per notch, whatever the wheel reports: a strip of small cards
    // is read card by card.
    const int step =
        event->modifiers() & Qt::ShiftModifier ? CARD_STEP * FAST_MULTIPLIER : CARD_STEP;
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() + (delta > 0 ? -step : step));
    event->accept();
}

void StashScrollArea::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: event->ignore(); return;
    default: QScrollArea::keyPressEvent(event);
    }
}

// --- StashContainer ----------------------------------------------------------

StashContainer::StashContainer(StashZone* stash_zone, QWidget* parent)
    : QWidget(parent),
      stash_zone(stash_zone),
      _rubber(new QRubberBand(QRubberBand::Rectangle, this))
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(STYLE_STASH_CONTAINER);
    setMinimumHeight(10);
    _rubber->hide();
}

void StashContainer::_select_all_stash()
{
    for (StashCard* card : std::as_const(stash_zone->_cards))
        card->set_selected(true);
    stash_zone->_update_label();
}

void StashContainer::_deselect_all_stash()
{
    for (StashCard* card : std::as_const(stash_zone->_cards))
        card->set_selected(false);
    stash_zone->_update_label();
}

StashCard* StashContainer::_card_at(const QPoint& pos) const
{
    for (QWidget* widget = childAt(pos); widget && widget != this;
         widget = widget->parentWidget()) {
        if (auto* card = qobject_cast<StashCard*>(widget))
            return card;
    }
    return nullptr;
}

void StashContainer::mousePressEvent(QMouseEvent* event)
{
    stash_zone->set_active(true);
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !_card_at(pos))
        open_lasso(_rubber, _lasso_origin, pos);
    event->accept();
}

void StashContainer::mouseMoveEvent(QMouseEvent* event)
{
    track_lasso(_rubber, _lasso_origin, event->position().toPoint());
    event->accept();
}

void StashContainer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_lasso_origin)
        return;
    const QRect lasso = close_lasso(_rubber, _lasso_origin, event->position().toPoint());
    const bool add = event->modifiers() & Qt::ShiftModifier;
    const QList<StashCard*>& cards = stash_zone->_cards;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (stash_zone->_card_rect(i).intersects(lasso))
            cards.at(i)->set_selected(true);
        else if (!add)
            cards.at(i)->set_selected(false);
    }
    stash_zone->_update_label();
    event->accept();
}

void StashContainer::dragEnterEvent(QDragEnterEvent* event)
{
    if (carries_cards(event->mimeData()))
        event->acceptProposedAction();
}

void StashContainer::dragMoveEvent(QDragMoveEvent* event)
{
    if (carries_cards(event->mimeData()))
        event->acceptProposedAction();
}

void StashContainer::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasFormat(MIME_INTERNAL)) {
        QWidget::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    Quillary* window = stash_zone->main_window;
    if (!window)
        return;
    // Stash cards dropped back on their own strip find themselves stashed
    // and change nothing: the stash keeps the order of arrival.
    const QSet<QString> stashed(stash_zone->_paths.cbegin(), stash_zone->_paths.cend());
    QStringList incoming;
    for (const QString& path : window->_decode_drag_payload(mime->data(MIME_INTERNAL))) {
        if (!stashed.contains(path))
            incoming.append(path);
    }
    if (!incoming.isEmpty())
        window->undo_stack->push(new MoveToStashCommand(window, incoming));
}

// --- StashCard ---------------------------------------------------------------

StashCard::StashCard(const QString& path, int size, QThreadPool* thread_pool, StashZone* stash_zone,
                     QWidget* parent)
    : QFrame(strip_on_screen(stash_zone) ? nullptr : parent),
      path(path),
      _size(size),
      thread_pool(thread_pool),
      stash_zone(stash_zone),
      _home(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Drags over a card are the strip's: the card takes none itself, so they
    // travel on to the container.
    setAcceptDrops(true);
    setFixedSize(_size + CARD_EXTRA_WIDTH, _size + CARD_EXTRA_HEIGHT);
    // Hidden far from the view, the card keeps its place in the row.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    if (_defers_body()) {
        hide();
        _style_pending = true;
        return;
    }
    // The sheet goes on before the children exist, which then take it once.
    _apply_style();
    _build_body();
    load_thumbnail();
}

bool StashCard::_defers_body() const
{
    return strip_on_screen(stash_zone);
}

void StashCard::_build_body()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CARD_MARGIN, CARD_MARGIN, CARD_MARGIN, CARD_MARGIN);
    layout->setSpacing(CARD_SPACING);
    layout->setAlignment(Qt::AlignHCenter);

    img_label = new QLabel(this);
    img_label->setFixedSize(_size, _size);
    img_label->setAlignment(Qt::AlignCenter);
    img_label->setStyleSheet(BARE_CHILD_STYLE);
    layout->addWidget(img_label, 0, Qt::AlignHCenter);

    color_bar = new QFrame(this);
    color_bar->setFixedSize(_size, COLOR_BAR_HEIGHT);
    color_bar->hide();
    layout->addWidget(color_bar, 0, Qt::AlignHCenter);
    _apply_color();
}

void StashCard::come_near()
{
    if (has_body())
        return;
    // The sheet goes on before the children exist, which then take it once.
    if (_style_pending)
        _set_state_style();
    if (!is_in_strip() && _home)
        setParent(_home);
    _build_body();
    load_thumbnail();
    if (isHidden() && parentWidget())
        show();
}

bool StashCard::event(QEvent* event)
{
    // Qt polishes every new widget on its first turn of the event loop; a
    // hidden shell is polished when it is shown instead.
    if (event->type() == QEvent::PolishRequest && isHidden() && !has_body())
        return true;
    return QFrame::event(event);
}

StashCard::~StashCard()
{
    // A job still queued for a card that is gone has nothing left to do.
    if (_worker)
        _worker->store(true);
}

void StashCard::_apply_style()
{
    // A shell takes its sheet once, when it comes near.
    if (!has_body() && isHidden() && _defers_body()) {
        _style_pending = true;
        return;
    }
    _set_state_style();
}

void StashCard::_set_state_style()
{
    _style_pending = false;
    const QString& style = _selected ? STYLE_CARD_SELECTED : STYLE_CARD_DEFAULT;
    // A sheet re-polishes the card and its children: only a change is applied.
    if (styleSheet() != style)
        setStyleSheet(style);
}

void StashCard::set_selected(bool selected)
{
    _selected = selected;
    _apply_style();
}

void StashCard::set_color(const QString& color)
{
    _color = color;
    _apply_color();
    _apply_style();
}

void StashCard::_apply_color()
{
    if (!color_bar)
        return;
    if (is_color_tag(_color)) {
        color_bar->setStyleSheet(ThumbnailCard::color_bar_style(_color));
        color_bar->show();
    } else {
        color_bar->hide();
    }
}

void StashCard::load_thumbnail()
{
    unload_thumbnail();
    // A shell loads when it comes near.
    if (!thread_pool || !has_body())
        return;
    const int load_id = ++_load_id;
    // Decoded straight to the device pixels of the picture: the stash never
    // needs more, and a small decode of a large JPEG is much cheaper.
    const int device_side = int(std::ceil(_size * devicePixelRatioF()));
    _worker = start_thumbnail_job(
        thread_pool, path, this,
        [this, load_id](const QString&, const QImage& image) {
            _on_thumbnail_loaded(image, load_id);
        },
        device_side, [this, load_id](const QString&) { _on_thumbnail_failed(load_id); });
}

void StashCard::_on_thumbnail_loaded(const QImage& image, int load_id)
{
    if (load_id != _load_id || !img_label)
        return;
    _worker.reset();
    img_label->setPixmap(fitted_pixmap(image, QSize(_size, _size), devicePixelRatioF()));
}

void StashCard::_on_thumbnail_failed(int load_id)
{
    if (load_id != _load_id || !img_label)
        return;
    _worker.reset();
    img_label->setStyleSheet(STYLE_CARD_LABEL_TRANSPARENT);
    img_label->setWordWrap(true);
    img_label->setText(ThumbnailCard::LOAD_FAILED_TEXT);
}

void StashCard::unload_thumbnail()
{
    if (_worker) {
        _worker->store(true);
        _worker.reset();
    }
    if (img_label) {
        img_label->clear();
        img_label->setStyleSheet(BARE_CHILD_STYLE);
    }
}

void StashCard::_activate_stash()
{
    if (!stash_zone)
        return;
    stash_zone->set_active(true);
    stash_zone->container->setFocus(Qt::MouseFocusReason);
}

void StashCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _activate_stash();
        drag_start_pos = event->position().toPoint();
    }
    event->accept();
}

void StashCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_start_pos)
        return;
    const int distance = (event->position().toPoint() - *drag_start_pos).manhattanLength();
    drag_start_pos.reset();
    if (distance < QApplication::startDragDistance())
        emit clicked(path);
    event->accept();
}

void StashCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && stash_zone)
        stash_zone->return_to_main({path});
    event->accept();
}

void StashCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !drag_start_pos)
        return;
    if ((event->position().toPoint() - *drag_start_pos).manhattanLength()
        < QApplication::startDragDistance())
        return;
    drag_start_pos.reset();
    start_drag();
}

QStringList StashCard::drag_paths() const
{
    if (!_selected || !stash_zone)
        return {path};
    return stash_zone->_selected_paths();
}

QMimeData* StashCard::make_drag_mime_data(const QStringList& paths)
{
    auto* mime = new QMimeData;
    const QByteArray payload = encode_path_payload(paths);
    mime->setData(MIME_STASH, payload);
    mime->setData(MIME_INTERNAL, payload);
    return mime;
}

QPixmap StashCard::drag_pixmap(int count) const
{
    return stacked_drag_pixmap(img_label ? img_label->pixmap() : QPixmap(), count, DRAG_IMAGE_SIZE,
                               DRAG_STACK_STEP);
}

void StashCard::start_drag()
{
    const QStringList paths = drag_paths();
    auto* drag = new QDrag(this);
    drag->setMimeData(make_drag_mime_data(paths));
    drag->setPixmap(drag_pixmap(int(paths.size())));
    drag->setHotSpot(QPoint(DRAG_IMAGE_SIZE / 2, DRAG_IMAGE_SIZE / 2));
    // A drop on the canvas returns this card's image and discards the card
    // while the drag is still running; it is destroyed after the drag.
    _in_drag = true;
    drag->exec(Qt::MoveAction);
    _in_drag = false;
    if (_discard_after_drag)
        deleteLater();
}

void StashCard::_discard()
{
    // Hidden and out of the row it is gone from the strip; it stays the
    // strip's child until it is destroyed (making thousands of cards top-level
    // windows first would cost more than the rest of a clear).
    hide();
    if (_in_drag)
        _discard_after_drag = true;
    else
        deleteLater();
}

// --- StashZone ---------------------------------------------------------------

StashZone::StashZone(Quillary* main_window, bool initial_expanded, QWidget* parent)
    : QWidget(parent),
      main_window(main_window),
      board(main_window ? main_window->board : new BoardModel(this)),
      _paths(board->stashed()),
      _expanded(initial_expanded)
{
    connect(board, &BoardModel::stash_added, this, &StashZone::_on_stash_added);
    connect(board, &BoardModel::stash_removed, this, &StashZone::_on_stash_removed);
    connect(board, &BoardModel::tags_cleared, this, &StashZone::_on_tags_cleared);
    setStyleSheet(STYLE_STASH_CONTAINER);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header = new StashHeader(this, this);
    header->setFixedHeight(HEADER_H);
    header->setStyleSheet(STYLE_STASH_HEADER_INACTIVE);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(HEADER_MARGIN, 0, HEADER_MARGIN, 0);
    header_layout->setSpacing(HEADER_SPACING);
    clear_btn = _header_button(QStringLiteral("✕ Clear Stash"), TEXT_DANGER);
    return_btn = _header_button(QStringLiteral("↑ Return selected"), TEXT_ACCENT);
    remove_btn = _header_button(QStringLiteral("✕ Remove"), TEXT_DANGER);
    toggle_btn = _header_button(QString(), TEXT_PRIMARY);
    toggle_btn->setToolTip(QStringLiteral("Toggle stash\nTab"));
    header_layout->addWidget(clear_btn);
    header_layout->addWidget(return_btn);
    header_layout->addWidget(remove_btn);
    header_layout->addStretch();
    header_layout->addWidget(toggle_btn);
    connect(clear_btn, &QPushButton::clicked, this, &StashZone::_on_clear);
    connect(return_btn, &QPushButton::clicked, this, &StashZone::_return_selected);
    connect(remove_btn, &QPushButton::clicked, this, &StashZone::_remove_selected);
    connect(toggle_btn, &QPushButton::clicked, this, &StashZone::toggle);
    layout->addWidget(header);

    scroll = new StashScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(STYLE_STASH_SCROLL);
    scroll->setFixedHeight(STASH_THUMB + STRIP_EXTRA_HEIGHT);

    container = new StashContainer(this);
    flow = new QHBoxLayout(container);
    flow->setContentsMargins(STRIP_MARGIN_X, STRIP_MARGIN_Y, STRIP_MARGIN_X, STRIP_MARGIN_Y);
    flow->setSpacing(STRIP_SPACING);
    flow->setAlignment(Qt::AlignVCenter);
    empty_hint = new QLabel(EMPTY_HINT_TEXT, container);
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setStyleSheet(STYLE_STASH_EMPTY_HINT);
    // The hint, shown only while the strip is empty, spans the strip so that
    // it reads centred; the closing stretch keeps the cards at the left.
    flow->addWidget(empty_hint, 1);
    flow->addStretch();
    scroll->setWidget(container);
    scroll->setVisible(_expanded);
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &StashZone::_bring_near_cards_in_view);
    layout->addWidget(scroll);

    _update_label();
}

QPushButton* StashZone::_header_button(const QString& text, const QString& hover_color)
{
    auto* button = new QPushButton(text, header);
    button->setStyleSheet(style_stash_action_btn(hover_color));
    button->setCursor(Qt::PointingHandCursor);
    // Keys stay with the canvas or the strip; a click does not take the focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void StashZone::toggle()
{
    _expanded = !_expanded;
    scroll->setVisible(_expanded);
    _update_label();
    _bring_near_cards_in_view();
}

void StashZone::set_active(bool active)
{
    header->setStyleSheet(active ? STYLE_STASH_HEADER_ACTIVE : STYLE_STASH_HEADER_INACTIVE);
}

void StashZone::_update_label()
{
    const QString arrow = _expanded ? QStringLiteral("▼") : QStringLiteral("▲");
    const int selected = int(std::count_if(_cards.cbegin(), _cards.cend(),
                                           [](const StashCard* card) { return card->_selected; }));
    const QString counts = selected == 0
        ? QString::number(_paths.size())
        : QStringLiteral("%1  ·  %2 selected").arg(_paths.size()).arg(selected);
    toggle_btn->setText(QStringLiteral("%1  Stash  (%2)").arg(arrow, counts));
    empty_hint->setVisible(_paths.isEmpty());
}

void StashZone::_pause_strip_layout()
{
    flow->setEnabled(false);
}

void StashZone::_resume_strip_layout()
{
    flow->setEnabled(true);
    flow->invalidate();
    if (isVisible())
        flow->activate();
}

void StashZone::add_paths(const QStringList& paths)
{
    board->add_to_stash(paths);
    _update_label();
    if (!_expanded)
        toggle();
}

void StashZone::_on_stash_added(const QStringList& paths)
{
    QThreadPool* pool = main_window ? main_window->thread_pool : nullptr;
    // Each card shown into a running row would lay the whole row out again.
    _pause_strip_layout();
    for (const QString& path : paths) {
        auto* card = new StashCard(path, STASH_THUMB, pool, this, container);
        connect(card, &StashCard::clicked, this, &StashZone::_on_card_clicked);
        card->set_color(board->tags().value(path));
        _cards.append(card);
        if (card->has_body())
            card->show();
    }
    _rebuild_strip_row();
    _update_label();
    if (!_expanded)
        toggle();
    _bring_near_cards_in_view();
}

void StashZone::_remove_path(const QString& path)
{
    _remove_paths({path});
}

void StashZone::_remove_paths(const QStringList& paths)
{
    board->remove_from_stash(paths);
}

void StashZone::_on_stash_removed(const QStringList& paths)
{
    const QSet<QString> leaving(paths.cbegin(), paths.cend());
    QList<StashCard*> staying;
    for (StashCard* card : std::as_const(_cards)) {
        if (leaving.contains(card->path))
            card->_discard();
        else
            staying.append(card);
    }
    _cards = staying;
    // The row is put together again in one pass: taking the cards out one by
    // one would search the row for each (seconds for thousands).
    _rebuild_strip_row();
    _update_label();
    // The cards after those that left have moved towards the view.
    _bring_near_cards_in_view();
}

StashZone::~StashZone()
{
    // Shells outside the strip's widget tree belong to the panel.
    for (StashCard* card : std::as_const(_cards)) {
        if (!card->is_in_strip())
            delete card;
    }
}

void StashZone::_bring_near_cards_in_view()
{
    if (_cards.isEmpty() || !window()->isVisible())
        return;
    // Cards in the view and one view's width to either side; the strip's own
    // width stands in for a viewport not laid out yet.
    const int span = std::max(scroll->viewport()->width(), width());
    const int view_left = scroll->horizontalScrollBar()->value();
    const auto card_at = [this](int x) {
        return std::clamp<qsizetype>((x - STRIP_MARGIN_X) / CARD_PITCH, 0, _cards.size() - 1);
    };
    const qsizetype first = card_at(view_left - span);
    const qsizetype last = std::min(card_at(view_left + 2 * span) + 1, _cards.size() - 1);
    const auto lacks_body = [](const StashCard* card) { return !card->has_body(); };
    if (std::none_of(_cards.cbegin() + first, _cards.cbegin() + last + 1, lacks_body))
        return;
    // Each card shown into a running row would lay the whole row out again.
    _pause_strip_layout();
    // Each card starts its thumbnail load as it is built, and the pool takes
    // the loads in the order they come: the cards in view first, then those
    // ahead of the view, then those behind it.
    const qsizetype view_first = card_at(view_left);
    const qsizetype view_last = card_at(view_left + span);
    for (qsizetype i = view_first; i <= view_last; ++i)
        _cards.at(i)->come_near();
    for (qsizetype i = view_last + 1; i <= last; ++i)
        _cards.at(i)->come_near();
    for (qsizetype i = first; i < view_first; ++i)
        _cards.at(i)->come_near();
    _rebuild_strip_row();
}

void StashZone::_rebuild_strip_row()
{
    _pause_strip_layout();
    for (int i = flow->count() - 2; i >= 1; --i)
        delete flow->takeAt(i);
    // A run of shells takes the room of its cards and of the spacing beside
    // each. The layout puts no spacing beside a spacer, so the spacing a card
    // before the run keeps is the run's own; a row of shells alone has one
    // spacing less.
    const int height = STASH_THUMB + CARD_EXTRA_HEIGHT;
    qsizetype shells = 0;
    bool cards_before = false;
    const auto close_run = [&](bool row_ends) {
        if (shells == 0)
            return;
        const int width =
            int(shells) * CARD_PITCH - (row_ends && !cards_before ? STRIP_SPACING : 0);
        flow->insertItem(flow->count() - 1,
                         new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed));
        shells = 0;
    };
    for (StashCard* card : std::as_const(_cards)) {
        if (!card->is_in_strip()) {
            ++shells;
            continue;
        }
        close_run(false);
        flow->insertItem(flow->count() - 1, new QWidgetItemV2(card));
        cards_before = true;
    }
    close_run(true);
    _resume_strip_layout();
}

QRect StashZone::_card_rect(qsizetype at) const
{
    const StashCard* card = _cards.at(at);
    if (card->is_in_strip())
        return card->geometry();
    return QRect(
        QPoint(STRIP_MARGIN_X + int(at) * CARD_PITCH, (container->height() - card->height()) / 2),
        card->size());
}

void StashZone::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _bring_near_cards_in_view();
}

void StashZone::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _bring_near_cards_in_view();
}

void StashZone::_on_tags_cleared()
{
    for (StashCard* card : std::as_const(_cards)) {
        if (!card->_color.isEmpty())
            card->set_color(QString());
    }
}

void StashZone::_clear_no_undo()
{
    board->remove_from_stash(QStringList(_paths));
}

void StashZone::return_to_main(const QStringList& paths)
{
    if (main_window)
        main_window->undo_stack->push(new MoveFromStashCommand(main_window, paths, std::nullopt));
}

void StashZone::_on_card_clicked(const QString& path)
{
    const qsizetype at = _paths.indexOf(path);
    if (at < 0)
        return;
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;

    if (shift && _last_clicked) {
        // A range needs both ends in the stash; an anchor that has left it
        // selects nothing.
        const qsizetype anchor = _paths.indexOf(*_last_clicked);
        if (anchor >= 0) {
            const qsizetype lo = std::min(anchor, at);
            const qsizetype hi = std::max(anchor, at);
            for (qsizetype i = 0; i < _cards.size(); ++i) {
                if (i >= lo && i <= hi)
                    _cards.at(i)->set_selected(true);
                else if (!ctrl)
                    _cards.at(i)->set_selected(false);
            }
        }
    } else if (ctrl) {
        StashCard* card = _cards.at(at);
        card->set_selected(!card->_selected);
        _last_clicked = path;
    } else {
        for (qsizetype i = 0; i < _cards.size(); ++i)
            _cards.at(i)->set_selected(i == at);
        _last_clicked = path;
    }
    _update_label();
}

QStringList StashZone::_selected_paths() const
{
    QStringList selected;
    for (const StashCard* card : _cards) {
        if (card->_selected)
            selected.append(card->path);
    }
    return selected;
}

StashCard* StashZone::_card_for_path(const QString& path) const
{
    const qsizetype at = _paths.indexOf(path);
    return at >= 0 ? _cards.at(at) : nullptr;
}

void StashZone::_return_selected()
{
    const QStringList selected = _selected_paths();
    if (!selected.isEmpty())
        return_to_main(selected);
}

void StashZone::_remove_selected()
{
    const QStringList selected = _selected_paths();
    if (!selected.isEmpty() && main_window)
        main_window->undo_stack->push(new RemoveFromStashCommand(this, selected));
}

void StashZone::_on_clear()
{
    if (!_paths.isEmpty() && main_window)
        main_window->undo_stack->push(new ClearStashCommand(main_window));
}

void StashZone::_scroll_to_selected()
{
    const auto selected = std::find_if(_cards.cbegin(), _cards.cend(),
                                       [](const StashCard* card) { return card->_selected; });
    if (selected == _cards.cend())
        return;
    // With the margins a widget brought into view gets; a shell has no
    // widget in the strip yet.
    constexpr int margin = 50;
    const QRect rect = _card_rect(selected - _cards.cbegin());
    scroll->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + margin,
                          rect.height() / 2 + margin);
}

void StashZone::_scroll_to(int value)
{
    scroll->horizontalScrollBar()->setValue(value);
}

void StashZone::_scroll_by(int delta)
{
    QScrollBar* bar = scroll->horizontalScrollBar();
    bar->setValue(bar->value() + delta);
}
