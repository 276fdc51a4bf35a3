#include "quillary.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayoutItem>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

#include "commands.h"
#include "constants.h"
#include "settings_manager.h"
#include "ui_components.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

namespace {

constexpr int THUMBNAIL_THREADS = 6;
// The shown picture and the one after it decode side by side.
constexpr int LIGHTBOX_THREADS = 2;
constexpr int STATUS_TIMEOUT_MS = 5000;
constexpr int RESIZE_DEBOUNCE_MS = 120;
constexpr int LAZY_DEBOUNCE_MS = 80;
constexpr int NEAR_BAND_PX = 200;  // cards this close to the viewport keep their images
constexpr int MEMORY_RELEASE_DELAY_MS = 1000;
constexpr double LABEL_BAND_FRACTION = 0.1;
constexpr int LOAD_FAILURE_REPORT_MS = 300;  // failures that arrive together are told together
// Files beyond the first thousand of an import are handed to the watcher a
// chunk at a time with this pause between: each file costs the watcher a scan
// of every file it watches, and chunks run back to back would take the GUI
// thread's turns from the import and the first thumbnails.
constexpr int WATCH_PAUSE_MS = 30;

const QString WINDOW_TITLE = QStringLiteral("Quillary");

// One turn of the event loop's share of idle work. Asked before each step, it
// lets the work go on while the longest step so far still fits in the budget;
// the first step always runs, so that the work gets done.
class IdleSlice
{
public:
    explicit IdleSlice(int budget_ms) : _budget_ns(qint64(budget_ms) * 1'000'000)
    {
        _timer.start();
    }

    bool has_room()
    {
        const qint64 now = _timer.nsecsElapsed();
        if (_step_started < 0) {
            _step_started = now;
            return true;
        }
        _longest_step = std::max(_longest_step, now - _step_started);
        _step_started = now;
        return now + _longest_step <= _budget_ns;
    }

private:
    QElapsedTimer _timer;
    qint64 _budget_ns;
    qint64 _step_started = -1;
    qint64 _longest_step = 0;
};

}  // namespace

Quillary::Quillary(QWidget* parent)
    : QWidget(parent),
      board(new BoardModel(this)),
      custom_notes(board, board->notes(), &BoardModel::set_note, &BoardModel::clear_notes),
      temp_colors(board, board->tags(), &BoardModel::set_tag, &BoardModel::clear_tags),
      cards(_sequence_cards)
{
    setWindowTitle(WINDOW_TITLE);
    resize(1200, 750);
    setStyleSheet(APP_STYLE);
    setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));

    settings_manager = new SettingsManager(QStringLiteral("Quillary"),
                                           QStringLiteral("quillary_settings.json"), this);
    _read_settings_into_fields();

    thread_pool = new QThreadPool(this);
    thread_pool->setMaxThreadCount(THUMBNAIL_THREADS);
    lightbox_pool = new QThreadPool(this);
    lightbox_pool->setMaxThreadCount(LIGHTBOX_THREADS);
    undo_stack = new QUndoStack(this);
    // Cards off the canvas (stashed, removed, waiting for an undo) wait here,
    // hidden, owned by whoever holds them; created after the undo stack, so
    // that the commands are gone first when the window goes.
    _card_holder = new QWidget(this);
    _card_holder->hide();
    undo_stack->setUndoLimit(settings_manager->value(setting::undo_limit));
    _create_timers();

    _build_ui();
    _follow_board();
    connect(settings_manager, &SettingsManager::changed, this, &Quillary::_on_setting_changed);

    _status_timer = new QTimer(this);
    _status_timer->setSingleShot(true);
    connect(_status_timer, &QTimer::timeout, status_label, &QLabel::clear);

    qApp->installEventFilter(this);
    _select_saved_zoom();
    flow_layout->setSpacing(current_spacing);
}

Quillary::~Quillary()
{
    qApp->removeEventFilter(this);
    // Jobs still queued must not outlive the cards that wait for them.
    thread_pool->clear();
    thread_pool->waitForDone();
    lightbox_pool->clear();
    lightbox_pool->waitForDone();
}

