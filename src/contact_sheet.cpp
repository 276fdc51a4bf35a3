// Contact sheets: the page naming, the page geometry and painting of the grid
// and list layouts, the page encoder and writer, and the making of pages on
// worker threads with their in-order commit.

#include "contact_sheet.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "utils_workers.h"

namespace {

constexpr int MEASURE_HEIGHT_LIMIT = 10000;
constexpr int GRID_LABEL_GAP = 4;  // image box to label
constexpr int GRID_NOTE_GAP = 6;   // label to note
constexpr int GRID_NOTE_BOX_HEIGHT = 1000;
constexpr int LIST_LABEL_HEIGHT = 25;
constexpr int LIST_LABEL_TOP = 20;  // label box below the row top
constexpr int LIST_NOTE_GAP = 12;

const QColor PAGE_BACKGROUND(0x1a, 0x1a, 0x1a);
const QColor LABEL_COLOR(0xee, 0xee, 0xee);
const QColor NOTE_COLOR(0xbb, 0xbb, 0xbb);

constexpr QImage::Format PAGE_FORMAT = QImage::Format_RGB32;
// Qt's PNG writer turns quality 80 into zlib's fastest level: a page is
// encoded in a quarter of the time of the default level, for files about 6 %
// larger. The pixels are the same at every level.
constexpr int PAGE_PNG_QUALITY = 80;

constexpr int GRID_LABEL_FLAGS = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
constexpr int NOTE_FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int LIST_LABEL_FLAGS = Qt::AlignLeft | Qt::AlignTop;

// Text is measured at the resolution the page image paints with, so that
// measured and drawn text agree whatever screen the program runs on.
int measured_height(const QFont& font, int width, int flags, const QString& text)
{
    static const QImage probe(1, 1, PAGE_FORMAT);
    const QFontMetrics metrics(font, &probe);
    return metrics.boundingRect(QRect(0, 0, width, MEASURE_HEIGHT_LIMIT), flags, text).height();
}

struct CellTexts
{
    QString label;
    QString note;
};

CellTexts cell_texts(const QList<ContactSheetItem>& items, int i, const ContactSheetOptions& o)
{
    const ContactSheetItem& item = items.at(i);
    return {contact_sheet_label(o.global_offset + i + 1, item.path, o.show_index, o.show_lbl),
            o.show_note ? contact_sheet_note(item.note, o.char_limit) : QString()};
}

}  // namespace

// --- naming and texts --------------------------------------------------------------

QFont contact_sheet_font()
{
    return QFont(QStringLiteral("Arial"), 9);
}

QFont contact_sheet_bold_font()
{
    return QFont(QStringLiteral("Arial"), 10, QFont::Bold);
}

QString contact_sheet_label(int number, const QString& path, bool show_index, bool show_lbl)
{
    const QString index = QStringLiteral("%1.").arg(number);
    const QString name = QFileInfo(path).fileName();
    if (show_index && show_lbl)
        return index + QLatin1Char(' ') + name;
    if (show_index)
        return index;
    return show_lbl ? name : QString();
}

QString contact_sheet_note(const QString& note, int char_limit)
{
    return note.trimmed().left(std::max(0, char_limit));
}

QString contact_sheet_page_name(const QString& prefix, const QString& mode, int page)
{
    return QStringLiteral("%1_%2_%3.png").arg(prefix, mode).arg(page, 2, 10, QLatin1Char('0'));
}

int contact_sheet_page_count(int images, int per_page)
{
    const int per = std::max(1, per_page);
    return std::max(1, (images + per - 1) / per);
}

QStringList contact_sheet_page_names(const QString& prefix, const QString& mode, int images,
                                     int per_page)
{
    QStringList names;
    const int pages = contact_sheet_page_count(images, per_page);
    names.reserve(pages);
    for (int page = 1; page <= pages; ++page)
        names.append(contact_sheet_page_name(prefix, mode, page));
    return names;
}

