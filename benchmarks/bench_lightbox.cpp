// The lightbox over the corpus's largest photos: one step (decode and first
// paint), one frame of each action's animation, and the memory held while
// stepping through a long run of such photos.

#include <QEasingCurve>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <memory>

#include "bench_window.h"
#include "quillary.h"
#include "quillary_bench.h"
#include "ui_dialogs.h"

namespace {

constexpr int FULL_STEPS = 200;
constexpr int SMOKE_STEPS = 12;
constexpr int FRAMES_PER_ANIMATION = 24;    // 400 ms at 60 frames a second
constexpr int WARM_UP_STEPS = 10;           // steps before the memory baseline
constexpr double STEP_MAX_MS = 1000.0;
constexpr double FRAME_MAX_MS = 8.0;        // half a 60 Hz frame
constexpr double RSS_GROWTH_MAX_MIB = 16.0; // a sixth of one 6000 × 4000 image

// The corpus's photos of the largest size, and that size.
QStringList largest_photos(const QList<CorpusImage>& corpus, QSize* size)
{
    *size = QSize();
    for (const CorpusImage& image : corpus) {
        if (image.format == QLatin1String("JPEG") && image.size.width() * qint64(image.size.height())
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

} // namespace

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
    const QStringList paths = make_card_files(sources, steps + 1, _work.filePath(QStringLiteral("lightbox")), &method);
    QCOMPARE(paths.size(), steps + 1);

    std::unique_ptr<Quillary> window = open_window();
    window->_add_images_bulk(paths);
    QVERIFY(settle(*window));

    Lightbox lightbox(window->cards, 0, window.get());
    lightbox.setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    lightbox.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lightbox));
    lightbox.repaint();

    QList<double> remove_frames;
    QList<double> stash_frames;
    QList<double> step_times;
    QList<double> rss_mib;
    const int baseline_step = std::min(WARM_UP_STEPS, steps / 2);
    double baseline_mib = 0.0;
    for (int step = 1; step <= steps; ++step) {
        const double start = wall_ms();
        QTest::keyClick(&lightbox, Qt::Key_Right);
        lightbox.repaint();
        step_times.append(wall_ms() - start);
        QCOMPARE(lightbox.index, step);
        QCOMPARE(lightbox.cached_image().size(), photo_size);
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
    lightbox.hide();

    const QString size = QStringLiteral("%1×%2").arg(photo_size.width()).arg(photo_size.height());
    const QString ms = QStringLiteral("ms");
    const QString mib = QStringLiteral("MiB");
    _table.add(figure(QStringLiteral("Lightbox %1 JPEG: one step (decode + first paint)").arg(size), ms,
                      step_times, Goal::AtMost, STEP_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox %1: one frame of the remove animation").arg(size), ms,
                      remove_frames, Goal::AtMost, FRAME_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox %1: one frame of the stash animation").arg(size), ms,
                      stash_frames, Goal::AtMost, FRAME_MAX_MS));
    _table.add(figure(QStringLiteral("Lightbox %1 steps: RSS while stepping").arg(steps), mib, rss_mib));
    _table.add(figure(QStringLiteral("Lightbox %1 steps: RSS growth after step %2").arg(steps).arg(baseline_step),
                      mib, {growth}, Goal::AtMost, RSS_GROWTH_MAX_MIB));
}