void Quillary::_read_settings_into_fields()
{
    const SettingsManager& s = *settings_manager;
    icon_size = zoom_to_px(s.value(setting::zoom_pct));
    current_spacing = s.value(setting::gap);
    last_export_dir = s.value(setting::last_export_dir);
    saved_export_prefix = s.value(setting::export_prefix);
    saved_contact_prefix = s.value(setting::contact_export_prefix);
    saved_contact_cols = s.value(setting::contact_cols);
    saved_contact_thumb = s.value(setting::contact_thumb);
    saved_contact_labels = s.value(setting::contact_labels);
    saved_contact_notes = s.value(setting::contact_notes);
    saved_contact_index = s.value(setting::contact_show_index);
    saved_contact_grid_per_page = s.value(setting::contact_grid_per_page);
    saved_contact_list_per_page = s.value(setting::contact_list_per_page);
    custom_color = s.value(setting::custom_color);
}

void Quillary::_on_setting_changed(const QString& key)
{
    const SettingsManager& s = *settings_manager;
    if (key == setting::show_index.name || key == setting::show_filename.name
        || key == setting::show_notes.name) {
        _apply_label_settings();
    } else if (key == setting::gap.name) {
        current_spacing = s.value(setting::gap);
        flow_layout->setSpacing(current_spacing);
        // Cards the new gap brings near the view load their thumbnails.
        _lazy_timer->start();
    } else if (key == setting::custom_color.name) {
        custom_color = s.value(setting::custom_color);
    } else if (key == setting::zoom_pct.name) {
        _show_zoom(s.value(setting::zoom_pct));
    } else if (key == setting::sidebar_visible.name) {
        _set_sidebar_visible(s.value(setting::sidebar_visible));
    } else if (key == setting::stash_visible.name) {
        if (stash_zone->is_expanded() != s.value(setting::stash_visible))
            stash_zone->toggle();
    } else if (key == setting::undo_limit.name) {
        // The undo stack takes a new limit only while it is empty.
        if (undo_stack->count() == 0)
            undo_stack->setUndoLimit(s.value(setting::undo_limit));
    }
}

void Quillary::_create_timers()
{
    auto single_shot = [this](int interval, void (Quillary::*on_expiry)()) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, on_expiry);
        return timer;
    };
    _resize_timer = single_shot(RESIZE_DEBOUNCE_MS, &Quillary::_rebuild_flow_completely);
    _lazy_timer = single_shot(LAZY_DEBOUNCE_MS, &Quillary::_update_visible_cards);
    _prepare_timer = single_shot(0, &Quillary::_prepare_rows_ahead);
    _memory_timer = single_shot(MEMORY_RELEASE_DELAY_MS, &Quillary::_release_free_memory);
    _load_failure_timer = single_shot(LOAD_FAILURE_REPORT_MS, &Quillary::_report_load_failures);
    _watch_timer = single_shot(WATCH_PAUSE_MS, &Quillary::_watch_queued_files);
}

void Quillary::_select_saved_zoom()
{
    const int saved = settings_manager->value(setting::zoom_pct);
    const int index = zoom_box->findData(saved);
    if (index < 0)
        return;
    const QSignalBlocker blocker(zoom_box);
    zoom_box->setCurrentIndex(index);
}

// --- settings write-back -----------------------------------------------------

void Quillary::_save_settings()
{
    SettingsManager& s = *settings_manager;
    s.set(setting::last_export_dir, last_export_dir);
    s.set(setting::gap, current_spacing);
    s.set(setting::zoom_pct, zoom_box->currentData().toInt());
    s.set(setting::export_prefix, saved_export_prefix);
    s.set(setting::contact_export_prefix, saved_contact_prefix);
    s.set(setting::contact_cols, saved_contact_cols);
    s.set(setting::contact_thumb, saved_contact_thumb);
    s.set(setting::contact_labels, saved_contact_labels);
    s.set(setting::contact_notes, saved_contact_notes);
    s.set(setting::contact_show_index, saved_contact_index);
    s.set(setting::contact_grid_per_page, saved_contact_grid_per_page);
    s.set(setting::contact_list_per_page, saved_contact_list_per_page);
    s.set(setting::custom_color, custom_color);
    s.set(setting::sidebar_visible, !sidebar->isHidden());
    s.set(setting::stash_visible, stash_zone->is_expanded());
    s.request_save();
}

