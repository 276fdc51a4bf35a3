#include "quillary_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include <sys/resource.h>
#include <webp/encode.h>

#include "bench_file_reads.h"
#include "bench_peer.h"
#include "bench_window.h"
#include "board_file.h"
#include "board_store.h"
#include "board_store_test_peer.h"
#include "quillary.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_dialogs.h"
#include "ui_stash.h"
#include "ui_styles.h"
#include "utils_workers.h"
#include "window_test_peer.h"

namespace {

// Default repetitions of a full run; apply_defaults uses it only when no count was given, and a
// smoke run uses 1.
constexpr int FULL_REPETITIONS = 5;
// Repetitions of the tests that open or import into a window (import, board keeping, export),
// which take far longer per run than the decode tests.
constexpr int FULL_WINDOW_REPETITIONS = 3;
// A walk that waits for every page of 2000 cards takes minutes.
constexpr int FULL_SCROLL_REPETITIONS = 2;
// Default card count of a full run, and also the threshold in apply_defaults above which the
// scroll walk is sampled instead of walking every page.
constexpr int FULL_CARDS = 2000;
// The smaller card count whose scroll-walk RSS is the baseline for the RSS ratio against the full
// count.
constexpr int FULL_SMALL_CARDS = 100;
// A walk through every page of 10,000 cards waits about 11 minutes for the
// thumbnails; this many spread stops meet the same frames in a few.
constexpr int SAMPLED_SCROLL_PAGES = 120;
// Ceiling for the 95th percentile of the per-step longest stalls in the scroll walk.
constexpr double SCROLL_FRAME_P95_MAX_MS = 16.0;
// Smoke-run card counts: few enough that a whole smoke pass finishes quickly.
constexpr int SMOKE_CARDS = 50;
constexpr int SMOKE_SMALL_CARDS = 10;
// Fifteen minutes: how long the parent waits for one scroll child before it reads whatever output
// the child has produced.
constexpr int SCROLL_CHILD_LIMIT_MS = 15 * 60 * 1000;

// Targets.
constexpr double LOADER_VS_PEER_MAX = 0.7;
// Targets below marked _MAX are ceilings (Goal::AtMost). Ratios have no unit, _MS values are
// milliseconds, _S values seconds and _MIB mebibytes.
constexpr double JPEG_LOADER_VS_NAIVE_MAX = 0.45;
// Reordering every card and selecting all must both fit within one frame of 16 ms.
constexpr double REORDER_MAX_MS = 16.0;
constexpr double SELECT_ALL_MAX_MS = 16.0;
// Ceiling for stashing all cards and for undoing their return, each timed on the GUI thread.
constexpr double STASH_ALL_MAX_MS = 150.0;
// Ceiling for the longest GUI stall of the whole scroll walk, looser than the percentile ceiling
// above.
constexpr double SCROLL_FRAME_MAX_MS = 33.0;
// WebP has a looser loader-to-peer ceiling than the 0.7 that holds for the mixed corpus.
constexpr double WEBP_LOADER_VS_PEER_MAX = 0.8;
// Applies to the lossy huge WebP only; the lossless row is for information.
constexpr double HUGE_WEBP_PEAK_MAX_MIB = 100.0;
// WebP's largest side: a picture this large must not be decoded at full size
// for a thumbnail.
constexpr int HUGE_WEBP_SIDE = 16383;
// A smoke run uses a far smaller square, which is quick to encode and decode.
constexpr int SMOKE_HUGE_WEBP_SIDE = 2000;
// Five minutes per peak-memory child; a child that takes longer counts as failed.
constexpr int PEAK_CHILD_LIMIT_MS = 5 * 60 * 1000;
constexpr double ZOOM_MAX_MS = 150.0;
constexpr double LABELS_AND_GAP_MAX_MS = 100.0;
// Seconds until the first viewport's cards all show after an import, and after a board restore at
// start-up.
constexpr double FIRST_VIEWPORT_MAX_S = 2.5;
constexpr double BOARD_RESTORE_MAX_S = 2.5;
// The GUI thread's share of one board save: handing the snapshot to the writer.
constexpr double BOARD_SAVE_GUI_MAX_MS = 5.0;
// Ceiling for the longest GUI stall after an import's progress loop.
constexpr double GUI_STALL_MAX_MS = 100.0;
// RSS after walking the full card count divided by RSS after walking the small count.
constexpr double RSS_RATIO_MAX = 1.3;
// Export wall time may be at most this many times that of a plain cp of the same files.
constexpr double EXPORT_VS_CP_MAX = 3.0;
// Ceiling for the export stall, measured with a timer that ticks every EXPORT_STALL_TIMER_MS ms.
constexpr double EXPORT_GUI_STALL_MAX_MS = 50.0;
// Period of the export stall timer, and of the timer in the machine-floor figure, so that the two
// figures compare.
constexpr int EXPORT_STALL_TIMER_MS = 10;
// How long the machine-floor measurement keeps every core busy: 20 s in a full run, 1 s in a smoke
// run.
constexpr int MACHINE_FLOOR_MS = 20000;
constexpr int SMOKE_MACHINE_FLOOR_MS = 1000;
// The export shoots: photos of a current camera and large PNG renders, a few
// distinct pictures copied into a folder of this many files.
constexpr QSize PHOTO_SIZE(6000, 4000);
// Sizes of the PNG renders in a full run and in a smoke run.
constexpr QSize PNG_SIZE(4000, 3000);
// Files per shoot; the shoot cycles through SHOOT_DISTINCT_PICTURES sources, so 200 files hold
// each of 4 pictures 50 times.
constexpr int SHOOT_FILES = 200;
constexpr QSize SMOKE_PHOTO_SIZE(600, 400);
constexpr QSize SMOKE_PNG_SIZE(400, 300);
constexpr int SMOKE_SHOOT_FILES = 10;
// How many distinct pictures each shoot is made from; _check_alone_ms also times exactly this
// many.
constexpr int SHOOT_DISTINCT_PICTURES = 4;

// CPU time of the whole process: Qt spreads smooth scaling and format
// conversion of large images over its global thread pool, so the calling
// thread's own clock would miss part of the work.
double process_cpu_ms()
{
    // getrusage with RUSAGE_SELF covers every thread of this process, both user and system time.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds become ms by ×1e3 and microseconds become ms by ÷1e3; 1 s of user time, 0 s of
    // system time and 500000 µs in all give 1000 + 500 = 1500 ms.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Delivers posted events only, so that no due timer (the program's own
// refresh timers) runs inside a timed region: layout passes, queued calls and
// the repaint of the window.
void flush_posted_only()
{
    // sendPostedEvents delivers only what was posted before it started, and handlers may post
    // more. Four rounds follow such a chain four links deep; anything posted after that waits for
    // a later loop.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
}

// Divides pairwise up to the shorter list and drops any pair with a non-positive denominator, so
// {10, 20} ÷ {5, 0} gives {2}. Ratio rows may therefore hold fewer samples than their inputs.
QList<double> ratios(const QList<double>& numerator, const QList<double>& denominator)
{
    QList<double> out;
    for (qsizetype i = 0; i < std::min(numerator.size(), denominator.size()); ++i) {
        if (denominator[i] > 0)
            out.append(numerator[i] / denominator[i]);
    }
    return out;
}

// Used to turn totals into per-image values (factor 1/n) and KiB into MiB (factor 1/1024).
QList<double> scaled(const QList<double>& values, double factor)
{
    QList<double> out;
    for (const double v : values)
        out.append(v * factor);
    return out;
}

// The key=value fields of a child's "SCROLL ..." line.
QHash<QString, double> parse_scroll_line(const QByteArray& output)
{
    // Later lines, and later fields with the same key, overwrite earlier ones; a field whose value
    // is not a number reads as 0.
    QHash<QString, double> fields;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("SCROLL "))
            continue;
        // mid(7) drops the seven characters of "SCROLL " and keeps the space-separated fields.
        const QList<QByteArray> parts = line.mid(7).split(' ');
        for (const QByteArray& part : parts) {
            const qsizetype eq = part.indexOf('=');
            // eq > 0 skips parts without an '=' and parts with an empty key, such as "=5".
            if (eq > 0)
                fields.insert(QString::fromLatin1(part.left(eq)), part.mid(eq + 1).toDouble());
        }
    }
    return fields;
}

// The offscreen platform warns about every window that has size constraints;
// the noise would bury the figures. Everything else goes to Qt Test's handler.
QtMessageHandler previous_handler = nullptr;

// Installed for the whole run; it drops a single warning text and passes every other message on
// unchanged.
void filter_platform_noise(QtMsgType type, const QMessageLogContext& context,
                           const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    // Forwards only when a handler was installed before this one.
    if (previous_handler)
        previous_handler(type, context, message);
}

}  // namespace

// Fields at zero or below (scroll_pages below zero) mean "not given" and receive the smoke or full
// default; fields that were given are kept.
void BenchOptions::apply_defaults()
{
    if (repetitions <= 0)
        repetitions = smoke ? 1 : FULL_REPETITIONS;
    if (cards <= 0)
        cards = smoke ? SMOKE_CARDS : FULL_CARDS;
    if (small_cards <= 0)
        small_cards = smoke ? SMOKE_SMALL_CARDS : FULL_SMALL_CARDS;
    // The small walk can never have more cards than the large one: with cards = 30 and no small
    // count in a smoke run, small_cards becomes min(10, 30) = 10.
    small_cards = std::min(small_cards, cards);
    // 0 means walk every page. Only a card count above FULL_CARDS gets the sampled walk: 10000
    // cards give 120 pages, while 2000 cards give 0.
    if (scroll_pages < 0)
        scroll_pages = cards > FULL_CARDS ? SAMPLED_SCROLL_PAGES : 0;
}

