// Every file the program writes, on a disk that fills up: the write fails with
// the system's reason, the previous file stays as it was, and no temporary
// file is left behind. A child process with a small file-size limit (and
// SIGXFSZ ignored) stands in for the full disk, so no root is needed: its
// writes stop with EFBIG where a full disk stops them with ENOSPC.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export_manager.h"
#include "file_fixtures.h"
#include "settings_manager.h"
#include "utils_workers.h"

using namespace file_fixtures;

namespace {

const QByteArray PREVIOUS = "previous content, to be kept\n";

// What the write in the child process said.
struct ChildOutcome
{
    bool ok = false;
    QString error;
    QString printed;  // standard output of the child
};

QByteArray read_to_end(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Runs `write` in a child process whose files may not grow beyond `limit`
// bytes. A failure of the harness itself ends the test program.
ChildOutcome run_on_full_disk(rlim_t limit, const std::function<bool(QString*)>& write)
{
    int result_pipe[2];
    int output_pipe[2];
    if (::pipe(result_pipe) != 0 || ::pipe(output_pipe) != 0)
        qFatal("pipe: %s", std::strerror(errno));
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("fork: %s", std::strerror(errno));
    if (child == 0) {
        ::close(result_pipe[0]);
        ::close(output_pipe[0]);
        ::dup2(output_pipe[1], STDOUT_FILENO);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit file_size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0)
            ::_exit(2);
        QString error;
        const bool ok = write(&error);
        std::fflush(stdout);
        const QByteArray result = (ok ? QByteArray("1") : QByteArray("0")) + error.toUtf8();
        const bool sent = ::write(result_pipe[1], result.constData(), size_t(result.size()))
            == ssize_t(result.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(result_pipe[1]);
    ::close(output_pipe[1]);
    // The child's output and result are a few lines: both fit a pipe's buffer.
    ChildOutcome outcome;
    outcome.printed = QString::fromUtf8(read_to_end(output_pipe[0]));
    const QByteArray result = read_to_end(result_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.isEmpty())
        qFatal("the writing child process failed (status %d)", status);
    outcome.ok = result.startsWith('1');
    outcome.error = QString::fromUtf8(result.mid(1));
    return outcome;
}

QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A file to replace, its folder, and the write that replaces it.
struct Target
{
    QString path;
    std::function<bool(QString*)> write;
    std::shared_ptr<SettingsManager> settings;  // kept alive for the write
};

// Each target is larger than the limit of any row, so every write meets it.
Target make_target(const QString& what, const QTemporaryDir& dir)
{
    const QString folder = dir.filePath("out");
    QDir().mkpath(folder);
    Target target;
    if (what == "summary file") {
        target.path = QDir(folder).filePath(summary_file_name("p"));
        const QByteArray bytes =
            summary_bytes({{"p1.png", QString(300, QLatin1Char('n')), "#2979FF"}});
        target.write = [folder, bytes](QString* error) {
            return write_export_file(folder, summary_file_name("p"), bytes, error);
        };
    } else if (what == "mapping file") {
        target.path = QDir(folder).filePath(mapping_file_name("p"));
        const QByteArray bytes = mapping_bytes({{"p1.png", "a.png"}, {"p2.png", "b.png"}});
        target.write = [folder, bytes](QString* error) {
            return write_export_file(folder, mapping_file_name("p"), bytes, error);
        };
    } else if (what == "contact-sheet page") {
        target.path = QDir(folder).filePath(contact_sheet_page_name("p", "grid", 1));
        QImage page(64, 64, QImage::Format_RGB32);
        const QByteArray pixels = noise(int(page.sizeInBytes()));
        std::memcpy(page.bits(), pixels.constData(), size_t(pixels.size()));
        target.write = [page, path = target.path](QString* error) {
            return write_contact_page(page, path, error);
        };
    } else if (what == "settings file") {
        target.path = QDir(folder).filePath("quillary_settings.json");
        target.settings = std::make_shared<SettingsManager>(folder, "quillary_settings.json");
        target.settings->set("gap", 42);
        target.write = [settings = target.settings](QString*) { return settings->save(); };
    } else if (what == "image copy" || what == "image copy from another file system") {
        target.path = QDir(folder).filePath("p1.png");
        // Across file systems the kernel cannot copy by itself, and the
        // copy reads and writes.
        const QString source_folder =
            what == "image copy" ? dir.path() : QStringLiteral("/dev/shm");
        auto source =
            std::make_shared<QTemporaryFile>(QDir(source_folder).filePath("src-XXXXXX.png"));
        if (!source->open() || source->write(noise(256 * 1024)) != 256 * 1024 || !source->flush())
            qFatal("cannot write the source in %s", qPrintable(source_folder));
        target.write = [source, path = target.path](QString* error) {
            return copy_file_atomically(source->fileName(), path, error);
        };
    }
    return target;
}

bool on_one_file_system(const QString& a, const QString& b)
{
    struct stat first
    {};
    struct stat second
    {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

QString system_reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void writes_fail_and_keep_the_previous_file_data();
    void writes_fail_and_keep_the_previous_file();
    void writes_succeed_below_the_limit_data();
    void writes_succeed_below_the_limit();
    void a_full_device_gives_its_reason();
};

void TestFullDisk::writes_fail_and_keep_the_previous_file_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("limit");  // bytes a file may hold: 0 is a disk already full
    const QStringList targets{"summary file",       "mapping file",
                              "contact-sheet page", "settings file",
                              "image copy",         "image copy from another file system"};
    for (const QString& what : targets) {
        QTest::addRow("%s, disk full", qPrintable(what)) << what << 0;
        QTest::addRow("%s, disk fills during the write", qPrintable(what)) << what << 64;
    }
}

void TestFullDisk::writes_fail_and_keep_the_previous_file()
{
    QFETCH(QString, what);
    QFETCH(int, limit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (what.endsWith("another file system")
        && (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            || on_one_file_system("/dev/shm", dir.path())))
        QSKIP("needs /dev/shm on a file system of its own");
    const Target target = make_target(what, dir);
    write_bytes(target.path, PREVIOUS);

    const ChildOutcome outcome = run_on_full_disk(rlim_t(limit), target.write);

    QVERIFY(!outcome.ok);
    QCOMPARE(read_bytes(target.path), PREVIOUS);
    // Only the previous file: no temporary file is left beside it.
    QCOMPARE(folder_entries(QFileInfo(target.path).path()),
             QStringList{QFileInfo(target.path).fileName()});
    if (target.settings) {
        QCOMPARE(outcome.printed,
                 QStringLiteral("Error saving config: %1\n").arg(system_reason(EFBIG)));
    } else {
        QCOMPARE(outcome.error, system_reason(EFBIG));
        QCOMPARE(outcome.printed, QString());
    }
}

void TestFullDisk::writes_succeed_below_the_limit_data()
{
    QTest::addColumn<QString>("what");
    for (const char* what :
         {"summary file", "mapping file", "contact-sheet page", "settings file", "image copy"})
        QTest::newRow(what) << QString::fromLatin1(what);
}

void TestFullDisk::writes_succeed_below_the_limit()
{
    // The harness itself: with room enough, the same writes replace the file.
    QFETCH(QString, what);
    QTemporaryDir dir;
    const Target target = make_target(what, dir);
    write_bytes(target.path, PREVIOUS);

    const ChildOutcome outcome = run_on_full_disk(RLIM_INFINITY, target.write);

    QVERIFY2(outcome.ok, qPrintable(outcome.error + outcome.printed));
    QVERIFY(read_bytes(target.path) != PREVIOUS);
    QVERIFY(QFileInfo(target.path).size() > 64);
    QCOMPARE(folder_entries(QFileInfo(target.path).path()),
             QStringList{QFileInfo(target.path).fileName()});
}

void TestFullDisk::a_full_device_gives_its_reason()
{
    // /dev/full fails every write with ENOSPC, as a full disk does.
    QFile device(QStringLiteral("/dev/full"));
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("needs a writable /dev/full");
    QString error;
    QVERIFY(!write_all(device, QByteArray(100, 'x'), &error));
    QCOMPARE(error, system_reason(ENOSPC));
    QCOMPARE(error, QStringLiteral("No space left on device"));
}

QTEST_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
