#include "utils_workers.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#endif

#include <webp/decode.h>

#include "constants.h"

namespace {

constexpr int NICEST = 19;

}  // namespace

void run_as_background_thread()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto thread_id = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread_id);
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread_id, std::min(nice + BACKGROUND_NICE_STEP, NICEST));
#endif
}

namespace {

constexpr int JOB_STABILITY_WAIT_MS = 300;
constexpr int JOB_RETRY_PAUSE_MS = 300;
constexpr int SYNC_WAIT_MS = 200;
constexpr int CANCEL_POLL_MS = 20;
constexpr int BYTES_PER_PIXEL = 4;  // what Qt decodes colour images into

// ---------------------------------------------------------------------------
// Recognising files

// The Qt format name of the content, for the five formats the program reads;
// empty for anything else. The file name plays no part: a PNG called .jpg is a
// PNG, and a TIFF, SVG or XPM called .png is refused.
QByteArray format_of(QByteArrayView view)
{
    if (view.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return QByteArrayLiteral("png");
    if (view.startsWith(QByteArrayView("\xff\xd8\xff", 3)))
        return QByteArrayLiteral("jpeg");
    if (view.startsWith("GIF87a") || view.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (view.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (view.size() >= 12 && view.startsWith("RIFF") && view.sliced(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return {};
}

QByteArray sniff_format(QIODevice& device)
{
    return format_of(device.peek(12));
}

// Our own limits (MAX_SOURCE_PIXELS, checked on the header) decide what is
// decoded. Qt's process-wide allocation limit (128 MiB by default) would refuse
// an ordinary 8000 x 6000 PNG, so it is raised to exactly what our own bound
// admits.
void raise_qt_allocation_limit_once()
{
    static const bool raised = [] {
        QImageReader::setAllocationLimit(int(MAX_SOURCE_PIXELS * BYTES_PER_PIXEL / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(raised);
}

// Serialises the decoding of very large buffers (see LARGE_DECODE_BYTES).
QMutex& large_decode_mutex()
{
    static QMutex mutex;
    return mutex;
}

// ---------------------------------------------------------------------------
// Sizes

bool transform_swaps_sides(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The size to ask Qt's JPEG handler for so that libjpeg decodes at 1/8, 1/4 or
// 1/2 scale while keeping both sides at least `raw_target`. The handler picks
// the libjpeg scale M/8 with M = ceil(8 * requested / source) and rescales any
// remainder itself; requesting floor(side / d) makes it pick exactly 1/d, so
// what it rescales is at most one pixel and the real reduction is ours, smooth.
QSize jpeg_decode_size(const QSize& raw, const QSize& raw_target)
{
    for (const int divisor : {8, 4, 2}) {
        const QSize reduced(raw.width() / divisor, raw.height() / divisor);
        if (reduced.width() >= raw_target.width() && reduced.height() >= raw_target.height())
            return reduced;
    }
    return raw;
}

// `image` scaled smoothly to bounded_size(image.size(), max_side); a null image
// when that size is empty.
QImage scaled_to_bound(const QImage& image, int max_side)
{
    const QSize target = bounded_size(image.size(), max_side);
    if (target.isEmpty())
        return {};
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------------
// WebP through libwebp, which reduces while it decodes: a 16383 x 16383
// picture becomes a 1200 px thumbnail without its full-size gigabyte.

// The decoded image for a still WebP held in `data` at `size` (its own size or
// a smaller one); a null image when libwebp cannot decode it.
QImage decode_webp_bytes(const uchar* data, size_t length, const QSize& size)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)
        || WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK
        || config.input.has_animation)
        return {};
    const bool alpha = config.input.has_alpha;
    QImage image(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // QImage's 32-bit formats are 0xAARRGGBB words: B, G, R, A bytes on a
    // little-endian machine.
    const bool little_endian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    config.output.colorspace =
        little_endian ? (alpha ? MODE_bgrA : MODE_BGRA) : (alpha ? MODE_Argb : MODE_ARGB);
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    if (size != QSize(config.input.width, config.input.height)) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
        // Halving or more averages away the block edges that the in-loop
        // filter would smooth, and skipping the filter saves decoding time.
        if (size.width() * 2 <= config.input.width)
            config.options.bypass_filtering = 1;
    }
    const VP8StatusCode status = WebPDecode(data, length, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? image : QImage();
}

// The same for a WebP read from `device`: a file is mapped rather than read,
// bytes in memory are used in place; any other device gives a null image.
QImage decode_webp_scaled(QIODevice& device, const QSize& size)
{
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) {
        const QByteArray& bytes = buffer->data();
        return decode_webp_bytes(reinterpret_cast<const uchar*>(bytes.constData()),
                                 size_t(bytes.size()), size);
    }
    auto* file = qobject_cast<QFile*>(&device);
    if (!file)
        return {};
    const qint64 length = file->size();
    uchar* data = file->map(0, length);
    if (!data)
        return {};
    QImage image = decode_webp_bytes(data, size_t(length), size);
    file->unmap(data);
    return image;
}

// ---------------------------------------------------------------------------
// Data that ends early. Decoders fill what a cut-off file lacks with grey or
// black and report success; these checks read only the structure (the tail,
// a size the header declares, segment and chunk lengths), never pixels.

quint32 read_be32(QByteArrayView data, qsizetype pos)
{
    return quint32(quint8(data[pos])) << 24 | quint32(quint8(data[pos + 1])) << 16
        | quint32(quint8(data[pos + 2])) << 8 | quint32(quint8(data[pos + 3]));
}

quint32 read_le32(QByteArrayView data, qsizetype pos)
{
    return quint32(quint8(data[pos])) | quint32(quint8(data[pos + 1])) << 8
        | quint32(quint8(data[pos + 2])) << 16 | quint32(quint8(data[pos + 3])) << 24;
}

quint16 read_le16(QByteArrayView data, qsizetype pos)
{
    return quint16(quint8(data[pos]) | quint8(data[pos + 1]) << 8);
}

bool png_reaches_its_end(QByteArrayView data)
{
    // Chunks: length, type, data, checksum; the IEND chunk closes the file.
    qint64 pos = 8;
    while (pos + 8 <= data.size()) {
        const qint64 end = pos + 12 + read_be32(data, pos);
        if (end > data.size())
            return false;
        if (data.sliced(pos + 4, 4) == "IEND")
            return true;
        pos = end;
    }
    return false;
}

// The position after the entropy-coded data that starts at `pos`: at the
// next marker, which is 0xFF followed by anything but a stuffed zero, a
// restart marker or more 0xFF fill. -1 when the data runs out first.
qsizetype end_of_scan(QByteArrayView data, qsizetype pos)
{
    for (;;) {
        const qsizetype mark = data.indexOf('\xFF', pos);
        if (mark < 0)
            return -1;
        qsizetype next = mark + 1;
        while (next < data.size() && quint8(data[next]) == 0xFF)
            ++next;
        if (next >= data.size())
            return -1;
        const quint8 code = quint8(data[next]);
        if (code != 0x00 && (code < 0xD0 || code > 0xD7))
            return mark;
        pos = next + 1;
    }
}

bool jpeg_reaches_its_end(QByteArrayView data)
{
    if (data.endsWith("\xFF\xD9"))
        return true;
    // Data after the end marker (a phone's appended video, say) is allowed:
    // the segments are followed to the end marker of the main picture.
    qsizetype pos = 2;
    for (;;) {
        pos = data.indexOf('\xFF', pos);
        while (pos >= 0 && pos < data.size() && quint8(data[pos]) == 0xFF)
            ++pos;
        if (pos < 0 || pos + 1 > data.size())
            return false;
        const quint8 marker = quint8(data[pos++]);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a segment
        if (pos + 2 > data.size())
            return false;
        pos += quint16(quint8(data[pos]) << 8 | quint8(data[pos + 1]));
        if (pos > data.size())
            return false;
        if (marker == 0xDA) {
            pos = end_of_scan(data, pos);
            if (pos < 0)
                return false;
        }
    }
}

// The position after the GIF sub-blocks starting at `pos`; -1 when cut off.
qint64 skip_gif_blocks(QByteArrayView data, qint64 pos)
{
    while (pos < data.size()) {
        const quint8 length = quint8(data[pos++]);
        if (length == 0)
            return pos;
        pos += length;
    }
    return -1;
}

// The size of a GIF colour table announced by `flags` (none without its flag).
qint64 gif_table_size(quint8 flags)
{
    return (flags & 0x80) ? 3 * (qint64(1) << ((flags & 0x07) + 1)) : 0;
}

bool gif_reaches_its_end(QByteArrayView data)
{
    if (data.endsWith(';'))
        return true;
    if (data.size() < 13)
        return false;
    qint64 pos = 13 + gif_table_size(quint8(data[10]));
    while (pos >= 0 && pos < data.size()) {
        const quint8 block = quint8(data[pos++]);
        if (block == 0x3B)
            return true;  // the trailer, with data after it
        if (block == 0x21) {
            pos = skip_gif_blocks(data, pos + 1);
        } else if (block == 0x2C) {
            if (pos + 9 > data.size())
                return false;
            pos = skip_gif_blocks(data, pos + 9 + gif_table_size(quint8(data[pos + 8])) + 1);
        } else {
            return true;  // not the structure we know: no verdict
        }
    }
    return false;
}

// The bytes a BMP needs for its pixels as its header describes them; 0 when
// the header does not say. The last row's padding may be left out.
qint64 bmp_declared_size(QByteArrayView data)
{
    if (data.size() < 30)
        return 0;
    const qint64 offset = read_le32(data, 10);
    const quint32 header = read_le32(data, 14);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    qint64 image_size = 0;
    if (header == 12) {
        width = read_le16(data, 18);
        height = read_le16(data, 20);
        bits = read_le16(data, 24);
    } else if (header >= 40 && data.size() >= 38) {
        width = qint32(read_le32(data, 18));
        height = qAbs(qint64(qint32(read_le32(data, 22))));
        bits = read_le16(data, 28);
        compression = read_le32(data, 30);
        image_size = read_le32(data, 34);
    } else {
        return 0;
    }
    constexpr quint32 BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        return image_size > 0 ? offset + image_size : 0;
    if (width <= 0 || height <= 0 || bits <= 0)
        return 0;
    // A header can declare sizes no file reaches; such a size says nothing
    // a file's length could be checked against.
    qint64 row_bits = 0;
    qint64 rows_bytes = 0;
    qint64 declared = 0;
    if (__builtin_mul_overflow(width, qint64(bits), &row_bits)
        || row_bits > std::numeric_limits<qint64>::max() - 31)
        return 0;
    const qint64 row_bytes = (row_bits + 7) / 8;
    const qint64 stride = (row_bits + 31) / 32 * 4;
    if (__builtin_mul_overflow(stride, height - 1, &rows_bytes)
        || __builtin_add_overflow(rows_bytes, row_bytes, &declared)
        || __builtin_add_overflow(declared, offset, &declared))
        return 0;
    return declared;
}

QString shorter_than_declared(qint64 size, qint64 declared, const char* format)
{
    return QStringLiteral("the file holds %1 of the %2 bytes its %3 header declares")
        .arg(size)
        .arg(declared)
        .arg(QLatin1String(format));
}

// ---------------------------------------------------------------------------
// Waiting for a file to settle

// Sleeps `ms`, waking early when `cancelled` becomes set. Returns false when
// it was cancelled.
bool wait_unless_cancelled(int ms, const std::atomic_bool* cancelled)
{
    if (!cancelled) {
        QThread::msleep(ms);
        return true;
    }
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (cancelled->load())
            return false;
        QThread::msleep(
            std::min<qint64>(CANCEL_POLL_MS, std::max<qint64>(1, deadline.remainingTime())));
    }
    return !cancelled->load();
}

// True when `path` is a non-empty regular file whose size and modification
// time are the same before and after `wait_ms`: a file still being written is
// not decoded half-way.
bool file_is_stable(const QString& path, int wait_ms, const std::atomic_bool* cancelled = nullptr)
{
    const std::optional<FileStamp> before = file_stamp(path);
    if (!before || before->size <= 0)
        return false;
    if (!wait_unless_cancelled(wait_ms, cancelled))
        return false;
    const std::optional<FileStamp> after = file_stamp(path);
    return after && *after == *before;
}

bool is_usable(const QImage& image)
{
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

// What a decode is for: the picture, bounded to max_side (0: full size), or
// only the proof that all of the picture's data decodes.
enum class DecodeGoal { picture, proof };

QImage decode_image_device(QIODevice& device, const DecodeSizeRule& target_size, QString* damage,
                           DecodeGoal goal = DecodeGoal::picture);

// A file whose reads fail once `cancelled` is set: a decoder reading it gives
// up within one buffer instead of finishing a large picture nobody wants.
class CancellableFile : public QFile
{
public:
    explicit CancellableFile(const std::atomic_bool* cancelled) : _cancelled(cancelled) {}

protected:
    qint64 readData(char* data, qint64 max_size) override
    {
        if (_cancelled && _cancelled->load())
            return -1;
        return QFile::readData(data, max_size);
    }

private:
    const std::atomic_bool* _cancelled;
};

// The size rule of decode_image_file's `max_side`.
DecodeSizeRule bounded_by(int max_side)
{
    return [max_side](const QSize& upright) {
        return max_side > 0 ? bounded_size(upright, max_side) : upright;
    };
}

}  // namespace

// ---------------------------------------------------------------------------

// On Unix the check is made on the opened descriptor, and the open itself
// never blocks, so a FIFO that appears under an image or text name cannot hang
// a pool thread or the window.
void print_console_line(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool open_regular_file(const QString& path, QFile& file)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#endif
}

QSize bounded_size(const QSize& size, int max_side)
{
    if (size.width() <= 0 || size.height() <= 0 || max_side <= 0)
        return QSize(0, 0);
    const double factor =
        std::min({double(max_side) / size.width(), double(max_side) / size.height(), 1.0});
    return QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
}

QString image_damage(QByteArrayView data)
{
    const QByteArray format = format_of(data);
    if (format == "png" && !png_reaches_its_end(data))
        return QStringLiteral("the file ends before the PNG end chunk");
    if (format == "jpeg" && !jpeg_reaches_its_end(data))
        return QStringLiteral("the file ends before the JPEG end marker");
    if (format == "gif" && !gif_reaches_its_end(data))
        return QStringLiteral("the file ends before the GIF trailer");
    if (format == "bmp") {
        const qint64 declared = bmp_declared_size(data);
        if (data.size() < declared)
            return shorter_than_declared(data.size(), declared, "BMP");
    }
    if (format == "webp") {
        // The RIFF size counts what follows its own field.
        const qint64 declared = qint64(read_le32(data, 4)) + 8;
        if (data.size() < declared)
            return shorter_than_declared(data.size(), declared, "WebP");
    }
    return {};
}

QImage decode_image_file(const QString& path, int max_side, QString* damage)
{
    QFile file;
    if (!open_regular_file(path, file))
        return {};
    return decode_image_device(file, bounded_by(max_side), damage);
}

QImage decode_image_file_to(const QString& path, const DecodeSizeRule& target_size, QString* damage)
{
    QFile file;
    if (!open_regular_file(path, file))
        return {};
    return decode_image_device(file, target_size, damage);
}

QImage decode_image_bytes(const QByteArray& bytes, int max_side, QString* damage)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode_image_device(buffer, bounded_by(max_side), damage);
}

namespace {

// image_damage on what `device` holds: a file is mapped rather than read,
// bytes in memory are used in place. Empty when the data cannot be reached.
QString damage_of_device(QIODevice& device)
{
    if (auto* buffer = qobject_cast<QBuffer*>(&device))
        return image_damage(buffer->data());
    auto* file = qobject_cast<QFile*>(&device);
    if (!file)
        return {};
    const qint64 length = file->size();
    uchar* data = length > 0 ? file->map(0, length) : nullptr;
    if (!data)
        return {};
    QString damage = image_damage(QByteArrayView(data, length));
    file->unmap(data);
    return damage;
}

// The decoder behind all of them: the checks run on whatever the device holds.
QImage decode_image_device(QIODevice& device, const DecodeSizeRule& target_size, QString* damage,
                           DecodeGoal goal)
{
    raise_qt_allocation_limit_once();

    const QByteArray format = sniff_format(device);
    if (format.isEmpty())
        return {};

    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);

    const QSize raw = reader.size();
    if (raw.width() <= 0 || raw.height() <= 0
        || qint64(raw.width()) * raw.height() > MAX_SOURCE_PIXELS)
        return {};

    const bool swaps = transform_swaps_sides(reader.transformation());
    const QSize upright = swaps ? raw.transposed() : raw;
    const QSize target = target_size(upright);
    if (target.isEmpty())
        return {};

    // The scaled size applies to the stored image, before it is turned upright.
    // A proof takes the smallest scale libjpeg offers: it still reads and
    // entropy-decodes every byte of the picture, and stops on the same errors
    // as a full decode, but skips most of the inverse transform and colour work.
    const QSize jpeg_target = goal == DecodeGoal::proof ? QSize(1, 1)
        : swaps                                         ? target.transposed()
                                                        : target;
    QSize decode_size = raw;
    if (format == "jpeg" && !jpeg_target.isEmpty()) {
        decode_size = jpeg_decode_size(raw, jpeg_target);
        if (decode_size != raw)
            reader.setScaledSize(decode_size);
    }
    // A still WebP with nothing to turn upright that is wanted smaller is
    // decoded at that size by libwebp itself; an animation goes to Qt, which
    // gives its first frame.
    const bool scaled_webp = format == "webp" && target != upright
        && target.width() <= upright.width() && target.height() <= upright.height()
        && reader.transformation() == QImageIOHandler::TransformationNone;
    if (scaled_webp)
        decode_size = target;

    std::optional<QMutexLocker<QMutex>> large_decode;
    if (qint64(decode_size.width()) * decode_size.height() * BYTES_PER_PIXEL > LARGE_DECODE_BYTES)
        large_decode.emplace(&large_decode_mutex());

    QImage image = scaled_webp ? decode_webp_scaled(device, target) : QImage();
    if (image.isNull())
        image = reader.read();
    large_decode.reset();
    if (!is_usable(image))
        return {};
    if (damage)
        *damage = damage_of_device(device);
    if (image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// ---------------------------------------------------------------------------

ImageLoadWorker::ImageLoadWorker(QString path, WorkerSignals* carrier, int retries)
    : path(std::move(path)),
      signals_(carrier),
      cancelled(std::make_shared<std::atomic_bool>(false)),
      retries(retries)
{}

ImageLoadWorker::~ImageLoadWorker()
{
    if (signals_)
        signals_->deleteLater();
}

bool ImageLoadWorker::is_cancelled() const
{
    return cancelled && cancelled->load();
}

QImage fit_image_into(const QImage& image, const QSize& box)
{
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void ImageLoadWorker::run()
{
    if (is_cancelled())
        return;
    run_as_background_thread();

    QImage image;
    QString damage;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (is_cancelled())
            return;
        if (file_is_stable(path, JOB_STABILITY_WAIT_MS, cancelled.get()))
            image = decode_image_file(path, max_side, &damage);
        if (!image.isNull())
            break;
        if (attempt < retries && !wait_unless_cancelled(JOB_RETRY_PAUSE_MS, cancelled.get()))
            return;
    }
    if (is_cancelled() || !signals_)
        return;
    // A no-op for what the decoder already bounded.
    const QImage scaled = is_usable(image) ? scaled_to_bound(image, max_side) : QImage();
    if (is_cancelled())
        return;
    if (scaled.isNull()) {
        emit signals_->failed(path);
        return;
    }
    const QImage fitted = fit_box.isValid() ? fit_image_into(scaled, fit_box) : QImage();
    if (!is_cancelled())
        emit signals_->finished(path, scaled, damage, fitted);
}

std::shared_ptr<std::atomic_bool> start_thumbnail_job(
    QThreadPool* pool, const QString& path, QObject* context,
    std::function<void(const QString& path, const QImage& image, const QString& damage,
                       const QImage& fitted)>
        on_loaded,
    int max_side, std::function<void(const QString& path)> on_failed, const QSize& fit_box)
{
    auto* carrier = new WorkerSignals;
    QObject::connect(carrier, &WorkerSignals::finished, context, std::move(on_loaded));
    if (on_failed)
        QObject::connect(carrier, &WorkerSignals::failed, context, std::move(on_failed));
    auto* job = new ImageLoadWorker(path, carrier);
    job->max_side = max_side;
    job->fit_box = fit_box;
    std::shared_ptr<std::atomic_bool> cancelled = job->cancelled;
    pool->start(job);
    return cancelled;
}

std::shared_ptr<std::atomic_bool> start_thumbnail_job(
    QThreadPool* pool, const QString& path, QObject* context,
    std::function<void(const QString& path, const QImage& image)> on_loaded, int max_side,
    std::function<void(const QString& path)> on_failed)
{
    return start_thumbnail_job(
        pool, path, context,
        [on_loaded = std::move(on_loaded)](const QString& image_path, const QImage& image,
                                           const QString&,
                                           const QImage&) { on_loaded(image_path, image); },
        max_side, std::move(on_failed));
}

// ---------------------------------------------------------------------------

namespace {

// One decode for a viewer: at once, at the size its rule gives. Runs at the
// program's own priority, unlike the thumbnail threads: the user waits for it.
class DecodeJob : public QRunnable
{
public:
    DecodeJob(QString path, DecodeSizeRule target_size, WorkerSignals* carrier)
        : cancelled(std::make_shared<std::atomic_bool>(false)),
          _path(std::move(path)),
          _target_size(std::move(target_size)),
          _carrier(carrier)
    {}

    std::shared_ptr<std::atomic_bool> cancelled;  // written by the requester only

    // As ImageLoadWorker: a queued result posted before is still delivered.
    ~DecodeJob() override { _carrier->deleteLater(); }

    void run() override
    {
        if (cancelled->load())
            return;
        QSize source;
        const QImage image = decode_image_file_to(_path, [this, &source](const QSize& upright) {
            source = upright;
            return _target_size(upright);
        });
        if (cancelled->load())
            return;
        emit _carrier->decoded(_path, image, image.isNull() ? QSize() : source);
    }

private:
    QString _path;
    DecodeSizeRule _target_size;
    WorkerSignals* _carrier;
};

}  // namespace

std::shared_ptr<std::atomic_bool> start_decode_job(
    QThreadPool* pool, const QString& path, DecodeSizeRule target_size, QObject* context,
    std::function<void(const QString& path, const QImage& image, const QSize& source_size)>
        on_decoded,
    int priority)
{
    auto* carrier = new WorkerSignals;
    QObject::connect(carrier, &WorkerSignals::decoded, context, std::move(on_decoded));
    auto* job = new DecodeJob(path, std::move(target_size), carrier);
    std::shared_ptr<std::atomic_bool> cancelled = job->cancelled;
    pool->start(job, priority);
    return cancelled;
}

// ---------------------------------------------------------------------------

namespace {

// Decodes at once when it can; else retries `retries` times, each on a file
// that stays the same over a short wait. Null when every attempt fails or
// `cancelled` is set.
QImage decode_with_retries(const QString& path, int retries, const std::atomic_bool* cancelled,
                           const std::function<QImage(const QString&)>& decode)
{
    if (QFileInfo::exists(path)) {
        const QImage image = decode(path);
        if (is_usable(image))
            return image;
    }
    for (int attempt = 0; attempt < retries; ++attempt) {
        if (file_is_stable(path, SYNC_WAIT_MS, cancelled)) {
            const QImage image = decode(path);
            if (is_usable(image))
                return image;
        }
        if (!wait_unless_cancelled(SYNC_WAIT_MS, cancelled))
            return {};
    }
    return {};
}

}  // namespace

QImage load_image_safely(const QString& path, int retries, int max_side)
{
    return decode_with_retries(path, retries, nullptr, [max_side](const QString& file) {
        return decode_image_file(file, max_side);
    });
}

bool image_is_readable(const QString& path, int retries, const std::atomic_bool* cancelled)
{
    const auto prove = [cancelled](const QString& file_path) {
        CancellableFile file(cancelled);
        if (!open_regular_file(file_path, file))
            return QImage();
        return decode_image_device(file, bounded_by(0), nullptr, DecodeGoal::proof);
    };
    return !decode_with_retries(path, retries, cancelled, prove).isNull()
        && !(cancelled && cancelled->load());
}

std::optional<FileStamp> file_stamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified()};
}

// ---------------------------------------------------------------------------

OrderedWork::OrderedWork(int count, Work work, Commit commit, Proceed proceed, int threads,
                         QObject* parent)
    : QObject(parent),
      _count(std::max(0, count)),
      _work(std::move(work)),
      _commit(std::move(commit)),
      _proceed(std::move(proceed)),
      _pool(new QThreadPool(this))
{
    const int cores = std::max(1, QThread::idealThreadCount());
    _pool->setMaxThreadCount(threads > 0 ? std::min(threads, cores) : cores);
    // A few items per thread: a thread that finishes finds the next item at
    // once, and one slow item (a large PNG) does not leave the other threads
    // idle; more would only hold results made ahead (copies on the disk).
    _ahead = _pool->maxThreadCount() * 4;
}

OrderedWork::~OrderedWork()
{
    for (auto& [index, slot] : _slots)
        slot.cancelled->store(true);
    _pool->waitForDone();
}

int OrderedWork::thread_count() const
{
    return _pool->maxThreadCount();
}

QThreadPool* OrderedWork::pool() const
{
    return _pool;
}

void OrderedWork::set_items_ahead(int items)
{
    _ahead = std::max(1, items);
}

void OrderedWork::set_item_priority(int priority)
{
    _item_priority = priority;
}

bool OrderedWork::run()
{
    if (_count == 0)
        return true;
    start();
    QEventLoop loop;
    _loop = &loop;
    if (!_ended || _in_flight > 0)
        loop.exec();
    _loop = nullptr;
    return _completed;
}

void OrderedWork::start()
{
    if (_started)
        return;
    _started = true;
    if (_count == 0) {
        // Told on a later turn, as every other end is.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!_ended)
                    _end(true);
            },
            Qt::QueuedConnection);
        return;
    }
    _fill();
    _post_advance();
}

void OrderedWork::stop_after_current()
{
    _stop_after_current = true;
    for (auto& [index, slot] : _slots) {
        if (index != _next)
            slot.cancelled->store(true);
    }
}

void OrderedWork::cancel()
{
    if (_started && !_ended)
        _end(false);
}

bool OrderedWork::is_running() const
{
    return _started && !_ended;
}

bool OrderedWork::is_idle() const
{
    return _in_flight == 0;
}

void OrderedWork::_fill()
{
    while (!_stop_after_current && _submitted < _count && _submitted < _next + _ahead)
        _submit(_submitted++);
}

void OrderedWork::_submit(int index)
{
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    _slots[index] = Slot{cancelled, false, {}};
    ++_in_flight;
    // The run outlives its jobs (its destructor waits for them), so they may
    // call back through `this`.
    _pool->start(
        [this, index, cancelled] {
            std::any result = cancelled->load() ? std::any() : _work(index, *cancelled);
            QMetaObject::invokeMethod(
                this,
                [this, index, cancelled, result = std::move(result)]() mutable {
                    _on_done(index, cancelled, std::move(result));
                },
                Qt::QueuedConnection);
        },
        _item_priority);
}

void OrderedWork::_on_done(int index, const std::shared_ptr<std::atomic_bool>& cancelled,
                           std::any result)
{
    --_in_flight;
    const auto slot = _slots.find(index);
    const bool wanted = !_ended && !cancelled->load() && slot != _slots.end()
        && slot->second.cancelled == cancelled;
    if (!wanted) {
        if (slot != _slots.end() && slot->second.cancelled == cancelled)
            _slots.erase(slot);
        if (_ended && _in_flight == 0 && _loop)
            _loop->quit();
        return;
    }
    slot->second.done = true;
    slot->second.result = std::move(result);
    // Committed in a turn of its own, after what was posted before it (such
    // as input that came while the previous item was committed).
    if (index == _next)
        _post_advance();
}

// One item per pass of the event loop: input and painting get their turn
// between two commits even when the work is far ahead.
void OrderedWork::_post_advance()
{
    if (_advance_posted)
        return;
    _advance_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _advance_posted = false;
            _advance();
        },
        Qt::QueuedConnection);
}

void OrderedWork::_advance()
{
    if (_ended)
        return;
    if (_next == _count) {
        _end(true);
        return;
    }
    if (!_proceed_asked) {
        if (_proceed && !_proceed(_next)) {
            _end(false);
            return;
        }
        _proceed_asked = true;
    }
    const auto slot = _slots.find(_next);
    if (slot == _slots.end() || !slot->second.done)
        return;  // _on_done comes back here
    std::any result = std::move(slot->second.result);
    _slots.erase(slot);
    const Step step = _commit(_next, result);
    if (_ended)
        return;  // cancelled from within the commit
    switch (step) {
    case Step::next:
        ++_next;
        _proceed_asked = false;
        // The item awaited when the stop came is committed by now, even when
        // the stop came before it was asked for.
        if (_stop_after_current) {
            _end(false);
            return;
        }
        _fill();
        _post_advance();
        break;
    case Step::again: _submit(_next); break;
    case Step::stop: _end(false); break;
    }
}

void OrderedWork::_end(bool completed)
{
    _ended = true;
    _completed = completed;
    // Results made ahead are dropped here, on the owner's thread; work still
    // running is called off and dropped when it comes back.
    for (auto it = _slots.begin(); it != _slots.end();) {
        it->second.cancelled->store(true);
        it = it->second.done ? _slots.erase(it) : std::next(it);
    }
    emit finished(completed);
    if (_in_flight == 0 && _loop)
        _loop->quit();
}

void configure_memory_allocator()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

void release_free_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

int zoom_to_px(int pct)
{
    return int(std::max<qint64>(1, qint64(BASE_SIZE) * pct / 100));
}

QString resource_path(const QString& relative)
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QDir app_dir(QCoreApplication::applicationDirPath());
        // Build tree: resources are copied beside the executables.
        candidates << app_dir.filePath(QStringLiteral("resources/") + relative);
        // An installed tree that was moved after installation.
        candidates << app_dir.filePath(QStringLiteral("../share/quillary/") + relative);
    }
#ifdef QUILLARY_RESOURCE_INSTALL_DIR
    candidates << QDir(QStringLiteral(QUILLARY_RESOURCE_INSTALL_DIR)).filePath(relative);
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return QDir::current().absoluteFilePath(relative);
}

// --- writing files ---------------------------------------------------------

bool write_all(QFileDevice& file, const char* data, qint64 size, QString* error)
{
    qint64 done = 0;
    while (done < size) {
        // A short count is no error by itself; the next attempt fails with
        // the reason, or goes on where the file system took a part.
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0) {
            *error = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool write_all(QFileDevice& file, const QByteArray& bytes, QString* error)
{
    return write_all(file, bytes.constData(), bytes.size(), error);
}

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    if (!write_all(file, bytes, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
