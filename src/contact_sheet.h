#pragma once

// Contact sheets without a window: the page naming, the page geometry of the
// grid and list layouts, their painting and encoding, and the making of pages
// on worker threads with their in-order commit.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;
class QTimer;
class OrderedWork;

// --- contact sheets --------------------------------------------------------------

// Fixed values of the contact-sheet pages.
inline constexpr int CONTACT_PAD = 10;
inline constexpr int CONTACT_NOTE_LIMIT = 1000;
inline constexpr int CONTACT_LIST_TEXT_WIDTH = 600;
// A page above this size is refused before any pixel memory is allocated
// (500 list rows at 512 px would need about 1.2 GB).
inline constexpr qint64 MAX_CONTACT_PAGE_BYTES = qint64(1) << 30;

// One image of a page: its file and its note as the window keeps it.
struct ContactSheetItem
{
    QString path;
    QString note;
};

// How one page is drawn. global_offset is the number of images on earlier
// pages, so that running numbers continue across pages.
struct ContactSheetOptions
{
    int cols = 5;
    int thumb_sz = 150;
    bool show_lbl = true;  // file names
    bool show_note = true;
    bool show_index = true;
    int pad = CONTACT_PAD;
    QFont font;       // labels in grid mode, notes in both
    QFont font_bold;  // labels in list mode
    int char_limit = CONTACT_NOTE_LIMIT;
    int global_offset = 0;
};

// Where one image, its label and its note go on a page; empty boxes and
// texts are not drawn. In grid mode the image is centred in image_box, in
// list mode it sits at its top-left corner.
struct ContactSheetCell
{
    QRect image_box;
    QRect label_box;
    QRect note_box;
    QString label;
    QString note;
};

struct ContactSheetLayout
{
    bool list_mode = false;
    QSize page;
    QList<ContactSheetCell> cells;
};

// Gives the image of a file fitted into a box of the given side (null when it
// cannot be loaded); says whether the export was cancelled.
using ContactSheetLoader = std::function<QImage(const QString& path, int box)>;
// The pages' loader: the program's one decoder, reduced to the box a page
// draws the image into, with the export's retries for a file still written.
QImage load_contact_image(const QString& path, int box);
using ContactSheetCancelled = std::function<bool()>;

// "Arial" 9 pt, and 10 pt bold for list labels.
QFont contact_sheet_font();
QFont contact_sheet_bold_font();

// "{n}.", the file name, or both joined by one space; empty when both are off.
QString contact_sheet_label(int number, const QString& path, bool show_index, bool show_lbl);
// The note trimmed and cut to its first char_limit characters.
QString contact_sheet_note(const QString& note, int char_limit);

// "{prefix}_{mode}_{NN}.png" for the 1-based page number, at least two digits.
QString contact_sheet_page_name(const QString& prefix, const QString& mode, int page);
// Pages needed for `images` images at `per_page` each; at least 1.
int contact_sheet_page_count(int images, int per_page);
QStringList contact_sheet_page_names(const QString& prefix, const QString& mode, int images,
                                     int per_page);

// Page geometry of one chunk, text measured with the page's own resolution.
ContactSheetLayout grid_sheet_layout(const QList<ContactSheetItem>& items,
                                     const ContactSheetOptions& options);
ContactSheetLayout list_sheet_layout(const QList<ContactSheetItem>& items,
                                     const ContactSheetOptions& options);

// Paints a laid-out page. Null when cancelled before an image or when the
// page would exceed MAX_CONTACT_PAGE_BYTES or cannot be allocated.
QImage render_contact_page(const ContactSheetLayout& layout, const QList<ContactSheetItem>& items,
                           const ContactSheetOptions& options, const ContactSheetLoader& load,
                           const ContactSheetCancelled& cancelled = {});
QImage render_grid_sheet(const QList<ContactSheetItem>& items, const ContactSheetOptions& options,
                         const ContactSheetLoader& load,
                         const ContactSheetCancelled& cancelled = {});
QImage render_list_sheet(const QList<ContactSheetItem>& items, const ContactSheetOptions& options,
                         const ContactSheetLoader& load,
                         const ContactSheetCancelled& cancelled = {});

// The page as PNG bytes. Empty with `error` set when the encoder fails, or
// when `cancelled` becomes set while it runs (a large page takes seconds).
QByteArray encode_contact_page(const QImage& page, QString* error,
                               const std::atomic_bool* cancelled = nullptr);

// Writes the page as PNG through a temporary file renamed over `path`, so no
// half-written page is left under its name. False with `error` set on failure.
bool write_contact_page(const QImage& page, const QString& path, QString* error);

// --- making pages on worker threads ---------------------------------------------

// One page as a worker made it: its PNG bytes, or why there are none.
struct ContactSheetPage
{
    enum class Outcome { made, cancelled, too_large, unencodable };
    Outcome outcome = Outcome::cancelled;
    QByteArray png;
    QString error;  // unencodable: the encoder's reason
};

// Lays out, paints and encodes one page on the calling thread, exactly as
// render_grid_sheet or render_list_sheet with load_image_safely reduced to
// the box would. The images are decoded in page order by this thread and by
// helpers it starts on `pool` (none without a pool), a few ahead of the one
// being painted. Safe to run on any thread: it makes fonts of its own.
ContactSheetPage make_contact_page(const QList<ContactSheetItem>& items,
                                   const ContactSheetOptions& options, bool list_mode,
                                   QThreadPool* pool, const std::atomic_bool& cancelled);

// The pages of a contact-sheet export made ahead on worker threads and
// committed in order on the GUI thread (an OrderedWork run): items 0 to
// count - 1, at most PAGES_IN_FLIGHT of them between the next to commit and
// the last started, one commit per turn of the event loop, so that input (a
// click on Cancel) is handled between two commits. After it finishes it
// deletes itself once its threads are idle.
class ContactSheetPipeline : public QObject
{
    Q_OBJECT

public:
    // Pages being made at once: the one to write next and one more. A page
    // may take up to MAX_CONTACT_PAGE_BYTES while it is painted.
    static constexpr int PAGES_IN_FLIGHT = 2;
    // How often the stop request is asked while no page arrives.
    static constexpr int STOP_POLL_MS = 20;
    // Pool priority of the items: above the helpers an item may start on
    // the same pool, so that a free thread starts the next item first.
    static constexpr int ITEM_PRIORITY = 1;

    // Runs on a pool thread; `pool` is for helpers of its own.
    using Make = std::function<ContactSheetPage(int index, QThreadPool* pool,
                                                const std::atomic_bool& cancelled)>;
    // Runs on the GUI thread; false stops the pipeline as a cancel does.
    using Commit = std::function<bool(int index, const ContactSheetPage& page)>;

    ContactSheetPipeline(int count, Make make, Commit commit, QObject* parent = nullptr);
    // Cancels and waits for the work in progress.
    ~ContactSheetPipeline() override;

    // Asked every STOP_POLL_MS and before each commit; true cancels.
    void set_stop_requested(std::function<bool()> stop_requested);
    void start();
    // No commit after this one; the workers stop at their next check.
    void cancel();
    bool is_running() const;
    int thread_count() const;

signals:
    // Once: `stopped` is false after the last commit, true after a cancel
    // or a commit that stopped it.
    void finished(bool stopped);

private:
    bool _stop_is_requested() const;
    void _retire_when_idle();

    OrderedWork* _work = nullptr;
    std::function<bool()> _stop_requested;
    QTimer* _stop_poll = nullptr;
};

// The final status: the success message, or how many pages failed.
QString contact_sheet_status(int images, int pages, int failed_pages);