// Defaults are resolved once here, so every test and every child argument built from `_options`
// sees the final values.
QuillaryBench::QuillaryBench(BenchOptions options) : _options(std::move(options))
{
    _options.apply_defaults();
}

QuillaryBench::~QuillaryBench() = default;

// ---------------------------------------------------------------------------

void QuillaryBench::initTestCase()
{
    // Installed before anything logs, and the previous handler is kept so that
    // filter_platform_noise can forward to it.
    previous_handler = qInstallMessageHandler(filter_platform_noise);
    // The work folder must be usable before corpus, card and output files are written into it.
    QVERIFY(_work.isValid());
    _prepare_corpus();
    // On failure the message is `_corpus_origin`, which holds the generation error when generation
    // failed.
    QVERIFY2(!_corpus.isEmpty(), qPrintable(_corpus_origin));
    _prepare_cards();
    // make_card_files must have produced exactly the requested number of card files.
    QVERIFY2(_card_paths.size() == _options.cards, "cannot create the card files");

    // A missing peer does not fail the run: `_peer_note` becomes the reason given in the peer's
    // table rows.
    if (_options.use_peer) {
        _peer = find_vipsthumbnail();
        if (_peer.isEmpty())
            _peer_note = QStringLiteral("vipsthumbnail not on the PATH");
    } else {
        _peer_note = QStringLiteral("peer not measured (--no-peer)");
    }
    // The same description is printed again above the table in cleanupTestCase.
    std::printf("%s\n", qPrintable(_describe_run()));
    std::fflush(stdout);
}

// Fills `_corpus` and `_corpus_origin`: scans a folder when one was given, otherwise generates the
// smoke or full recipe.
void QuillaryBench::_prepare_corpus()
{
    // A given corpus folder is only scanned; nothing is generated into it.
    if (!_options.corpus_folder.isEmpty()) {
        _corpus = scan_corpus(_options.corpus_folder);
        _corpus_origin = QStringLiteral("%1 images from %2")
                             .arg(_corpus.size())
                             .arg(QDir(_options.corpus_folder).absolutePath());
        return;
    }
    // With save_corpus_folder set, the generated corpus is written there instead of into the work
    // folder.
    const QString folder = _options.save_corpus_folder.isEmpty()
        ? _work.filePath(QStringLiteral("corpus"))
        : _options.save_corpus_folder;
    const QList<CorpusRecipe> recipe =
        _options.smoke ? smoke_corpus_recipe() : full_corpus_recipe();
    QString error;
    const double start = wall_ms();
    _corpus = generate_corpus(recipe, folder, &error);
    QStringList kinds;
    for (const CorpusRecipe& kind : recipe)
        kinds.append(QStringLiteral("%1 %2 %3×%4")
                         .arg(kind.count)
                         .arg(kind.format)
                         .arg(kind.size.width())
                         .arg(kind.size.height()));
    // The origin line becomes either a summary of the time, folder and recipe kinds, or the
    // generation error that initTestCase shows when the corpus is empty.
    _corpus_origin = error.isEmpty() ? QStringLiteral("generated in %1 s into %2: %3")
                                           .arg((wall_ms() - start) / 1000.0, 0, 'f', 1)
                                           .arg(folder, kinds.join(QStringLiteral(", ")))
                                     : QStringLiteral("corpus generation failed: ") + error;
}

// The card files live in the work folder; `_cards_method` receives make_card_files' description of
// how they were made, which _describe_run prints.
void QuillaryBench::_prepare_cards()
{
    _cards_folder = _work.filePath(QStringLiteral("cards"));
    _card_paths = make_card_files(_corpus, _options.cards, _cards_folder, &_cards_method);
}