void Quillary::_save_last_dir(const QString& path)
{
    last_export_dir = path;
    settings_manager->update_export_dir(path);
    _save_settings();
}

void Quillary::closeEvent(QCloseEvent* event)
{
    QString error;
    if (board_store && !board_store->save_now(&error)) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, QStringLiteral("Board not saved"),
            QStringLiteral("The board could not be saved:\n%1\n\nClose anyway and lose the "
                           "changes since the last save?")
                .arg(error),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    _save_settings();
    settings_manager->save_now();
    QWidget::closeEvent(event);
}

// --- status line, progress, counter, title -----------------------------------

void Quillary::show_status(const QString& message)
{
    status_label->setText(QStringLiteral("✓ ") + message);
    _status_timer->start(STATUS_TIMEOUT_MS);
}

void Quillary::_start_progress(int total)
{
    _cancelled = false;
    progress_bar->setMaximum(total);
    progress_bar->setValue(0);
    // The progress display takes the status message's place; the counter stays.
    status_label->hide();
    progress_bar->show();
    cancel_btn->show();
}

void Quillary::_stop_progress()
{
    progress_bar->hide();
    cancel_btn->hide();
    status_label->show();
}

void Quillary::_cancel_operation()
{
    _cancelled = true;
}

bool Quillary::_refuse_while_busy()
{
    if (progress_bar->isHidden())
        return false;
    // Shown beside the progress display, which takes the message's place.
    status_label->show();
    show_status(QStringLiteral("Wait until the current operation has finished"));
    return true;
}

void Quillary::_update_count()
{
    const int total = int(cards.size());
    const int selected = int(std::count_if(
        cards.cbegin(), cards.cend(), [](const ThumbnailCard* card) { return card->_selected; }));
    QString text = QStringLiteral("%1 images").arg(total);
    if (selected > 0)
        text += QStringLiteral(" · %1 selected").arg(selected);
    count_label->setText(text);
    // The sheet's minimum width keeps room for short counts; a longer count
    // widens the label instead of being clipped.
    count_label->setMinimumWidth(std::max(COUNT_LABEL_MIN_WIDTH, count_label->sizeHint().width()));
    _fit_toolbar_to_width();
}

void Quillary::_update_window_title()
{
    const int n = int(cards.size());
    if (n == 0)
        setWindowTitle(WINDOW_TITLE);
    else
        setWindowTitle(QStringLiteral("Quillary — %1 %2")
                           .arg(n)
                           .arg(n == 1 ? QStringLiteral("image") : QStringLiteral("images")));
}

void Quillary::_update_empty_state()
{
    const bool empty = cards.isEmpty();
    if (empty)
        empty_state->setGeometry(0, 0, scroll->viewport()->width(), scroll->viewport()->height());
    empty_state->setVisible(empty);
}

void Quillary::_toggle_sidebar()
{
    _set_sidebar_visible(sidebar->isHidden());
}

void Quillary::_set_sidebar_visible(bool visible)
{
    sidebar->setVisible(visible);
    sidebar_toggle->setText(visible ? QStringLiteral("‹") : QStringLiteral("›"));
}

void Quillary::_show_about()
{
    if (_about_dialog) {
        _about_dialog->raise();
        _about_dialog->activateWindow();
        return;
    }
    _about_dialog = new AboutDialog(this);
    _about_dialog->exec();
    // The next opening builds a fresh dialog.
    delete _about_dialog;
}

void Quillary::_toggle_stash()
{
    stash_zone->toggle();
    const bool to_stash = stash_zone->is_expanded();
    stash_zone->set_active(to_stash);
    if (to_stash)
        stash_zone->container->setFocus(Qt::TabFocusReason);
    else
        container->setFocus(Qt::TabFocusReason);
}