QString contact_sheet_status(int images, int pages, int failed_pages)
{
    if (failed_pages > 0)
        return QStringLiteral("%1 of %2 sheet(s) could not be written")
            .arg(failed_pages)
            .arg(pages);
    return QStringLiteral("Exported %1 images in %2 sheet(s)").arg(images).arg(pages);
}

// --- geometry ------------------------------------------------------------------------

ContactSheetLayout grid_sheet_layout(const QList<ContactSheetItem>& items,
                                     const ContactSheetOptions& o)
{
    ContactSheetLayout layout;
    const int cols = std::max(1, o.cols);
    const int count = int(items.size());
    const bool labelled = o.show_index || o.show_lbl;
    layout.cells.reserve(count);

    int row_top = o.pad;
    for (int first = 0; first < count; first += cols) {
        const int last = std::min(count, first + cols);
        QList<int> label_heights;
        int row_label = 0;
        int row_note = 0;
        for (int i = first; i < last; ++i) {
            const CellTexts texts = cell_texts(items, i, o);
            const int label_h =
                labelled ? measured_height(o.font, o.thumb_sz, GRID_LABEL_FLAGS, texts.label) : 0;
            label_heights.append(label_h);
            row_label = std::max(row_label, label_h);
            if (!texts.note.isEmpty())
                row_note =
                    std::max(row_note, measured_height(o.font, o.thumb_sz, NOTE_FLAGS, texts.note));
            layout.cells.append({{}, {}, {}, labelled ? texts.label : QString(), texts.note});
        }
        for (int i = first; i < last; ++i) {
            ContactSheetCell& cell = layout.cells[i];
            const int x = o.pad + (i - first) * (o.thumb_sz + o.pad);
            cell.image_box = QRect(x, row_top, o.thumb_sz, o.thumb_sz);
            int text_top = row_top + o.thumb_sz + GRID_LABEL_GAP;
            if (labelled) {
                const int label_h = label_heights.at(i - first);
                cell.label_box = QRect(x, text_top, o.thumb_sz, label_h);
                text_top += label_h + GRID_NOTE_GAP;
            }
            if (!cell.note.isEmpty())
                cell.note_box = QRect(x, text_top, o.thumb_sz, GRID_NOTE_BOX_HEIGHT);
        }
        const int label_block = row_label > 0 ? row_label + GRID_NOTE_GAP : 0;
        row_top += o.thumb_sz + label_block + row_note + o.pad;
    }
    layout.page = QSize(cols * (o.thumb_sz + o.pad) + o.pad, row_top);
    return layout;
}

ContactSheetLayout list_sheet_layout(const QList<ContactSheetItem>& items,
                                     const ContactSheetOptions& o)
{
    ContactSheetLayout layout;
    layout.list_mode = true;
    const bool labelled = o.show_index || o.show_lbl;
    const int label_h = labelled ? LIST_LABEL_HEIGHT : 0;
    const int text_left = o.pad + o.thumb_sz + o.pad;
    layout.cells.reserve(items.size());

    int y = o.pad;
    for (int i = 0; i < items.size(); ++i) {
        const CellTexts texts = cell_texts(items, i, o);
        const int note_h = texts.note.isEmpty()
            ? 0
            : measured_height(o.font, CONTACT_LIST_TEXT_WIDTH, NOTE_FLAGS, texts.note);
        const int gap = label_h > 0 && note_h > 0 ? LIST_NOTE_GAP : 0;
        ContactSheetCell cell;
        cell.image_box = QRect(o.pad, y, o.thumb_sz, o.thumb_sz);
        if (labelled) {
            cell.label = texts.label;
            cell.label_box =
                QRect(text_left, y + LIST_LABEL_TOP, CONTACT_LIST_TEXT_WIDTH, LIST_LABEL_HEIGHT);
        }
        if (note_h > 0) {
            cell.note = texts.note;
            cell.note_box = QRect(text_left, y + label_h + gap, CONTACT_LIST_TEXT_WIDTH, note_h);
        }
        layout.cells.append(cell);
        y += std::max(o.thumb_sz, label_h + gap + note_h) + o.pad;
    }
    layout.page = QSize(o.thumb_sz + o.pad + CONTACT_LIST_TEXT_WIDTH, y);
    return layout;
}

