#pragma once

// The export part of the main window (image export, summary import) and the
// widget-free rules it is built on: the export naming rule, the summary and
// mapping file formats with the summary header test and reader, the plan that
// keeps sources safe when the export folder holds them, and the atomic copy.
// The rules take text or paths and give entries, bytes or plans, so they are
// tested without a window.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class QPushButton;
class QThreadPool;
class QTimer;

// --- export naming -----------------------------------------------------------

// The extension of a file name as the export keeps it: from the last dot on,
// letter case kept; leading dots begin no extension; none gives "".
QString export_extension(const QString& file_name);

// The new name of the source at `index` (from 0) in an export of `count`
// images: prefix as typed, index + 1 padded to the digits of `count`, the
// source's extension.
QString export_file_name(const QString& prefix, int index, int count, const QString& source_path);
QStringList export_file_names(const QString& prefix, const QStringList& source_paths);

QString summary_file_name(const QString& prefix);
QString mapping_file_name(const QString& prefix);

// True when `name` names an entry directly inside a folder: not empty, no
// folder separator, not "." or "..". A prefix holding a separator would
// otherwise write outside the chosen folder.
bool is_plain_file_name(const QString& name);

// The new names, in order, that already name an entry of `folder` (exact,
// case-sensitive). None when the folder is empty, missing or cannot be listed.
QStringList colliding_names(const QStringList& new_names, const QString& folder);

// The preview's warning for collisions: the first five names, then the rest counted.
QString collision_warning_text(const QStringList& collisions);

// --- summary and mapping files -----------------------------------------------

inline const QString SUMMARY_HEADER = QStringLiteral("QUILLARY_DATA");
// Characters of a candidate file that the header test reads.
inline constexpr int SUMMARY_PROBE_CHARS = 30;
// Longest entry name the reader takes: no file system allows a longer file
// name, so a longer entry could match no card.
inline constexpr qsizetype MAX_SUMMARY_NAME_CHARS = 255;
// Largest summary file the reader takes. A summary holds at most about 3 KB
// per image (a note of 1000 characters, its name and labels), so this is some
// five thousand images all carrying the longest notes; a larger file is
// refused before it is read instead of stalling the window.
inline constexpr qint64 MAX_SUMMARY_BYTES = qint64(16) << 20;

struct SummaryEntry
{
    QString filename;   // the new name
    QString note;       // trimmed; may hold line breaks; may be empty
    QString color;      // "#" and six hex digits as stored, or empty
};

struct MappingEntry
{
    QString new_name;
    QString old_name;   // file name of the source
};

// What one summary file says: entry name -> note, entry name -> colour tag.
struct SummaryData
{
    QHash<QString, QString> notes;
    QHash<QString, QString> colors;
};

// True when the text begins, at its very first character, with the header.
bool has_summary_header(const QString& text);

// The header test of a candidate file: reads only its first characters as
// UTF-8. Files that are not regular files (a FIFO, a folder, a device) are
// never opened, so the test cannot block; unreadable or undecodable files are
// not summaries.
bool starts_with_summary_header(const QString& path);
// The same test on the first bytes of a file (four per character probed suffice).
bool head_has_summary_header(const QByteArray& head);

// The whole file as UTF-8 text with CR LF and lone CR read as LF. A byte-order
// mark is kept as a character (so the header test fails on it). `ok` is false
// and `error` says why when the path is not a regular file, cannot be read, is
// larger than MAX_SUMMARY_BYTES or is not valid UTF-8.
struct SummaryText
{
    bool ok = false;
    QString text;
    QString error;
};
SummaryText read_summary_text(const QString& path);
// The same for the bytes of a file; `origin` names them in the error.
SummaryText summary_text_from_bytes(const QByteArray& bytes, const QString& origin);

// CR LF and lone CR become LF.
QString normalize_line_ends(QString text);

// Every entry of a summary text (already LF-normalised), later entries
// replacing earlier ones per field; entries whose names are longer than
// MAX_SUMMARY_NAME_CHARS are left out. Takes time in proportion to the text.
SummaryData parse_summary(const QString& text);

// The platform's line end for text files.
QByteArray native_line_end();