// Multi-line run description printed before the tests and again before the table.
QString QuillaryBench::_describe_run() const
{
    QStringList lines;
    lines << QStringLiteral("Quillary benchmark (%1 run)")
                 .arg(_options.smoke ? QStringLiteral("smoke") : QStringLiteral("full"));
    lines << QStringLiteral("  corpus: %1").arg(_corpus_origin);
    lines << QStringLiteral("  cards:  %1 files in %2, %3 of the corpus images in turn")
                 .arg(_card_paths.size())
                 .arg(_cards_folder, _cards_method);
    lines << QStringLiteral(
                 "  window: %1×%2 offscreen, settings defaults (100 % zoom), repetitions %3")
                 .arg(BENCH_WINDOW_WIDTH)
                 .arg(BENCH_WINDOW_HEIGHT)
                 .arg(_options.repetitions);
    lines << QStringLiteral("  peer:   %1").arg(_peer.isEmpty() ? _peer_note : _peer);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// 1. Thumbnail job cost per image and per format

void QuillaryBench::_measure_peer_startup(const QString& peer, const QString& out_folder,
                                          QList<double>& startup)
{
    // A tiny image: what remains is the cost of starting the tool.
    const QString tiny = _work.filePath(QStringLiteral("peer_startup.png"));
    // A 16×16 picture costs next to nothing to decode, so the CPU of a run on it is close to the
    // tool's start-up alone.
    QImage(16, 16, QImage::Format_RGB32).save(tiny);
    for (int rep = 0; rep < _options.repetitions; ++rep) {
        const PeerRun run = run_vipsthumbnail(peer, {tiny}, MAX_QUALITY_SIZE, out_folder);
        // Only successful runs give samples; if none succeeds, thumbnail_cost treats the peer as
        // not running.
        if (run.ok)
            startup.append(run.cpu_ms);
    }
}

// Ratio rows carry the "×" unit, and their samples are pairwise ratios, one per repetition.
void QuillaryBench::_add_ratio_figure(const QString& name, const QList<double>& numerator,
                                      const QList<double>& denominator, Goal goal, double target)
{
    _table.add(figure(name, QStringLiteral("×"), ratios(numerator, denominator), goal, target));
}

// Measures three ways of making one thumbnail per image: the program's loader, a full decode
// followed by one smooth scale, and vipsthumbnail. Figures are kept per format and for the whole
// corpus, each as mean CPU ms per image with one sample per repetition.
void QuillaryBench::thumbnail_cost()
{
    const QStringList formats = corpus_formats(_corpus);
    QHash<QString, int> files_per_format;
    for (const CorpusImage& image : std::as_const(_corpus))
        ++files_per_format[image.format];

    // Warm the page cache and load every decoder plug-in, so that no
    // repetition pays for disk reads or first use.
    for (const CorpusImage& image : std::as_const(_corpus))
        QVERIFY2(!decode_image_file(image.path, MAX_QUALITY_SIZE).isNull(), qPrintable(image.path));

    // vipsthumbnail writes its outputs here; only the CPU time of its runs is used.
    const QString peer_out = _work.filePath(QStringLiteral("peer_out"));
    QDir().mkpath(peer_out);
    QString peer = _peer;
    QList<double> peer_startup;
    if (!peer.isEmpty()) {
        _measure_peer_startup(peer, peer_out, peer_startup);
        // A peer found on the PATH that cannot finish a single run is dropped for the whole test.
        if (peer_startup.isEmpty()) {
            _peer_note = QStringLiteral("vipsthumbnail does not run");
            peer.clear();
        }
    }
    // The median start-up cost is later subtracted from each per-format peer run.
    const double startup_ms = summarize(peer_startup).median;

    // Per format and for the whole corpus: mean CPU ms per image, one sample
    // per repetition, all three ways measured in the same repetition.
    QHash<QString, QList<double>> loader, naive, vips;
    const QString mixed = QStringLiteral("mixed corpus");
    for (int rep = 0; rep < _options.repetitions; ++rep) {
        // Per-format sums of this repetition; they reset every repetition, so each repetition
        // gives one mean.
        QHash<QString, double> loader_sum, naive_sum, vips_sum;
        for (const CorpusImage& image : std::as_const(_corpus)) {
            // Process CPU rather than thread CPU, since Qt may spread scaling over its pool
            // threads.
            const double t0 = process_cpu_ms();
            const QImage thumb = decode_image_file(image.path, MAX_QUALITY_SIZE);
            const double t1 = process_cpu_ms();
            // The naive way: decode the whole picture, then one smooth scale to
            // the size the loader delivers (never enlarging, like the loader).
            const QImage full(image.path);
            const QSize target = bounded_size(full.size(), MAX_QUALITY_SIZE);
            // Scales only when bounded_size shrank the picture, so the naive path never enlarges
            // and its output matches the loader's size.
            const QImage naive_thumb = target == full.size()
                ? full
                : full.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // t2 − t1 covers the naive full decode and its scale together.
            const double t2 = process_cpu_ms();
            QVERIFY2(!thumb.isNull() && !naive_thumb.isNull(), qPrintable(image.path));
            loader_sum[image.format] += t1 - t0;
            naive_sum[image.format] += t2 - t1;
        }
        if (!peer.isEmpty()) {
            for (const QString& format : formats) {
                QStringList files;
                for (const CorpusImage& image : std::as_const(_corpus)) {
                    if (image.format == format)
                        files.append(image.path);
                }
                // One peer process per format, on all of that format's files at once, so that its
                // start-up is paid once per format.
                const PeerRun run = run_vipsthumbnail(peer, files, MAX_QUALITY_SIZE, peer_out);
                // A failure part-way ends the peer for all later repetitions as well; vips is
                // cleared after the loop.
                if (!run.ok) {
                    _peer_note = run.error;
                    peer.clear();
                    break;
                }
                // Start-up is subtracted, clamped at zero: a run of 120 ms with a 40 ms start-up
                // counts as 80 ms, and a run of 30 ms counts as 0.
                vips_sum[format] = std::max(0.0, run.cpu_ms - startup_ms);
            }
        }
        // Per-format means divide that format's sum by its file count; the mixed figure divides
        // the sum over all formats by the corpus size.
        double loader_all = 0, naive_all = 0, vips_all = 0;
        for (const QString& format : formats) {
            const int n = files_per_format[format];
            loader[format].append(loader_sum[format] / n);
            naive[format].append(naive_sum[format] / n);
            loader_all += loader_sum[format];
            naive_all += naive_sum[format];
            if (!peer.isEmpty()) {
                vips[format].append(vips_sum[format] / n);
                vips_all += vips_sum[format];
            }
        }
        loader[mixed].append(loader_all / _corpus.size());
        naive[mixed].append(naive_all / _corpus.size());
        if (!peer.isEmpty())
            vips[mixed].append(vips_all / _corpus.size());
    }
    if (peer.isEmpty())
        vips.clear();  // a peer that failed part-way gives no comparable figures

    const QString ms = QStringLiteral("ms");
    // The mixed corpus row comes first, then one block of rows per format.
    QStringList groups{mixed};
    groups += formats;
    for (const QString& group : std::as_const(groups)) {
        // The file count shown in each row's label; "file" or "files" follows it.
        const int n = group == mixed ? int(_corpus.size()) : files_per_format[group];
        const QString prefix = QStringLiteral("Thumbnail CPU/image, %1 (%2 %3): ")
                                   .arg(group)
                                   .arg(n)
                                   .arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files"));
        _table.add(figure(prefix + QStringLiteral("loader"), ms, loader[group]));
        _table.add(figure(prefix + QStringLiteral("naive QImage + scaled"), ms, naive[group]));
        const bool is_jpeg = group == QLatin1String("JPEG");
        const bool is_webp = group == QLatin1String("WebP");
        // Only the JPEG row of loader ÷ naive is judged; the other formats are for information.
        _add_ratio_figure(prefix + QStringLiteral("loader ÷ naive"), loader[group], naive[group],
                          is_jpeg ? Goal::AtMost : Goal::Info, JPEG_LOADER_VS_NAIVE_MAX);
        // The loader ÷ peer ratio is judged for the mixed corpus (0.7) and for WebP (0.8); the
        // remaining formats are for information.
        if (vips.contains(group)) {
            _table.add(figure(prefix + QStringLiteral("vipsthumbnail"), ms, vips[group]));
            _add_ratio_figure(prefix + QStringLiteral("loader ÷ vipsthumbnail"), loader[group],
                              vips[group], group == mixed || is_webp ? Goal::AtMost : Goal::Info,
                              is_webp ? WEBP_LOADER_VS_PEER_MAX : LOADER_VS_PEER_MAX);
        } else if (group == mixed) {
            _table.add_unavailable(prefix + QStringLiteral("loader ÷ vipsthumbnail"),
                                   QStringLiteral("≤ 0.70×"), _peer_note);
        }
    }
    // The start-up row appears whenever start-up was measured, even if the peer failed later.
    if (!peer_startup.isEmpty()) {
        _table.add(figure(QStringLiteral("vipsthumbnail process start-up CPU (subtracted above)"),
                          ms, peer_startup));
    }
}

// The job as the pool runs it, on this thread: the stability wait plus the
// decode. The difference to the decode alone is the wait.
void QuillaryBench::job_stability_wait()
{
    // One image per format, the first of that format in corpus order, timed once as a whole job
    // and once as a plain decode.
    QList<CorpusImage> one_per_format;
    for (const QString& format : corpus_formats(_corpus)) {
        const auto it =
            std::find_if(_corpus.cbegin(), _corpus.cend(),
                         [&format](const CorpusImage& image) { return image.format == format; });
        one_per_format.append(*it);
    }
    QList<double> job_wall, wait;
    for (int rep = 0; rep < _options.repetitions; ++rep) {
        for (const CorpusImage& image : std::as_const(one_per_format)) {
            // The carrier is the object through which the job delivers its result.
            auto* carrier = new WorkerSignals;
            bool delivered = false;
            // The signal is emitted on this thread during run(), so the auto connection calls the
            // lambda directly and `delivered` is set before run() returns.
            connect(carrier, &WorkerSignals::finished, carrier,
                    [&delivered](const QString&, const QImage& result) {
                        delivered = !result.isNull();
                    });
            const double t0 = wall_ms();
            {
                // The scope ends before t1, so the job's destruction counts toward the job time.
                ImageLoadWorker job(image.path, carrier);
                job.run();
            }
            const double t1 = wall_ms();
            // The same decode without the job, directly after it, so the file is equally warm.
            const QImage decoded = decode_image_file(image.path, MAX_QUALITY_SIZE);
            const double t2 = wall_ms();
            // Deferred deletions posted while the job ran are delivered here, before the next
            // image.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(delivered && !decoded.isNull(), qPrintable(image.path));
            job_wall.append(t1 - t0);
            // Wait = job time minus decode time: a job of 312 ms whose decode alone takes 12 ms
            // gives 300 ms.
            wait.append((t1 - t0) - (t2 - t1));
        }
    }
    const QString ms = QStringLiteral("ms");
    _table.add(figure(QStringLiteral("Thumbnail job wall time per image (one file per format)"), ms,
                      job_wall));
    _table.add(figure(QStringLiteral("Thumbnail job stability wait (job − decode, wall)"), ms, wait,
                      Goal::Info, 0.0, QStringLiteral("300 ms by design")));
}

// ---------------------------------------------------------------------------
// 1b. Peak memory of one thumbnail, each decode in a fresh process

namespace {

// The peak memory one thumbnail of `path` took in a child process, in MiB; -1
// when the child failed.
double thumbnail_peak_mib(const QString& program, const QString& path)
{
    // The child runs with "--peak-child <path>" and is expected to print a line "PEAK kib=<n>";
    // only that line is read.
    QProcess child;
    child.setProgram(program);
    child.setArguments({QStringLiteral("--peak-child"), path});
    child.start();
    // A child that runs past PEAK_CHILD_LIMIT_MS or exits non-zero gives -1, and callers drop that
    // sample.
    if (!child.waitForFinished(PEAK_CHILD_LIMIT_MS) || child.exitCode() != 0)
        return -1.0;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // "PEAK kib=" is 9 characters; the rest is KiB, so 204800 gives 200 MiB.
        if (line.startsWith("PEAK kib="))
            return line.mid(9).toDouble() / 1024.0;
    }
    return -1.0;
}

// A square WebP of `side` px, lossless or lossy, encoded once into `path`.
// False when it cannot be written.
bool write_huge_webp(const QString& path, int side, bool lossless)
{
    // An existing file is reused, so each side and kind is encoded once per work folder even
    // across repeated calls.
    if (QFileInfo::exists(path))
        return true;
    // At 16383 px square in RGB32 this is about 1.07 GB; isNull catches an allocation that failed.
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // A smooth picture: what is measured is the decoder's memory, which
    // follows the size, and a smooth one keeps the writing quick.
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, side, side);
        gradient.setColorAt(0.0, QColor(40, 70, 120));
        gradient.setColorAt(1.0, QColor(220, 180, 90));
        painter.fillRect(image.rect(), gradient);
    }
    // libwebp itself. Lossy coding puts every macroblock's modes into one
    // partition of at most 512 KiB, which a million macroblocks only fit
    // with a single segment and the modes held cheap.
    WebPConfig config;
    WebPPicture picture;
    // With lossless set, the preset's quality value 0 picks the least encoding effort; lossy
    // coding uses quality 75.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 0 : 75)
        || !WebPPictureInit(&picture))
        return false;
    config.lossless = lossless ? 1 : 0;
    // Method 0 is libwebp's fastest encoding.
    config.method = 0;
    if (!lossless) {
        config.segments = 1;
        config.partition_limit = 100;
        config.sns_strength = 0;
    }
    // Lossless encoding takes ARGB input; lossy encoding works from YUV, which the import converts
    // to.
    picture.use_argb = lossless ? 1 : 0;
    picture.width = side;
    picture.height = side;
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    // Format_RGB32 stores each pixel as a native 32-bit 0xffRRGGBB, whose bytes read B, G, R, X on
    // a little-endian machine, which is why the BGRX import is used.
    bool written = WebPPictureImportBGRX(&picture, image.constBits(), int(image.bytesPerLine()))
        && WebPEncode(&config, &picture);
    if (!written)
        std::printf("WebP encoding failed, libwebp error %d\n", int(picture.error_code));
    // The picture and the source image are freed before the file is written, so that they and the
    // encoded bytes are not all held at once.
    WebPPictureFree(&picture);
    image = QImage();
    QFile file(path);
    // Written counts only if the file opens and every encoded byte reaches it.
    written = written && file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char*>(memory.mem), qint64(memory.size))
            == qint64(memory.size);
    WebPMemoryWriterClear(&memory);
    release_free_memory();
    return written;
}

}  // namespace