QFrame* Quillary::_sep()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color:#444;"));
    return line;
}

// --- sequence display --------------------------------------------------------

void Quillary::_rebuild_flow_completely()
{
    _pending_layout = PendingLayout::None;
    // Cards that stay in the sequence keep their parent: taking 2000 widgets
    // off the canvas and putting them back would cost far more than the pass.
    const QSet<ThumbnailCard*> staying(cards.cbegin(), cards.cend());
    while (flow_layout->count() > 0) {
        QLayoutItem* item = flow_layout->takeAt(flow_layout->count() - 1);
        auto* card = qobject_cast<ThumbnailCard*>(item->widget());
        if (card && !staying.contains(card))
            detach_cards({card}, _card_holder);
        delete item;
    }
    // Showing a widget lays out its parent at once, which for thousands of
    // new cards would place every card once per card. The layout waits
    // until all are shown.
    // On screen, the cards of a long sequence stay hidden until they come
    // near the view: the layout places hidden cards too, at almost no cost.
    const bool show_all = !isVisible() || cards.size() <= MAX_FAR_CARD_BODIES;
    flow_layout->setEnabled(false);
    for (int i = 0; i < cards.size(); ++i) {
        ThumbnailCard* card = cards.at(i);
        card->update_index(i);
        // Qt's addWidget would first look for a child of the canvas in the
        // layout's items, once per card.
        if (card->parentWidget() == container)
            flow_layout->addItem(new QWidgetItemV2(card));
        else
            flow_layout->addWidget(card);
        if (show_all)
            card->show();
    }
    flow_layout->setEnabled(true);
    // Cards that stayed on the canvas are placed again in their new order;
    // on screen, placing them now lets the cards in view build their widgets
    // at once.
    flow_layout->invalidate();
    if (isVisible()) {
        flow_layout->activate();
        _apply_pending_updates_in_view();
    }
    _update_empty_state();
    _update_window_title();
    _lazy_timer->start(LAZY_DEBOUNCE_MS);
}

void Quillary::_reorder_flow_widgets()
{
    flow_layout->permute(QList<QWidget*>(cards.cbegin(), cards.cend()));
    for (int i = 0; i < cards.size(); ++i)
        cards.at(i)->update_index(i);
    flow_layout->activate();
    if (isVisible())
        _apply_pending_updates_in_view();
    _update_empty_state();
    _update_window_title();
    _lazy_timer->start(LAZY_DEBOUNCE_MS);
}

Quillary::CardLabels Quillary::_card_labels() const
{
    return {settings_manager->value(setting::show_index),
            settings_manager->value(setting::show_filename),
            settings_manager->value(setting::show_notes)};
}

void Quillary::_apply_label_settings_to(ThumbnailCard* card, const CardLabels& labels)
{
    card->set_label_visibility(labels.index, labels.filename, labels.notes);
    if (labels.notes)
        card->set_note_text(custom_notes.value(card->path));
}

void Quillary::_update_visible_cards()
{
    QWidget* viewport = scroll ? scroll->viewport() : nullptr;
    if (!viewport)
        return;
    if (!_cards_placed())
        return;
    const int scroll_value = scroll->verticalScrollBar()->value();
    const int band_top = scroll_value - NEAR_BAND_PX;
    const int band_bottom = scroll_value + viewport->height() - 1 + NEAR_BAND_PX;
    const CardLabels labels = _card_labels();

    ++_near_pass;
    const bool on_screen = isVisible();
    _far_cards_with_rows.clear();
    _cards_to_prepare.reset();
    bool dropped_image = false;
    // Showing and hiding cards leaves every place as it was (hidden cards
    // keep theirs); one pass afterwards takes in any label change.
    const FlowLayout::VisibilityChanges visibility_only(flow_layout);
    for (ThumbnailCard* card : std::as_const(cards)) {
        const QRect geometry = card->geometry();
        if (geometry.bottom() >= band_top && geometry.top() <= band_bottom) {
            card->come_near(_near_pass);
            _apply_label_settings_to(card, labels);
        } else {
            dropped_image = dropped_image || card->has_image();
            card->go_far();
            if (on_screen && card->has_body())
                _far_cards_with_rows.append(card);
        }
    }
    // A hidden window builds every card at once and keeps them (see
    // ThumbnailCard). Far rows are given up while the window is idle.
    if (on_screen)
        _prepare_timer->start();
    if (dropped_image)
        _memory_timer->start();
}

