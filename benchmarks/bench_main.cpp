// Entry of the benchmark program: reads our own options, isolates the
// settings, and either runs the Qt Test benchmark class or, as a child
// process, one scroll walk.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "bench_stats.h"
#include "bench_window.h"
#include "quillary_bench.h"
#include "utils_workers.h"

namespace {

const char USAGE[] =
    "usage: quillary_bench [options] [Qt Test options, e.g. a test function name]\n"
    "  --corpus DIR        measure on the images of DIR instead of a generated corpus\n"
    "  --save-corpus DIR   generate the corpus into DIR and keep it (reuse with --corpus)\n"
    "  --smoke             tiny corpus, few cards, one repetition: proves the program runs\n"
    "  --repetitions N     repetitions of each measurement (default 5, smoke 1)\n"
    "  --cards N           cards of the large window (default 2000, smoke 50)\n"
    "  --small-cards N     cards of the small window for the memory baseline (default 100)\n"
    "  --scroll-pages N    the scroll walk pages through about N pages, in runs of 4 from\n"
    "                      places spread over the canvas (0: every page in turn; default\n"
    "                      every page up to 2000 cards, else 120)\n"
    "  --no-peer           do not run vipsthumbnail even when it is installed\n";

struct Parsed
{
    BenchOptions options;
    QStringList qtest_arguments;
    int scroll_child_cards = 0;
    QString cards_folder;
    QString peak_child_image;
    bool ok = true;
    bool help = false;
};

Parsed parse(const QStringList& arguments)
{
    Parsed parsed;
    parsed.qtest_arguments.append(arguments.value(0));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        auto value = [&]() { return arguments[++i]; };
        if (arg == QLatin1String("--smoke")) {
            parsed.options.smoke = true;
        } else if (arg == QLatin1String("--no-peer")) {
            parsed.options.use_peer = false;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--corpus") && has_value) {
            parsed.options.corpus_folder = value();
        } else if (arg == QLatin1String("--save-corpus") && has_value) {
            parsed.options.save_corpus_folder = value();
        } else if (arg == QLatin1String("--repetitions") && has_value) {
            parsed.options.repetitions = value().toInt();
        } else if (arg == QLatin1String("--cards") && has_value) {
            parsed.options.cards = value().toInt();
        } else if (arg == QLatin1String("--small-cards") && has_value) {
            parsed.options.small_cards = value().toInt();
        } else if (arg == QLatin1String("--scroll-pages") && has_value) {
            parsed.options.scroll_pages = value().toInt();
        } else if (arg == QLatin1String("--scroll-child") && has_value) {
            parsed.scroll_child_cards = value().toInt();
        } else if (arg == QLatin1String("--peak-child") && has_value) {
            parsed.peak_child_image = value();
        } else if (arg == QLatin1String("--cards-folder") && has_value) {
            parsed.cards_folder = value();
        } else if (arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "unknown or incomplete option %s\n", qPrintable(arg));
            parsed.ok = false;
        } else {
            parsed.qtest_arguments.append(arg);
        }
    }
    return parsed;
}

// A "Name:  value kB" field of /proc/self/status; -1 when missing.
qint64 status_kib(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The child-process mode of the peak-memory figures: one thumbnail of `path`
// and the growth of the process's peak resident memory over it.
int run_peak_child(const QString& path)
{
    // Writing 5 resets the kernel's record of the peak (VmHWM) to the present size.
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    if (!clear_refs.open(QIODevice::WriteOnly) || clear_refs.write("5") != 1)
        return 1;
    clear_refs.close();
    const qint64 before_kib = status_kib("VmRSS:");
    const QImage thumbnail = decode_image_file(path, MAX_QUALITY_SIZE);
    const qint64 peak_kib = status_kib("VmHWM:");
    if (thumbnail.isNull() || before_kib < 0 || peak_kib < 0)
        return 1;
    std::printf("PEAK kib=%lld\n",
                static_cast<long long>(std::max<qint64>(0, peak_kib - before_kib)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The benchmark must neither read nor write the user's settings, and must
    // start from the defaults (100 % zoom, labels shown) to be comparable.
    QTemporaryDir config_home;
    if (!config_home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    // A full run's window measurements take minutes; Qt Test's watchdog would
    // abort a function after five.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    configure_memory_allocator();  // as the program's own entry does
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    Parsed parsed = parse(QApplication::arguments());
    if (parsed.help || !parsed.ok) {
        std::fputs(USAGE, parsed.ok ? stdout : stderr);
        return parsed.ok ? 0 : 2;
    }
    if (!parsed.peak_child_image.isEmpty())
        return run_peak_child(parsed.peak_child_image);
    if (parsed.scroll_child_cards > 0)
        return run_scroll_child(parsed.cards_folder, parsed.scroll_child_cards,
                                std::max(0, parsed.options.scroll_pages));

    parsed.options.program = QApplication::applicationFilePath();
    QuillaryBench bench(parsed.options);
    return QTest::qExec(&bench, parsed.qtest_arguments);
}