// Per format, the peak memory of one thumbnail of that format's largest image (by pixel count),
// each sample from a fresh child process, followed by the huge WebP rows.
void QuillaryBench::thumbnail_peak_memory()
{
    QHash<QString, CorpusImage> largest;
    for (const CorpusImage& image : std::as_const(_corpus)) {
        const qint64 pixels = qint64(image.size.width()) * image.size.height();
        const auto it = largest.constFind(image.format);
        // Ties keep the first image of that pixel count.
        if (it == largest.constEnd() || pixels > qint64(it->size.width()) * it->size.height())
            largest.insert(image.format, image);
    }
    for (const QString& format : corpus_formats(_corpus)) {
        const CorpusImage& image = largest.value(format);
        QList<double> peaks;
        // At most three children per image, since each one starts a whole process.
        for (int rep = 0; rep < std::min(3, _options.repetitions); ++rep) {
            const double peak = thumbnail_peak_mib(_options.program, image.path);
            if (peak >= 0)
                peaks.append(peak);
        }
        _table.add(figure(QStringLiteral("Thumbnail peak memory, largest %1 (%2×%3)")
                              .arg(format)
                              .arg(image.size.width())
                              .arg(image.size.height()),
                          QStringLiteral("MiB"), peaks));
    }

    // Lossy rows are added first, then lossless, both at the same side.
    const int side = _options.smoke ? SMOKE_HUGE_WEBP_SIDE : HUGE_WEBP_SIDE;
    _add_huge_webp_rows(side, false);
    _add_huge_webp_rows(side, true);
}

// Writes (or reuses) the square WebP, then times up to three children on it and adds the peak row
// and the wall-time row.
void QuillaryBench::_add_huge_webp_rows(int side, bool lossless)
{
    const QString kind = lossless ? QStringLiteral("lossless") : QStringLiteral("lossy");
    const QString huge = _work.filePath(QStringLiteral("huge_%1_%2.webp").arg(side).arg(kind));
    // Writing time is printed for information only; it is near zero when the file already existed.
    const double t0 = wall_ms();
    QVERIFY2(write_huge_webp(huge, side, lossless), "cannot write the huge WebP");
    std::printf("huge %s WebP %d×%d written in %.1f s\n", qPrintable(kind), side, side,
                (wall_ms() - t0) / 1000.0);
    QList<double> peaks, decode_ms;
    for (int rep = 0; rep < std::min(3, _options.repetitions); ++rep) {
        const double start = wall_ms();
        const double peak = thumbnail_peak_mib(_options.program, huge);
        // Wall time is kept even when the child failed, and it includes the child's start-up.
        decode_ms.append(wall_ms() - start);
        if (peak >= 0)
            peaks.append(peak);
    }
    const QString row = QStringLiteral("Thumbnail peak memory, %1 WebP %2×%2").arg(kind).arg(side);
    // libwebp keeps a lossless picture's pixels whole while it decodes (its
    // transforms reach back over earlier rows), so only the lossy row has a goal.
    if (lossless)
        _table.add(figure(row, QStringLiteral("MiB"), peaks, Goal::Info, 0.0,
                          QStringLiteral("held whole")));
    else
        _table.add(figure(row, QStringLiteral("MiB"), peaks, Goal::AtMost, HUGE_WEBP_PEAK_MAX_MIB));
    _table.add(figure(
        QStringLiteral("Thumbnail of %1 WebP %2×%2, child process wall time").arg(kind).arg(side),
        QStringLiteral("ms"), decode_ms));
}

// ---------------------------------------------------------------------------
// 2. Import

void QuillaryBench::import_bulk()
{
    // Each repetition imports into a fresh window; smoke runs do it once.
    const int reps = _options.smoke ? 1 : FULL_WINDOW_REPETITIONS;
    QList<double> busy, first_viewport, stall;
    int viewport_count = 0;
    for (int rep = 0; rep < reps; ++rep) {
        // The old window is destroyed before the new one opens, so no two windows with cards are
        // alive at once.
        _window.reset();
        _window = open_window();
        const ImportOutcome outcome = import_and_measure(*_window, _card_paths);
        // The import must have made one card per file.
        QCOMPARE(_window->cards.size(), _card_paths.size());
        QVERIFY2(outcome.first_viewport_ms >= 0,
                 "the first viewport never showed all its thumbnails");
        busy.append(outcome.busy_ms);
        // Stored in seconds, the unit of its target.
        first_viewport.append(outcome.first_viewport_ms / 1000.0);
        stall.append(outcome.longest_gap_ms);
        // The viewport's card count for the row label comes from the last repetition.
        viewport_count = outcome.viewport_card_count;
    }
    const int n = int(_card_paths.size());
    _table.add(figure(QStringLiteral("Import %1: GUI thread inside _add_images_bulk").arg(n),
                      QStringLiteral("ms"), busy));
    _table.add(figure(
        QStringLiteral("Import %1: first viewport (%2 cards) all shown").arg(n).arg(viewport_count),
        QStringLiteral("s"), first_viewport, Goal::AtMost, FIRST_VIEWPORT_MAX_S));
    _table.add(figure(QStringLiteral("Import %1: longest GUI stall after the progress loop").arg(n),
                      QStringLiteral("ms"), stall, Goal::AtMost, GUI_STALL_MAX_MS));
}

// Gives the tests a settled window holding all card files: reuses `_window` if its card count
// matches, otherwise opens a new one and imports. False if settling times out or the count
// differs.
bool QuillaryBench::_ensure_window()
{
    if (!_window || _window->cards.size() != _card_paths.size()) {
        _window.reset();
        _window = open_window();
        import_and_measure(*_window, _card_paths);
    }
    // Settles even a reused window, so each test starts with no thumbnail work from the test
    // before.
    return settle(*_window) && _window->cards.size() == _card_paths.size();
}

// ---------------------------------------------------------------------------
// 3. Reorder against a full rebuild

void QuillaryBench::reorder_vs_rebuild()
{
    QVERIFY(_ensure_window());
    Quillary& w = *_window;
    const int n = int(w.cards.size());
    QList<double> reorder, rebuild;
    // At least three repetitions, each reversing the order and then reversing it back by full
    // rebuild, so every repetition starts from the same order.
    for (int rep = 0; rep < std::max(3, _options.repetitions); ++rep) {
        QStringList reversed = w._card_paths();
        std::reverse(reversed.begin(), reversed.end());

        const double t0 = wall_ms();
        w._apply_order_by_paths(reversed);
        // Posted layout and paint work is part of the figure; flush_posted_only keeps due timers
        // out of it.
        flush_posted_only();
        const double t1 = wall_ms();
        QCOMPARE(w._card_paths(), reversed);
        // After the reversal the card indices are renumbered from 0, and the first card is placed
        // above the last.
        QCOMPARE(w.cards.first()->index, 0);
        QVERIFY(w.cards.first()->geometry().top() < w.cards.last()->geometry().top());
        reorder.append(t1 - t0);
        // Thumbnail work started by the reorder is finished before the rebuild is timed.
        QVERIFY(settle(w));

        // The same reversal made the other way: the sequence reversed and the
        // layout rebuilt from it. A rebuild in which every card stays shown
        // does not invalidate the flow layout by itself, so the pass that puts
        // the cards in their new places is asked for here, inside the timing.
        std::reverse(reversed.begin(), reversed.end());
        double t2 = 0;
        double t3 = 0;
        {
            // The board's change settles after the rebuild, which leaves it nothing to do.
            const BoardModel::Batch batch(w.board);
            w.board->reorder(reversed);
            // t2 is taken after the board's reorder, so only the rebuild, the layout and the paint
            // are timed.
            t2 = wall_ms();
            w._rebuild_flow_completely();
            w.flow_layout->invalidate();
            flush_posted_only();
            t3 = wall_ms();
        }
        // Two reversals give back the starting order, with the last card carrying index n − 1.
        QCOMPARE(w._card_paths(), reversed);
        QCOMPARE(w.cards.last()->index, n - 1);
        QVERIFY(w.cards.first()->geometry().top() < w.cards.last()->geometry().top());
        rebuild.append(t3 - t2);
        QVERIFY(settle(w));
    }
    const QString ms = QStringLiteral("ms");
    _table.add(figure(
        QStringLiteral("Reorder %1 (reverse, _apply_order_by_paths + layout + paint)").arg(n), ms,
        reorder, Goal::AtMost, REORDER_MAX_MS));
    _table.add(figure(QStringLiteral("Same reversal by full rebuild %1 (+ layout + paint)").arg(n),
                      ms, rebuild));
}

// ---------------------------------------------------------------------------
// 3a. Select all and deselect all

