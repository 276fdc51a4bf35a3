/*
 * Drives a real Quillary window for the benchmarks: it opens the window and waits out its first
 * rebuild, runs nested event loops that poll conditions until they hold or time out, and asks
 * which cards touch the viewport or the band around it. GuiGapRecorder ticks a precise timer on
 * the GUI thread, so a long gap between ticks is a stall. import_and_measure, settle and
 * scroll_walk run in that order on one window, and run_scroll_child does exactly that in a child
 * process before printing a single SCROLL line.
 */
#include "bench_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_stats.h"
#include "quillary.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "utils_workers.h"
#include "window_test_peer.h"

namespace {

// Upper bound of each wait within the scroll walk; a step that does not refresh in time is counted
// as a timeout and the walk goes on.
constexpr int STEP_LIMIT_MS = 20000;
// Pages of each run of a sampled scroll walk.
constexpr int SAMPLED_RUN_PAGES = 4;
// update_ms is the median of this many back-to-back calls.
constexpr int UPDATE_SAMPLES = 5;
constexpr int WINDOW_SETTLE_MS = 500;

}  // namespace

std::unique_ptr<Quillary> open_window()
{
    auto window = std::make_unique<Quillary>();
    window->resize(BENCH_WINDOW_WIDTH, BENCH_WINDOW_HEIGHT);
    window->show();
    // The platform delivers the window's first resize events a moment after
    // show(); the rebuild they schedule must be over before anything is
    // measured, or it would fire in the middle of an import.
    QElapsedTimer shown;
    shown.start();
    // The wait ends once at least 500 ms have passed and both timers are idle, or after 5000 ms
    // regardless; its result is not checked.
    wait_until(
        [&window, &shown] {
            return shown.elapsed() >= WINDOW_SETTLE_MS && !window->_resize_timer->isActive()
                && !window->_lazy_timer->isActive();
        },
        10 * WINDOW_SETTLE_MS);
    flush_posted_events();
    return window;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms, int poll_ms)
{
    // A condition that already holds returns at once, without starting an event loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(poll_ms);
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    // The condition is polled only on timer ticks, so success and the timeout are both seen up to
    // one poll interval late; the timeout is checked only while the condition still fails.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (clock.elapsed() >= timeout_ms) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return met;
}

