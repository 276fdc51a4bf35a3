// The drag payload decoder. The input is the paths the window knows (one per
// line) and the payload, separated by the first zero byte; without a zero byte
// the whole input is the payload.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "constants.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray payload = split < 0 ? input : input.mid(split + 1);
    const QStringList known =
        split < 0 ? QStringList() : QString::fromUtf8(input.left(split)).split(QLatin1Char('\n'));

    const QStringList paths = decode_path_payload(payload, known);
    for (const QString& path : paths) {
        FUZZ_CHECK(!path.isEmpty());
        // A comma survives only inside a path the window knows.
        FUZZ_CHECK(!path.contains(QLatin1Char(',')) || known.contains(path));
    }

    // Paths without commas make the trip through a drag unchanged.
    const QStringList plain = decode_path_payload(payload);
    FUZZ_CHECK(decode_path_payload(encode_path_payload(plain)) == plain);
    return 0;
}