void QuillaryBench::select_all()
{
    QVERIFY(_ensure_window());
    Quillary& w = *_window;
    QList<double> select_ms, deselect_ms;
    // Times a single member function plus the posted layout and paint it causes.
    auto timed = [&w](QList<double>& samples, void (Quillary::*step)()) {
        const double t0 = wall_ms();
        (w.*step)();
        flush_posted_only();
        samples.append(wall_ms() - t0);
    };
    for (int rep = 0; rep < std::max(3, _options.repetitions); ++rep) {
        // Settles before each step so that thumbnails arriving from the step before are not timed.
        QVERIFY(settle(w));
        timed(select_ms, &Quillary::_select_all);
        QCOMPARE(w._selected_cards().size(), w.cards.size());
        // The first card's style sheet shows that the restyle reached the cards as well as the
        // selection list.
        QCOMPARE(w.cards.first()->styleSheet(), STYLE_CARD_SELECTED);
        QVERIFY(settle(w));
        timed(deselect_ms, &Quillary::_deselect_all);
        QVERIFY(w._selected_cards().isEmpty());
        QCOMPARE(w.cards.first()->styleSheet(), STYLE_CARD_DEFAULT);
    }
    QVERIFY(settle(w));
    const int n = int(w.cards.size());
    const QString ms = QStringLiteral("ms");
    _table.add(figure(QStringLiteral("Select all %1 (+ restyle in view + paint)").arg(n), ms,
                      select_ms, Goal::AtMost, SELECT_ALL_MAX_MS));
    _table.add(figure(QStringLiteral("Deselect all %1 (+ restyle in view + paint)").arg(n), ms,
                      deselect_ms, Goal::AtMost, SELECT_ALL_MAX_MS));
}

// ---------------------------------------------------------------------------
// 3c. The board kept across starts: restored at the start, saved as it changes

namespace {

// A board as an artist leaves it: every card, a note on every tenth, a
// colour tag on every seventh.
SavedBoard worked_board(const QStringList& paths)
{
    SavedBoard board;
    board.sequence = paths;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i % 10 == 0)
            board.notes.insert(paths.at(i), QStringLiteral("shot %1: hold two beats").arg(i));
        if (i % 7 == 0)
            board.tags.insert(paths.at(i), QStringLiteral("#2979FF"));
    }
    return board;
}

}  // namespace

void QuillaryBench::board_keeping()
{
    // The large window does not keep a board; this one measures as the program runs.
    _window.reset();
    const int n = int(_card_paths.size());
    const int reps = _options.smoke ? 1 : FULL_WINDOW_REPETITIONS;
    // Uses the program's own configuration folder and board file; the file is rewritten before
    // each start and removed after the last.
    const QString folder = SettingsManager::default_config_dir(QStringLiteral("Quillary"));
    const QString file = QDir(folder).filePath(BoardStore::FILE_NAME);
    // Encoded once; every repetition starts from the same bytes.
    const QByteArray saved_bytes = encode_board(worked_board(_card_paths));
    QList<double> restore_s, save_gui_ms, save_worker_ms, save_close_ms;
    for (int rep = 0; rep < reps; ++rep) {
        QString error;
        // The board file is written before each start, so each restore reads the same board.
        QVERIFY(QDir().mkpath(folder) && write_file_atomically(file, saved_bytes, &error));

        // As main() starts the program: the window, the board kept, shown.
        const double start = wall_ms();
        // Timing starts before the window exists, so construction, restore and the first
        // thumbnails all count.
        auto window = std::make_unique<Quillary>();
        window->keep_board();
        window->resize(BENCH_WINDOW_WIDTH, BENCH_WINDOW_HEIGHT);
        window->show();
        // Polls every 1 ms for up to 120 s until every card exists and the viewport's cards show.
        QVERIFY2(wait_until([&] { return window->cards.size() == n && viewport_shown(*window); },
                            120000, 1),
                 "the restored board's first viewport never showed");
        restore_s.append((wall_ms() - start) / 1000.0);
        QVERIFY(settle(*window));

        // One change and its save: the GUI thread's share, then the writer's.
        QSignalSpy saved(window->board_store, &BoardStore::saved);
        window->board->set_note(_card_paths.first(), QStringLiteral("changed %1").arg(rep));
        const double handed_at = wall_ms();
        // The time until this returns is the GUI thread's share; the writer's own time runs until
        // the saved signal.
        BoardStoreTestPeer::write_in_background(*window->board_store);
        save_gui_ms.append(wall_ms() - handed_at);
        // The writer time is measured from the same hand-off, so it includes the GUI share.
        QVERIFY(saved.wait(60000));
        save_worker_ms.append(wall_ms() - handed_at);

        // The close writes on the GUI thread what is not on disk yet.
        window->board->set_note(_card_paths.first(), QStringLiteral("closing %1").arg(rep));
        const double closing_at = wall_ms();
        // A fresh change ensures that save_now has something to write, as at a close.
        QVERIFY(window->board_store->save_now(&error));
        save_close_ms.append(wall_ms() - closing_at);
        window.reset();
    }
    // Removing the board file must succeed, so the benchmark leaves the configuration folder
    // without it.
    QVERIFY(QFile::remove(file));
    _table.add(figure(QStringLiteral("Board %1: restore, start to first viewport shown").arg(n),
                      QStringLiteral("s"), restore_s, Goal::AtMost, BOARD_RESTORE_MAX_S));
    _table.add(
        figure(QStringLiteral("Board %1: GUI thread per save (snapshot to the writer)").arg(n),
               QStringLiteral("ms"), save_gui_ms, Goal::AtMost, BOARD_SAVE_GUI_MAX_MS));
    _table.add(
        figure(QStringLiteral("Board %1: save on the writer thread, encode to rename").arg(n),
               QStringLiteral("ms"), save_worker_ms));
    _table.add(figure(QStringLiteral("Board %1: save at close (GUI thread)").arg(n),
                      QStringLiteral("ms"), save_close_ms));
}

// ---------------------------------------------------------------------------
// 3b. The whole sequence into the stash and back

