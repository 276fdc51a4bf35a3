// Draws the Quillary icon -- three image cards in a row, the front one
// carrying an orange colour tag -- and writes resources/icon.png (256 px) and
// resources/icon.ico (16, 32, 48 and 256 px, PNG-compressed entries).
// Every size is drawn from the shapes themselves, not scaled down from the
// large one, so the small sizes stay crisp.
//
// Usage: make_icon <resources folder>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor BACKGROUND(0x18, 0x18, 0x18);
const QColor CARD_BACK(0x1f, 0x4d, 0x78);
const QColor CARD_MIDDLE(0x2d, 0x6f, 0xab);
const QColor CARD_FRONT(0x4d, 0x8f, 0xcc);
const QColor PICTURE_SKY(0x9c, 0xc4, 0xea);
const QColor PICTURE_HILL(0x2d, 0x6f, 0xab);
const QColor PICTURE_SUN(0xf2, 0xf2, 0xf2);
const QColor TAG(0xe8, 0x87, 0x2a);

// One card in the 256-unit design space.
void draw_card(QPainter& painter, const QRectF& rect, const QColor& fill)
{
    painter.setPen(QPen(BACKGROUND, 6));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, 14, 14);
}

// The front card: a small landscape picture and the colour tag along its foot.
void draw_front_card(QPainter& painter, const QRectF& rect)
{
    draw_card(painter, rect, CARD_FRONT);

    const QRectF picture = rect.adjusted(12, 12, -12, -40);
    QPainterPath clip;
    clip.addRoundedRect(picture, 6, 6);
    painter.save();
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.fillRect(picture, PICTURE_SKY);
    painter.setBrush(PICTURE_SUN);
    painter.drawEllipse(QPointF(picture.right() - 22, picture.top() + 22), 11, 11);
    painter.setBrush(PICTURE_HILL);
    painter.drawPolygon(QPolygonF{QPointF(picture.left() - 4, picture.bottom()),
                                  QPointF(picture.left() + picture.width() * 0.38, picture.top() + picture.height() * 0.40),
                                  QPointF(picture.left() + picture.width() * 0.62, picture.top() + picture.height() * 0.70),
                                  QPointF(picture.left() + picture.width() * 0.78, picture.top() + picture.height() * 0.55),
                                  QPointF(picture.right() + 4, picture.bottom())});
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(TAG);
    painter.drawRoundedRect(QRectF(rect.left() + 12, rect.bottom() - 28, rect.width() - 24, 14), 5, 5);
}

// The sizes desktops look up in the hicolor icon theme.
const QList<int> HICOLOR_SIZES{16, 22, 24, 32, 48, 64, 128, 256, 512};

QImage draw_icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(BACKGROUND);
    painter.drawRoundedRect(QRectF(4, 4, 248, 248), 52, 52);

    const QSizeF card(108, 140);
    draw_card(painter, QRectF(QPointF(28, 78), card), CARD_BACK);
    draw_card(painter, QRectF(QPointF(74, 58), card), CARD_MIDDLE);
    draw_front_card(painter, QRectF(QPointF(120, 38), card));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void append_le16(QByteArray& out, int value)
{
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void append_le32(QByteArray& out, qint64 value)
{
    append_le16(out, int(value & 0xffff));
    append_le16(out, int((value >> 16) & 0xffff));
}

// An ICO container whose entries are PNG images, as Windows has read them
// since Vista and Qt's ico plugin reads them too.
QByteArray ico_bytes(const QList<int>& sizes)
{
    QList<QByteArray> entries;
    for (const int size : sizes)
        entries.append(png_bytes(draw_icon(size)));

    QByteArray out;
    append_le16(out, 0);  // reserved
    append_le16(out, 1);  // type: icon
    append_le16(out, int(sizes.size()));
    qint64 offset = 6 + 16 * sizes.size();
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int side = sizes[i] >= 256 ? 0 : sizes[i];  // 0 stands for 256
        out.append(char(side)).append(char(side));
        out.append(char(0)).append(char(0));  // no palette, reserved
        append_le16(out, 1);                  // colour planes
        append_le16(out, 32);                 // bits per pixel
        append_le32(out, entries[i].size());
        append_le32(out, offset);
        offset += entries[i].size();
    }
    for (const QByteArray& entry : entries)
        out.append(entry);
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <resources folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path()))
        return 1;
    bool ok = write_file(out.filePath(QStringLiteral("icon.png")), png_bytes(draw_icon(256)))
        && write_file(out.filePath(QStringLiteral("icon.ico")), ico_bytes({16, 32, 48, 256}));
    // The desktop icon theme's sizes, each drawn at its own size.
    for (const int size : HICOLOR_SIZES) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        ok = ok && out.mkpath(folder)
            && write_file(out.filePath(folder + QStringLiteral("/app.quillary.Quillary.png")),
                          png_bytes(draw_icon(size)));
    }
    return ok ? 0 : 1;
}
