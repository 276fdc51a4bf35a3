#include "utils_workers.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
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
QByteArray sniff_format(QIODevice& device)
{
    const QByteArray head = device.peek(12);
    const QByteArrayView view(head);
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
    config.output.colorspace = little_endian ? (alpha ? MODE_bgrA : MODE_BGRA)
                                             : (alpha ? MODE_Argb : MODE_ARGB);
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
// Waiting for a file to settle

// Size and modification time of a regular file, read afresh.
struct FileStamp
{
    qint64 size = 0;
    QDateTime modified;

    bool operator==(const FileStamp& other) const
    {
        return size == other.size && modified == other.modified;
    }
};

std::optional<FileStamp> read_stamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified()};
}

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
        QThread::msleep(std::min<qint64>(CANCEL_POLL_MS, std::max<qint64>(1, deadline.remainingTime())));
    }
    return !cancelled->load();
}

// True when `path` is a non-empty regular file whose size and modification
// time are the same before and after `wait_ms`: a file still being written is
// not decoded half-way.
bool file_is_stable(const QString& path, int wait_ms, const std::atomic_bool* cancelled = nullptr)
{
    const std::optional<FileStamp> before = read_stamp(path);
    if (!before || before->size <= 0)
        return false;
    if (!wait_unless_cancelled(wait_ms, cancelled))
        return false;
    const std::optional<FileStamp> after = read_stamp(path);
    return after && *after == *before;
}

bool is_usable(const QImage& image)
{
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

QImage decode_image_device(QIODevice& device, int max_side);

}  // namespace

// ---------------------------------------------------------------------------

// On Unix the check is made on the opened descriptor, and the open itself
// never blocks, so a FIFO that appears under an image or text name cannot hang
// a pool thread or the window.
bool open_regular_file(const QString& path, QFile& file)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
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
    const double factor = std::min({double(max_side) / size.width(),
                                    double(max_side) / size.height(), 1.0});
    return QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
}

QImage decode_image_file(const QString& path, int max_side)
{
    QFile file;
    if (!open_regular_file(path, file))
        return {};
    return decode_image_device(file, max_side);
}

QImage decode_image_bytes(const QByteArray& bytes, int max_side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode_image_device(buffer, max_side);
}

namespace {

// The decoder behind both: the checks run on whatever the device holds.
QImage decode_image_device(QIODevice& device, int max_side)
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
    const QSize target = max_side > 0 ? bounded_size(upright, max_side) : upright;

    // The scaled size applies to the stored image, before it is turned upright.
    QSize decode_size = raw;
    if (format == "jpeg" && !target.isEmpty()) {
        decode_size = jpeg_decode_size(raw, swaps ? target.transposed() : target);
        if (decode_size != raw)
            reader.setScaledSize(decode_size);
    }
    // A still WebP with nothing to turn upright is decoded at the thumbnail's
    // size by libwebp itself; an animation goes to Qt, which gives its first frame.
    const bool scaled_webp = format == "webp" && max_side > 0 && !target.isEmpty()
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
    if (max_side <= 0)
        return image;
    return scaled_to_bound(image, max_side);
}

}  // namespace

// ---------------------------------------------------------------------------

ImageLoadWorker::ImageLoadWorker(QString path, WorkerSignals* carrier, int retries)
    : path(std::move(path))
    , signals_(carrier)
    , cancelled(std::make_shared<std::atomic_bool>(false))
    , retries(retries)
{
}

ImageLoadWorker::~ImageLoadWorker()
{
    if (signals_)
        signals_->deleteLater();
}

bool ImageLoadWorker::is_cancelled() const
{
    return cancelled && cancelled->load();
}

void ImageLoadWorker::run()
{
    if (is_cancelled())
        return;
    run_as_background_thread();

    QImage image;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (is_cancelled())
            return;
        if (file_is_stable(path, JOB_STABILITY_WAIT_MS, cancelled.get()))
            image = decode_image_file(path, max_side);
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
    if (scaled.isNull())
        emit signals_->failed(path);
    else
        emit signals_->finished(path, scaled);
}

std::shared_ptr<std::atomic_bool> start_thumbnail_job(
    QThreadPool* pool, const QString& path, QObject* context,
    std::function<void(const QString& path, const QImage& image)> on_loaded, int max_side,
    std::function<void(const QString& path)> on_failed)
{
    auto* carrier = new WorkerSignals;
    QObject::connect(carrier, &WorkerSignals::finished, context, std::move(on_loaded));
    if (on_failed)
        QObject::connect(carrier, &WorkerSignals::failed, context, std::move(on_failed));
    auto* job = new ImageLoadWorker(path, carrier);
    job->max_side = max_side;
    std::shared_ptr<std::atomic_bool> cancelled = job->cancelled;
    pool->start(job);
    return cancelled;
}

// ---------------------------------------------------------------------------

QImage load_image_safely(const QString& path, int retries, int max_side)
{
    if (QFileInfo::exists(path)) {
        const QImage image = decode_image_file(path, max_side);
        if (is_usable(image))
            return image;
    }
    for (int attempt = 0; attempt < retries; ++attempt) {
        if (file_is_stable(path, SYNC_WAIT_MS)) {
            const QImage image = decode_image_file(path, max_side);
            if (is_usable(image))
                return image;
        }
        QThread::msleep(SYNC_WAIT_MS);
    }
    return {};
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