// --- painting --------------------------------------------------------------------------

QImage render_contact_page(const ContactSheetLayout& layout, const QList<ContactSheetItem>& items,
                           const ContactSheetOptions& o, const ContactSheetLoader& load,
                           const ContactSheetCancelled& cancelled)
{
    const QSize size = layout.page;
    if (size.isEmpty() || qint64(size.width()) * size.height() * 4 > MAX_CONTACT_PAGE_BYTES)
        return {};
    QImage page(size, PAGE_FORMAT);
    if (page.isNull())
        return {};
    page.fill(PAGE_BACKGROUND);

    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < layout.cells.size(); ++i) {
        if (cancelled && cancelled()) {
            painter.end();
            return {};
        }
        const ContactSheetCell& cell = layout.cells.at(i);
        const QRect box = cell.image_box;
        // Decoded already reduced to the box; only smaller images are enlarged here.
        QImage image = load ? load(items.at(i).path, box.width()) : QImage();
        if (!image.isNull()) {
            if (image.size().scaled(box.size(), Qt::KeepAspectRatio) != image.size())
                image = image.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const int x = layout.list_mode ? box.x() : box.x() + (box.width() - image.width()) / 2;
            painter.drawImage(QPoint(x, box.y()), image);
        }
        if (!cell.label_box.isEmpty()) {
            painter.setFont(layout.list_mode ? o.font_bold : o.font);
            painter.setPen(LABEL_COLOR);
            painter.drawText(cell.label_box, layout.list_mode ? LIST_LABEL_FLAGS : GRID_LABEL_FLAGS,
                             cell.label);
        }
        if (!cell.note_box.isEmpty()) {
            painter.setFont(o.font);
            painter.setPen(NOTE_COLOR);
            painter.drawText(cell.note_box, NOTE_FLAGS, cell.note);
        }
    }
    painter.end();
    return page;
}

QImage render_grid_sheet(const QList<ContactSheetItem>& items, const ContactSheetOptions& options,
                         const ContactSheetLoader& load, const ContactSheetCancelled& cancelled)
{
    return render_contact_page(grid_sheet_layout(items, options), items, options, load, cancelled);
}

QImage render_list_sheet(const QList<ContactSheetItem>& items, const ContactSheetOptions& options,
                         const ContactSheetLoader& load, const ContactSheetCancelled& cancelled)
{
    return render_contact_page(list_sheet_layout(items, options), items, options, load, cancelled);
}

namespace {

// An in-memory file the PNG encoder writes into, which stops keeping bytes
// once the export is cancelled. It still takes them: refusing them makes
// libpng abandon the write half-way, and Qt's PNG writer leaks its row
// buffer on that path. The page's remaining compression runs on a worker
// whose result nobody waits for.
class CancellableBuffer : public QBuffer
{
public:
    CancellableBuffer(QByteArray* bytes, const std::atomic_bool* cancelled)
        : QBuffer(bytes), _cancelled(cancelled)
    {}

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (_cancelled && _cancelled->load())
            return length;
        return QBuffer::writeData(data, length);
    }

private:
    const std::atomic_bool* _cancelled;
};

}  // namespace

QByteArray encode_contact_page(const QImage& page, QString* error,
                               const std::atomic_bool* cancelled)
{
    QByteArray png;
    CancellableBuffer buffer(&png, cancelled);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(PAGE_PNG_QUALITY);
    const bool written = writer.write(page);
    if (cancelled && cancelled->load()) {
        *error = QStringLiteral("cancelled");
        return {};
    }
    if (!written) {
        *error = writer.errorString();
        return {};
    }
    return png;
}