bool Quillary::_release_far_rows(const std::function<bool()>& may_go_on)
{
    QList<ThumbnailCard*> far_cards;
    for (const QPointer<ThumbnailCard>& card : std::as_const(_far_cards_with_rows)) {
        // Gone, or near again since the pass that found it far.
        if (card && card->near_pass() != _near_pass)
            far_cards.append(card);
    }
    const FlowLayout::VisibilityChanges visibility_only(flow_layout);
    if (!ThumbnailCard::release_far_rows(far_cards, MAX_FAR_CARD_BODIES, may_go_on))
        return false;
    _far_cards_with_rows.clear();
    return true;
}

void Quillary::_prepare_rows_ahead()
{
    if (!isVisible() || !_cards_placed())
        return;
    IdleSlice slice(PREPARE_SLICE_MS);
    if (!_release_far_rows([&slice] { return slice.has_room(); })) {
        _prepare_timer->start();
        return;
    }
    // Found once per update: looking through every card in each slice would
    // take a long board's slices for itself.
    if (!_cards_to_prepare)
        _cards_to_prepare = _find_cards_to_prepare();
    const CardLabels labels = _card_labels();
    const FlowLayout::VisibilityChanges visibility_only(flow_layout);
    while (!_cards_to_prepare->isEmpty()) {
        if (!slice.has_room()) {
            _prepare_timer->start();
            return;
        }
        const QPointer<ThumbnailCard> card = _cards_to_prepare->takeFirst();
        if (!card || card->has_body())
            continue;
        card->prepare_rows(_near_pass);
        _apply_label_settings_to(card, labels);
    }
}

QList<QPointer<ThumbnailCard>> Quillary::_find_cards_to_prepare() const
{
    const int view_top = scroll->verticalScrollBar()->value();
    const int view_height = scroll->viewport()->height();
    const int view_bottom = view_top + view_height - 1;
    const int reach = NEAR_BAND_PX + PREPARE_AHEAD_PAGES * view_height;
    const auto distance_to_view = [view_top, view_bottom](const ThumbnailCard* card) {
        const QRect geometry = card->geometry();
        return std::max({view_top - geometry.bottom(), geometry.top() - view_bottom, 0});
    };
    QList<ThumbnailCard*> waiting;
    // Cards built ahead earlier in this stay count towards the limit.
    qsizetype allowed = MAX_PREPARED_CARDS;
    for (ThumbnailCard* card : std::as_const(cards)) {
        const int distance = distance_to_view(card);
        if (distance > reach)
            continue;
        if (!card->has_body())
            waiting.append(card);
        else if (distance > NEAR_BAND_PX)
            --allowed;
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [&distance_to_view](const ThumbnailCard* a, const ThumbnailCard* b) {
                         return distance_to_view(a) < distance_to_view(b);
                     });
    waiting.resize(std::clamp<qsizetype>(allowed, 0, waiting.size()));
    return {waiting.cbegin(), waiting.cend()};
}

void Quillary::_release_free_memory()
{
    // Thumbnail jobs still running free their decode buffers when they end:
    // handing memory back before that would leave those behind.
    if (thread_pool->activeThreadCount() > 0) {
        _memory_timer->start();
        return;
    }
    release_free_memory();
}

bool Quillary::_cards_placed() const
{
    // Cards an import has just created are not placed yet: their geometry
    // means nothing until the rebuild that ends the import.
    return flow_layout->count() == cards.size();
}