// The summary file's bytes: UTF-8 without byte-order mark, `line_end` after
// every line, nothing after the last entry's closing line. Empty for no entries.
QByteArray summary_bytes(const QList<SummaryEntry>& entries,
                         const QByteArray& line_end = native_line_end());
// The mapping file's bytes: its three header lines and one line per entry.
QByteArray mapping_bytes(const QList<MappingEntry>& entries,
                         const QByteArray& line_end = native_line_end());

// True when the summary file gives this note and colour tag back unchanged,
// and nothing besides, when it is imported again. The summary format has no
// escaping: a note line that starts with "-" ends the note, and "FILE:",
// "COLOR:" in a note start an entry or set a colour. Decided by writing the
// entry and reading it back, so the answer follows the writer and the reader.
bool summary_keeps_note(const QString& note, const QString& color);

// Replaces the file `name` of `folder` with `bytes` atomically: a reader sees
// the old file or the new one, never a part. A name that is not a plain file
// name is refused. False with `error` set on failure.
bool write_export_file(const QString& folder, const QString& name, const QByteArray& bytes,
                       QString* error);

// --- copying -------------------------------------------------------------------

// A copy of a source (content, permission bits, access and modification
// times; symbolic links followed) in a hidden temporary file of a folder,
// waiting to be put in place under its name. The temporary file is removed
// when the object goes without having been put in place, so a copy that is
// not wanted any more never shows under a name.
class StagedCopy
{
public:
    // Null with `error` set when the copy cannot be made.
    static std::unique_ptr<StagedCopy> make(const QString& source, const QString& folder,
                                            QString* error);
    ~StagedCopy();
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // The temporary file; empty once put in place.
    const QString& path() const { return _path; }
    // Renames the copy over `destination`, in one step: a reader sees the old
    // file or the whole copy. A symbolic link there is replaced, not written
    // through. False with `error` set on failure; the copy then stays staged.
    bool put_in_place(const QString& destination, QString* error);

private:
    explicit StagedCopy(QString path) : _path(std::move(path)) {}
    QString _path;
};

// Copies the content of `source` to `destination` as a staged copy put in
// place at once: the destination holds the whole copy or stays as it was.
bool copy_file_atomically(const QString& source, const QString& destination, QString* error);

// A copy of `source` kept aside in a hidden temporary file of `folder`,
// removed when the returned object is destroyed. Null with `error` set on failure.
std::unique_ptr<StagedCopy> keep_aside(const QString& source, const QString& folder, QString* error);

// How an export into a folder that may hold its own sources proceeds. Writing
// a new name replaces what stood there; when that is the source of a card
// copied later, its content is first kept aside in the export folder.
struct CopyPlan
{
    // Per card: the new name is the card's own source file, untouched by
    // earlier copies; its copy is a no-op.
    QList<bool> in_place;
    // Per card: index into kept_sources of the kept content to read instead
    // of the source, or -1.
    QList<int> kept_index;
    // Sources to keep aside before the first copy, each once.
    QStringList kept_sources;
    // Per kept source: the cards whose copy would replace it. When it cannot
    // be kept aside, those copies must not happen.
    QList<QList<int>> replaced_by;
};
CopyPlan plan_copies(const QStringList& sources, const QStringList& destinations);

// --- final status of an export -------------------------------------------------

struct ExportOutcome
{
    int images = 0;            // cards in the export
    int failed_copies = 0;     // copies that failed (skipped images not counted)
    bool summary_wanted = false;
    bool summary_written = false;
    bool mapping_wanted = false;
    bool mapping_written = false;
    int skipped = 0;           // images that could not be read, so not copied
    int altered_notes = 0;     // notes the summary file cannot give back as typed
};
// "Export complete." with what the summary and mapping files hold, or what
// went wrong; skipped images and notes the summary alters are added at the end.
QString export_status_message(const ExportOutcome& outcome);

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
    bool show_lbl = true;     // file names
    bool show_note = true;
    bool show_index = true;
    int pad = CONTACT_PAD;
    QFont font;               // labels in grid mode, notes in both
    QFont font_bold;          // labels in list mode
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
                         const ContactSheetLoader& load, const ContactSheetCancelled& cancelled = {});
