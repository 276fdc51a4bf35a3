// The widget-free rules of the export: naming, the summary and mapping file
// formats, the source-keeping plan and the atomic copy.

#include "export_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

#include "utils_workers.h"

namespace {

const QString FILE_LABEL = QStringLiteral("FILE:");
const QString NOTE_LABEL = QStringLiteral("NOTE:");
const QString SUMMARY_RULE = QString(35, QLatin1Char('='));
const QString ENTRY_END = QString(20, QLatin1Char('-'));
const QString MAPPING_TITLE = QStringLiteral("FILENAME MAPPING (EXPORT <-> ORIGINAL)");
const QString MAPPING_RULE = QString(40, QLatin1Char('='));
constexpr int COLLISIONS_LISTED = 5;
// Enough bytes for SUMMARY_PROBE_CHARS characters of four bytes each.
constexpr int SUMMARY_PROBE_BYTES = SUMMARY_PROBE_CHARS * 4;
constexpr qint64 COPY_CHUNK = qint64(1) << 20;
// Temporary files of the export start with a dot, so file browsers hide them
// while they exist.
const QString TEMP_TEMPLATE = QStringLiteral(".quillary-export-XXXXXX.part");

qsizetype skip_whitespace(QStringView text, qsizetype pos)
{
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    return pos;
}

// The end of `text` before `end` with the whitespace before it left out.
qsizetype trimmed_end(QStringView text, qsizetype end)
{
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return end;
}

// The note of one entry body: after the first "NOTE:" and its whitespace, up
// to the first line end followed by "-".
QString note_of(QStringView body)
{
    const qsizetype label = body.indexOf(NOTE_LABEL);
    if (label < 0)
        return {};
    const qsizetype start = skip_whitespace(body, label + NOTE_LABEL.size());
    const qsizetype end = body.indexOf(u"\n-", start);
    return body.sliced(start, (end < 0 ? body.size() : end) - start).trimmed().toString();
}

QString color_of(QStringView body)
{
    static const QRegularExpression color_tag(QStringLiteral("COLOR:\\s*(#[0-9A-Fa-f]{6})"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = color_tag.match(body);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What one entry body gives its entries.
struct EntryFields
{
    QString note;
    QString color;
};

// The fields of the body after the line end at `line_end`: up to the next
// "FILE:" or the end of the text.
EntryFields fields_after(QStringView text, qsizetype line_end)
{
    const qsizetype start = line_end + 1;
    const qsizetype next = text.indexOf(FILE_LABEL, start);
    const QStringView body = text.sliced(start, (next < 0 ? text.size() : next) - start);
    return {note_of(body), color_of(body)};
}

void append_line(QByteArray& out, const QString& line, const QByteArray& line_end)
{
    out += line.toUtf8();
    out += line_end;
}

std::filesystem::path fs_path(const QString& path)
{
#if defined(Q_OS_WIN)
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Folder entries of paths, each folder resolved once: an export of thousands
// of images from one folder asks the file system about that folder once
// instead of once per image, which took the window ~85 ms for 2000 images.
class EntryKeys
{
public:
    // The path of the folder entry itself: the folder resolved, the last
    // component not (replacing a symbolic link replaces the link, not its target).
    QString entry(const QString& path)
    {
        const QFileInfo info(path);
        const QString absolute = info.absolutePath();
        auto folder = _folders.constFind(absolute);
        if (folder == _folders.cend()) {
            const QString canonical = QFileInfo(absolute).canonicalFilePath();
            folder = _folders.insert(absolute,
                                     canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical);
        }
        return *folder + QLatin1Char('/') + info.fileName();
    }

    // Every folder entry whose replacement changes what reading `path` yields.
    QStringList of_source(const QString& path)
    {
        QStringList keys{entry(path)};
        // With its folder resolved, only a symbolic link leads elsewhere.
        const QFileInfo info(path);
        if (info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            if (!canonical.isEmpty() && canonical != keys.first())
                keys.append(canonical);
        }
        return keys;
    }

private:
    QHash<QString, QString> _folders;  // absolute folder -> resolved folder
};

#if defined(Q_OS_LINUX)
// Copies inside the kernel, as cp does: no round trip of the bytes through
// this process. False when the file systems do not support it before the
// first byte, so that the caller falls back to reading and writing.
bool copy_in_kernel(QFile& in, QFileDevice& out, QString* error, bool* unsupported)
{
    *unsupported = false;
    bool copied_any = false;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr,
                                                 size_t(COPY_CHUNK) * 16, 0);
        if (copied == 0)
            return true;
        if (copied < 0) {
            const int code = errno;
            if (!copied_any
                && (code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP)) {
                *unsupported = true;
                return false;
            }
            *error = QString::fromLocal8Bit(std::strerror(code));
            return false;
        }
        copied_any = true;
    }
}
#endif

bool copy_content(QFile& in, QFileDevice& out, QString* error)
{
#if defined(Q_OS_LINUX)
    bool unsupported = false;
    if (out.flush() && copy_in_kernel(in, out, error, &unsupported))
        return true;
    if (!unsupported)
        return false;
#endif
    QByteArray buffer(COPY_CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), COPY_CHUNK);
        if (got < 0) {
            *error = in.errorString();
            return false;
        }
        if (got == 0)
            return true;
        if (!write_all(out, buffer.constData(), got, error))
            return false;
    }
}

}  // namespace