void Quillary::_apply_pending_updates_in_view()
{
    if (!_cards_placed())
        return;
    const QRect view(container->mapFrom(scroll->viewport(), QPoint(0, 0)),
                     scroll->viewport()->size());
    const FlowLayout::VisibilityChanges visibility_only(flow_layout);
    for (ThumbnailCard* card : std::as_const(cards)) {
        if (card->geometry().intersects(view))
            card->come_near(_near_pass);
    }
}

void Quillary::_apply_label_settings()
{
    const CardLabels labels = _card_labels();
    const int scroll_value = scroll->verticalScrollBar()->value();
    const int viewport_height = scroll->viewport()->height();
    const int margin = int(viewport_height * LABEL_BAND_FRACTION);
    const int band_top = scroll_value - margin;
    const int band_bottom = scroll_value + viewport_height + margin;

    // Restyling every card would cost seconds on long sequences: the cards
    // near the view are restyled, which measures the new card height, and
    // the others take that height now and their labels when they come near.
    QList<ThumbnailCard*> far_cards;
    for (ThumbnailCard* card : std::as_const(cards)) {
        const QRect geometry = card->geometry();
        if (geometry.bottom() >= band_top && geometry.top() <= band_bottom)
            _apply_label_settings_to(card, labels);
        else
            far_cards.append(card);
    }
    for (ThumbnailCard* card : std::as_const(far_cards))
        card->defer_label_visibility(labels.index, labels.filename, labels.notes);
}

void Quillary::_zoom_changed(int /*index*/)
{
    _resize_cards_to_zoom();
    _save_settings();
}

void Quillary::_show_zoom(int zoom_pct)
{
    const int index = zoom_box->findData(zoom_pct);
    if (index < 0 || index == zoom_box->currentIndex())
        return;
    {
        // The zoom handler would also write the store back.
        const QSignalBlocker blocker(zoom_box);
        zoom_box->setCurrentIndex(index);
    }
    _resize_cards_to_zoom();
}

void Quillary::_resize_cards_to_zoom()
{
    icon_size = zoom_to_px(zoom_box->currentData().toInt());
    for (ThumbnailCard* card : std::as_const(cards))
        card->update_size(icon_size);
    // The canvas and the scroll range would follow the new card sizes only on
    // later turns of the event loop, one layout request after the other, and
    // the update below would run in between: with the cards already at their
    // new places but the scroll value still in the old range, which at the
    // end of a long sequence lies past every card, so the cards in view would
    // drop their pictures and load them again. Both are brought up to date now.
    flow_layout->activate();
    QEvent layout_request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll, &layout_request);
    QTimer::singleShot(0, this, &Quillary::_update_visible_cards);
}

void Quillary::_zoom_in()
{
    const int next = zoom_box->currentIndex() + 1;
    if (next < zoom_box->count())
        zoom_box->setCurrentIndex(next);
}

void Quillary::_zoom_out()
{
    const int previous = zoom_box->currentIndex() - 1;
    if (previous >= 0)
        zoom_box->setCurrentIndex(previous);
}

void Quillary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _fit_toolbar_to_width();
    _resize_timer->start(RESIZE_DEBOUNCE_MS);
    empty_state->setGeometry(0, 0, scroll->viewport()->width(), scroll->viewport()->height());
    for (Lightbox* lightbox : findChildren<Lightbox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (lightbox->isVisible())
            _fit_over_window(lightbox);
    }
}

// --- lookups -----------------------------------------------------------------

QList<ThumbnailCard*> Quillary::_selected_cards() const
{
    QList<ThumbnailCard*> selected;
    for (ThumbnailCard* card : cards) {
        if (card->_selected)
            selected.append(card);
    }
    return selected;
}

QStringList Quillary::_card_paths() const
{
    return board->sequence();
}

ThumbnailCard* Quillary::_card_for_path(const QString& path) const
{
    return _card_by_path.value(path);
}

QStringList Quillary::_decode_drag_payload(const QByteArray& payload) const
{
    return decode_path_payload(payload, _card_paths() + stash_zone->_paths);
}