QImage render_list_sheet(const QList<ContactSheetItem>& items, const ContactSheetOptions& options,
                         const ContactSheetLoader& load, const ContactSheetCancelled& cancelled = {});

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
    QString error;   // unencodable: the encoder's reason
};

// Lays out, paints and encodes one page on the calling thread, exactly as
// render_grid_sheet or render_list_sheet with load_image_safely reduced to
// the box would. The images are decoded in page order by this thread and by
// helpers it starts on `pool` (none without a pool), a few ahead of the one
// being painted. Safe to run on any thread: it makes fonts of its own.
ContactSheetPage make_contact_page(const QList<ContactSheetItem>& items,
                                   const ContactSheetOptions& options, bool list_mode,
                                   QThreadPool* pool, const std::atomic_bool& cancelled);

// Work ahead on a pool, commit in order on the GUI thread. Makes items 0 to
// count - 1 on a pool of its own (one thread per core), at most
// PAGES_IN_FLIGHT of them between the next to commit and the last started,
// and hands each to `commit` on the GUI thread in index order, one per turn
// of the event loop, so that input (a click on Cancel) is handled between
// two commits. After it finishes it deletes itself once its threads are idle.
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
    // Cancels and waits for the runnables in progress.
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
    void _start_more();
    void _arrived(int index, const ContactSheetPage& page);
    void _commit_next();
    void _finish(bool stopped);
    void _retire_when_idle();

    int _count = 0;
    Make _make;
    Commit _commit;
    std::function<bool()> _stop_requested;
    QThreadPool* _pool = nullptr;
    QTimer* _stop_poll = nullptr;
    std::shared_ptr<std::atomic_bool> _cancelled;
    QMap<int, ContactSheetPage> _made;   // arrived, not yet committed
    int _started = 0;                    // items handed to the pool
    int _next = 0;                       // item to commit next
    bool _running = false;
};

// The final status: the success message, or how many pages failed.
QString contact_sheet_status(int images, int pages, int failed_pages);

// --- the export part of the main window ---------------------------------------

class Quillary;
class ThumbnailCard;

class ExportManager
{
public:
    // Reads a summary file and puts its notes and colour tags on the cards
    // whose file names match its entries. Not undoable; clears nothing.
    void import_notes_from_summary(const QString& summary_file_path);

    // The toolbar's export menu, shown below `button`; not shown without one.
    // The window's slot of the same name passes the button that was clicked.
    void _show_export_menu_under(QPushButton* button);
    // The whole image export: preview dialog, copies, summary and mapping files.
    void _export_images();
    // The whole contact-sheet export: the dialog, then the pages, made on
    // worker threads and written one after another while the window goes on.
    // Does nothing while an earlier one is still being written.
    void _export_contact_sheet();
    // The contact-sheet export still writing its pages, or null.
    ContactSheetPipeline* _contact_export_in_progress();

    // One page of the contact sheet for `chunk`; null when the export was
    // cancelled or the page is too large to allocate.
    QImage _render_grid_sheet(const QList<ThumbnailCard*>& chunk, int cols, int thumb_sz,
                              bool show_lbl, bool show_note, bool show_index, int pad,
                              const QFont& font, int char_limit, int global_offset = 0);
    QImage _render_list_sheet(const QList<ThumbnailCard*>& chunk, int thumb_sz, bool show_lbl,
                              bool show_note, bool show_index, int pad, const QFont& font,
                              const QFont& font_bold, int char_limit, int global_offset = 0);

protected:
    ExportManager() = default;
    ~ExportManager() = default;

private:
    Quillary& self();
    // Applies parsed entries to the cards; returns (notes, colours) applied.
    std::pair<int, int> _apply_summary(const SummaryData& data);
    // Copies every card; fills the entries; false when cancelled.
    bool _copy_all(const QString& folder, const QStringList& sources, const QStringList& names,
                   ExportOutcome& outcome, QList<SummaryEntry>& summary,
                   QList<MappingEntry>& mapping);
    // Path and note of each card, as the renderers take them.
    QList<ContactSheetItem> _contact_items(const QList<ThumbnailCard*>& chunk);
    ContactSheetCancelled _contact_cancelled();
};