void QuillaryBench::stash_round_trip()
{
    QVERIFY(_ensure_window());
    Quillary& w = *_window;
    const int n = int(w.cards.size());
    const QStringList order = w._card_paths();
    QList<double> stash_all, return_all, undo_return, undo_stash;
    // Each step's time includes posted layout and paint; the deferred deletions run after the
    // clock stops.
    auto timed = [](QList<double>& samples, const std::function<void()>& step) {
        const double t0 = wall_ms();
        step();
        flush_posted_only();
        samples.append(wall_ms() - t0);
        // The cards a step discarded go now, as the event loop would let them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Each step is timed on the GUI thread while the thumbnail jobs of the
    // step before still run: that is what the user meets. The stash cards'
    // jobs are called off as their cards go, so they are not waited for.
    for (int rep = 0; rep < std::max(3, _options.repetitions); ++rep) {
        // Stashes the whole sequence the way the user would: select all, then move the selection.
        timed(stash_all, [&w] {
            w._select_all();
            w._move_selected_to_stash();
        });
        // Every path has left the canvas for the stash.
        QCOMPARE(int(w.stash_zone->_paths.size()), n);
        QVERIFY(w.cards.isEmpty());
        // The strip shows its first cards built; those far from its view wait.
        QVERIFY(w.stash_zone->_cards.first()->has_body());

        // Returns every stashed path; the canvas order must be the one from before the stash.
        timed(return_all, [&w] { w.stash_zone->return_to_main(w.stash_zone->_paths); });
        QCOMPARE(w._card_paths(), order);
        QVERIFY(w.stash_zone->_paths.isEmpty());

        // Undoing the return puts all n paths back into the stash.
        timed(undo_return, [&w] { w.undo_stack->undo(); });
        QCOMPARE(int(w.stash_zone->_paths.size()), n);

        // Undoing the stash restores the original order on the canvas.
        timed(undo_stash, [&w] { w.undo_stack->undo(); });
        QCOMPARE(w._card_paths(), order);
        QVERIFY(w.stash_zone->_paths.isEmpty());
        // The selection from the first step is cleared and its posted work delivered before the
        // next repetition.
        w._deselect_all();
        flush_posted_events();
    }
    QVERIFY(settle(w));
    const QString ms = QStringLiteral("ms");
    _table.add(
        figure(QStringLiteral("Stash all %1 cards (W: command + rebuild + stash cards)").arg(n), ms,
               stash_all, Goal::AtMost, STASH_ALL_MAX_MS));
    _table.add(figure(QStringLiteral("Return all %1 from the stash (new cards + rebuild)").arg(n),
                      ms, return_all));
    _table.add(figure(QStringLiteral("Undo that return (%1 back into the stash)").arg(n), ms,
                      undo_return, Goal::AtMost, STASH_ALL_MAX_MS));
    _table.add(
        figure(QStringLiteral("Undo the stash (%1 cards back in place)").arg(n), ms, undo_stash));
}

// ---------------------------------------------------------------------------
// 4. Zoom

void QuillaryBench::zoom_change()
{
    // Times zoom 100 → 200 % and back, and counts the files read, the files re-read for cards that
    // already held an image, and the thumbnail jobs started.
    QVERIFY(_ensure_window());
    Quillary& w = *_window;
    const int index_100 = w.zoom_box->findData(100);
    const int index_200 = w.zoom_box->findData(200);
    QVERIFY(index_100 >= 0 && index_200 >= 0);
    // The test assumes the window is at 100 % when it starts.
    QCOMPARE(w.zoom_box->currentIndex(), index_100);

    // Counts opens of the card files through an inotify watch on their folder.
    FileReadCounter reads(_cards_folder);
    QVERIFY2(reads.is_valid(), "inotify watch on the card folder failed");

    struct Step
    {
        int index;
        int size;
        QList<double> ms, files_read, rereads, loads_started;
    };
    // Each step keeps its target combo index, the expected icon size in px and its samples.
    Step in{index_200, zoom_to_px(200), {}, {}, {}, {}};
    Step out{index_100, zoom_to_px(100), {}, {}, {}, {}};

    auto run_step = [&](Step& step) {
        QVERIFY(settle(w));
        // File names, because the read counter reports opens by file name.
        QSet<QString> held_before;
        for (const ThumbnailCard* card : std::as_const(w.cards)) {
            if (card->has_image())
                held_before.insert(QFileInfo(card->path).fileName());
        }
        // The sum of the cards' load counters before the change; the difference afterwards is the
        // jobs the change started.
        const qint64 loads_before = total_load_requests(w);
        reads.reset();

        const double t0 = wall_ms();
        // Changing the combo index starts the zoom change through the combo's signal.
        w.zoom_box->setCurrentIndex(step.index);
        flush_posted_only();
        const double t1 = wall_ms();
        // Both the window and its first card use the new size straight after the change.
        QCOMPARE(w.icon_size, step.size);
        QCOMPARE(w.cards.first()->_size, step.size);

        // Every job the change started has either read its file or given up
        // once the pool is idle.
        QVERIFY(settle(w));
        reads.drain();
        QVERIFY2(reads.is_valid(), "inotify queue overflowed");
        int rereads = 0;
        // Only opens of files whose cards already held an image count as re-reads; the target is
        // 0.
        for (auto it = reads.opens_by_name().cbegin(); it != reads.opens_by_name().cend(); ++it) {
            if (held_before.contains(it.key()))
                rereads += it.value();
        }
        step.ms.append(t1 - t0);
        step.files_read.append(reads.opens());
        step.rereads.append(rereads);
        step.loads_started.append(double(total_load_requests(w) - loads_before));

        // Only the near band holds images after the refresh.
        const QList<ThumbnailCard*> band = near_band_cards(w);
        const QSet<ThumbnailCard*> band_set(band.cbegin(), band.cend());
        for (const ThumbnailCard* card : std::as_const(w.cards))
            QVERIFY(!card->has_image() || band_set.contains(const_cast<ThumbnailCard*>(card)));
    };

    for (int rep = 0; rep < _options.repetitions; ++rep) {
        run_step(in);
        // A QVERIFY inside the lambda returns only from the lambda, so failure is checked here and
        // the test ends.
        if (QTest::currentTestFailed())
            return;
        run_step(out);
        if (QTest::currentTestFailed())
            return;
    }

    const int n = int(w.cards.size());
    const QString ms = QStringLiteral("ms");
    _table.add(figure(QStringLiteral("Zoom 100→200 %, %1 cards (change + layout + refresh)").arg(n),
                      ms, in.ms, Goal::AtMost, ZOOM_MAX_MS));
    _table.add(figure(QStringLiteral("Zoom 200→100 %, %1 cards (change + layout + refresh)").arg(n),
                      ms, out.ms, Goal::AtMost, ZOOM_MAX_MS));
    // The rows for each direction use the matching step's samples.
    for (const auto& [label, step] : {std::pair{QStringLiteral("100→200 %"), &in},
                                      std::pair{QStringLiteral("200→100 %"), &out}}) {
        _table.add(
            figure(QStringLiteral("Zoom %1: files re-read for cards holding an image").arg(label),
                   QString(), step->rereads, Goal::AtMost, 0));
        _table.add(figure(QStringLiteral("Zoom %1: files read in all (inotify IN_OPEN)").arg(label),
                          QString(), step->files_read));
    }
    _table.add(figure(QStringLiteral("Zoom 100→200 %: thumbnail jobs started (Σ _load_id)"),
                      QString(), in.loads_started));
    _table.add(figure(QStringLiteral("Zoom 200→100 %: thumbnail jobs started (Σ _load_id)"),
                      QString(), out.loads_started));
}

// ---------------------------------------------------------------------------
// 4b. A label toggle and a gap change

void QuillaryBench::labels_and_gap()
{
    QVERIFY(_ensure_window());
    Quillary& w = *_window;
    // Counts the layout passes on the container, reset before each change.
    test_support::LayoutPassCounter counter(w.container);
    QList<double> label_ms, label_passes, gap_ms, gap_passes;
    const QString show_index = QStringLiteral("show_index");

    for (int rep = 0; rep < _options.repetitions; ++rep) {
        // Hidden first, then shown, so the index labels are shown again at the end.
        for (const bool shown : {false, true}) {
            QVERIFY(settle(w));
            counter.passes = 0;
            const double t0 = wall_ms();
            // The setting is stored first, then applied to every card.
            w.settings_manager->set(show_index, shown);
            w._apply_label_settings();
            flush_posted_only();
            const double t1 = wall_ms();
            label_ms.append(t1 - t0);
            label_passes.append(counter.passes);
            // Every card is as high as the new labels make it, far ones included.
            QCOMPARE(w.cards.first()->idx_label->isVisible(), shown);
            // The last card, far from the view, has the same height as the first.
            QCOMPARE(w.cards.last()->height(), w.cards.first()->height());
        }
        // Gap 30, then back to 10.
        for (const int gap : {30, 10}) {
            QVERIFY(settle(w));
            counter.passes = 0;
            const double t0 = wall_ms();
            QuillaryTestPeer::set_gap(w, gap);
            flush_posted_only();
            const double t1 = wall_ms();
            gap_ms.append(t1 - t0);
            gap_passes.append(counter.passes);
            // Adjacent cards of one row stand one card width plus the gap apart: with a card 200
            // px wide and gap 30, the x values differ by 230.
            QCOMPARE(w.cards.at(1)->x() - w.cards.at(0)->x(), w.cards.at(0)->width() + gap);
        }
    }
    // The settings are left as they were found (index shown, gap 10).
    QVERIFY(settle(w));

    const int n = int(w.cards.size());
    const QString ms = QStringLiteral("ms");
    _table.add(
        figure(QStringLiteral("Show Index toggle, %1 cards (labels + layout + paint)").arg(n), ms,
               label_ms, Goal::AtMost, LABELS_AND_GAP_MAX_MS));
    _table.add(figure(QStringLiteral("Show Index toggle: layout passes"), QString(), label_passes,
                      Goal::AtMost, 1));
    _table.add(figure(QStringLiteral("Gap change, %1 cards (layout + paint)").arg(n), ms, gap_ms,
                      Goal::AtMost, LABELS_AND_GAP_MAX_MS));
    _table.add(figure(QStringLiteral("Gap change: layout passes"), QString(), gap_passes,
                      Goal::AtMost, 1));
}

// ---------------------------------------------------------------------------
// 5. Image export against a plain cp of the same files

namespace {

// Runs the window's export into `folder` with the mapping file, answering the
// preview dialog at once. Returns the wall time from the dialog's acceptance
// to the end, in ms, and the dialog's time until then; -1 when it failed.
struct ExportRun
{
    // Times are -1 until the export actually ran.
    double export_ms = -1.0;
    double dialog_ms = -1.0;
    double longest_step_ms = 0.0;   // longest time between two committed images
    double longest_stall_ms = 0.0;  // longest gap of a 10 ms timer during the export
    QString status;
};

// Registers the dialog answer as a zero-delay shot, then calls the window's export, which returns
// only when the export has finished.
ExportRun run_window_export(Quillary& window, const QString& folder)
{
    ExportRun run;
    double accepted_at = -1.0;
    const double opened_at = wall_ms();
    // A 10 ms timer on the GUI thread: the longest gap between its ticks is
    // the longest time the window could not react.
    QTimer ticker;
    // A precise timer, so that the tick spacing stays close to 10 ms.
    ticker.setTimerType(Qt::PreciseTimer);
    double last_tick = -1.0;
    // Each tick records the gap since the previous tick; before acceptance `last_tick` is -1, but
    // the timer starts only once acceptance has reset it.
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        const double now = wall_ms();
        run.longest_stall_ms = std::max(run.longest_stall_ms, now - last_tick);
        last_tick = now;
    });
    // Fires from the first event loop to run after _export_images starts, and acts only if a modal
    // ExportPreviewDialog is active at that moment.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ExportPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->prefix_edit->setText(QStringLiteral("e_"));
        dialog->folder_edit->setText(folder);
        dialog->mapping_toggle->setChecked(true);
        // Refreshes the preview after its fields are set, before the click.
        dialog->_refresh();
        accepted_at = wall_ms();
        // Stall gaps are counted from the moment of acceptance.
        last_tick = accepted_at;
        ticker.start(EXPORT_STALL_TIMER_MS);
        dialog->export_button->click();
    });
    double last_step = -1.0;
    // Every progress bar change marks an image committed; the longest gap between changes is the
    // longest step.
    const QMetaObject::Connection steps =
        QObject::connect(window.progress_bar, &QProgressBar::valueChanged, &window, [&](int) {
            const double now = wall_ms();
            // The first change only sets the baseline.
            if (last_step >= 0)
                run.longest_step_ms = std::max(run.longest_step_ms, now - last_step);
            last_step = now;
        });
    // Runs the whole export on this thread, dialog included.
    window._export_images();
    const double done_at = wall_ms();
    ticker.stop();
    QObject::disconnect(steps);
    // If the dialog was never answered, the run keeps its -1 times and its status stays empty.
    if (accepted_at < 0)
        return run;
    // The gap still open when the export returned counts too.
    run.longest_stall_ms = std::max(run.longest_stall_ms, done_at - last_tick);
    run.export_ms = done_at - accepted_at;
    run.dialog_ms = accepted_at - opened_at;
    // The status text is how _measure_exports tells whether the export completed.
    run.status = window.status_label->text();
    return run;
}

