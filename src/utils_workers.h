#pragma once

// Image loading shared by every part of the program: the thumbnail job that
// runs on the main window's thread pool, the synchronous loader of the
// exports, the single decoding function all of them go through, and two small
// helpers (card size for a zoom level, location of the program's resources).

#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSize>
#include <QString>

class QEventLoop;
class QThreadPool;

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Largest side of a thumbnail produced by ImageLoadWorker.
inline constexpr int MAX_QUALITY_SIZE = 1200;

// Images whose header claims more pixels than this are refused before any
// pixel memory is allocated (16384 x 16384: a 16000 x 12000 photo passes,
// a corrupt or hostile header of 60000 x 60000 does not).
inline constexpr qint64 MAX_SOURCE_PIXELS = qint64(16384) * 16384;

// Decode buffers above this many bytes (Qt's own default limit, 128 MiB) are
// decoded one at a time across the whole program, so six pool threads meeting
// six huge PNGs peak at about 5 x 128 MiB + 1 GiB instead of 6 GiB.
inline constexpr qint64 LARGE_DECODE_BYTES = qint64(128) * 1024 * 1024;

// Thumbnail threads run this much nicer than the program. Six of them on a
// machine with two cores would otherwise take the CPU from the GUI thread in
// equal shares, and the window would stutter while thumbnails load; at ten
// steps the six weigh less together than the GUI thread alone.
inline constexpr int BACKGROUND_NICE_STEP = 10;

// Makes the calling pool thread BACKGROUND_NICE_STEP nicer than the program,
// once per thread; a no-op where the system has no per-thread niceness.
void run_as_background_thread();

// `image` scaled to fit into `box` (px), keeping its aspect ratio, smooth:
// the one rule by which pictures are fitted for display.
QImage fit_image_into(const QImage& image, const QSize& box);

// The size a decoded image is delivered at, given its upright full size.
using DecodeSizeRule = std::function<QSize(const QSize& upright)>;

// Carrier of a job's result: a thumbnail job's, or a decode job's
// (start_decode_job). It lives on the GUI thread; the job emits from a pool
// thread, so receivers get the result queued.
class WorkerSignals : public QObject
{
    Q_OBJECT

public:
    explicit WorkerSignals(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // `damage`: image_damage of the file; empty when it is whole. `fitted`:
    // the image fitted into the job's fit_box, null when it was given none.
    void finished(const QString& path, const QImage& image, const QString& damage,
                  const QImage& fitted);
    // The job gave up: every attempt failed (not emitted when it was cancelled).
    void failed(const QString& path);
    // A decode job's result: `image` is null when the file cannot be decoded;
    // `source_size` is the image's upright full size, empty then.
    void decoded(const QString& path, const QImage& image, const QSize& source_size);
};

// One thumbnail job: waits until the file is stable, decodes it bounded to
// MAX_QUALITY_SIZE and announces the result through its carrier, unless the
// requester cancelled it meanwhile.
class ImageLoadWorker : public QRunnable
{
public:
    ImageLoadWorker(QString path, WorkerSignals* carrier, int retries = 4);
    // Releases the carrier with deleteLater(): a queued finished() posted
    // before is still delivered, and a job the pool discards without running
    // does not leak its carrier.
    ~ImageLoadWorker() override;

    void run() override;

