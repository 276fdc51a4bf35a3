// Thumbnail jobs, the shared image decoder, the synchronous loader and the
// small helpers of utils_workers, exercised on real files in a temporary folder.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>

#include <atomic>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_fixtures.h"
#include "utils_workers.h"

namespace {

// ---------------------------------------------------------------------------
// Fixture images

// Four flat quadrants (red, green / blue, yellow) so that position, size and
// orientation of a decoded image can all be checked by sampling.
QImage quadrant_image(const QSize& size, QImage::Format format = QImage::Format_RGB32)
{
    // The painter draws straight into the new image, so every pixel is painted and none of the
    // buffer's uninitialised memory shows. The right and bottom quadrants take the remainder of an
    // odd side: for a width of 63, the left quadrants are 31 px wide and the right ones 32.
    QImage image(size, format);
    const int half_w = size.width() / 2;
    const int half_h = size.height() / 2;
    QPainter painter(&image);
    painter.fillRect(0, 0, half_w, half_h, Qt::red);
    painter.fillRect(half_w, 0, size.width() - half_w, half_h, Qt::green);
    painter.fillRect(0, half_h, half_w, size.height() - half_h, Qt::blue);
    painter.fillRect(half_w, half_h, size.width() - half_w, size.height() - half_h, Qt::yellow);
    return image;
}

// Compares only the red, green and blue channels, so alpha never matters. The default tolerance of
// 48 per channel absorbs JPEG and WebP colour error and the blending that scaling causes near a
// quadrant edge.
bool colours_close(QRgb a, QRgb b, int tolerance = 48)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// True when both images show the same picture at the centres of their four
// quadrants (the images may differ in size).
bool same_quadrants(const QImage& actual, const QImage& expected)
{
    // Samples at a quarter and three quarters of each side, the centre of each quadrant. The
    // scaling and compression blur along the quadrant borders therefore never reaches a sampled
    // pixel.
    for (const double fx : {0.25, 0.75}) {
        for (const double fy : {0.25, 0.75}) {
            // The coordinates are scaled to each image's own size, so a 1200 x 900 thumbnail can
            // be compared against its 4000 x 3000 source.
            const QRgb a = actual.pixel(int(actual.width() * fx), int(actual.height() * fy));
            const QRgb e = expected.pixel(int(expected.width() * fx), int(expected.height() * fy));
            if (!colours_close(a, e))
                return false;
        }
    }
    return true;
}

// Large fixtures kept cheap: quadrants in 24-bit colour for PNG (the file
// compresses to almost nothing), or a 1-bit image with a white top-left
// quadrant for JPEG, which Qt writes as grey: 24 MB in memory instead of 768.
QImage large_pattern(const QSize& size, bool colour)
{
    if (colour)
        return quadrant_image(size, QImage::Format_RGB888);
    // Format_Mono stores one bit per pixel, with the most significant bit first in each byte.
    // Colour-table index 0 is black and index 1 is white, so fill(0) makes the whole image black
    // before the white quadrant is set.
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    // Example: a width of 16000 gives 8000 white columns. That is 1000 whole bytes set by memset,
    // and no leftover bits for the loop below.
    const int white_columns = size.width() / 2;
    for (int row = 0; row < size.height() / 2; ++row) {
        uchar* line = image.scanLine(row);
        std::memset(line, 0xFF, size_t(white_columns / 8));
        // Sets one bit at a time for the columns past the last whole byte. The mask 0x80 >> (col &
        // 7) matches the MSB-first bit order of Format_Mono.
        for (int col = white_columns / 8 * 8; col < white_columns; ++col)
            line[col >> 3] |= uchar(0x80 >> (col & 7));
    }
    return image;
}

// Both images must be the same size, because it walks the first image's pixels and reads the same
// coordinates in the second. The result is the mean absolute difference per colour channel, in the
// range 0 to 255.
double mean_channel_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // Divides by three channels times the pixel count, so a single value can serve as the bound
    // for images of any size.
    return sum / (3.0 * x.width() * x.height());
}

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Only a complete write counts as success, so a fixture cut short by a full disk fails its
    // QVERIFY instead of silently testing other bytes.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Encodes in memory through a QBuffer. A quality of -1 leaves the writer's default. If no writer
// exists for the format, save fails and the result is empty, which callers check for.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

using file_fixtures::append_be16;
using file_fixtures::append_be32;
using file_fixtures::jpeg_with_orientation;

void append_le16(QByteArray& out, quint16 value)
{
    // GIF stores its 16-bit fields little-endian, low byte first. The PNG and JPEG helpers need
    // big-endian order instead.
    out.append(char(value & 0xff)).append(char(value >> 8));
}

// Qt reads GIF but cannot write it: a minimal GIF encoder. Pixels go out as
// 9-bit literal LZW codes, with a clear code before the code table would need
// a tenth bit, which every decoder reads back exactly.
QByteArray gif_bytes(const QImage& source)
{
    // Reduces the picture to at most 256 palette entries, so each pixel index fits an 8-bit
    // literal. ThresholdDither keeps the flat quadrants flat, with no dither noise in them.
    const QImage image = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    // Header, then logical screen width and height, then the packed field with background index 0
    // and aspect ratio 0.
    QByteArray out("GIF89a");
    append_le16(out, quint16(image.width()));
    append_le16(out, quint16(image.height()));
    out.append(char(0xF7)).append(char(0)).append(char(0));  // 256-entry global colour table
    // A palette shorter than 256 entries is padded with black, because the packed field has
    // already promised a full table.
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = i < table.size() ? table[i] : qRgb(0, 0, 0);
        out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    // An image descriptor at position 0,0 covering the whole screen. Its packed byte of 0 means no
    // local colour table and no interlacing.
    out.append(char(0x2C));
    append_le16(out, 0);
    append_le16(out, 0);
    append_le16(out, quint16(image.width()));
    append_le16(out, quint16(image.height()));
    out.append(char(0));
    // A minimum code size of 8 puts the clear code at 256 and the end code at 257, and makes every
    // code 9 bits wide from the start.
    out.append(char(8));  // LZW minimum code size

    QByteArray codes;
    // Bits are packed least significant first, as GIF's LZW stream requires. Fewer than 8 bits are
    // left over after each flush, so adding 9 more never exceeds 17 bits of the 32-bit buffer.
    quint32 bit_buffer = 0;
    int bit_count = 0;
    auto put_code = [&](quint32 code) {
        bit_buffer |= code << bit_count;
        bit_count += 9;
        while (bit_count >= 8) {
            codes.append(char(bit_buffer & 0xff));
            bit_buffer >>= 8;
            bit_count -= 8;
        }
    };
    constexpr quint32 clear_code = 256;
    constexpr quint32 end_code = 257;
    int literals = 0;
    // A leading clear code resets a decoder's table before the first literal.
    put_code(clear_code);
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            // After a clear, the decoder adds a table entry for each code after the first,
            // starting at 258. With 250 literals the highest entry stays near 507, below 512, so
            // the code width never has to grow to 10 bits.
            if (literals == 250) {
                put_code(clear_code);
                literals = 0;
            }
            put_code(image.pixelIndex(col, row));
            ++literals;
        }
    }
    put_code(end_code);
    // Flushes the last partial byte, padded with zero bits.
    if (bit_count > 0)
        codes.append(char(bit_buffer & 0xff));
    // The code stream is split into data sub-blocks of at most 255 bytes, each preceded by its
    // length byte.
    for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
        const QByteArray block = codes.mid(pos, 255);
        out.append(char(block.size())).append(block);
    }
    // A zero-length block ends the image data, and 0x3B is the GIF trailer that image_damage looks
    // for.
    out.append(char(0)).append(char(0x3B));
    return out;
}

// Returns an empty array when the writer fails, for example without a JPEG plugin. Callers and
// test rows can then see that the fixture is missing.
QByteArray progressive_jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Progressive mode stores the picture in several scans, so cutting the file in half leaves
    // whole earlier scans rather than half of one baseline scan.
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    return writer.write(image) ? bytes : QByteArray();
}

// The picture as a file of `format` ("gif" by hand, "jpeg-progressive" in
// scans), `cut` bytes short, or with `cut` < 0 bytes of other data appended.
QByteArray cut_image_bytes(const QImage& image, const QString& format, int cut)
{
    // A cut of 0 returns the whole file. Example: a cut of 2 on a JPEG removes exactly its FF D9
    // end marker.
    QByteArray bytes = format == QLatin1String("gif") ? gif_bytes(image)
        : format == QLatin1String("jpeg-progressive")
        ? progressive_jpeg(image)
        : encode(image, format.toLatin1().constData(), 90);
    // The appended 'v' bytes stand for unrelated data after the image's end. image_damage must not
    // report them as damage.
    if (cut < 0)
        return bytes + QByteArray(-cut, 'v');
    bytes.chop(cut);
    return bytes;
}