bool write_contact_page(const QImage& page, const QString& path, QString* error)
{
    // Encoded in memory first, so that the file itself is written by the
    // program's one checked, atomic writer.
    const QByteArray png = encode_contact_page(page, error);
    return !png.isEmpty() && write_file_atomically(path, png, error);
}

// --- making pages on worker threads ------------------------------------------------------

QImage load_contact_image(const QString& path, int box)
{
    return load_image_safely(path, 3, box);
}

namespace {

// Images decoded ahead of the one being painted.
constexpr int FEED_AHEAD = 8;
// Below the pages on the pool.
constexpr int HELPER_PRIORITY = ContactSheetPipeline::ITEM_PRIORITY - 1;

// The images of one page, decoded in page order by the painting thread and by
// helpers on a pool, at most FEED_AHEAD beyond the one being painted: a long
// page keeps every core busy without holding all its images at once.
class PageImageFeed
{
public:
    PageImageFeed(const QList<ContactSheetItem>& items, int box, QThreadPool* pool)
        : _state(std::make_shared<State>()), _pool(pool)
    {
        _state->box = box;
        for (const ContactSheetItem& item : items)
            _state->paths.append(item.path);
        _state->images.resize(items.size());
        _state->ready.resize(items.size(), false);
    }

    // Helpers still queued or waiting for room leave without decoding more.
    ~PageImageFeed()
    {
        const std::lock_guard<std::mutex> lock(_state->mutex);
        _state->closed = true;
        _state->room.notify_all();
    }

    PageImageFeed(const PageImageFeed&) = delete;
    PageImageFeed& operator=(const PageImageFeed&) = delete;

    // The image at `index`; the painter asks for them in page order. The
    // helpers start with the first: a page that is refused or cancelled
    // before its first image decodes nothing.
    QImage take(int index)
    {
        if (index == 0)
            _start_helpers();
        return _state->take(index);
    }

private:
    void _start_helpers()
    {
        const int helpers =
            _pool ? std::min<int>(_pool->maxThreadCount() - 1, int(_state->paths.size()) - 1) : 0;
        // Behind the pages waiting to be made: a free thread starts the next
        // page before it helps with this one.
        for (int i = 0; i < helpers; ++i)
            _pool->start([state = _state] { state->help(); }, HELPER_PRIORITY);
    }

    struct State
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::condition_variable room;
        QStringList paths;
        int box = 0;
        std::vector<QImage> images;
        std::vector<bool> ready;
        int next_claim = 0;  // first image nobody decodes yet
        int taken = 0;       // images handed to the painter
        bool closed = false;

        void decode(std::unique_lock<std::mutex>& lock, int index)
        {
            lock.unlock();
            QImage image = load_contact_image(paths.at(index), box);
            lock.lock();
            images[size_t(index)] = std::move(image);
            ready[size_t(index)] = true;
            arrived.notify_all();
        }

        void help()
        {
            run_as_background_thread();
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                room.wait(lock, [this] {
                    return closed || next_claim >= paths.size() || next_claim - taken < FEED_AHEAD;
                });
                if (closed || next_claim >= paths.size())
                    return;
                decode(lock, next_claim++);
            }
        }

        // While the image it needs is still being decoded by a helper, the
        // painter decodes the next one nobody has claimed instead of waiting.
        QImage take(int index)
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!ready[size_t(index)]) {
                if (next_claim < paths.size() && next_claim - index < FEED_AHEAD)
                    decode(lock, next_claim++);
                else
                    arrived.wait(lock);
            }
            taken = index + 1;
            room.notify_all();
            return std::exchange(images[size_t(index)], QImage());
        }
    };

    std::shared_ptr<State> _state;
    QThreadPool* _pool;
};

// A copy of `font` that shares nothing with the caller's: fonts keep their
// glyph engines in shared private data, which two threads must not fill at
// once. A change detaches the copy; the value and the resolve mask are put back.
QFont own_font(const QFont& font)
{
    QFont own(font);
    own.setKerning(!font.kerning());
    own.setKerning(font.kerning());
    own.setResolveMask(font.resolveMask());
    return own;
}

}  // namespace