// Wall ms for one cp of all files into `folder`, or -1 when cp fails; it waits without a time
// limit.
double cp_ms(const QStringList& files, const QString& folder)
{
    QProcess cp;
    cp.setProgram(QStringLiteral("cp"));
    // Contents, permission bits and times: what the export keeps too.
    cp.setArguments(QStringList{QStringLiteral("--preserve=mode,timestamps"), QStringLiteral("--")}
                    + files + QStringList{folder});
    const double start = wall_ms();
    cp.start();
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        return -1.0;
    return wall_ms() - start;
}

// A shoot of `count` files of one kind: a few distinct pictures rendered once
// into `folder`/sources, then copied (real copies, as a camera folder holds
// them) in turn. Empty on failure.
QStringList make_shoot(const CorpusRecipe& distinct, int count, const QString& folder)
{
    QString error;
    const QList<CorpusImage> sources =
        generate_corpus({distinct}, QDir(folder).filePath(QStringLiteral("sources")), &error);
    if (sources.isEmpty())
        return {};
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Sources repeat in turn: with 200 files and 4 sources, file i copies source i % 4, 50
        // copies each.
        const CorpusImage& source = sources.at(i % sources.size());
        // File names are numbered from 1 and padded to four digits, with the source's suffix.
        const QString file = QDir(folder).filePath(QStringLiteral("shot_%1.%2")
                                                       .arg(i + 1, 4, 10, QLatin1Char('0'))
                                                       .arg(QFileInfo(source.path).suffix()));
        // Any failed copy, including one onto an existing file, empties the whole shoot.
        if (!QFile::copy(source.path, file))
            return {};
        files.append(file);
    }
    return files;
}

}  // namespace

// Per repetition: cp of the files, then the window's export of the same files, each into a fresh
// folder that is removed afterwards. The first failure stops the loop and sets `failure`.
QuillaryBench::ExportFigures QuillaryBench::_measure_exports(Quillary& window,
                                                             const QStringList& files, int reps)
{
    ExportFigures figures;
    const int n = int(files.size());
    for (int rep = 0; rep < reps; ++rep) {
        QDir work(_work.path());
        const QString cp_folder = _work.filePath(QStringLiteral("export_cp"));
        const QString out_folder = _work.filePath(QStringLiteral("export_out"));
        if (!work.mkpath(cp_folder) || !work.mkpath(out_folder))
            return figures;

        // cp runs first, and its copies are removed before the export runs.
        const double cp = cp_ms(files, cp_folder);
        QDir(cp_folder).removeRecursively();
        const ExportRun run = run_window_export(window, out_folder);
        // A complete export holds n images plus one more file, the mapping file the dialog was
        // told to write.
        const bool complete = run.status.contains(QStringLiteral("Export complete."))
            && QDir(out_folder).entryList(QDir::Files | QDir::Hidden).size() == n + 1;
        QDir(out_folder).removeRecursively();
        // A failure stops here; _add_export_rows then adds an unavailable row instead of figures.
        if (cp <= 0 || run.export_ms < 0 || !complete) {
            figures.failure = QStringLiteral("cp or the export failed (%1)").arg(run.status);
            return figures;
        }
        figures.cp_ms.append(cp);
        figures.export_ms.append(run.export_ms);
        figures.dialog_s.append(run.dialog_ms / 1000.0);
        figures.longest_step_ms.append(run.longest_step_ms);
        figures.longest_stall_ms.append(run.longest_stall_ms);
    }
    return figures;
}

// Returns the total ms that image_is_readable takes on all files one after another on this thread,
// or -1 if any checked file is unreadable.
double QuillaryBench::_check_alone_ms(const QStringList& files, qsizetype distinct)
{
    // One image after another on this thread, on the same (cached) files:
    // the work the pool spreads over its threads. The files repeat `distinct`
    // pictures in turn, so each is timed (the best of three, as the export
    // meets it warm) and counted for every file that repeats it.
    distinct = std::min(distinct, files.size());
    // Starts at the largest double, so each of the three passes can only lower a picture's time.
    QList<double> check_of(distinct, std::numeric_limits<double>::max());
    for (int pass = 0; pass < 3; ++pass) {
        for (qsizetype i = 0; i < distinct; ++i) {
            const double start = wall_ms();
            if (!image_is_readable(files.at(i)))
                return -1.0;
            check_of[i] = std::min(check_of[i], wall_ms() - start);
        }
    }
    double total = 0.0;
    // Each file counts its picture's best time: 200 files over 4 pictures of 30, 31, 29 and 30 ms
    // give 50 × 120 = 6000 ms.
    for (qsizetype i = 0; i < files.size(); ++i)
        total += check_of.at(i % distinct);
    return total;
}

void QuillaryBench::_add_export_rows(const QString& label, const ExportFigures& figures,
                                     const QStringList& files, qsizetype distinct, Goal goal)
{
    const QString ratio = label + QStringLiteral(" ÷ cp");
    // A failed export gets one unavailable row; its target text shows only when the ratio is
    // judged.
    if (!figures.failure.isEmpty()) {
        _table.add_unavailable(
            ratio, goal == Goal::Info ? QString() : QStringLiteral("≤ %1×").arg(EXPORT_VS_CP_MAX),
            figures.failure);
        return;
    }
    const double n = double(files.size());
    const QString ms = QStringLiteral("ms");
    // Totals over a whole export become per-image ms by dividing by the file count.
    _table.add(figure(label + QStringLiteral(": per image (check + copy)"), ms,
                      scaled(figures.export_ms, 1.0 / n)));
    _table.add(figure(label + QStringLiteral(": plain cp --preserve, per image"), ms,
                      scaled(figures.cp_ms, 1.0 / n)));
    const double check = _check_alone_ms(files, distinct);
    _table.add(
        figure(label + QStringLiteral(": check alone (image_is_readable, one thread), per image"),
               ms, check >= 0 ? QList<double>{check / n} : QList<double>{}));
    // The export-to-cp ratio pairs the repetitions' samples in order.
    _add_ratio_figure(ratio, figures.export_ms, figures.cp_ms, goal, EXPORT_VS_CP_MAX);
    _table.add(figure(label + QStringLiteral(": longest step between two committed images"), ms,
                      figures.longest_step_ms));
    _table.add(figure(label + QStringLiteral(": longest GUI stall"), ms, figures.longest_stall_ms));
}