// --- export naming -----------------------------------------------------------

QString export_extension(const QString& file_name)
{
    qsizetype first_non_dot = 0;
    while (first_non_dot < file_name.size() && file_name.at(first_non_dot) == QLatin1Char('.'))
        ++first_non_dot;
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot < first_non_dot ? QString() : file_name.mid(dot);
}

QString export_file_name(const QString& prefix, int index, int count, const QString& source_path)
{
    const int digits = int(QString::number(count).size());
    return prefix + QStringLiteral("%1").arg(index + 1, digits, 10, QLatin1Char('0'))
        + export_extension(QFileInfo(source_path).fileName());
}

QStringList export_file_names(const QString& prefix, const QStringList& source_paths)
{
    QStringList names;
    names.reserve(source_paths.size());
    const int count = int(source_paths.size());
    for (int i = 0; i < count; ++i)
        names.append(export_file_name(prefix, i, count, source_paths.at(i)));
    return names;
}

QString summary_file_name(const QString& prefix)
{
    return prefix + QStringLiteral("_quillary_data.txt");
}

QString mapping_file_name(const QString& prefix)
{
    return prefix + QStringLiteral("_name_mapping.txt");
}

bool is_plain_file_name(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QStringList colliding_names(const QStringList& new_names, const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QSet<QString> present(entries.cbegin(), entries.cend());
    QStringList collisions;
    for (const QString& name : new_names) {
        if (present.contains(name))
            collisions.append(name);
    }
    return collisions;
}

QString collision_warning_text(const QStringList& collisions)
{
    QString names = collisions.mid(0, COLLISIONS_LISTED).join(QStringLiteral(", "));
    if (collisions.size() > COLLISIONS_LISTED)
        names += QStringLiteral(" … (+%1 more)").arg(collisions.size() - COLLISIONS_LISTED);
    return QStringLiteral("⚠  %1 file(s) will be overwritten: %2")
        .arg(collisions.size())
        .arg(names);
}

// --- summary and mapping files -----------------------------------------------

bool has_summary_header(const QString& text)
{
    return text.startsWith(SUMMARY_HEADER);
}

bool starts_with_summary_header(const QString& path)
{
    // Regular files only, checked on the opened file: a FIFO (or a link to
    // one) named like a text file would block the read for good.
    QFile file;
    if (!open_regular_file(path, file))
        return false;
    return head_has_summary_header(file.read(SUMMARY_PROBE_BYTES));
}

bool head_has_summary_header(const QByteArray& head)
{
    // Decoded byte by byte, so that only the characters examined need be valid
    // UTF-8. A byte-order mark is kept as a character and fails the test.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text;
    for (qsizetype i = 0; i < head.size() && text.size() < SUMMARY_PROBE_CHARS; ++i) {
        text += decoder.decode(head.mid(i, 1));
        if (decoder.hasError())
            return false;
    }
    return has_summary_header(text);
}

QString normalize_line_ends(QString text)
{
    // One pass in place: QString::replace moves the rest of the text once per
    // thousand replacements, which grows with the square of a long file.
    if (!text.contains(QLatin1Char('\r')))
        return text;
    const qsizetype size = text.size();
    QChar* chars = text.data();
    qsizetype out = 0;
    for (qsizetype in = 0; in < size; ++in) {
        if (chars[in] != QLatin1Char('\r')) {
            chars[out++] = chars[in];
            continue;
        }
        chars[out++] = QLatin1Char('\n');
        if (in + 1 < size && chars[in + 1] == QLatin1Char('\n'))
            ++in;
    }
    text.truncate(out);
    return text;
}

SummaryText read_summary_text(const QString& path)
{
    SummaryText result;
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("%1 is not a regular file").arg(path);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QString too_large =
        QStringLiteral("%1 is larger than %2 MiB, more than any summary file holds")
            .arg(path)
            .arg(MAX_SUMMARY_BYTES >> 20);
    if (file.size() > MAX_SUMMARY_BYTES) {
        result.error = too_large;
        return result;
    }
    // One byte beyond the limit is asked for: a file that grew since is
    // refused all the same.
    const QByteArray bytes = file.read(MAX_SUMMARY_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    if (bytes.size() > MAX_SUMMARY_BYTES) {
        result.error = too_large;
        return result;
    }
    return summary_text_from_bytes(bytes, path);
}

SummaryText summary_text_from_bytes(const QByteArray& bytes, const QString& origin)
{
    SummaryText result;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.error = QStringLiteral("%1 is not valid UTF-8 text").arg(origin);
        return result;
    }
    result.ok = true;
    result.text = normalize_line_ends(std::move(text));
    return result;
}

SummaryData parse_summary(const QString& text)
{
    SummaryData data;
    // The labels whose names end on one line share that line's end and the
    // body after it, so each line is searched, trimmed and read once: the
    // work stays in proportion to the text however many labels a line holds.
    qsizetype line_end = -1;
    qsizetype name_end = -1;
    EntryFields fields;
    // Every "FILE:" begins an entry, also one inside a note or a name.
    for (qsizetype label = text.indexOf(FILE_LABEL); label >= 0;
         label = text.indexOf(FILE_LABEL, label + FILE_LABEL.size())) {
        // Names start further on with every label, never on whitespace.
        const qsizetype name_start = skip_whitespace(text, label + FILE_LABEL.size());
        if (name_start > line_end) {
            line_end = text.indexOf(QLatin1Char('\n'), name_start);
            if (line_end < 0)
                break;  // no line end follows: neither this nor any later label has a name
            name_end = trimmed_end(text, line_end);
            fields = fields_after(text, line_end);
        }
        // Every "FILE:" of a line takes the rest of the line as its name: on a
        // line made of labels, names beyond any file name's length would add
        // up to the square of the line.
        if ((fields.note.isEmpty() && fields.color.isEmpty())
            || name_end - name_start > MAX_SUMMARY_NAME_CHARS)
            continue;
        const QString name = text.sliced(name_start, name_end - name_start);
        if (!fields.note.isEmpty())
            data.notes.insert(name, fields.note);
        if (!fields.color.isEmpty())
            data.colors.insert(name, fields.color);
    }
    return data;
}

QByteArray native_line_end()
{
#if defined(Q_OS_WIN)
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray summary_bytes(const QList<SummaryEntry>& entries, const QByteArray& line_end)
{
    if (entries.isEmpty())
        return {};
    QByteArray out;
    append_line(out, SUMMARY_HEADER, line_end);
    append_line(out, SUMMARY_RULE, line_end);
    append_line(out, QString(), line_end);
    for (const SummaryEntry& entry : entries) {
        append_line(out, QStringLiteral("FILE: ") + entry.filename, line_end);
        if (!entry.color.isEmpty())
            append_line(out, QStringLiteral("COLOR: ") + entry.color, line_end);
        if (!entry.note.isEmpty()) {
            // The note's own line breaks become the file's line ends.
            const QStringList lines = entry.note.split(QLatin1Char('\n'));
            append_line(out, QStringLiteral("NOTE: ") + lines.first(), line_end);
            for (qsizetype i = 1; i < lines.size(); ++i)
                append_line(out, lines.at(i), line_end);
        }
        append_line(out, ENTRY_END, line_end);
    }
    return out;
}

QByteArray mapping_bytes(const QList<MappingEntry>& entries, const QByteArray& line_end)
{
    QByteArray out;
    append_line(out, MAPPING_TITLE, line_end);
    append_line(out, MAPPING_RULE, line_end);
    append_line(out, QString(), line_end);
    for (const MappingEntry& entry : entries)
        append_line(out, entry.new_name + QStringLiteral(" -> ") + entry.old_name, line_end);
    return out;
}

bool summary_keeps_note(const QString& note, const QString& color)
{
    // A plain name of its own, so that only the note and the colour decide.
    const QString name = QStringLiteral("image.png");
    const SummaryData read =
        parse_summary(normalize_line_ends(QString::fromUtf8(summary_bytes({{name, note, color}}))));
    SummaryData expected;
    if (!note.isEmpty())
        expected.notes.insert(name, note);
    if (!color.isEmpty())
        expected.colors.insert(name, color);
    return read.notes == expected.notes && read.colors == expected.colors;
}

bool write_export_file(const QString& folder, const QString& name, const QByteArray& bytes,
                       QString* error)
{
    if (!is_plain_file_name(name)) {
        *error = QStringLiteral("%1 is not a plain file name").arg(name);
        return false;
    }
    return write_file_atomically(QDir(folder).filePath(name), bytes, error);
}

// --- copying -------------------------------------------------------------------

namespace {

// Writes the content of `source`, then its permission bits and times, into
// the open file `out`.
bool write_copy(const QString& source, QFileDevice& out, QString* error)
{
    const QFileInfo info(source);
    if (!info.exists()) {
        *error = QStringLiteral("No such file");
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("Not a regular file");
        return false;
    }
    // Taken before reading, which may itself update the access time.
    const QFileDevice::Permissions permissions = info.permissions();
    const QDateTime accessed = info.fileTime(QFileDevice::FileAccessTime);
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = in.errorString();
        return false;
    }
    if (!copy_content(in, out, error))
        return false;
    if (!out.flush()) {
        *error = out.errorString();
        return false;
    }
    // The times are set last: nothing is written to the file after them.
    if (!out.setPermissions(permissions) || !out.setFileTime(accessed, QFileDevice::FileAccessTime)
        || !out.setFileTime(modified, QFileDevice::FileModificationTime)) {
        *error = out.errorString();
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *error = out.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<QTemporaryFile> open_temporary_in(const QString& folder, QString* error)
{
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(TEMP_TEMPLATE));
    // Unbuffered, so that a full disk fails the write that meets it (with the
    // system's reason) instead of a later flush. QTemporaryFile hides the
    // open() that takes a mode; QFile's reaches it.
    if (!static_cast<QFile&>(*file).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

}  // namespace

std::unique_ptr<StagedCopy> StagedCopy::make(const QString& source, const QString& folder,
                                             QString* error)
{
    const std::unique_ptr<QTemporaryFile> out = open_temporary_in(folder, error);
    if (!out || !write_copy(source, *out, error))
        return nullptr;
    // From here on the staged copy removes the file.
    out->setAutoRemove(false);
    return std::unique_ptr<StagedCopy>(new StagedCopy(out->fileName()));
}

StagedCopy::~StagedCopy()
{
    if (!_path.isEmpty())
        QFile::remove(_path);
}

bool StagedCopy::put_in_place(const QString& destination, QString* error)
{
    std::error_code failure;
    std::filesystem::rename(fs_path(_path), fs_path(destination), failure);
    if (failure) {
        *error = QString::fromStdString(failure.message());
        return false;
    }
    _path.clear();
    return true;
}

bool copy_file_atomically(const QString& source, const QString& destination, QString* error)
{
    const std::unique_ptr<StagedCopy> copy =
        StagedCopy::make(source, QFileInfo(destination).absolutePath(), error);
    return copy && copy->put_in_place(destination, error);
}

std::unique_ptr<StagedCopy> keep_aside(const QString& source, const QString& folder, QString* error)
{
    return StagedCopy::make(source, folder, error);
}

CopyPlan plan_copies(const QStringList& sources, const QStringList& destinations)
{
    const int count = int(sources.size());
    CopyPlan plan;
    plan.in_place.fill(false, count);
    plan.kept_index.fill(-1, count);

    EntryKeys keys_of;
    QHash<QString, int> writer_of;  // destination entry -> card that writes it
    for (int j = 0; j < count; ++j)
        writer_of.insert(keys_of.entry(destinations.at(j)), j);

    QHash<QString, int> kept_of;  // source file -> index in kept_sources
    for (int k = 0; k < count; ++k) {
        const QStringList keys = keys_of.of_source(sources.at(k));
        QList<int> earlier_writers;
        for (const QString& key : keys) {
            const int writer = writer_of.value(key, -1);
            if (writer >= 0 && writer < k)
                earlier_writers.append(writer);
        }
        if (earlier_writers.isEmpty()) {
            plan.in_place[k] = keys_of.entry(destinations.at(k)) == keys.first();
            continue;
        }
        // Cards that share one source file share its kept content.
        const QString identity = keys.last();
        int kept = kept_of.value(identity, -1);
        if (kept < 0) {
            kept = int(plan.kept_sources.size());
            plan.kept_sources.append(sources.at(k));
            plan.replaced_by.append(QList<int>());
            kept_of.insert(identity, kept);
        }
        for (int writer : std::as_const(earlier_writers)) {
            if (!plan.replaced_by[kept].contains(writer))
                plan.replaced_by[kept].append(writer);
        }
        plan.kept_index[k] = kept;
    }
    return plan;
}

// --- final status of an export -------------------------------------------------

namespace {

// What the export wrote besides the images: " (Summary included)" and the like.
QString included_text(const ExportOutcome& outcome)
{
    const bool summary = outcome.summary_wanted && outcome.summary_written;
    const bool mapping = outcome.mapping_wanted && outcome.mapping_written;
    if (summary && mapping)
        return QStringLiteral(" (Summary & Mapping included)");
    if (summary)
        return QStringLiteral(" (Summary included)");
    if (mapping)
        return QStringLiteral(" (Mapping included)");
    return {};
}

// What failed: copies, the summary file, the mapping file.
QStringList failures(const ExportOutcome& outcome)
{
    QStringList problems;
    if (outcome.failed_copies > 0)
        problems.append(QStringLiteral("%1 of %2 images not copied")
                            .arg(outcome.failed_copies)
                            .arg(outcome.images));
    if (outcome.summary_wanted && !outcome.summary_written)
        problems.append(QStringLiteral("summary file not written"));
    if (outcome.mapping_wanted && !outcome.mapping_written)
        problems.append(QStringLiteral("mapping file not written"));
    return problems;
}

// What the user should know although nothing failed: " — 2 skipped, …".
QString remarks_text(const ExportOutcome& outcome)
{
    QStringList remarks;
    if (outcome.skipped > 0)
        remarks.append(QStringLiteral("%1 skipped").arg(outcome.skipped));
    if (outcome.altered_notes > 0)
        remarks.append(
            QStringLiteral("%1 note(s) won't reimport as is").arg(outcome.altered_notes));
    return remarks.isEmpty() ? QString()
                             : QStringLiteral(" — ") + remarks.join(QStringLiteral(", "));
}

}  // namespace

QString export_status_message(const ExportOutcome& outcome)
{
    const QStringList problems = failures(outcome);
    const QString head = problems.isEmpty() ? QStringLiteral("Export complete.")
                                            : QStringLiteral("⚠ Export incomplete: ")
            + problems.join(QStringLiteral(", ")) + QLatin1Char('.');
    return head + included_text(outcome) + remarks_text(outcome);
}