ContactSheetPage make_contact_page(const QList<ContactSheetItem>& items,
                                   const ContactSheetOptions& options, bool list_mode,
                                   QThreadPool* pool, const std::atomic_bool& cancelled)
{
    ContactSheetOptions o = options;
    o.font = own_font(options.font);
    o.font_bold = own_font(options.font_bold);
    const ContactSheetLayout layout =
        list_mode ? list_sheet_layout(items, o) : grid_sheet_layout(items, o);

    QImage image;
    {
        PageImageFeed feed(items, o.thumb_sz, pool);
        const ContactSheetLoader next_image = [&feed, index = 0](const QString&, int) mutable {
            return feed.take(index++);
        };
        image = render_contact_page(layout, items, o, next_image,
                                    [&cancelled] { return cancelled.load(); });
    }
    ContactSheetPage page;
    if (cancelled.load())
        return page;
    if (image.isNull()) {
        page.outcome = ContactSheetPage::Outcome::too_large;
        return page;
    }
    page.png = encode_contact_page(image, &page.error, &cancelled);
    if (cancelled.load())
        return {};
    page.outcome = page.png.isEmpty() ? ContactSheetPage::Outcome::unencodable
                                      : ContactSheetPage::Outcome::made;
    return page;
}

// --- work ahead on a pool, commit in order --------------------------------------------------

ContactSheetPipeline::ContactSheetPipeline(int count, Make make, Commit commit, QObject* parent)
    : QObject(parent), _stop_poll(new QTimer(this))
{
    // The work reaches its own run's pool through `this`: the run is a child
    // of the pipeline and waits for its jobs before either is gone.
    auto work = [this, make = std::move(make)](int index, const std::atomic_bool& cancelled) {
        run_as_background_thread();
        return std::any(make(index, _work->pool(), cancelled));
    };
    auto commit_page = [commit = std::move(commit)](int index, std::any& page) {
        return commit(index, std::any_cast<const ContactSheetPage&>(page))
            ? OrderedWork::Step::next
            : OrderedWork::Step::stop;
    };
    auto proceed = [this](int) { return !_stop_is_requested(); };
    _work = new OrderedWork(count, std::move(work), std::move(commit_page), std::move(proceed), 0,
                            this);
    _work->set_items_ahead(PAGES_IN_FLIGHT);
    _work->set_item_priority(ITEM_PRIORITY);
    connect(_work, &OrderedWork::finished, this, [this](bool completed) {
        _stop_poll->stop();
        emit finished(!completed);
        _retire_when_idle();
    });

    _stop_poll->setInterval(STOP_POLL_MS);
    connect(_stop_poll, &QTimer::timeout, this, [this] {
        if (_stop_is_requested())
            cancel();
    });
}

ContactSheetPipeline::~ContactSheetPipeline()
{
    // Its jobs reach the pool through this pipeline: they end first.
    delete _work;
}

void ContactSheetPipeline::set_stop_requested(std::function<bool()> stop_requested)
{
    _stop_requested = std::move(stop_requested);
}

void ContactSheetPipeline::start()
{
    if (_work->is_running())
        return;
    _stop_poll->start();
    _work->start();
}

void ContactSheetPipeline::cancel()
{
    _work->cancel();
}

bool ContactSheetPipeline::is_running() const
{
    return _work->is_running();
}

int ContactSheetPipeline::thread_count() const
{
    return _work->thread_count();
}

bool ContactSheetPipeline::_stop_is_requested() const
{
    return _stop_requested && _stop_requested();
}

void ContactSheetPipeline::_retire_when_idle()
{
    if (_work->is_idle())
        deleteLater();
    else
        QTimer::singleShot(STOP_POLL_MS, this, &ContactSheetPipeline::_retire_when_idle);
}