// The bitwise CRC-32 used for PNG chunk checksums: the register starts at all ones, takes the
// reflected polynomial, and ends with a final inversion.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        // Each bit step shifts right, and XORs in the polynomial only when the bit shifted out was
        // 1. The expression 0u - (crc & 1u) gives either all ones or zero as a mask for that.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims another size, with a valid header checksum, so
// that only the size itself can make a decoder refuse it.
QByteArray png_claiming_size(const QByteArray& png, quint32 width, quint32 height)
{
    // A PNG opens with an 8-byte signature followed by the IHDR chunk. That chunk's length sits at
    // offset 8, its type at 12, its width at 16, its height at 20, and its CRC at 29.
    QByteArray out = png;
    QByteArray fields;
    append_be32(fields, width);
    append_be32(fields, height);
    // Overwrites the big-endian width and height, 8 bytes from offset 16.
    out.replace(16, 8, fields);
    QByteArray crc;
    // The IHDR checksum covers the 4-byte type and the 13-byte data, 17 bytes from offset 12.
    // Recomputing it means only the claimed size can make a decoder refuse the file.
    append_be32(crc, crc32(out.mid(12, 17)));
    out.replace(29, 4, crc);
    return out;
}

// A JPEG whose frame header claims another size.
QByteArray jpeg_claiming_size(const QByteArray& jpeg, quint16 width, quint16 height)
{
    QByteArray out = jpeg;
    // Looks for the first baseline frame header. A progressive encoder writes a different marker,
    // so callers get an empty array and their QVERIFY on non-empty content fails.
    const qsizetype sof = out.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    QByteArray fields;
    append_be16(fields, height);
    append_be16(fields, width);
    // In the frame header, the marker (2 bytes), length (2) and precision (1) come before height
    // then width. The height therefore starts at sof + 5.
    out.replace(sof + 5, 4, fields);
    return out;
}

}  // namespace

// Receives job results the way a card does: queued, on the GUI thread.
class ResultSink : public QObject
{
    Q_OBJECT

signals:
    // Carries the source path and the decoded image. The test slots read argument 1 as the image.
    void received(const QString& path, const QImage& image);
    // Carries the path of a job that stopped trying without a result.
    void gave_up(const QString& path);
};

// Runs the thumbnail jobs, the decoder, the damage check, OrderedWork and the resource lookup
// against files written into one temporary folder. Jobs go through a private pool whose results
// land on a sink in the GUI thread.
class TestUtilsWorkers : public QObject
{
    Q_OBJECT

private:
    // What a test keeps of a started job after the pool owns it. The shared cancel flag stays
    // valid whatever happens to the job, and the QPointer turns null once the carrier is
    // destroyed.
    struct StartedJob
    {
        std::shared_ptr<std::atomic_bool> cancelled;
        QPointer<WorkerSignals> carrier;
    };

    // Holds every fixture file; QTemporaryDir removes it with its contents when the test object is
    // destroyed.
    QTemporaryDir dir;
    // A pool of its own, so cleanup() can clear and wait on the tests' jobs alone without touching
    // the global pool.
    QThreadPool pool;
    // Lives in the GUI thread, so signals emitted by a job on a pool thread reach it through
    // queued connections.
    ResultSink sink;

    // The name may contain a subfolder, such as "broken/a.png". The caller must create that
    // subfolder first.
    QString file(const QString& name) const { return dir.filePath(name); }

    // Wires a new carrier to the sink and starts an ImageLoadWorker on it. It returns the job's
    // cancel flag and a watch on the carrier. A retries value of 0 means a single attempt at
    // start, which the late-file test relies on.
    StartedJob start_job(const QString& path, int retries = 4, bool cancel_before_start = false)
    {
        auto* carrier = new WorkerSignals;
        connect(carrier, &WorkerSignals::finished, &sink, &ResultSink::received);
        connect(carrier, &WorkerSignals::failed, &sink, &ResultSink::gave_up);
        auto* job = new ImageLoadWorker(path, carrier, retries);
        // Copies the shared flag before pool.start, because the pool may run and delete the job at
        // any moment after that call.
        StartedJob started{job->cancelled, carrier};
        // Setting the flag before start means the job meets it on its very first check.
        if (cancel_before_start)
            started.cancelled->store(true);
        pool.start(job);
        return started;
    }

    // Waits, with the event loop running, until the job has ended: its carrier
    // is released when the job is destroyed, after any result it emitted has
    // been delivered.
    void finish_jobs(const StartedJob& job)
    {
        // QTRY keeps the event loop running while it polls, which delivers the queued signals. If
        // it times out, it returns only from this helper, so callers check
        // QTest::currentTestFailed afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(job.carrier.isNull(), 30000);
    }

    // Starts one job with the default 4 retries and waits for it to end. It returns the image of
    // its first finished signal, or a null image when none came; *emitted tells the two cases
    // apart.
    QImage run_job(const QString& path, bool* emitted)
    {
        QSignalSpy spy(&sink, &ResultSink::received);
        const StartedJob job = start_job(path);
        finish_jobs(job);
        *emitted = !spy.isEmpty();
        // More than one result from a single job is reported as a warning without failing the
        // test.
        if (spy.size() > 1)
            qWarning("job emitted %d times", int(spy.size()));
        return spy.isEmpty() ? QImage() : spy.first().at(1).value<QImage>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Six threads let several jobs run at once, such as the unloadable-file cases that each
        // spend seconds in their attempts.
        pool.setMaxThreadCount(6);
    }

    void cleanup()
    {
        // Drops jobs still queued and waits for running ones, so a job from one test cannot emit
        // into the spies of the next.
        pool.clear();
        pool.waitForDone();
    }

#ifdef Q_OS_LINUX
    // Thumbnail threads leave the CPU to the GUI thread first: they run
    // BACKGROUND_NICE_STEP steps nicer than the thread that started them.
    void job_threads_run_nicer_than_the_program()
    {
        // The first job runs on the single pool's only thread, which is where any niceness set by
        // the job would stay.
        QVERIFY(quadrant_image({64, 48}).save(file("nice.png")));
        QThreadPool single;
        single.setMaxThreadCount(1);
        auto* carrier = new WorkerSignals;
        QPointer<WorkerSignals> watched(carrier);
        single.start(new ImageLoadWorker(file("nice.png"), carrier));
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 10000);

        // -100 is outside Linux's range of -20 to 19, so a runnable that never ran shows up as a
        // mismatch.
        std::atomic_int job_nice{-100};
        // With one thread allowed, this runnable reuses the thread that just ran the job, and
        // reads that thread's own niceness through its kernel thread id.
        single.start(QRunnable::create(
            [&job_nice] { job_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }));
        QVERIFY(single.waitForDone(10000));
        const int program_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        // Niceness cannot go past 19, so the expected value is capped there. Example: a program at
        // nice 15 with a step of 10 expects 19, not 25.
        QCOMPARE(job_nice.load(), std::min(program_nice + BACKGROUND_NICE_STEP, 19));
    }
