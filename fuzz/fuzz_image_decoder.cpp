// The image decoder on bytes held in memory, through the checks every file
// passes (format refusal, size caps), full size and bounded as thumbnails are.

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "utils_workers.h"

namespace {

constexpr int THUMBNAIL_SIDE = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The decoders of JPEG, GIF and WebP are plug-ins, found through the application.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The check for data that ends early reads only the structure, on any bytes.
    const QString damage = image_damage(bytes);
    QString damage_found;
    const QImage bounded = decode_image_bytes(bytes, THUMBNAIL_SIDE, &damage_found);
    if (!bounded.isNull()) {
        FUZZ_CHECK(bounded.width() > 0 && bounded.height() > 0);
        FUZZ_CHECK(bounded.width() <= THUMBNAIL_SIDE && bounded.height() <= THUMBNAIL_SIDE);
        FUZZ_CHECK(damage_found == damage);
    }

    const QImage full = decode_image_bytes(bytes);
    if (!full.isNull()) {
        FUZZ_CHECK(full.width() > 0 && full.height() > 0);
        FUZZ_CHECK(qint64(full.width()) * full.height() <= MAX_SOURCE_PIXELS);
    }
    return 0;
}
