#pragma once

// The saved board: the file that keeps the sequence, the stash, the notes,
// the colour tags and the scroll position from one start of the program to
// the next. A versioned JSON document:
//
//   {"format": "quillary-board", "version": 1,
//    "sequence": ["/a.png", ...], "stash": [...],
//    "notes": {"/a.png": "text", ...}, "tags": {"/a.png": "#rrggbb", ...},
//    "scroll": 0}
//
// Reading is strict: a file that is not exactly this (another format or
// version, a wrong type anywhere, an oversized file) is refused as a whole
// with the reason, so that the program never starts on half of a board.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct SavedBoard
{
    QStringList sequence;
    QStringList stash;
    QHash<QString, QString> notes;  // path -> non-empty note
    QHash<QString, QString> tags;   // path -> "#rrggbb"
    int scroll = 0;                 // the canvas's vertical scroll position, px

    bool operator==(const SavedBoard&) const = default;
};

inline constexpr int BOARD_FILE_VERSION = 1;
inline constexpr char BOARD_FILE_FORMAT[] = "quillary-board";
// Far above any real board (10,000 cards with long notes take a few MB); a
// bigger file is not read into memory at all.
inline constexpr qint64 BOARD_FILE_MAX_BYTES = 32 * 1024 * 1024;

// The reason a board file of `size` bytes is refused, or empty when it is
// small enough to read.
QString board_file_size_refusal(qint64 size);

// The file's bytes for `board`: repeats in the sequence or the stash are left
// out, and so are empty notes and tags that are not "#rrggbb".
QByteArray encode_board(const SavedBoard& board);

// The board the bytes hold, or none with `error` set to a short reason
// ("not a board file", "version 7 is not supported", "\"stash\" is not a
// list of paths", ...). Repeated paths are read once.
std::optional<SavedBoard> decode_board(const QByteArray& bytes, QString* error);