// Export of all card files in the shared window, then of a JPEG shoot and a PNG shoot, each in a
// window of its own; then the longest GUI stall across all of them and the machine's own floor.
void QuillaryBench::export_images()
{
    QVERIFY(_ensure_window());
    const int n = int(_card_paths.size());
    // Repetitions are capped at FULL_WINDOW_REPETITIONS; a smoke run uses one.
    const int reps = _options.smoke ? 1 : std::min(_options.repetitions, FULL_WINDOW_REPETITIONS);
    const ExportFigures mixed = _measure_exports(*_window, _card_paths, reps);
    // The mixed-corpus export must succeed; the shoots may fail with an unavailable row.
    QVERIFY2(mixed.failure.isEmpty(), qPrintable(mixed.failure));
    _table.add(figure(QStringLiteral("Export %1: preview dialog opened and filled").arg(n),
                      QStringLiteral("s"), mixed.dialog_s));
    // The card files repeat the corpus images in turn, so the corpus size is the distinct count.
    _add_export_rows(QStringLiteral("Export %1 (mixed corpus)").arg(n), mixed, _card_paths,
                     _corpus.size(), Goal::AtMost);

    // Shoots of one kind, each in a window of its own; the large window goes
    // first, so that its memory and thumbnails are not in the way.
    QList<double> stalls = mixed.longest_stall_ms;
    _window.reset();
    const QSize photo = _options.smoke ? SMOKE_PHOTO_SIZE : PHOTO_SIZE;
    const QSize png = _options.smoke ? SMOKE_PNG_SIZE : PNG_SIZE;
    const int shoot = _options.smoke ? SMOKE_SHOOT_FILES : SHOOT_FILES;
    struct Shoot
    {
        CorpusRecipe distinct;
        QString label;
        Goal goal;
    };
    // The JPEG shoot's ratio to cp is judged; the PNG shoot's is for information.
    const QList<Shoot> shoots{
        {{QStringLiteral("JPEG"), photo, SHOOT_DISTINCT_PICTURES},
         QStringLiteral("Export of %1 photos %2 × %3 JPEG")
             .arg(shoot)
             .arg(photo.width())
             .arg(photo.height()),
         Goal::AtMost},
        {{QStringLiteral("PNG"), png, SHOOT_DISTINCT_PICTURES},
         QStringLiteral("Export of %1 PNG %2 × %3").arg(shoot).arg(png.width()).arg(png.height()),
         Goal::Info},
    };
    for (const Shoot& kind : shoots) {
        // One folder per format, removed after its shoot is measured.
        const QString folder = _work.filePath(QStringLiteral("shoot_%1").arg(kind.distinct.format));
        const QStringList files = make_shoot(kind.distinct, shoot, folder);
        if (files.isEmpty()) {
            _table.add_unavailable(kind.label + QStringLiteral(" ÷ cp"), QString(),
                                   QStringLiteral("cannot write the shoot"));
            continue;
        }
        qint64 bytes = 0;
        for (const QString& file : files)
            bytes += QFileInfo(file).size();
        // Prints the shoot's average file size as it goes, before the export is measured.
        std::printf("  %s: %lld files, %.1f MB each on average\n", qPrintable(kind.label),
                    static_cast<long long>(files.size()),
                    double(bytes) / double(files.size()) / 1e6);
        std::fflush(stdout);
        // The shoot is imported and settled in its own window, so that import work does not
        // overlap the export.
        std::unique_ptr<Quillary> window = open_window();
        import_and_measure(*window, files);
        QVERIFY(settle(*window));
        const ExportFigures figures = _measure_exports(*window, files, reps);
        _add_export_rows(kind.label, figures, files, SHOOT_DISTINCT_PICTURES, kind.goal);
        stalls += figures.longest_stall_ms;
        window.reset();
        QDir(folder).removeRecursively();
    }
    // The longest of all the exports above.
    QList<double> longest;
    // A single sample: the largest stall of all the exports above.
    if (!stalls.isEmpty())
        longest.append(*std::max_element(stalls.cbegin(), stalls.cend()));
    _table.add(figure(QStringLiteral("Longest GUI stall during export (10 ms timer's longest gap)"),
                      QStringLiteral("ms"), longest, Goal::AtMost, EXPORT_GUI_STALL_MAX_MS));
    // What the machine itself allows while the exports keep every core busy.
    const int floor_ms = _options.smoke ? SMOKE_MACHINE_FLOOR_MS : MACHINE_FLOOR_MS;
    // Measured with the same 10 ms period as the export timer, with the program doing nothing.
    _table.add(
        figure(QStringLiteral("Machine floor: that timer's longest gap with every core busy in "
                              "the background, program idle"),
               QStringLiteral("ms"), {timer_gap_with_cores_busy(floor_ms, EXPORT_STALL_TIMER_MS)}));
}

// ---------------------------------------------------------------------------
// 6. Scroll walk: images held and memory, each walk in a process of its own

void QuillaryBench::scroll_memory()
{
    // The parent's large window would share the CPU and the machine's memory.
    _window.reset();
    // Deferred deletions are delivered so that the window is actually gone before the children
    // start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const int reps = _options.smoke ? 1 : FULL_SCROLL_REPETITIONS;
    // Each walk is its own child process in scroll-child mode, given the card count, the card
    // folder and the page count, so its RSS is its own.
    auto run_child = [this](int count) {
        QProcess child;
        child.setProgram(_options.program);
        child.setArguments({QStringLiteral("--scroll-child"), QString::number(count),
                            QStringLiteral("--cards-folder"), _cards_folder,
                            QStringLiteral("--scroll-pages"),
                            QString::number(_options.scroll_pages)});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        // The result is read even if the child ran past the limit; a missing rss_kib field fails
        // the test.
        child.waitForFinished(SCROLL_CHILD_LIMIT_MS);
        return parse_scroll_line(child.readAllStandardOutput());
    };

    struct Walk
    {
        QList<double> held, band, pixmaps, rss_kib, walk_s, update_ms, release_ms, timeouts,
            frame_ms, frame_p95_ms;
        int runs = 0;
    };
    Walk small, large;
    // A field missing from the line reads as 0; `runs` keeps the value from the last child.
    auto record = [](Walk& walk, const QHash<QString, double>& fields) {
        walk.held.append(fields.value(QStringLiteral("held")));
        walk.band.append(fields.value(QStringLiteral("band")));
        walk.pixmaps.append(fields.value(QStringLiteral("pixmaps")));
        walk.rss_kib.append(fields.value(QStringLiteral("rss_kib")));
        walk.walk_s.append(fields.value(QStringLiteral("walk_ms")) / 1000.0);
        walk.update_ms.append(fields.value(QStringLiteral("update_ms")));
        walk.release_ms.append(fields.value(QStringLiteral("release_ms")));
        walk.timeouts.append(fields.value(QStringLiteral("timeouts")));
        walk.frame_ms.append(fields.value(QStringLiteral("frame_ms")));
        walk.frame_p95_ms.append(fields.value(QStringLiteral("frame_p95_ms")));
        walk.runs = int(fields.value(QStringLiteral("runs")));
    };
    // Each repetition walks the small count first, then the full count.
    for (int rep = 0; rep < reps; ++rep) {
        for (const auto& [count, walk] :
             {std::pair{_options.small_cards, &small}, std::pair{_options.cards, &large}}) {
            const QHash<QString, double> fields = run_child(count);
            QVERIFY2(
                fields.contains(QStringLiteral("rss_kib")),
                qPrintable(QStringLiteral("scroll child with %1 cards gave no result").arg(count)));
            record(*walk, fields);
        }
    }

    const int n_small = _options.small_cards;
    const int n_large = _options.cards;
    // A sampled walk passes fewer cards: its memory figures are not those of a whole walk.
    const QString pages =
        large.runs > 0 ? QStringLiteral(" (%1 runs of pages)").arg(large.runs) : QString();
    // The median near-band size is the ceiling for the decoded images and pictures still held at
    // the end.
    const double band = summarize(large.band).median;
    _table.add(figure(QStringLiteral("Scroll walk %1: decoded images held at the end").arg(n_large),
                      QString(), large.held, Goal::AtMost, band,
                      QStringLiteral("≤ near band (%1 cards)").arg(band)));
    _table.add(
        figure(QStringLiteral("Scroll walk %1: card labels still showing a picture").arg(n_large),
               QString(), large.pixmaps, Goal::AtMost, band,
               QStringLiteral("≤ near band (%1 cards)").arg(band)));
    _table.add(figure(QStringLiteral("Scroll walk %1: RSS after the walk").arg(n_small),
                      QStringLiteral("MiB"), scaled(small.rss_kib, 1.0 / 1024)));
    _table.add(
        figure(QStringLiteral("Scroll walk %1%2: RSS after the walk").arg(n_large).arg(pages),
               QStringLiteral("MiB"), scaled(large.rss_kib, 1.0 / 1024)));
    // Large-walk RSS divided by small-walk RSS, paired by repetition.
    _add_ratio_figure(
        QStringLiteral("RSS %1 cards%2 ÷ RSS %3 cards").arg(n_large).arg(pages).arg(n_small),
        large.rss_kib, small.rss_kib, Goal::AtMost, RSS_RATIO_MAX);
    _table.add(figure(QStringLiteral("Scroll walk %1%2: duration (steps wait for the viewport)")
                          .arg(n_large)
                          .arg(pages),
                      QStringLiteral("s"), large.walk_s));
    _table.add(figure(QStringLiteral("Scroll walk %1%2: longest frame (GUI stall) while paging")
                          .arg(n_large)
                          .arg(pages),
                      QStringLiteral("ms"), large.frame_ms, Goal::AtMost, SCROLL_FRAME_MAX_MS));
    _table.add(
        figure(QStringLiteral("Scroll walk %1%2: 95th percentile of each step's longest frame")
                   .arg(n_large)
                   .arg(pages),
               QStringLiteral("ms"), large.frame_p95_ms, Goal::AtMost, SCROLL_FRAME_P95_MAX_MS));
    _table.add(
        figure(QStringLiteral("Scroll walk %1: steps whose viewport stayed empty").arg(n_large),
               QString(), large.timeouts, Goal::AtMost, 0));
    _table.add(
        figure(QStringLiteral("Visible-card update with %1 cards (direct call)").arg(n_large),
               QStringLiteral("ms"), large.update_ms));
    _table.add(figure(
        QStringLiteral("Scroll walk %1: freed memory handed back (GUI thread, once)").arg(n_large),
        QStringLiteral("ms"), large.release_ms));
}

// ---------------------------------------------------------------------------

void QuillaryBench::cleanupTestCase()
{
    _window.reset();
    std::printf("\n%s\n\n", qPrintable(_describe_run()));
    // The table is rendered with the targets judged only in a full run.
    std::printf("%s", qPrintable(_table.render(!_options.smoke)));
    std::printf(
        "\nTimes are wall clock unless marked CPU. CPU per image is the whole process's CPU "
        "(user + system)\nfor the loader and the naive path, and the child process's CPU for "
        "vipsthumbnail, run once per format\non all files of that format, writing the vips "
        "format (.v), its start-up cost subtracted.\nFiles read are counted with an inotify "
        "IN_OPEN watch on the card folder.\n");
    if (_options.smoke)
        std::printf(
            "Smoke run on a toy corpus: the targets apply to the full run and are not judged.\n");
    std::fflush(stdout);
}
