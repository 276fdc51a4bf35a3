#include "bench_gif.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>

#include <array>
#include <vector>

namespace {

constexpr int PALETTE_BITS = 8;
constexpr int PALETTE_SIZE = 1 << PALETTE_BITS;
constexpr int CLEAR_CODE = PALETTE_SIZE;
constexpr int END_CODE = PALETTE_SIZE + 1;
constexpr int MAX_CODE_BITS = 12;
constexpr int MAX_CODES = 1 << MAX_CODE_BITS;
constexpr int SUB_BLOCK_SIZE = 255;

void put_u16(QByteArray& out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Packs variable-width codes least significant bit first, as GIF wants.
class CodeWriter
{
public:
    void write(int code, int bits)
    {
        _accumulator |= quint32(code) << _filled;
        _filled += bits;
        while (_filled >= 8) {
            bytes.append(char(_accumulator & 0xff));
            _accumulator >>= 8;
            _filled -= 8;
        }
    }
    void flush()
    {
        if (_filled > 0)
            bytes.append(char(_accumulator & 0xff));
        _accumulator = 0;
        _filled = 0;
    }
    QByteArray bytes;

private:
    quint32 _accumulator = 0;
    int _filled = 0;
};

// LZW over palette indices. The dictionary maps (prefix code, next index) to a
// code through a flat table: 4096 prefixes x 256 follow-up indices.
QByteArray lzw_compress(const std::vector<uchar>& indices)
{
    std::vector<quint16> next(size_t(MAX_CODES) * PALETTE_SIZE, 0);
    CodeWriter writer;
    int code_bits = PALETTE_BITS + 1;
    int next_code = END_CODE + 1;
    writer.write(CLEAR_CODE, code_bits);
    if (indices.empty()) {
        writer.write(END_CODE, code_bits);
        writer.flush();
        return writer.bytes;
    }

    int current = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const int symbol = indices[i];
        quint16& slot = next[size_t(current) * PALETTE_SIZE + size_t(symbol)];
        if (slot != 0) {
            current = slot;
            continue;
        }
        writer.write(current, code_bits);
        slot = quint16(next_code);
        // The decoder widens its codes one entry later than we add them, so the
        // width grows once the code just assigned no longer fits.
        if (next_code >= (1 << code_bits) && code_bits < MAX_CODE_BITS)
            ++code_bits;
        ++next_code;
        if (next_code >= MAX_CODES - 1) {
            writer.write(CLEAR_CODE, code_bits);
            std::fill(next.begin(), next.end(), quint16(0));
            code_bits = PALETTE_BITS + 1;
            next_code = END_CODE + 1;
        }
        current = symbol;
    }
    writer.write(current, code_bits);
    writer.write(END_CODE, code_bits);
    writer.flush();
    return writer.bytes;
}

}  // namespace

bool write_gif(const QImage& image, const QString& path)
{
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    if (indexed.isNull())
        return false;
    const int width = indexed.width();
    const int height = indexed.height();

    std::vector<uchar> indices;
    indices.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = indexed.constScanLine(y);
        indices.insert(indices.end(), line, line + width);
    }

    QByteArray out("GIF89a");
    put_u16(out, width);
    put_u16(out, height);
    // Global colour table present, 8 bits of colour resolution, 256 entries.
    out.append(char(0xf7));
    out.append(char(0));  // background colour index
    out.append(char(0));  // no aspect ratio
    const QList<QRgb> table = indexed.colorTable();
    for (int i = 0; i < PALETTE_SIZE; ++i) {
        const QRgb rgb = i < table.size() ? table[i] : qRgb(0, 0, 0);
        out.append(char(qRed(rgb)));
        out.append(char(qGreen(rgb)));
        out.append(char(qBlue(rgb)));
    }

    out.append(char(0x2c));  // image descriptor
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    out.append(char(0));  // no local table, not interlaced
    out.append(char(PALETTE_BITS));

    const QByteArray data = lzw_compress(indices);
    for (qsizetype pos = 0; pos < data.size(); pos += SUB_BLOCK_SIZE) {
        const qsizetype length = std::min<qsizetype>(SUB_BLOCK_SIZE, data.size() - pos);
        out.append(char(length));
        out.append(data.constData() + pos, length);
    }
    out.append(char(0));     // end of the image data
    out.append(char(0x3b));  // trailer

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