    QString path;
    // The carrier, unparented and owned by the job from here on. The name
    // `signals` is taken by Qt's keyword macro, hence the trailing underscore.
    WorkerSignals* signals_;
    std::shared_ptr<std::atomic_bool> cancelled;  // written by the requester only
    int retries;                                  // further attempts after the first
    int max_side = MAX_QUALITY_SIZE;              // largest side of the image delivered
    // When valid, the result also carries the image fitted into this box
    // (device pixels, aspect ratio kept, smooth): the picture a card shows,
    // scaled here rather than on the GUI thread.
    QSize fit_box;

private:
    bool is_cancelled() const;
};

// Starts one thumbnail job for `path` on `pool`: a carrier, an ImageLoadWorker
// bounded to `max_side` and its cancel flag. `on_loaded(path, image, damage)` runs on
// the GUI thread, bound to `context`, and so does `on_failed(path)` when given
// and the file cannot be decoded: once the context is destroyed, results still
// queued for it are dropped. Returns the job's cancel flag, which the requester
// sets to call the job off.
std::shared_ptr<std::atomic_bool> start_thumbnail_job(
    QThreadPool* pool, const QString& path, QObject* context,
    std::function<void(const QString& path, const QImage& image, const QString& damage,
                       const QImage& fitted)>
        on_loaded,
    int max_side = MAX_QUALITY_SIZE, std::function<void(const QString& path)> on_failed = {},
    const QSize& fit_box = QSize());

// The same for a requester that shows no damage mark.
std::shared_ptr<std::atomic_bool> start_thumbnail_job(
    QThreadPool* pool, const QString& path, QObject* context,
    std::function<void(const QString& path, const QImage& image)> on_loaded,
    int max_side = MAX_QUALITY_SIZE, std::function<void(const QString& path)> on_failed = {});

// Decodes `path` once, at once (no waiting for the file to settle, no
// retries), through decode_image_file_to on `pool` with `priority` (higher
// runs first among queued jobs). `on_decoded(path, image, source_size)` runs
// on the GUI thread bound to `context`, also for a file that does not decode
// (null image). Returns the job's cancel flag: set before the job starts, it
// skips the decode; set later, it drops the result.
std::shared_ptr<std::atomic_bool> start_decode_job(
    QThreadPool* pool, const QString& path, DecodeSizeRule target_size, QObject* context,
    std::function<void(const QString& path, const QImage& image, const QSize& source_size)>
        on_decoded,
    int priority = 0);

// Writes one line to standard output at once (the console report of the
// exports, the settings store and the loads).
void print_console_line(const QString& line);

// Opens `path` for reading only when it is a regular file, without ever
// blocking (a FIFO or a device under any name is refused at once).
bool open_regular_file(const QString& path, QFile& file);

// The one image decoder of the program. Opens only regular files (a FIFO or a
// folder named like an image fails at once instead of blocking), recognises
// PNG, JPEG, BMP, GIF and WebP by their content whatever the file is called,
// refuses every other format, refuses headers beyond MAX_SOURCE_PIXELS without
// allocating, and returns the image upright (EXIF orientation applied).
// max_side <= 0: the full-size image.
// max_side > 0: the image scaled smoothly to bounded_size(upright size,
// max_side); JPEGs are reduced while decoding, which is much cheaper for large
// photos. Returns a null image on any failure. With `damage` given, a decoded
// image comes with image_damage of the file (empty when it is whole).
QImage decode_image_file(const QString& path, int max_side = 0, QString* damage = nullptr);

// decode_image_file delivering the upright image at exactly
// target_size(upright size), scaled smoothly from what was decoded (enlarged
// too, when the rule asks for more than the file holds). JPEGs are reduced
// while decoding as far as that size allows, and a still WebP is decoded at
// it, so the result equals the full decode scaled to that size up to the
// decoders' rounding. Null image on any failure or for an empty size.
QImage decode_image_file_to(const QString& path, const DecodeSizeRule& target_size,
                            QString* damage = nullptr);

// decode_image_file on the bytes of an image held in memory: the same format
// refusal, size caps and orientation.
QImage decode_image_bytes(const QByteArray& bytes, int max_side = 0, QString* damage = nullptr);

// Why the data of an image ends before its picture does, in a few words for
// the user (for example "the file ends before the JPEG end marker"); empty
// when it is whole or its format gives no way to tell. Decoders fill what is
// missing with grey or black and report success, so this is the only sign.
// Reads only the structure: a JPEG's segments up to its end marker, a PNG's
// chunks up to IEND, a GIF's blocks up to its trailer, the size a BMP or WebP
// header declares. Data after the end (a phone's appended video) is allowed.
QString image_damage(QByteArrayView data);

// The size of an image of `size` fitted into max_side x max_side without
// enlarging: factor = min(max_side / w, max_side / h, 1), each side truncated
// toward zero but kept at least 1 px, so a very thin image (1 x 5000) still
// has a picture. Empty for an empty size.
QSize bounded_size(const QSize& size, int max_side);

// Synchronous load for the exports: decodes at once when it can, else
// retries `retries` times on a stable file. Null image when it fails.
// max_side as for decode_image_file: 0 gives the full size.
QImage load_image_safely(const QString& path, int retries = 3, int max_side = 0);

// The check of the image export: true when the file is an image that
// load_image_safely would decode, with the same waits and retries for a file
// still being written. Everything a full decode reads is read and decoded, so
// every file a full decode refuses is refused; a JPEG is decoded at 1/8 scale,
// which reads every byte but leaves out most of the pixel work. False at once
// when `cancelled` becomes set, also in the middle of a decode.
bool image_is_readable(const QString& path, int retries = 3,
                       const std::atomic_bool* cancelled = nullptr);

// Size and modification time of a regular file: two equal stamps taken apart
// mean the file was (most likely) not written in between.
struct FileStamp
{
    qint64 size = 0;
    QDateTime modified;

