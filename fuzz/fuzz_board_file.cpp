// The saved board's reader: the bytes of a board file in, a board out or a
// refusal with its reason. Whatever the file holds, a board that is read
// keeps the board's rules, and what is written from it reads back unchanged.

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>

#include "board_file.h"
#include "constants.h"
#include "fuzz_check.h"

namespace {

bool has_repeats_or_blanks(const QStringList& paths)
{
    const QSet<QString> distinct(paths.cbegin(), paths.cend());
    return distinct.size() != paths.size() || distinct.contains(QString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<SavedBoard> board = decode_board(bytes, &error);
    if (!board) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!has_repeats_or_blanks(board->sequence));
    FUZZ_CHECK(!has_repeats_or_blanks(board->stash));
    for (const QString& note : board->notes)
        FUZZ_CHECK(!note.trimmed().isEmpty());
    for (const QString& tag : board->tags)
        FUZZ_CHECK(is_color_tag(tag));
    FUZZ_CHECK(board->scroll >= 0);

    const std::optional<SavedBoard> again = decode_board(encode_board(*board), &error);
    FUZZ_CHECK(again && *again == *board);
    return 0;
}
