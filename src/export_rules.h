#pragma once

// The widget-free rules of the image export: the naming rule, the summary and
// mapping file formats with the summary header test and reader, the plan that
// keeps sources safe when the export folder holds them, the staged and atomic
// copies, and the final message. They take text or paths and give entries,
// bytes or plans, so they are tested without a window.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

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
    QString filename;  // the new name
    QString note;      // trimmed; may hold line breaks; may be empty
    QString color;     // "#" and six hex digits as stored, or empty
};

struct MappingEntry
{
    QString new_name;
    QString old_name;  // file name of the source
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
std::unique_ptr<StagedCopy> keep_aside(const QString& source, const QString& folder,
                                       QString* error);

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
    int images = 0;         // cards in the export
    int failed_copies = 0;  // copies that failed (skipped images not counted)
    bool summary_wanted = false;
    bool summary_written = false;
    bool mapping_wanted = false;
    bool mapping_written = false;
    int skipped = 0;        // images that could not be read, so not copied
    int altered_notes = 0;  // notes the summary file cannot give back as typed
};
// "Export complete." with what the summary and mapping files hold, or what
// went wrong; skipped images and notes the summary alters are added at the end.
QString export_status_message(const ExportOutcome& outcome);
