#pragma once

// Drives the real main window offscreen for the benchmarks: opening it,
// importing, waiting for thumbnails, walking the canvas, and the geometry
// questions the figures need (which cards are in the viewport, in the near band).

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class Quillary;
class ThumbnailCard;

// Size the window is given for every measurement (the program's own default).
inline constexpr int BENCH_WINDOW_WIDTH = 1200;
inline constexpr int BENCH_WINDOW_HEIGHT = 750;
// Rows within this distance of the viewport count as near (the program's rule).
inline constexpr int NEAR_BAND_MARGIN = 200;

std::unique_ptr<Quillary> open_window();

// Runs the event loop until `done` holds (true) or `timeout_ms` passed (false),
// checking every `poll_ms`. The thread sleeps in the event loop in between, so
// waiting costs no CPU that the pool threads would miss.
bool wait_until(const std::function<bool()>& done, int timeout_ms, int poll_ms = 2);

// Delivers every event posted so far, and those their handlers post in turn:
// layout requests, zero-delay single shots, queued thumbnail results.
void flush_posted_events();

// Waits until no thumbnail job runs, the refresh timer is idle and the queued
// results are delivered. False on timeout.
bool settle(Quillary& window, int timeout_ms = 300000);

// Cards whose geometry touches the canvas rows top..bottom (inclusive).
QList<ThumbnailCard*> cards_touching(const Quillary& window, int top, int bottom);
QList<ThumbnailCard*> viewport_cards(const Quillary& window);
QList<ThumbnailCard*> near_band_cards(const Quillary& window);

// The card shows a picture in its image label.
bool shows_thumbnail(const ThumbnailCard* card);
// Every card of the viewport shows its picture (and there is at least one).
bool viewport_shown(const Quillary& window);

int cards_holding_images(const Quillary& window);
int cards_showing_pixmaps(const Quillary& window);
// Sum of the cards' load counters: how many thumbnail loads were ever started.
qint64 total_load_requests(const Quillary& window);

// Ticks on the GUI thread every `interval_ms` (a millisecond by default) and
// remembers when; the longest gap between ticks is the longest time the GUI
// thread did not get back to its event loop.
class GuiGapRecorder : public QObject
{
public:
    explicit GuiGapRecorder(int interval_ms = 1);
    void start();
    void stop();
    // Longest gap between consecutive ticks among the gaps that end at or after
    // `since_ms` (wall_ms() clock); counts the still-open gap up to `until_ms`.
    double longest_gap_ending_after(double since_ms, double until_ms) const;
    // Longest gap among those that end between `since_ms` and `until_ms`,
    // the still-open gap counted up to `until_ms`.
    double longest_gap_between(double since_ms, double until_ms) const;

private:
    QTimer* _timer;
    std::vector<double> _ticks;
};

// The longest gap of an `interval_ms` timer on the GUI thread while every core
// runs busy work at the priority of the program's background threads, over
// `duration_ms`, with no work of the program at all: the shortest stall this
// machine lets any window promise while its cores are busy.
double timer_gap_with_cores_busy(int duration_ms, int interval_ms);

// Result of an import measured on the window.
struct ImportOutcome
{
    double busy_ms = 0.0;  // wall time inside _add_images_bulk
    double first_viewport_ms =
        -1.0;                     // from the call until the viewport's cards all show; -1: never
    double longest_gap_ms = 0.0;  // longest GUI stall after the call's progress loop, until settled
    int viewport_card_count = 0;
};

ImportOutcome import_and_measure(Quillary& window, const QStringList& paths,
                                 int timeout_ms = 300000);

// Result of walking the canvas from top to bottom.
struct ScrollOutcome
{
    int steps = 0;
    int held_images = 0;    // cards holding a decoded image at the end
    int shown_pixmaps = 0;  // cards whose label still holds a picture
    int near_band = 0;      // cards in the near band at the end
    int step_timeouts = 0;  // steps whose viewport did not fill within the limit
    qint64 rss_kib = 0;
    double walk_ms = 0.0;
    double update_ms = 0.0;         // one visible-card update at the end (direct call)
    double release_ms = 0.0;        // handing freed memory back after the walk (GUI thread)
    double longest_frame_ms = 0.0;  // longest GUI stall during the walk, thumbnails arriving
    double frame_p95_ms = 0.0;      // 95th percentile of each step's longest stall
    int runs = 0;                   // runs of a sampled walk; 0: every page in turn
};

// Steps the canvas down one viewport height at a time; at each step lets the
// refresh run (the 30 ms update fires and the viewport's cards show their
// thumbnails) before the next. Settles at the bottom and takes the figures.
// With `max_pages` above 0 and more pages than that, each step skips pages so
// that about `max_pages` steps reach the bottom: every step still meets a
// page whose cards are to be built and whose thumbnails are to come.
ScrollOutcome scroll_walk(Quillary& window, int max_pages = 0);

// The child-process mode of the benchmark: imports the first `count` card
// files of `cards_folder`, walks the canvas (scroll_walk with `max_pages`)
// and prints one "SCROLL key=value ..." line. Run in a process of its own so
// that its RSS is its alone.
int run_scroll_child(const QString& cards_folder, int count, int max_pages = 0);
