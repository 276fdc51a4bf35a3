// The lightbox over the corpus's largest photos: opening on one, a step onto
// a picture prepared while the user looked, the longest stall of the window
// while → is held through a run of photos, one frame of each action's
// animation, and the memory held while stepping through a long run.

#include <QEasingCurve>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "bench_window.h"
#include "quillary.h"
#include "quillary_bench.h"
#include "ui_cards.h"
#include "ui_dialogs.h"

namespace {

constexpr int FULL_STEPS = 200;
constexpr int SMOKE_STEPS = 12;
constexpr int FULL_OPENINGS = 5;
constexpr int SMOKE_OPENINGS = 2;
constexpr int FRAMES_PER_ANIMATION = 24;  // 400 ms at 60 frames a second
constexpr int WARM_UP_STEPS = 10;         // steps before the memory baseline
constexpr int KEY_REPEAT_MS = 33;         // a held key repeats about 30 times a second
constexpr int PICTURE_TIMEOUT_MS = 30000;
constexpr double OPEN_MAX_MS = 250.0;
constexpr double PREPARED_STEP_MAX_MS = 16.0;  // one 60 Hz frame
constexpr double HOLD_STALL_MAX_MS = 50.0;
constexpr double FRAME_MAX_MS = 8.0;         // half a 60 Hz frame
constexpr double RSS_GROWTH_MAX_MIB = 16.0;  // a sixth of one 6000 × 4000 image

// The corpus's photos of the largest size, and that size.
QStringList largest_photos(const QList<CorpusImage>& corpus, QSize* size)
{
    *size = QSize();
    for (const CorpusImage& image : corpus) {
        if (image.format == QLatin1String("JPEG")
            && image.size.width() * qint64(image.size.height())
                > size->width() * qint64(size->height()))
            *size = image.size;
    }
    QStringList paths;
    for (const CorpusImage& image : corpus) {
        if (image.format == QLatin1String("JPEG") && image.size == *size)
            paths.append(image.path);
    }
    return paths;
}

// Paints `frames` frames of an animation from start to end, each one the
// property change and a synchronous repaint, and returns their times.
QList<double> animation_frames(Lightbox& lightbox, bool remove)
{
    const QEasingCurve easing(QEasingCurve::InOutQuad);
    QList<double> times;
    for (int frame = 1; frame <= FRAMES_PER_ANIMATION; ++frame) {
        const double progress = easing.valueForProgress(double(frame) / FRAMES_PER_ANIMATION);
        const double start = wall_ms();
        lightbox.set_image_opacity(1.0 - progress);
        if (remove)
            lightbox.set_image_scale(1.0 - (1.0 - Lightbox::REMOVE_END_SCALE) * progress);
        else
            lightbox.set_image_y_offset(Lightbox::STASH_END_OFFSET * progress);
        lightbox.repaint();
        times.append(wall_ms() - start);
    }
    lightbox.set_image_opacity(1.0);
    lightbox.set_image_scale(1.0);
    lightbox.set_image_y_offset(0.0);
    return times;
}

// Runs the event loop until the lightbox's current picture is ready.
bool wait_for_picture(Lightbox& lightbox)
{
    QSignalSpy ready(&lightbox, &Lightbox::image_ready);
    return lightbox.is_image_ready() || ready.wait(PICTURE_TIMEOUT_MS);
}

void lay_over(Lightbox& lightbox, const Quillary& window)
{
    lightbox.setGeometry(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
}

// From a fresh lightbox's show until its first picture is painted, at
// `openings` places spread over the sequence. Each starts with idle decoders.
QList<double> first_openings(Quillary& window, int openings)
{
    QList<double> times;
    const int count = int(window.cards.size());
    for (int opening = 0; opening < openings; ++opening) {
        window.lightbox_pool->waitForDone();
        Lightbox lightbox(window.cards, opening * count / openings, &window);
        lay_over(lightbox, window);
        const double start = wall_ms();
        lightbox.show();
        if (!wait_for_picture(lightbox))
            return {};
        lightbox.repaint();
        times.append(wall_ms() - start);
        lightbox.hide();
    }
    window.lightbox_pool->waitForDone();
    return times;
}

// Holds ← from the last image back to the first: a key repeat every
// KEY_REPEAT_MS, whatever the decoders are doing. Returns the longest time
// the GUI thread did not get back to its event loop, and adds each repeat's
// own handling time (key and synchronous repaint) to `handling`, and the GUI
// thread's CPU time in it to `handling_cpu`: a repeat whose wall time is far
// above its CPU time waited for a core.
double hold_left_through(Lightbox& lightbox, QList<double>* handling, QList<double>* handling_cpu)
{
    GuiGapRecorder gaps;
    QTimer repeat;
    repeat.setTimerType(Qt::PreciseTimer);
    repeat.setInterval(KEY_REPEAT_MS);
    QObject::connect(&repeat, &QTimer::timeout, &lightbox, [&] {
        const double start = wall_ms();
        const double start_cpu = thread_cpu_ms();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(&lightbox, &press);
        lightbox.repaint();
        handling->append(wall_ms() - start);
        handling_cpu->append(thread_cpu_ms() - start_cpu);
    });
    const double since = wall_ms();
    gaps.start();
    repeat.start();
    const bool arrived = wait_until([&] { return lightbox.index == 0; }, PICTURE_TIMEOUT_MS);
    repeat.stop();
    const bool painted = arrived && wait_for_picture(lightbox);
    gaps.stop();
    return painted ? gaps.longest_gap_ending_after(since, wall_ms()) : -1.0;
}

}  // namespace

void QuillaryBench::lightbox()
{
    QSize photo_size;
    const QStringList photos = largest_photos(_corpus, &photo_size);
    QVERIFY2(!photos.isEmpty(), "the corpus holds no JPEG photo");
    const int steps = _options.smoke ? SMOKE_STEPS : FULL_STEPS;
    QList<CorpusImage> sources;
    for (const CorpusImage& image : std::as_const(_corpus)) {
        if (photos.contains(image.path))
            sources.append(image);
    }
    QString method;
    const QStringList paths =
        make_card_files(sources, steps + 1, _work.filePath(QStringLiteral("lightbox")), &method);
    QCOMPARE(paths.size(), steps + 1);

    std::unique_ptr<Quillary> window = open_window();
    window->_add_images_bulk(paths);
    QVERIFY(settle(*window));

    const QList<double> open_times =
        first_openings(*window, _options.smoke ? SMOKE_OPENINGS : FULL_OPENINGS);
    QVERIFY2(!open_times.isEmpty(), "a lightbox's first picture never arrived");

    Lightbox lightbox(window->cards, 0, window.get());
    lay_over(lightbox, *window);
    lightbox.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lightbox));
    QVERIFY(wait_for_picture(lightbox));
    lightbox.repaint();
    const qint64 picture_bytes = lightbox.cached_image().sizeInBytes();
    const QSize picture_size = lightbox.cached_image().size();

    QList<double> remove_frames;
    QList<double> stash_frames;
    QList<double> step_times;
    QList<double> rss_mib;
    double most_pictures_beyond_shown = 0.0;
    const int baseline_step = std::min(WARM_UP_STEPS, steps / 2);
    double baseline_mib = 0.0;
    for (int step = 1; step <= steps; ++step) {
        // The user looks at the picture long enough for the next to be prepared.
        const QString next = window->cards.at(step)->path;
        QVERIFY(wait_until([&] { return lightbox.prepared_paths().contains(next); },
                           PICTURE_TIMEOUT_MS));
        const double start = wall_ms();
        QTest::keyClick(&lightbox, Qt::Key_Right);
        lightbox.repaint();
        step_times.append(wall_ms() - start);
        QCOMPARE(lightbox.index, step);
        QVERIFY(lightbox.is_image_ready());
        QCOMPARE(lightbox.source_size(), photo_size);
        most_pictures_beyond_shown =
            std::max(most_pictures_beyond_shown,
                     double(lightbox.picture_bytes()) / double(picture_bytes) - 1.0);
        rss_mib.append(process_rss_kib() / 1024.0);
        if (step == baseline_step)
            baseline_mib = rss_mib.last();
        // A few images of the run also play both animations.
        if (step % std::max(1, steps / 8) == 0) {
            remove_frames += animation_frames(lightbox, true);
            stash_frames += animation_frames(lightbox, false);
        }
    }
    const double growth = rss_mib.last() - baseline_mib;

    QList<double> repeat_handling;
    QList<double> repeat_cpu;
    const double longest_stall = hold_left_through(lightbox, &repeat_handling, &repeat_cpu);
    QVERIFY2(longest_stall >= 0.0, "holding ← never reached the first picture");
    lightbox.hide();
    window->lightbox_pool->waitForDone();

    const QString size = QStringLiteral("%1 × %2").arg(photo_size.width()).arg(photo_size.height());
    const QString ms = QStringLiteral("ms");
    const QString mib = QStringLiteral("MiB");
    _table.add(
        figure(QStringLiteral("Lightbox: step onto a prepared %1 photo, to painted").arg(size), ms,
               step_times, Goal::AtMost, PREPARED_STEP_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox: first open on a %1 photo, to painted").arg(size),
                      ms, open_times, Goal::AtMost, OPEN_MAX_MS));
    _table.add(figure(
        QStringLiteral("Lightbox: memory held while stepping %1 photos (pictures of %2×%3 "
                       "beyond the one shown, most)")
            .arg(steps)
            .arg(picture_size.width())
            .arg(picture_size.height()),
        QString(), {most_pictures_beyond_shown}, Goal::AtMost, Lightbox::PICTURES_BEYOND_SHOWN));
    _table.add(
        figure(QStringLiteral("Lightbox: longest GUI stall while holding ← through %1 photos")
                   .arg(steps + 1),
               ms, {longest_stall}, Goal::AtMost, HOLD_STALL_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox: one held-key repeat, key and paint"), ms,
                      repeat_handling));
    _table.add(
        figure(QStringLiteral("Lightbox: one held-key repeat, key and paint (GUI thread CPU)"), ms,
               repeat_cpu));
    _table.add(figure(QStringLiteral("Lightbox %1: one frame of the remove animation").arg(size),
                      ms, remove_frames, Goal::AtMost, FRAME_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox %1: one frame of the stash animation").arg(size), ms,
                      stash_frames, Goal::AtMost, FRAME_MAX_MS));
    _table.add(
        figure(QStringLiteral("Lightbox %1 steps: RSS while stepping").arg(steps), mib, rss_mib));
    _table.add(figure(
        QStringLiteral("Lightbox %1 steps: RSS growth after step %2").arg(steps).arg(baseline_step),
        mib, {growth}, Goal::AtMost, RSS_GROWTH_MAX_MIB));
}
