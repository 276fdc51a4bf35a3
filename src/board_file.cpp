/*
 * Turns a SavedBoard into compact JSON and back. Encoding writes the format tag and version, drops
 * repeated paths, blank notes and tags that fail is_color_tag, and writes a negative scroll as
 * zero. Decoding checks, in this order, the size limit, the JSON syntax, the format tag, the exact
 * version, and then each field through the read_* helpers. The first failure sets `error` through
 * refuse and returns none, so a partly read board is never returned. A missing field reads as
 * empty (scroll as 0), but a field that is present with a wrong type refuses the whole file.
 */
#include "board_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <climits>
#include <cmath>

#include "board_model.h"
#include "constants.h"

namespace {

const QString KEY_FORMAT = QStringLiteral("format");
const QString KEY_VERSION = QStringLiteral("version");
const QString KEY_SEQUENCE = QStringLiteral("sequence");
const QString KEY_STASH = QStringLiteral("stash");
const QString KEY_NOTES = QStringLiteral("notes");
const QString KEY_TAGS = QStringLiteral("tags");
const QString KEY_SCROLL = QStringLiteral("scroll");

// Repeats are dropped so that an encoded list decodes to the same list.
QJsonArray to_array(const QStringList& paths)
{
    return QJsonArray::fromStringList(without_repeats(paths));
}

// Keeps entries with a non-empty key whose value passes `keep`; decoding applies the same test, so
// a file written here never fails its own reading on these maps.
QJsonObject to_object(const QHash<QString, QString>& map, bool (*keep)(const QString&))
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().isEmpty() && keep(it.value()))
            object.insert(it.key(), it.value());
    }
    return object;
}

// A note of only spaces counts as no note: "  " is left out on write and refuses the file on read.
bool is_note(const QString& text)
{
    return !text.trimmed().isEmpty();
}

QString not_a_list(const QString& key)
{
    return QStringLiteral("\"%1\" is not a list of paths").arg(key);
}

// A list of non-empty path texts, repeats read once; none when the value is
// anything else.
std::optional<QStringList> read_paths(const QJsonValue& value)
{
    // An absent key is an empty list, not an error.
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList paths;
    const QJsonArray array = value.toArray();
    paths.reserve(array.size());
    for (const QJsonValue& item : array) {
        // A non-string or empty item refuses the whole list rather than being skipped.
        if (!item.isString() || item.toString().isEmpty())
            return std::nullopt;
        paths.append(item.toString());
    }
    // Repeats are removed only after every item passed: ["/a", "/b", "/a"] reads as ["/a", "/b"].
    return without_repeats(paths);
}

// A map of path to text whose every text passes `valid`; none otherwise.
std::optional<QHash<QString, QString>> read_texts(const QJsonValue& value,
                                                  bool (*valid)(const QString&))
{
    if (value.isUndefined())
        return QHash<QString, QString>();
    if (!value.isObject())
        return std::nullopt;
    QHash<QString, QString> texts;
    const QJsonObject object = value.toObject();
    texts.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // One empty key, non-string value or value failing `valid` refuses the whole map.
        if (it.key().isEmpty() || !it.value().isString() || !valid(it.value().toString()))
            return std::nullopt;
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

std::optional<int> read_scroll(const QJsonValue& value)
{
    if (value.isUndefined())
        return 0;
    const double d = value.toDouble(-1);
    // Scroll must be a whole number from 0 to INT_MAX: 12.0 reads as 12, while 12.5, -3, 1e12 or a
    // string are refused; the floor test catches fractions before int(d) would cut them.
    if (!value.isDouble() || !std::isfinite(d) || d < 0 || d > double(INT_MAX)
        || std::floor(d) != d)
        return std::nullopt;
    return int(d);
}

// `error` is written without a null check, so every caller must pass one.
std::optional<SavedBoard> refuse(QString* error, const QString& reason)
{
    *error = reason;
    return std::nullopt;
}

}  // namespace

QString board_file_size_refusal(qint64 size)
{
    // Exactly BOARD_FILE_MAX_BYTES is still accepted; the MB figure rounds down, so 33,554,433
    // bytes reads "32 MB".
    if (size <= BOARD_FILE_MAX_BYTES)
        return {};
    return QStringLiteral("the file is too large (%1 MB)").arg(size / (1024 * 1024));
}

QByteArray encode_board(const SavedBoard& board)
{
    QJsonObject root;
    root.insert(KEY_FORMAT, QLatin1String(BOARD_FILE_FORMAT));
    root.insert(KEY_VERSION, BOARD_FILE_VERSION);
    root.insert(KEY_SEQUENCE, to_array(board.sequence));
    root.insert(KEY_STASH, to_array(board.stash));
    root.insert(KEY_NOTES, to_object(board.notes, is_note));
    root.insert(KEY_TAGS, to_object(board.tags, is_color_tag));
    root.insert(KEY_SCROLL, std::max(0, board.scroll));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<SavedBoard> decode_board(const QByteArray& bytes, QString* error)
{
    // Checked before parsing, so an oversized buffer never reaches the JSON parser.
    if (const QString refusal = board_file_size_refusal(bytes.size()); !refusal.isEmpty())
        return refuse(error, refusal);
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        return refuse(error,
                      QStringLiteral("not valid JSON (%1 at byte %2)")
                          .arg(parse_error.errorString())
                          .arg(parse_error.offset));
    const QJsonObject root = document.object();
    // An array document yields an empty root object, so it fails here as "not a board file".
    if (!document.isObject() || root.value(KEY_FORMAT).toString() != BOARD_FILE_FORMAT)
        return refuse(error, QStringLiteral("not a board file"));
    const QJsonValue version = root.value(KEY_VERSION);
    // Compared as a number, so 1.0 matches while 1.5 or the string "1" is refused; the message
    // shows "(none)" when the value is absent or not a number.
    if (!version.isDouble() || version.toDouble() != BOARD_FILE_VERSION)
        return refuse(error,
                      QStringLiteral("version %1 is not supported")
                          .arg(version.isDouble() ? QString::number(version.toDouble())
                                                  : QStringLiteral("(none)")));

    const std::optional<QStringList> sequence = read_paths(root.value(KEY_SEQUENCE));
    if (!sequence)
        return refuse(error, not_a_list(KEY_SEQUENCE));
    const std::optional<QStringList> stash = read_paths(root.value(KEY_STASH));
    if (!stash)
        return refuse(error, not_a_list(KEY_STASH));
    const std::optional<QHash<QString, QString>> notes = read_texts(root.value(KEY_NOTES), is_note);
    if (!notes)
        return refuse(error, QStringLiteral("\"notes\" is not a map of paths to notes"));
    const std::optional<QHash<QString, QString>> tags =
        read_texts(root.value(KEY_TAGS), is_color_tag);
    if (!tags)
        return refuse(error, QStringLiteral("\"tags\" is not a map of paths to colours"));
    const std::optional<int> scroll = read_scroll(root.value(KEY_SCROLL));
    if (!scroll)
        return refuse(error, QStringLiteral("\"scroll\" is not a position"));
    return SavedBoard{*sequence, *stash, *notes, *tags, *scroll};
}