    bool operator==(const FileStamp& other) const
    {
        return size == other.size && modified == other.modified;
    }
};
// The stamp of a regular file, read afresh; none for anything else.
std::optional<FileStamp> file_stamp(const QString& path);

// Work on a run of items whose results must be taken in order, such as
// export copies numbered by their position or contact-sheet pages. The work
// of each item runs on a small pool of the run's own, a few items ahead of
// the one being committed; the results are committed on the owner's thread
// strictly in item order, one per pass of its event loop, so the window stays
// responsive and the sequence of effects is that of a plain loop over the
// items. A run is waited for (run()) or goes on beside the caller (start(),
// then finished()).
class OrderedWork : public QObject
{
    Q_OBJECT

public:
    // What the commit of an item asks for: go on with the next item, do this
    // item's work once more (its input changed meanwhile), or end the run.
    enum class Step { next, again, stop };
    // Runs on a pool thread. `cancelled` is set when the result is no longer
    // wanted; the work may then return anything, early.
    using Work = std::function<std::any(int index, const std::atomic_bool& cancelled)>;
    // Runs on the owner's thread, in item order.
    using Commit = std::function<Step(int index, std::any& result)>;
    // Runs on the owner's thread before each item becomes the one committed
    // next; false ends the run there. The item before is committed by then.
    using Proceed = std::function<bool(int index)>;

    // `threads`: 0 for one per core; never more than the cores.
    OrderedWork(int count, Work work, Commit commit, Proceed proceed = {}, int threads = 0,
                QObject* parent = nullptr);
    // Calls off the work and waits for what still runs.
    ~OrderedWork() override;

    int thread_count() const;
    // The run's pool, for helpers that an item's work starts itself.
    QThreadPool* pool() const;
    // Items in work at once, the awaited one included (at least 1). By
    // default a few per thread; set it before the run starts.
    void set_items_ahead(int items);
    // Pool priority of the items' work, above that of helpers on pool().
    void set_item_priority(int priority);

    // Works through the items. Returns true when every item was committed,
    // false when the run ended early; either way only after the work of the
    // run has stopped and every uncommitted result is dropped. Events are
    // processed meanwhile, in a local event loop.
    bool run();
    // Starts the run and returns; finished() tells its end.
    void start();
    // Calls off the work ahead of the item being awaited: that item is still
    // committed, then the run ends. For a cancel button, so that the work
    // ahead stops at once instead of at the next item.
    void stop_after_current();
    // Ends the run now: no further commit, the work is called off.
    void cancel();
    bool is_running() const;
    // No work of the run is left on the pool (its results came back).
    bool is_idle() const;

signals:
    // Once per run: `completed` is true when every item was committed.
    void finished(bool completed);

private:
    struct Slot
    {
        std::shared_ptr<std::atomic_bool> cancelled;
        bool done = false;
        std::any result;
    };
    void _fill();
    void _submit(int index);
    void _on_done(int index, const std::shared_ptr<std::atomic_bool>& cancelled, std::any result);
    void _post_advance();
    void _advance();
    void _end(bool completed);

    const int _count;
    const Work _work;
    const Commit _commit;
    const Proceed _proceed;
    QThreadPool* _pool;
    int _ahead;  // items in work at once, the awaited one included
    int _item_priority = 0;
    std::map<int, Slot> _slots;   // submitted items not yet committed
    int _next = 0;                // the item committed next
    int _submitted = 0;           // items [0, _submitted) were submitted once
    int _in_flight = 0;           // jobs whose result has not come back
    bool _proceed_asked = false;  // _proceed said yes to _next
    bool _stop_after_current = false;
    bool _advance_posted = false;
    bool _started = false;
    bool _ended = false;
    bool _completed = false;
    QEventLoop* _loop = nullptr;
};

// Sets the allocator up for the thumbnail pool; call first thing in main().
// Each pool thread would get a heap of its own that keeps the decode buffers
// it freed; two heaps shared by all threads hold a 2000-card sequence in about
// two thirds of the memory, with no measurable cost in decoding time.
void configure_memory_allocator();

// Hands the heap's free memory back to the system. The allocator keeps what
// dropped thumbnails and decode buffers freed, so without this the process
// stays as large as the most images it ever held at once.
void release_free_memory();

// Card image size in px for a zoom percentage (at least 1).
int zoom_to_px(int pct);

// Absolute path of one of the program's resource files: beside the executable
// (build tree), in the installed data folder, or in the current folder.
QString resource_path(const QString& relative);

// --- writing files ---------------------------------------------------------

// The one way the program writes a file of its own (summary, mapping,
// contact-sheet page, settings): the new content replaces the old one whole or
// not at all, and a failure is reported with the system's reason.
//
// Qt 6.4's buffered QSaveFile reports success from write() and commit() on a
// full disk and leaves an empty file, and a short write carries no error text
// ("Unknown error"). Files are therefore opened unbuffered and every short
// write is retried until the system either takes the rest or says why not.

// Writes all of `bytes` to the open `file`. False with `error` set to the
// system's reason ("No space left on device", "File too large") when the file
// takes fewer bytes.
bool write_all(QFileDevice& file, const char* data, qint64 size, QString* error);
bool write_all(QFileDevice& file, const QByteArray& bytes, QString* error);

// Replaces the file at `path` with `bytes` through a temporary file in its
// folder that is renamed over it once the bytes are on disk. On failure the
// previous file is kept as it was, no temporary file is left, and `error`
// says why.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error);