void flush_posted_events()
{
    // Handlers post further events (a layout pass posts a resize, an update
    // posts a paint); a few rounds reach the fixed point.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool settle(Quillary& window, int timeout_ms)
{
    // Idle means no pool thread is busy and neither the lazy-load timer nor the memory timer is
    // pending; the posted events are flushed whether or not the wait succeeded.
    const bool idle = wait_until(
        [&window] {
            return window.thread_pool->activeThreadCount() == 0 && !window._lazy_timer->isActive()
                && !QuillaryTestPeer::memory_timer(window)->isActive();
        },
        timeout_ms);
    flush_posted_events();
    return idle;
}

QList<ThumbnailCard*> cards_touching(const Quillary& window, int top, int bottom)
{
    QList<ThumbnailCard*> touching;
    for (ThumbnailCard* card : window.cards) {
        const QRect g = card->geometry();
        // Both bounds are inclusive, so a card that only partly overlaps the band still counts.
        if (g.bottom() >= top && g.top() <= bottom)
            touching.append(card);
    }
    return touching;
}

QList<ThumbnailCard*> viewport_cards(const Quillary& window)
{
    const int top = window.scroll->verticalScrollBar()->value();
    // The viewport covers rows top to top + height - 1 in canvas coordinates.
    return cards_touching(window, top, top + window.scroll->viewport()->height() - 1);
}

QList<ThumbnailCard*> near_band_cards(const Quillary& window)
{
    const int top = window.scroll->verticalScrollBar()->value();
    return cards_touching(window, top - NEAR_BAND_MARGIN,
                          top + window.scroll->viewport()->height() - 1 + NEAR_BAND_MARGIN);
}

bool shows_thumbnail(const ThumbnailCard* card)
{
    return card->has_image() && card->img_label && !card->img_label->pixmap().isNull();
}

bool viewport_shown(const Quillary& window)
{
    const QList<ThumbnailCard*> visible = viewport_cards(window);
    // An empty viewport counts as not shown, so waits on this never succeed on a canvas where no
    // card is visible.
    return !visible.isEmpty() && std::all_of(visible.begin(), visible.end(), shows_thumbnail);
}

int cards_holding_images(const Quillary& window)
{
    return int(std::count_if(window.cards.begin(), window.cards.end(),
                             [](const ThumbnailCard* card) { return card->has_image(); }));
}

int cards_showing_pixmaps(const Quillary& window)
{
    return int(
        std::count_if(window.cards.begin(), window.cards.end(), [](const ThumbnailCard* card) {
            return card->img_label && !card->img_label->pixmap().isNull();
        }));
}

qint64 total_load_requests(const Quillary& window)
{
    qint64 total = 0;
    for (const ThumbnailCard* card : window.cards)
        total += card->_load_id;
    return total;
}

// ---------------------------------------------------------------------------

GuiGapRecorder::GuiGapRecorder(int interval_ms) : _timer(new QTimer(this))
{
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setInterval(interval_ms);
    // Each tick records the wall time; a tick that comes late shows how long the GUI thread could
    // not run its timers.
    connect(_timer, &QTimer::timeout, this, [this] { _ticks.push_back(wall_ms()); });
}

void GuiGapRecorder::start()
{
    _ticks.clear();
    // The reserve keeps the tick handler from reallocating in the middle of a measurement.
    _ticks.reserve(1 << 16);
    // The first entry is the start time, so a stall before the first timeout is counted too.
    _ticks.push_back(wall_ms());
    _timer->start();
}

void GuiGapRecorder::stop()
{
    _timer->stop();
}

double GuiGapRecorder::longest_gap_ending_after(double since_ms, double until_ms) const
{
    double longest = 0.0;
    for (size_t i = 1; i < _ticks.size(); ++i) {
        // Only gaps whose ending tick falls at or after since_ms count, plus the stretch from the
        // last tick (or since_ms) up to until_ms, so a stall still running at the end counts:
        // ticks 0, 10, 50 with since 20 and until 80 give max(40, 30) = 40.
        if (_ticks[i] >= since_ms)
            longest = std::max(longest, _ticks[i] - _ticks[i - 1]);
    }
    if (!_ticks.empty())
        longest = std::max(longest, until_ms - std::max(_ticks.back(), since_ms));
    return longest;
}

double GuiGapRecorder::longest_gap_between(double since_ms, double until_ms) const
{
    double longest = 0.0;
    double last_tick = since_ms;
    // Ticks before since_ms are skipped; the first tick after until_ms ends the search and returns
    // what was found, without the trailing stretch.
    for (size_t i = 1; i < _ticks.size(); ++i) {
        if (_ticks[i] < since_ms)
            continue;
        if (_ticks[i] > until_ms)
            return longest;
        longest = std::max(longest, _ticks[i] - _ticks[i - 1]);
        last_tick = _ticks[i];
    }
    return std::max(longest, until_ms - last_tick);
}

double timer_gap_with_cores_busy(int duration_ms, int interval_ms)
{
    std::atomic_bool stop = false;
    std::vector<std::thread> busy;
    // One spinning thread per ideal core, and at least one, keeps every core busy while the GUI
    // timer's gaps are recorded.
    for (int core = 0; core < std::max(1, QThread::idealThreadCount()); ++core) {
        busy.emplace_back([&stop] {
            run_as_background_thread();
            while (!stop.load(std::memory_order_relaxed)) {}
        });
    }
    GuiGapRecorder gaps(interval_ms);
    const double since = wall_ms();
    gaps.start();
    QEventLoop loop;
    QTimer::singleShot(duration_ms, &loop, &QEventLoop::quit);
    loop.exec();
    gaps.stop();
    const double longest = gaps.longest_gap_ending_after(since, wall_ms());
    // The busy threads read `stop` from this frame, so they are stopped and joined before it
    // returns.
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    return longest;
}

// ---------------------------------------------------------------------------

ImportOutcome import_and_measure(Quillary& window, const QStringList& paths, int timeout_ms)
{
    ImportOutcome outcome;
    GuiGapRecorder gaps;
    gaps.start();

    const double start = wall_ms();
    // The call returns only after its own progress loop, so busy_ms is the time the caller is
    // held.
    window._add_images_bulk(paths, QString(), std::nullopt);
    const double returned = wall_ms();
    outcome.busy_ms = returned - start;

    // Polled every millisecond for a precise figure; on timeout first_viewport_ms keeps
    // ImportOutcome's default.
    if (wait_until([&window] { return viewport_shown(window); }, timeout_ms, 1))
        outcome.first_viewport_ms = wall_ms() - start;
    outcome.viewport_card_count = int(viewport_cards(window).size());

    // The stalls that count are those after the progress loop: the final
    // rebuild, the refresh that cancels far loads, thumbnails arriving.
    wait_until(
        [&window] {
            return window.thread_pool->activeThreadCount() == 0 && !window._lazy_timer->isActive();
        },
        timeout_ms);
    const double settled = wall_ms();
    gaps.stop();
    // Gaps ending before the bulk call returned belong to its progress loop and are left out.
    outcome.longest_gap_ms = gaps.longest_gap_ending_after(returned, settled);
    flush_posted_events();
    return outcome;
}

// ---------------------------------------------------------------------------

ScrollOutcome scroll_walk(Quillary& window, int max_pages)
{
    ScrollOutcome outcome;
    QScrollBar* bar = window.scroll->verticalScrollBar();
    const int page = std::max(1, window.scroll->viewport()->height());
    // Pages of one viewport height cover the canvas: maximum 9000 and page 800 give 9000 / 800 + 1
    // = 12 pages.
    const int pages = bar->maximum() / page + 1;
    // A sampled walk pages on from spread places, as a user pages on from
    // where a jump (the scroll bar, Home, End) took them; the jumps
    // themselves are not measured.
    int runs = 1;
    int run_pages = pages;
    // Sampling starts only above max_pages: 500 pages with max_pages 120 give 30 runs of 4 pages,
    // 120 steps; runs is recorded only for a sampled walk.
    if (max_pages > 0 && pages > max_pages) {
        run_pages = SAMPLED_RUN_PAGES;
        runs = std::max(1, max_pages / run_pages);
        outcome.runs = runs;
    }
    const auto refreshed = [&window] {
        return wait_until(
            [&window] { return !window._lazy_timer->isActive() && viewport_shown(window); },
            STEP_LIMIT_MS);
    };
    GuiGapRecorder gaps;
    gaps.start();
    QList<double> step_frames;
    const double start = wall_ms();
    for (int run = 0; run < runs; ++run) {
        // Runs start evenly over the scroll range: run r of 30 starts at r/30 of the maximum; the
        // 64-bit product keeps maximum × run from overflowing int.
        const int run_start = int(qint64(bar->maximum()) * run / runs);
        if (run_start != bar->value()) {
            bar->setValue(run_start);
            // The jump to a run's start is waited out but adds no step and no frame.
            refreshed();
        }
        for (int step = 0; step < run_pages; ++step) {
            // The last target is clamped to the maximum and the run ends there, so the bottom page
            // is measured once.
            const int target = std::min(run_start + step * page, bar->maximum());
            const double step_start = wall_ms();
            bar->setValue(target);
            ++outcome.steps;
            if (!refreshed())
                ++outcome.step_timeouts;
            // A step's frame is the longest GUI-thread stall between its setValue and its refresh.
            step_frames.append(gaps.longest_gap_between(step_start, wall_ms()));
            if (target >= bar->maximum())
                break;
        }
    }
    outcome.walk_ms = wall_ms() - start;
    gaps.stop();
    outcome.longest_frame_ms = *std::max_element(step_frames.cbegin(), step_frames.cend());
    outcome.frame_p95_ms = percentile(step_frames, 0.95);
    // The window hands freed memory back a moment after the last refresh
    // dropped thumbnails; that call runs on the GUI thread, so it is timed here.
    wait_until(
        [&window] {
            return window.thread_pool->activeThreadCount() == 0 && !window._lazy_timer->isActive();
        },
        STEP_LIMIT_MS);
    // A pending release is taken over: the timer is stopped and the release called directly, so
    // its cost on the GUI thread is measured without waiting for the timer.
    if (QuillaryTestPeer::memory_timer(window)->isActive()) {
        QuillaryTestPeer::memory_timer(window)->stop();
        const double t0 = wall_ms();
        QuillaryTestPeer::release_free_memory(window);
        outcome.release_ms = wall_ms() - t0;
    }
    settle(window);

    outcome.held_images = cards_holding_images(window);
    outcome.shown_pixmaps = cards_showing_pixmaps(window);
    outcome.near_band = int(near_band_cards(window).size());
    outcome.rss_kib = process_rss_kib();

    QList<double> updates;
    for (int i = 0; i < UPDATE_SAMPLES; ++i) {
        const double t0 = wall_ms();
        // Called repeatedly on the settled window, this times the visible-card update alone,
        // without a scroll.
        window._update_visible_cards();
        updates.append(wall_ms() - t0);
    }
    outcome.update_ms = summarize(updates).median;
    return outcome;
}

int run_scroll_child(const QString& cards_folder, int count, int max_pages)
{
    const QStringList names =
        QDir(cards_folder)
            .entryList(QStringList{QStringLiteral("card_*")}, QDir::Files, QDir::Name);
    // The first `count` files named card_* in name order are used; fewer is an error reported on
    // the output line.
    if (names.size() < count) {
        std::printf("SCROLL error=not_enough_cards\n");
        return 1;
    }
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(QDir(cards_folder).filePath(names[i]));

    const std::unique_ptr<Quillary> window = open_window();
    import_and_measure(*window, paths);
    settle(*window);
    const ScrollOutcome o = scroll_walk(*window, max_pages);
    // The child reports as one line of key=value pairs on stdout, flushed before returning so that
    // it is out before the process exits.
    std::printf("SCROLL cards=%d steps=%d held=%d pixmaps=%d band=%d timeouts=%d rss_kib=%lld "
                "walk_ms=%.1f update_ms=%.3f release_ms=%.3f frame_ms=%.1f frame_p95_ms=%.1f "
                "runs=%d\n",
                count, o.steps, o.held_images, o.shown_pixmaps, o.near_band, o.step_timeouts,
                static_cast<long long>(o.rss_kib), o.walk_ms, o.update_ms, o.release_ms,
                o.longest_frame_ms, o.frame_p95_ms, o.runs);
    std::fflush(stdout);
    return 0;
}