#endif

    // The one starter of thumbnail jobs: the result reaches a live context
    // bounded to the asked size, a cancelled job delivers nothing, and a
    // context destroyed before the result arrives never sees it.
    void start_thumbnail_job_binds_result_to_context()
    {
        QVERIFY(quadrant_image({400, 200}).save(file("job.png")));

        QObject live;
        QImage delivered;
        const auto cancel_flag = start_thumbnail_job(
            &pool, file("job.png"), &live,
            [&delivered](const QString&, const QImage& image) { delivered = image; }, 80);
        // The returned flag is shared with the job; the third part of this test uses it to call
        // the job off.
        QVERIFY(cancel_flag);
        QTRY_VERIFY_WITH_TIMEOUT(!delivered.isNull(), 30000);
        QCOMPARE(delivered.size(), QSize(80, 40));

        // The context is deleted right after the job starts, most likely before any result
        // arrives. A callback that ran anyway would raise late_calls.
        int late_calls = 0;
        auto* doomed = new QObject;
        start_thumbnail_job(&pool, file("job.png"), doomed,
                            [&late_calls](const QString&, const QImage&) { ++late_calls; });
        delete doomed;
        QSignalSpy cancelled_spy(&sink, &ResultSink::received);
        const auto called_off = start_thumbnail_job(
            &pool, file("job.png"), &sink,
            [this](const QString& path, const QImage& image) { emit sink.received(path, image); });
        // Cancelled immediately after start; whether the job has begun yet or not, nothing may be
        // delivered.
        called_off->store(true);
        QVERIFY(pool.waitForDone(30000));
        // After the pool drains, these two calls deliver any posted results, so a callback that
        // should not run has the chance to run before the counters are checked.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(late_calls, 0);
        QCOMPARE(cancelled_spy.size(), 0);
    }

    // --- small helpers -----------------------------------------------------

    void zoom_to_px_data()
    {
        // The rows expect 2 px per percent, with anything below 1 px raised to 1. Example: 110 %
        // gives 220 px, including between the 25 % steps.
        QTest::addColumn<int>("pct");
        QTest::addColumn<int>("px");
        QTest::newRow("zero is clamped to 1") << 0 << 1;
        QTest::newRow("negative is clamped to 1") << -40 << 1;
        QTest::newRow("25") << 25 << 50;
        QTest::newRow("50") << 50 << 100;
        QTest::newRow("75") << 75 << 150;
        QTest::newRow("100") << 100 << 200;
        QTest::newRow("125") << 125 << 250;
        QTest::newRow("150") << 150 << 300;
        QTest::newRow("175") << 175 << 350;
        QTest::newRow("200") << 200 << 400;
        QTest::newRow("110 between steps") << 110 << 220;
    }

    void zoom_to_px()
    {
        QFETCH(int, pct);
        QFETCH(int, px);
        QCOMPARE(::zoom_to_px(pct), px);
    }

    void bounded_size_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("bounded");
        QTest::newRow("landscape") << QSize(4000, 3000) << QSize(1200, 900);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(900, 1200);
        QTest::newRow("small kept") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("exactly the bound") << QSize(1200, 1200) << QSize(1200, 1200);
        // With the 1200 px bound these rows assume, 1 x 5000 scales to 1 x 1200. The scaled width
        // stays at least 1 px rather than truncating to 0.
        QTest::newRow("thin column keeps 1 px of width") << QSize(1, 5000) << QSize(1, 1200);
        QTest::newRow("thin row keeps 1 px of height") << QSize(5000, 1) << QSize(1200, 1);
        // 3 x 1200 / 20000 is 0.18 px, which truncates to 0 and is raised to 1.
        QTest::newRow("3 px row keeps 1 px") << QSize(20000, 3) << QSize(1200, 1);
        // A size with a zero side is empty, and is returned as 0 x 0 rather than scaled.
        QTest::newRow("empty stays empty") << QSize(0, 5000) << QSize(0, 0);
        // 1999 x 1200 / 2000 is 1199.4, so sides are truncated, not rounded.
        QTest::newRow("sides truncate") << QSize(2000, 1999) << QSize(1200, 1199);
    }

    void bounded_size()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, bounded);
        // Uses the same bound the job applies, so the rows describe what thumbnails will be.
        QCOMPARE(::bounded_size(size, MAX_QUALITY_SIZE), bounded);
    }

    // --- thumbnail jobs ----------------------------------------------------

    void job_bounds_the_image_data()
    {
        // Each row writes a real file of the named format, so the job goes through both the PNG
        // and the JPEG decoder, the latter with reduction while decoding.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");  // empty: nothing is emitted
        QTest::newRow("landscape png") << "land.png" << QSize(4000, 3000) << QSize(1200, 900);
        QTest::newRow("portrait png") << "port.png" << QSize(3000, 4000) << QSize(900, 1200);
        QTest::newRow("landscape jpeg") << "land.jpg" << QSize(4000, 3000) << QSize(1200, 900);
        // 2999 x 1200 / 4001 is about 899.5, which truncates to 899 on the short side.
        QTest::newRow("portrait jpeg, odd sides")
            << "port.jpg" << QSize(2999, 4001) << QSize(899, 1200);
        QTest::newRow("small kept") << "small.png" << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("1 x 5000 keeps a column") << "thin.png" << QSize(1, 5000) << QSize(1, 1200);
        QTest::newRow("1 x 20000 keeps a column")
            << "thinner.png" << QSize(1, 20000) << QSize(1, 1200);
        QTest::newRow("20000 x 3 keeps a row") << "flat.png" << QSize(20000, 3) << QSize(1200, 1);
        QTest::newRow("20000 x 3 jpeg keeps a row")
            << "flat.jpg" << QSize(20000, 3) << QSize(1200, 1);
    }

    void job_bounds_the_image()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QImage source = quadrant_image(size);
        QVERIFY(source.save(file(name)));

        bool emitted = false;
        const QImage result = run_job(file(name), &emitted);
        // A timeout inside run_job only returns from the helper, so the slot has to stop here
        // itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(emitted, !expected.isEmpty());
        if (!emitted)
            return;
        QCOMPARE(result.size(), expected);
        // A side of one pixel has no two halves to sample, so the quadrant check only runs when
        // both sides exceed 1.
        if (qMin(expected.width(), expected.height()) > 1)
            QVERIFY(same_quadrants(result, source));
    }

    // Data that ends early is told by the structure alone; whole files,
    // files with data after their end and other content are not marked.
    void image_damage_reads_the_structure_data()
    {
        // Each row names a format, how it is cut, and the text the verdict must end with. Matching
        // only the end leaves room for any preceding detail, such as a path.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("cut");  // bytes cut off; < 0: bytes appended; 9999: half the file
        QTest::addColumn<QString>("reason");  // empty: whole
        const QString jpeg_end = QStringLiteral("the file ends before the JPEG end marker");
        const QString png_end = QStringLiteral("the file ends before the PNG end chunk");
        const QString gif_end = QStringLiteral("the file ends before the GIF trailer");
        // PNG ends with a 12-byte IEND chunk, so a cut of 12 removes exactly that chunk and a cut
        // of 1 removes only its last CRC byte.
        QTest::newRow("png whole") << "png" << 0 << QString();
        QTest::newRow("png without its last byte") << "png" << 1 << png_end;
        QTest::newRow("png without IEND") << "png" << 12 << png_end;
        QTest::newRow("png cut in half") << "png" << 9999 << png_end;
        QTest::newRow("png with data after IEND") << "png" << -40 << QString();
        QTest::newRow("jpeg whole") << "jpeg" << 0 << QString();
        QTest::newRow("jpeg without its end marker") << "jpeg" << 2 << jpeg_end;
        QTest::newRow("jpeg cut in half") << "jpeg" << 9999 << jpeg_end;
        QTest::newRow("jpeg with a video after its end") << "jpeg" << -5000 << QString();
        QTest::newRow("progressive jpeg whole") << "jpeg-progressive" << 0 << QString();
        QTest::newRow("progressive jpeg cut in half") << "jpeg-progressive" << 9999 << jpeg_end;
        QTest::newRow("progressive jpeg with data after its end")
            << "jpeg-progressive" << -3 << QString();
        QTest::newRow("gif whole") << "gif" << 0 << QString();
        QTest::newRow("gif without its trailer") << "gif" << 1 << gif_end;
        QTest::newRow("gif cut in half") << "gif" << 9999 << gif_end;
        QTest::newRow("gif with data after its trailer") << "gif" << -7 << QString();
        QTest::newRow("bmp whole") << "bmp" << 0 << QString();
        // The BMP verdict compares the bytes present against the size its header declares. A cut
        // of 100 leaves the file short by 100 bytes.
        QTest::newRow("bmp cut short")
            << "bmp" << 100
            << QStringLiteral("the file holds 9170 of the 9267 bytes its BMP header declares");
        QTest::newRow("bmp with data after its pixels") << "bmp" << -9 << QString();
        // Only the end of the WebP message is fixed; the counts in front of it are free.
        QTest::newRow("webp whole") << "webp" << 0 << QString();
        QTest::newRow("webp cut short")
            << "webp" << 5 << QStringLiteral("its WebP header declares");
    }

    void image_damage_reads_the_structure()
    {
        QFETCH(QString, format);
        QFETCH(int, cut);
        QFETCH(QString, reason);
        // 63 px: BMP rows of 189 bytes padded to 192.
        const QImage source = quadrant_image(QSize(63, 48));
        // The whole file is encoded first only to learn its size, so the 9999 rows can cut away
        // half of it.
        const int whole_size = int(cut_image_bytes(source, format, 0).size());
        const QByteArray bytes =
            cut_image_bytes(source, format, cut == 9999 ? whole_size / 2 : cut);
        // Every fixture keeps more than 12 bytes, the minimum a format signature and header need,
        // so the verdict comes from the structure and not from a near-empty file.
        QVERIFY(bytes.size() > 12);
        const QString damage = image_damage(bytes);
        // An empty reason means the verdict must be an empty string, with no stray text.
        if (reason.isEmpty())
            QCOMPARE(damage, QString());
        else
            QVERIFY2(damage.endsWith(reason), qPrintable(damage));
    }

    void image_damage_of_other_content_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Neither empty data nor text carries a signature, so no format's structure can be judged
        // and no verdict is given.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not an image at all\n");
        // Starts like a JPEG but ends right after it, so it counts as data that ends early.
        QTest::newRow("jpeg start only") << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("png signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8);
        // Width, height and bits whose product no file reaches, let alone 64 bits.
        QTest::newRow("bmp declaring an impossible size") << QByteArray::fromBase64(
            "Qk1NAADpAAAAAAAAAAAgAaBaKKBaKKBaKEdJRjIEAAAAAAAAADRhAaBaKA==");
    }

    // Nothing to decode gives no verdict, or says the data ends early; it never fails.
    void image_damage_of_other_content()
    {
        // Empty input must return normally as well, even with nothing to read.
        QFETCH(QByteArray, bytes);
        const QString damage = image_damage(bytes);
        // Only data opening with the JPEG or PNG signature gets a verdict. This makes the first
        // two rows of the table empty and the next two non-empty.
        QCOMPARE(damage.isEmpty(), !bytes.startsWith("\xFF\xD8") && !bytes.startsWith("\x89PNG"));
    }

    // A file cut short still decodes to a picture (with grey or black where
    // data is missing); it comes with the reason, from the decoder and from a job.
    void cut_files_decode_with_their_damage_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("cut");  // 9999: half the file
        QTest::newRow("jpeg cut in half") << "jpeg" << 9999;
        QTest::newRow("progressive jpeg cut in half") << "jpeg-progressive" << 9999;
        QTest::newRow("png without its last byte") << "png" << 1;
        QTest::newRow("gif without its trailer") << "gif" << 1;
        QTest::newRow("bmp cut short") << "bmp" << 100;
        QTest::newRow("whole jpeg") << "jpeg" << 0;
    }

    void cut_files_decode_with_their_damage()
    {
        QFETCH(QString, format);
        QFETCH(int, cut);
        const QImage source = quadrant_image(QSize(160, 120));
        const int whole_size = int(cut_image_bytes(source, format, 0).size());
        const QByteArray bytes =
            cut_image_bytes(source, format, cut == 9999 ? whole_size / 2 : cut);
        // Format and cut in the name give each row a file of its own in the shared folder.
        const QString path = file(QStringLiteral("cut_%1_%2").arg(format).arg(cut));
        QVERIFY(write_bytes(path, bytes));
        // The verdict of the byte check is the reference that both decoders and the job must
        // report word for word.
        const QString expected = image_damage(bytes);
        // A cut file must carry a verdict, and the whole JPEG row must carry none.
        QCOMPARE(expected.isEmpty(), cut == 0);

        // A maximum side of 0 asks for the full size, and 100 takes the reduced path, so both
        // routes must report the same damage.
        for (const int max_side : {0, 100}) {
            // Starts from a marker string, so a decoder that never writes the out parameter fails
            // the comparison instead of passing with a stale value.
            QString damage = QStringLiteral("<unset>");
            const QImage image = decode_image_file(path, max_side, &damage);
            QVERIFY(!image.isNull());
            QCOMPARE(damage, expected);
            damage = QStringLiteral("<unset>");
            // The in-memory decoder must agree with the file decoder on both the image and the
            // damage text.
            QVERIFY(!decode_image_bytes(bytes, max_side, &damage).isNull());
            QCOMPARE(damage, expected);
        }

        QString delivered = QStringLiteral("<none>");
        QObject context;
        // The four-argument callback also receives the damage text. Here it records that text, so
        // the job's report can be compared with the others.
        start_thumbnail_job(&pool, path, &context,
                            [&delivered](const QString&, const QImage&, const QString& damage,
                                         const QImage&) { delivered = damage; });
        // Polls with the event loop running until the queued delivery arrives, or until 10 s pass.
        QTRY_COMPARE_WITH_TIMEOUT(delivered, expected, 10000);
    }

    void decoder_reads_every_supported_format_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "f.png"
                             << "png";
        QTest::newRow("jpeg") << "f.jpeg"
                              << "jpeg";
        QTest::newRow("bmp") << "f.bmp"
                             << "bmp";
        QTest::newRow("gif") << "f.gif"
                             << "gif";
        QTest::newRow("webp") << "f.webp"
                              << "webp";
        // The disguised rows put one format behind another's extension, so the decoder must choose
        // by the content, not by the name.
        QTest::newRow("png named .jpg") << "png_in_disguise.jpg"
                                        << "png";
        QTest::newRow("jpeg named .png") << "jpeg_in_disguise.png"
                                         << "jpeg";
        QTest::newRow("gif named .webp") << "gif_in_disguise.webp"
                                         << "gif";
        QTest::newRow("upper-case name") << "LOUD.PNG"
                                         << "png";
    }

    void decoder_reads_every_supported_format()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        const QImage source = quadrant_image(QSize(64, 48));
        // GIF goes through the hand-written encoder because Qt has no GIF writer. Quality 95 keeps
        // the JPEG and WebP colours within the sampling tolerance.
        const QByteArray bytes = format == QLatin1String("gif")
            ? gif_bytes(source)
            : encode(source, format.toLatin1().constData(), 95);
        // An empty encoding means Qt had no writer for the format.
        QVERIFY2(!bytes.isEmpty(), "no writer for this format");
        QVERIFY(write_bytes(file(name), bytes));

        // At 64 x 48 the picture is below the bound, so both the full decode and a thumbnail
        // decode must return it at its stored size.
        for (const int max_side : {0, MAX_QUALITY_SIZE}) {
            const QImage result = decode_image_file(file(name), max_side);
            QCOMPARE(result.size(), source.size());
            QVERIFY(same_quadrants(result, source));
            // The same bytes decoded from memory must give an image equal to the one decoded from
            // the file.
            QCOMPARE(decode_image_bytes(bytes, max_side), result);
        }
    }

    // All cases run side by side on the pool: each takes its full round of
    // attempts (1.2 s, or 2.7 s when every attempt decodes in vain).
    void job_gives_up_on_unloadable_files()
    {
        // Seven paths that can never give an image: missing, zero bytes, text, a folder, a FIFO, a
        // link to itself, and a link to a file that does not exist.
        const QString missing = file(QStringLiteral("missing.png"));
        const QString empty = file(QStringLiteral("empty.png"));
        const QString text = file(QStringLiteral("text.png"));
        const QString folder = file(QStringLiteral("folder.png"));
        const QString fifo = file(QStringLiteral("job_pipe.png"));
        const QString loop = file(QStringLiteral("loop.png"));
        const QString dangling = file(QStringLiteral("dangling.png"));
        QVERIFY(write_bytes(empty, QByteArray()));
        QVERIFY(write_bytes(text, "not an image at all\n"));
        // A folder with an image name must be refused without being opened as a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
        // A FIFO opened for reading with no writer would block, so a job must not wait on it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Resolving a link that points to itself fails with too many levels of links.
        QVERIFY(QFile::link(loop, loop));
        QVERIFY(QFile::link(file(QStringLiteral("gone.png")), dangling));
        const QStringList unloadable{missing, empty, text, folder, fifo, loop, dangling};

        // The lambdas record paths from the sink's queued signals while the jobs run in parallel.
        QStringList results;
        QStringList gave_up;
        connect(&sink, &ResultSink::received, this,
                [&results](const QString& path) { results << path; });
        connect(&sink, &ResultSink::gave_up, this,
                [&gave_up](const QString& path) { gave_up << path; });
        // All seven jobs are started before any is awaited, so their attempts overlap instead of
        // adding up.
        QList<StartedJob> jobs;
        for (const QString& path : unloadable)
            jobs << start_job(path);
        for (const StartedJob& job : std::as_const(jobs))
            finish_jobs(job);
        // The lambdas capture the two local lists, so they are disconnected before the slot
        // returns and the lists go away.
        disconnect(&sink, nullptr, this, nullptr);
        QVERIFY2(results.isEmpty(), qPrintable(results.join(QLatin1Char(' '))));
        // The jobs end in any order, so both lists are sorted. Matching lists mean each path gave
        // up exactly once.
        gave_up.sort();
        QStringList expected = unloadable;
        expected.sort();
        QCOMPARE(gave_up, expected);
    }

    void job_retries_until_the_file_appears_data()
    {
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("default retries pick it up") << 4 << true;
        QTest::newRow("a single attempt misses it") << 0 << false;
    }

    void job_retries_until_the_file_appears()
    {
        QFETCH(int, retries);
        QFETCH(bool, loaded);
        // The retries value is in the file name, so the two rows never find each other's file.
        const QString path = file(QStringLiteral("late_%1.png").arg(retries));
        QSignalSpy spy(&sink, &ResultSink::received);
        const StartedJob job = start_job(path, retries);
        // The retry pacing is the behaviour here: the file turns up between
        // the first and the last attempt.
        QTest::qWait(450);
        // Saved about 450 ms after start. With 4 retries the job is still trying and loads it;
        // with 0 its only attempt has already failed.
        QVERIFY(quadrant_image(QSize(40, 30)).save(path));
        finish_jobs(job);
        // A missed file must give no result at all, not a late one.
        QCOMPARE(!spy.isEmpty(), loaded);
    }

    // A file still being written is not decoded until two readings 300 ms
    // apart agree; the job then picks up the finished content.
    void job_waits_for_a_growing_file()
    {
        const QString path = file(QStringLiteral("growing.png"));
        const QImage unfinished = quadrant_image(QSize(40, 30));
        // A plain magenta fill tells the finished content apart from every quadrant colour of the
        // first version.
        QImage finished(40, 30, QImage::Format_RGB32);
        finished.fill(Qt::magenta);
        QVERIFY(unfinished.save(path));

        // Only the finished content may arrive, and only once: the spy must hold exactly one
        // result at the end.
        QSignalSpy spy(&sink, &ResultSink::received);
        QElapsedTimer since_start;
        since_start.start();
        const StartedJob job = start_job(path);

        // Trailing bytes after the end of a PNG do not stop it decoding, so the
        // growing file is decodable at any moment; only the size check holds
        // the job back.
        QTimer grower;
        // Every 20 ms one byte is appended, so the file size keeps changing and the job keeps
        // waiting.
        connect(&grower, &QTimer::timeout, this, [&] {
            QFile out(path);
            if (!out.open(QIODevice::Append))
                return;
            out.write("x");
            out.close();
            // After a second, the appending stops and the file is replaced by the finished image,
            // so the size settles and the job can decode it.
            if (since_start.elapsed() > 1000) {
                grower.stop();
                // write_bytes opens the file write-only, which truncates it, so the appended bytes
                // and the old picture disappear.
                write_bytes(path, encode(finished, "png"));
            }
        });
        grower.start(20);
        finish_jobs(job);
        QCOMPARE(spy.size(), 1);
        const QImage result = spy.first().at(1).value<QImage>();
        // A tolerance of 0 demands exact magenta. A PNG is lossless, so any other colour means the
        // old content or a mix of the two was decoded.
        QVERIFY(colours_close(result.pixel(5, 5), qRgb(255, 0, 255), 0));
    }

    void job_cancelled_emits_nothing_data()
    {
        QTest::addColumn<bool>("before_start");
        QTest::newRow("before the pool runs it") << true;
        QTest::newRow("while it waits between attempts") << false;
    }

    void job_cancelled_emits_nothing()
    {
        QFETCH(bool, before_start);
        const QString path = file(QStringLiteral("cancel_%1.png").arg(before_start));
        QSignalSpy spy(&sink, &ResultSink::received);
        // Both rows use a path that is missing at start, so the job is in its attempts, not
        // finished, when it is cancelled.
        const StartedJob job = start_job(path, 4, before_start);
        // Waits until the pool reports the job running, then cancels it during its attempts.
        if (!before_start) {
            // The file is missing, so the job is in its attempts; once it is
            // cancelled, a file appearing must not be loaded any more.
            QTRY_COMPARE(pool.activeThreadCount(), 1);
            job.cancelled->store(true);
        }
        // A cancelled job must not report giving up either.
        QSignalSpy gave_up(&sink, &ResultSink::gave_up);
        // The file appears after the cancel. If the job took it, the received spy would catch it.
        QVERIFY(quadrant_image(QSize(40, 30)).save(path));
        finish_jobs(job);
        QVERIFY(spy.isEmpty());
        QVERIFY(gave_up.isEmpty());
    }

    // A job removed from the queue by clear() before it ever ran must still release its carrier,
    // or every discarded thumbnail would leak one.
    void carrier_of_a_discarded_job_is_released()
    {
        QThreadPool single;
        single.setMaxThreadCount(1);
        const QString missing = file(QStringLiteral("never_there.png"));
        auto* busy_carrier = new WorkerSignals;
        // With two retries on a missing file, this job keeps the only thread busy long enough for
        // the next job to stay queued.
        auto* busy = new ImageLoadWorker(missing, busy_carrier, 2);
        const auto busy_cancel = busy->cancelled;
        single.start(busy);
        // QPointer notices the carrier's destruction. The test keeps no other pointer to it.
        QPointer<WorkerSignals> queued_carrier = new WorkerSignals;
        single.start(new ImageLoadWorker(missing, queued_carrier));
        // clear() removes the queued job while the busy job is still in its attempts.
        single.clear();
        // Cancelling the busy job lets waitForDone return without sitting through its full round
        // of attempts.
        busy_cancel->store(true);
        QVERIFY(single.waitForDone(10000));
        // QTRY keeps events flowing, since the carrier may be released through a deferred
        // deletion.
        QTRY_VERIFY(queued_carrier.isNull());
    }

    // --- the decoder -------------------------------------------------------

    void decoder_refuses_other_formats_behind_image_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The column records whether plain Qt would decode the bytes, showing that only the
        // program's decoder turns these formats away.
        QTest::addColumn<bool>("qt_reads_it");  // would a plain QImageReader take it?
        const QImage source = quadrant_image(QSize(16, 12));
        QTest::newRow("xpm named .png") << "x.png" << encode(source, "xpm") << true;
        QTest::newRow("tiff named .jpg") << "t.jpg" << encode(source, "tiff") << true;
        QTest::newRow("ico named .bmp") << "i.bmp" << encode(source, "ico") << true;
        QTest::newRow("ppm named .webp") << "p.webp" << encode(source, "ppm") << true;
        QTest::newRow("wbmp named .gif") << "w.gif" << encode(source, "wbmp") << true;
        QTest::newRow("xbm named .jpeg") << "x.jpeg" << encode(source, "xbm") << true;
        QTest::newRow("svg named .png")
            << "s.png"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"12\">"
                          "<rect width=\"16\" height=\"12\" fill=\"red\"/></svg>\n")
            << false;
    }

    void decoder_refuses_other_formats_behind_image_names()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, qt_reads_it);
        QVERIFY(!content.isEmpty());
        QVERIFY(write_bytes(file(name), content));
        // Confirms the fixture is what the row claims before checking that the decoder refuses it.
        QCOMPARE(!QImageReader(file(name)).read().isNull(), qt_reads_it);

        // Every loader must refuse: full size, thumbnail size, the synchronous loader and the
        // in-memory decoder.
        QVERIFY(decode_image_file(file(name)).isNull());
        QVERIFY(decode_image_file(file(name), MAX_QUALITY_SIZE).isNull());
        QVERIFY(load_image_safely(file(name), 0).isNull());
        QVERIFY(decode_image_bytes(content, 0).isNull());
    }

    void decoder_fails_at_once_on_a_fifo()
    {
        const QString path = file(QStringLiteral("pipe.png"));
        const QByteArray native = QFile::encodeName(path);
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);

        // The images start as non-null 1 x 1 images, so a thread that never assigns to them fails
        // the null checks.
        QImage full(1, 1, QImage::Format_RGB32);
        QImage safe = full;
        // The reads run on a thread of their own, so a blocked open cannot hang the test runner
        // itself.
        QThread* thread = QThread::create([&] {
            full = decode_image_file(path);
            safe = load_image_safely(path, 0);
        });
        thread->start();
        // Ten seconds is far beyond what refusing a FIFO should take. Not returning in that time
        // counts as blocking.
        const bool returned = thread->wait(QDeadlineTimer(10000));
        if (!returned) {
            // Release a reader stuck opening the FIFO, so the test can end.
            for (int i = 0; i < 2 && !thread->isFinished(); ++i) {
                // Opening the write end without blocking succeeds while a reader is stuck in open,
                // and it releases that reader; closing it right away then gives end of file.
                const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                thread->wait(QDeadlineTimer(2000));
            }
            // After at most two releases, waits for the thread without a limit. It must end before
            // it is deleted, since it still uses the local images.
            thread->wait();
        }
        // The thread is deleted before the verdicts, because a failed QVERIFY returns from the
        // slot at once.
        delete thread;
        QVERIFY2(returned, "reading a FIFO named like an image blocked");
        QVERIFY(full.isNull());
        QVERIFY(safe.isNull());
    }

    void decoder_refuses_absurd_dimensions_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("max_side");
        const QImage source = quadrant_image(QSize(32, 24));
        // 60000 x 60000 at 4 bytes a pixel would need 14.4 GB. Both fixtures claim that size over
        // the bytes of a 32 x 24 picture.
        const QByteArray png = png_claiming_size(encode(source, "png"), 60000, 60000);
        const QByteArray jpeg = jpeg_claiming_size(encode(source, "jpeg"), 60000, 60000);
        QTest::newRow("png, full size") << png << 0;
        QTest::newRow("png, thumbnail") << png << MAX_QUALITY_SIZE;
        QTest::newRow("jpeg, full size") << jpeg << 0;
        QTest::newRow("jpeg, thumbnail") << jpeg << MAX_QUALITY_SIZE;
    }

    void decoder_refuses_absurd_dimensions()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, max_side);
        QVERIFY(!content.isEmpty());
        const QString path = file(QStringLiteral("absurd_%1").arg(QTest::currentDataTag()));
        QVERIFY(write_bytes(path, content));
        QImageReader header(path);
        // The patched header must be read as 60000 x 60000, which shows the refusal comes from the
        // size and not from a damaged header.
        QCOMPARE(header.size(), QSize(60000, 60000));
        QVERIFY(decode_image_file(path, max_side).isNull());
        QVERIFY(decode_image_bytes(content, max_side).isNull());
    }

    void decoder_loads_large_real_images_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // PNG cannot be reduced while decoding: the job holds it at full size,
        // 32 bits a pixel, beyond Qt's default allocation limit of 128 MiB.
        QTest::newRow("8000 x 6000 png") << "large.png" << QSize(8000, 6000);
        // 16000 x 12000 is written from the 1-bit pattern, so the JPEG is grey; the existing note
        // in large_pattern gives the memory this saves.
        QTest::newRow("16000 x 12000 jpeg") << "huge.jpg" << QSize(16000, 12000);
    }

    void decoder_loads_large_real_images()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const bool png = name.endsWith(QLatin1String(".png"));
        const QString path = file(name);
        // PNG rows use the colour pattern and JPEG rows the grey one, and the reference below is
        // made the same way.
        QVERIFY(large_pattern(size, png).save(path, png ? "png" : "jpeg"));
        // A 64 x 48 copy of the same pattern gives the expected colour at each quadrant centre.
        const QImage reference = large_pattern(QSize(64, 48), png);

        bool emitted = false;
        const QImage thumbnail = run_job(path, &emitted);
        // A timeout inside run_job returns only from the helper, so the slot stops here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(emitted);
        // Both sizes are bounded to 1200 x 900 under the 1200 px bound the table rows assume.
        QCOMPARE(thumbnail.size(), ::bounded_size(size, MAX_QUALITY_SIZE));
        QVERIFY(same_quadrants(thumbnail, reference));
    }

    // Reducing while decoding must not show: the thumbnail matches a full
    // decode scaled smoothly to the same size. The fixture is a gradient with
    // every other column brighter, detail that sampling the full-size image
    // without filtering turns into stripes.
    void decoder_reduced_jpeg_matches_full_decode()
    {
        // 3001 x 2001 has odd sides, so reduction cannot divide them exactly. bounded_size gives
        // 1200 x 800, since 2001 x 1200 / 3001 is about 800.1.
        const QSize size(3001, 2001);
        QImage source(size, QImage::Format_RGB32);
        for (int row = 0; row < size.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(row));
            for (int col = 0; col < size.width(); ++col) {
                // Alternating columns 100 apart in brightness form the fine detail. A filter
                // averages it away, but picking single pixels keeps only one phase, and so one
                // brightness.
                const int detail = col % 2 ? 50 : -50;
                // Channels run from 10 to 240, inside 0 to 255, so qRgb never clips the pattern.
                line[col] = qRgb(60 + 130 * col / size.width() + detail,
                                 60 + 130 * row / size.height() + detail, 128 + detail);
            }
        }
        const QString path = file(QStringLiteral("detail.jpg"));
        QVERIFY(source.save(path, "jpeg", 95));

        // The decoder may reduce the JPEG while decoding; the result must equal a full decode
        // scaled down smoothly.
        const QImage reduced = decode_image_file(path, MAX_QUALITY_SIZE);
        const QSize target = ::bounded_size(size, MAX_QUALITY_SIZE);
        QCOMPARE(reduced.size(), target);
        // Qt's own reader decodes the full size to build both the smooth reference and the cheap
        // comparison.
        const QImage full(path);
        const QImage reference =
            full.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Fast scaling picks pixels without filtering, the artefact the bound is meant to catch.
        const QImage cheap = full.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const double error = mean_channel_difference(reduced, reference);
        QVERIFY2(error < 20.0, qPrintable(QString::number(error)));
        // Only meaningful if cheap scaling would fail the same bound.
        QVERIFY(mean_channel_difference(cheap, reference) > 40.0);
    }

    void decoder_turns_images_upright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("rotation");  // clockwise degrees to show it upright
        QTest::addColumn<QSize>("size");
        // EXIF orientation 6 is shown upright by turning the stored picture 90 degrees clockwise,
        // 3 by 180 degrees and 8 by 270.
        QTest::newRow("rotate 90, small") << 6 << 90 << QSize(80, 40);
        // 4000 x 2000 turned 90 degrees becomes 2000 x 4000, and its thumbnail 600 x 1200. The
        // thumbnail size proves the rotation was applied together with the reduction.
        QTest::newRow("rotate 90, reduced while decoding") << 6 << 90 << QSize(4000, 2000);
        QTest::newRow("rotate 180, reduced while decoding") << 3 << 180 << QSize(3000, 2000);
        QTest::newRow("rotate 270, reduced while decoding") << 8 << 270 << QSize(2600, 4000);
    }

    void decoder_turns_images_upright()
    {
        QFETCH(int, orientation);
        QFETCH(int, rotation);
        QFETCH(QSize, size);
        const QImage stored = quadrant_image(size);
        const QString path =
            file(QStringLiteral("exif_%1_%2.jpg").arg(orientation).arg(size.width()));
        // jpeg_with_orientation adds the orientation tag to an ordinary JPEG, so only the tag
        // calls for the turn.
        QVERIFY(write_bytes(
            path, jpeg_with_orientation(encode(stored, "jpeg", 90), quint16(orientation))));
        // QTransform::rotate turns clockwise in image coordinates, where y points down, which
        // matches the rotation column.
        const QImage upright = stored.transformed(QTransform().rotate(rotation));

        // With no maximum side the upright full-size image is expected, with its sides swapped for
        // 90 and 270.
        const QImage full = decode_image_file(path);
        QCOMPARE(full.size(), upright.size());
        QVERIFY(same_quadrants(full, upright));

        const QImage thumbnail = decode_image_file(path, MAX_QUALITY_SIZE);
        // The bound applies to the upright size: 2600 x 4000 turned 270 degrees is 4000 x 2600,
        // bounded to 1200 x 780.
        QCOMPARE(thumbnail.size(), ::bounded_size(upright.size(), MAX_QUALITY_SIZE));
        QVERIFY(same_quadrants(thumbnail, upright));
    }

    // Whatever Qt makes of a damaged file, every loader agrees on it and
    // nothing crashes.
    void decoder_handles_truncated_files_consistently_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QImage source = quadrant_image(QSize(300, 200));
        const QByteArray png = encode(source, "png");
        const QByteArray jpeg = encode(source, "jpeg", 90);
        const QByteArray bmp = encode(source, "bmp");
        const QByteArray webp = encode(source, "webp", 90);
        const QByteArray gif = gif_bytes(source);
        QTest::newRow("png cut in half") << "cut.png" << png.left(png.size() / 2);
        QTest::newRow("png header only") << "head.png" << png.left(33);
        QTest::newRow("jpeg cut in half") << "cut.jpg" << jpeg.left(jpeg.size() / 2);
        // Cuts just after the 4 bytes of the start-of-scan marker and its length, so all headers
        // are present but no picture data.
        QTest::newRow("jpeg headers only")
            << "head.jpg" << jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA", 2)) + 4);
        QTest::newRow("bmp cut in half") << "cut.bmp" << bmp.left(bmp.size() / 2);
        QTest::newRow("gif cut in half") << "cut.gif" << gif.left(gif.size() / 2);
        QTest::newRow("webp cut in half") << "cut.webp" << webp.left(webp.size() / 2);
        // Only the 8-byte PNG signature, written under a .png name.
        QTest::newRow("signature only") << "sig.png" << png.left(8);
    }

    void decoder_handles_truncated_files_consistently()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QVERIFY(write_bytes(file(name), content));

        // Decoding the same damaged file twice must give the same outcome: no state from the first
        // decode may change the second.
        const QImage first = decode_image_file(file(name));
        const QImage second = decode_image_file(file(name));
        // A null image must stay null the second time, and an image must stay an image.
        QCOMPARE(second.isNull(), first.isNull());
        if (!first.isNull())
            QCOMPARE(first.size(), QSize(300, 200));
        // The synchronous loader is called with no retries and must reach the same verdict as the
        // decoder.
        QCOMPARE(load_image_safely(file(name), 0).isNull(), first.isNull());
        // At 300 x 200 the picture is below the bound, so a thumbnail that decodes must come out
        // at full size.
        const QImage thumbnail = decode_image_file(file(name), MAX_QUALITY_SIZE);
        QCOMPARE(thumbnail.isNull(), first.isNull());
        if (!thumbnail.isNull())
            QCOMPARE(thumbnail.size(), first.size());
    }

    // --- the export's readability check -----------------------------------

    // Broken files of every kind the program imports, with what today's full
    // decode (load_image_safely) makes of them. Decoders fill a picture whose
    // data ends early or is garbled with grey and report success, so several
    // damaged files count as readable: the export copies them as they are.
    void export_check_refuses_what_a_full_decode_refuses_data()
    {
        // Each row gives a file name, its content and whether load_image_safely refuses it. The
        // export check must then give the same verdict.
        QTest::addColumn<QString>("name");
        // "<folder>" and "<fifo>" make a folder or a FIFO of that name.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        const QImage source = quadrant_image(QSize(300, 200));
        const QByteArray png = encode(source, "png");
        const QByteArray jpeg = encode(source, "jpeg", 90);
        const QByteArray progressive = progressive_jpeg(source);
        const QByteArray bmp = encode(source, "bmp");
        const QByteArray webp = encode(source, "webp", 90);
        const QByteArray gif = gif_bytes(source);
        // The start of the JPEG scan and the PNG IDAT chunk mark where the picture data begins,
        // for the garbled rows.
        const qsizetype jpeg_scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
        const qsizetype png_data = png.indexOf("IDAT");
        // Bytes in the middle of the picture data replaced by others.
        auto garbled = [](QByteArray bytes, qsizetype from, char with) {
            // Overwrites at most 64 bytes, and never the last 16, so end markers and trailers stay
            // intact and only the picture data is damaged.
            for (qsizetype i = from; i < from + 64 && i < bytes.size() - 16; ++i)
                bytes[i] = with;
            return bytes;
        };
        // A second frame header inside the JPEG scan: the decoder meets a
        // marker it cannot take in the middle of the picture.
        QByteArray jpeg_second_frame = jpeg;
        // Inserts a frame marker and length halfway between the start of the scan and the end of
        // the file, inside the entropy-coded data.
        jpeg_second_frame.insert((jpeg_scan + jpeg.size()) / 2, QByteArray("\xFF\xC0\x00\x11", 4));

        // Whole files of each format must be accepted.
        QTest::newRow("whole png") << "a.png" << png << false;
        QTest::newRow("whole jpeg") << "a.jpg" << jpeg << false;
        QTest::newRow("whole progressive jpeg") << "p.jpg" << progressive << false;
        QTest::newRow("whole bmp") << "a.bmp" << bmp << false;
        QTest::newRow("whole gif") << "a.gif" << gif << false;
        QTest::newRow("whole webp") << "a.webp" << webp << false;

        // Headers without picture data, or no bytes at all, are refused whatever the format.
        QTest::newRow("zero bytes, png") << "z.png" << QByteArray() << true;
        QTest::newRow("zero bytes, jpeg") << "z.jpg" << QByteArray() << true;
        QTest::newRow("png signature only") << "s.png" << png.left(8) << true;
        QTest::newRow("png header chunk only") << "h.png" << png.left(33) << true;
        QTest::newRow("jpeg headers only") << "h.jpg" << jpeg.left(jpeg_scan + 4) << true;
        QTest::newRow("bmp headers only") << "h.bmp" << bmp.left(54) << true;
        QTest::newRow("gif header only") << "h.gif" << gif.left(13) << true;
        QTest::newRow("webp header only") << "h.webp" << webp.left(30) << true;

        // Of the files cut in half, only PNG and WebP are refused; the other decoders fill the
        // missing part and report success.
        QTest::newRow("png cut in half") << "c.png" << png.left(png.size() / 2) << true;
        // A JPEG cut in half or missing only its end marker still decodes, so the export copies
        // it.
        QTest::newRow("jpeg cut in half") << "c.jpg" << jpeg.left(jpeg.size() / 2) << false;
        QTest::newRow("jpeg without its end marker")
            << "e.jpg" << jpeg.left(jpeg.size() - 2) << false;
        QTest::newRow("progressive jpeg cut in half")
            << "cp.jpg" << progressive.left(progressive.size() / 2) << false;
        QTest::newRow("bmp cut in half") << "c.bmp" << bmp.left(bmp.size() / 2) << false;
        QTest::newRow("gif cut in half") << "c.gif" << gif.left(gif.size() / 2) << false;
        QTest::newRow("webp cut in half") << "c.webp" << webp.left(webp.size() / 2) << true;

        // Garbled PNG, GIF and progressive JPEG data is refused. Garbled baseline JPEG, BMP and
        // WebP still decode and are taken.
        QTest::newRow("png, garbage in its pixel data")
            << "g.png" << garbled(png, png_data + 40, 'x') << true;
        QTest::newRow("jpeg, garbage in its scan")
            << "g.jpg" << garbled(jpeg, (jpeg_scan + jpeg.size()) / 2, 'x') << false;
        QTest::newRow("jpeg, a frame header in its scan") << "f.jpg" << jpeg_second_frame << true;
        QTest::newRow("progressive jpeg, garbage between its scans")
            << "gp.jpg" << garbled(progressive, progressive.size() / 2, '\xFF') << true;
        QTest::newRow("bmp, garbage in its pixels")
            << "g.bmp" << garbled(bmp, bmp.size() / 2, 'x') << false;
        QTest::newRow("gif, garbage in its pixel data")
            << "g.gif" << garbled(gif, gif.size() / 2, 'x') << true;
        QTest::newRow("webp, garbage in its picture")
            << "g.webp" << garbled(webp, webp.size() / 2, 'x') << false;

        // Content decides, not the name: a PNG or a JPEG under another image extension is taken,
        // while text and TIFF are refused.
        QTest::newRow("text named .jpg") << "t.jpg" << QByteArray("not an image at all\n") << true;
        QTest::newRow("png named .jpg") << "png.jpg" << png << false;
        QTest::newRow("jpeg named .gif") << "jpeg.gif" << jpeg << false;
        QTest::newRow("tiff named .png") << "tiff.png" << encode(source, "tiff") << true;
        QTest::newRow("folder named .png") << "folder.png" << QByteArray("<folder>") << true;
        QTest::newRow("fifo named .jpg") << "fifo.jpg" << QByteArray("<fifo>") << true;
    }

    void export_check_refuses_what_a_full_decode_refuses()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        // All rows share the broken subfolder, and their file names differ, so no row overwrites
        // another.
        const QString path = file(QStringLiteral("broken/") + name);
        QVERIFY(QDir().mkpath(file(QStringLiteral("broken"))));
        // The two marker strings stand for a folder and a FIFO, which the later checks must refuse
        // without reading.
        if (content == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (content == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(write_bytes(path, content));

        // The full decode (no retries: the file stays as it is), and the
        // export's check, which refuses the same files and takes the others.
        QCOMPARE(load_image_safely(path, 0).isNull(), refused);
        // The export check must agree with the full decode on every row.
        QCOMPARE(!image_is_readable(path, 0), refused);
    }

    // --- ordered work ahead -------------------------------------------------

    // Later items finish their work first; the commits still come in order,
    // each with its own result.
    void ordered_work_commits_in_item_order_data()
    {
        // Each row sets how many items there are and how many threads may work ahead.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::newRow("one item") << 1 << 2;
        QTest::newRow("more items than work ahead") << 12 << 2;
        QTest::newRow("one thread") << 5 << 1;
    }

    void ordered_work_commits_in_item_order()
    {
        QFETCH(int, count);
        QFETCH(int, threads);
        QList<int> committed;
        QList<int> results;
        // Arguments in order: item count, the work run on a pool thread, the commit run on the
        // calling thread, a proceed callback left empty here, and the thread count.
        OrderedWork work(
            count,
            [count](int i, const std::atomic_bool&) {
                // Later items sleep less, 2 ms x (count - i): with 5 items, item 0 sleeps 10 ms
                // and item 4 sleeps 2 ms, so results arrive in reverse order.
                QThread::msleep(unsigned(2 * (count - i)));
                return std::any(i * 10);
            },
            [&](int i, std::any& result) {
                committed.append(i);
                results.append(std::any_cast<int>(result));
                return OrderedWork::Step::next;
            },
            {}, threads);
        // The thread count never exceeds the ideal thread count, taken as at least 1, nor the
        // number of threads requested.
        QVERIFY(work.thread_count() <= std::max(1, QThread::idealThreadCount()));
        QVERIFY(work.thread_count() <= threads);
        // run() returns true when every item has been committed.
        QVERIFY(work.run());
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected.append(i);
        // Commits come in item order however the work finishes, and each carries its own item's
        // result, i times 10.
        QCOMPARE(committed, expected);
        for (int& value : expected)
            value *= 10;
        QCOMPARE(results, expected);
    }

    void ordered_work_with_no_items_completes()
    {
        int calls = 0;
        OrderedWork work(
            0,
            [&](int, const std::atomic_bool&) {
                ++calls;
                return std::any();
            },
            [&](int, std::any&) {
                ++calls;
                return OrderedWork::Step::next;
            });
        // With zero items, run() completes at once, reports success and calls neither callback.
        QVERIFY(work.run());
        QCOMPARE(calls, 0);
    }

    // A commit that asks again gets the item's work done once more, and the
    // items after it wait for it.
    void ordered_work_does_an_item_again()
    {
        // Counts the runs of item 2's work. Each run returns the new count, 1, then 2, then 3.
        std::atomic_int runs_of_two{0};
        QList<int> committed;
        OrderedWork work(
            4, [&](int i, const std::atomic_bool&) { return std::any(i == 2 ? ++runs_of_two : 0); },
            [&](int i, std::any& result) {
                // Item 2 is asked for again while its result is below 3, so it is committed on its
                // third run.
                if (i == 2 && std::any_cast<int>(result) < 3)
                    return OrderedWork::Step::again;
                committed.append(i);
                return OrderedWork::Step::next;
            });
        QVERIFY(work.run());
        QCOMPARE(committed, QList<int>({0, 1, 2, 3}));
        // Exactly three runs: a result of 3 lets item 2 through, and the items after it are not
        // committed before it.
        QCOMPARE(runs_of_two.load(), 3);
    }

    // Ending early, by the commit, by the owner before an item, or by a
    // cancel button during an item: the items committed are exactly those
    // before the end, and every result made ahead is dropped by the time
    // run() returns.
    void ordered_work_ends_early_and_drops_the_work_ahead_data()
    {
        // The three rows end the work in different ways: the commit stops at item 3, the proceed
        // callback refuses item 3, or a button press arrives while item 2 is awaited.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<int>>("committed");
        QTest::newRow("commit stops at 3") << "commit" << QList<int>({0, 1, 2});
        QTest::newRow("owner refuses 3") << "proceed" << QList<int>({0, 1, 2});
        QTest::newRow("cancel while 2 is awaited") << "button" << QList<int>({0, 1, 2});
    }

    void ordered_work_ends_early_and_drops_the_work_ahead()
    {
        QFETCH(QString, how);
        QFETCH(QList<int>, committed);
        // Every result is a token; a token alive after run() is a leak.
        auto alive = std::make_shared<std::atomic_int>(0);
        // Each token raises the live count, and its deleter lowers it again when the last owner
        // lets go of it.
        auto token = [alive] {
            ++*alive;
            return std::shared_ptr<int>(new int(0), [alive](int* p) {
                --*alive;
                delete p;
            });
        };
        QList<int> seen;
        // Set once work exists, so the button lambda can reach it.
        OrderedWork* running = nullptr;
        std::atomic_bool two_started{false};
        OrderedWork work(
            10,
            [&](int i, const std::atomic_bool& cancelled) {
                // Item 2 takes about 100 ms, which gives the button time to fire while the owner
                // is waiting for exactly that item.
                if (i == 2) {
                    two_started = true;
                    // The item awaited when the button is pressed: slow, yet finished.
                    for (int k = 0; k < 20; ++k)
                        QThread::msleep(5);
                }
                // After a cancel, the work returns an empty pointer instead of a new token, so
                // only results made ahead must be dropped.
                return std::any(cancelled.load() ? std::shared_ptr<int>() : token());
            },
            [&](int i, std::any&) {
                // Returning stop ends the run before item 3 is recorded.
                if (how == QLatin1String("commit") && i == 3)
                    return OrderedWork::Step::stop;
                seen.append(i);
                return OrderedWork::Step::next;
            },
            [&](int i) { return !(how == QLatin1String("proceed") && i == 3); });
        // The work exists once construction finishes, so the pointer is taken only then.
        running = &work;
        QTimer button;
        if (how == QLatin1String("button")) {
            connect(&button, &QTimer::timeout, this, [&] {
                // Presses once item 2's work has begun and items 0 and 1 are committed, so item 2
                // is the one under way.
                if (two_started && seen.size() == 2) {
                    // stop_after_current still lets item 2 be committed, which is why all three
                    // rows expect items 0, 1 and 2.
                    running->stop_after_current();
                    button.stop();
                }
            });
            // A 1 ms timer, which can only fire while run() keeps processing the owner's events.
            button.start(1);
        }
        // Each early end makes run() return false.
        QVERIFY(!work.run());
        QCOMPARE(seen, committed);
        // Every token made ahead of the stop, for items 3 and later, must be released by the time
        // run() returns.
        QCOMPARE(alive->load(), 0);
    }

    // While the work runs, the owner's events are processed: the GUI thread
    // is never blocked by the work.
    void ordered_work_lets_events_through_while_it_waits()
    {
        // Atomic, because the work thread reads the counter while the GUI thread's timer raises
        // it.
        std::atomic_int ticks_during_the_work{0};
        std::atomic_bool working{false};
        QTimer timer;
        // The timer fires on the GUI thread, so it can only tick if run() keeps handling events
        // while it waits.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (working)
                ++ticks_during_the_work;
        });
        timer.start(1);
        OrderedWork work(
            1,
            [&](int, const std::atomic_bool&) {
                working = true;
                // Ends only once the owner's timer has fired meanwhile.
                QDeadlineTimer limit(10000);
                // If run() blocked the event loop, no tick could arrive and the work would spin
                // until the 10 s limit.
                while (ticks_during_the_work < 3 && !limit.hasExpired())
                    QThread::msleep(1);
                working = false;
                return std::any();
            },
            [](int, std::any&) { return OrderedWork::Step::next; });
        QVERIFY(work.run());
        // At least three ticks counted during the work show the owner's events went through.
        QVERIFY(ticks_during_the_work.load() >= 3);
    }

    // --- the synchronous loader --------------------------------------------

    void load_image_safely_returns_full_size_at_once()
    {
        // 3000 x 1500 is above the thumbnail bound, so a full-size result shows the synchronous
        // loader does not reduce.
        const QImage source = quadrant_image(QSize(3000, 1500));
        const QString path = file(QStringLiteral("sync.png"));
        QVERIFY(source.save(path));
        // No retries: the image can only come from the immediate decode.
        const QImage image = load_image_safely(path, 0);
        // A result at the full source size shows the synchronous loader does not apply the
        // thumbnail bound.
        QCOMPARE(image.size(), source.size());
        QVERIFY(same_quadrants(image, source));
    }

    void load_image_safely_gives_null_for_missing_file()
    {
        // With its default retries the loader gives up on a file that never appears and returns a
        // null image.
        QVERIFY(load_image_safely(file(QStringLiteral("nowhere.png"))).isNull());
    }

    void load_image_safely_retries_until_the_file_appears()
    {
        const QString path = file(QStringLiteral("sync_late.png"));
        const QImage source = quadrant_image(QSize(40, 30));
        // The writer saves 250 ms after start, while the loader, using its default retries, is
        // still trying.
        QThread* writer = QThread::create([&] {
            QThread::msleep(250);
            source.save(path);
        });
        writer->start();
        const QImage image = load_image_safely(path);
        // Waits for the writer before the checks, because it uses the local path and image.
        writer->wait();
        delete writer;
        QCOMPARE(image.size(), source.size());
    }

    // --- resources ---------------------------------------------------------

    void resource_path_finds_the_program_icons()
    {
        // Both icons must be found as absolute paths that really open: the PNG at 256 x 256, and
        // the ICO as a usable icon.
        const QString png = resource_path(QStringLiteral("icon.png"));
        const QString ico = resource_path(QStringLiteral("icon.ico"));
        QVERIFY(QDir::isAbsolutePath(png));
        QCOMPARE(QImage(png).size(), QSize(256, 256));
        const QIcon icon(ico);
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.availableSizes().isEmpty());
        // The ICO must render at 16 x 16, the size used for small icons.
        QVERIFY(!icon.pixmap(16, 16).isNull());
    }

    void resource_path_prefers_the_program_over_the_working_folder()
    {
        const QString program_icon = resource_path(QStringLiteral("icon.png"));
        const QString old_cwd = QDir::currentPath();
        // A decoy icon.png in the working folder must not win over the program's own icon.
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(quadrant_image(QSize(8, 8)).save(file(QStringLiteral("icon.png"))));
        const QString found = resource_path(QStringLiteral("icon.png"));
        // A name that exists only in the working folder falls back to that folder's absolute path.
        const QString fallback = resource_path(QStringLiteral("only_in_cwd.txt"));
        // The working folder is restored before the comparisons, since a failed QCOMPARE returns
        // and would leave it changed for later tests.
        QDir::setCurrent(old_cwd);
        QCOMPARE(found, program_icon);
        QCOMPARE(fallback, QDir(dir.path()).absoluteFilePath(QStringLiteral("only_in_cwd.txt")));
    }

    void resource_path_finds_a_relocated_install()
    {
        QDir share(QCoreApplication::applicationDirPath());
        // Creates share/quillary beside the test program's folder, which is where a relocated
        // install keeps its resources.
        if (!share.mkpath(QStringLiteral("../share/quillary")))
            QSKIP("the folder beside the test program is not writable");
        share.cd(QStringLiteral("../share/quillary"));
        // The process id makes the probe name unique, so two runs at once do not collide.
        const QString name = QStringLiteral("probe_%1.txt").arg(QCoreApplication::applicationPid());
        QVERIFY(write_bytes(share.filePath(name), "x"));
        const QString found = resource_path(name);
        // The probe is removed before the comparison, so a failure does not leave it behind.
        QFile::remove(share.filePath(name));
        // cleanPath removes the ".." of the relative folder, so the comparison is with the path as
        // resource_path returns it.
        QCOMPARE(found, QDir::cleanPath(share.absoluteFilePath(name)));
    }
};

// Creates the application object, runs every private slot in turn and gives the result as the exit
// code.
QTEST_MAIN(TestUtilsWorkers)
#include "tst_utils_workers.moc"
