// Writes the seed corpus of the fuzz targets: valid inputs of each kind, made
// by the program's own writers, into <corpus>/<target>/seed_*. Run it again
// after a format changes: make_seeds fuzz/corpus

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

#include "board_file.h"
#include "constants.h"
#include "export_manager.h"
#include "settings_manager.h"

namespace {

// Creates the target's folder under the corpus when missing and writes the bytes to seed_<name>
// there, truncating an older seed of that name, so a rerun replaces seeds rather than growing
// them. A folder that cannot be made returns false silently; a failed open or write is reported on
// stderr.
bool write_seed(const QDir& corpus, const QString& target, const QString& name,
                const QByteArray& bytes)
{
    if (!corpus.mkpath(target))
        return false;
    QFile file(corpus.filePath(target + QStringLiteral("/seed_") + name));
    // The open is tested first, so nothing is written to a file that failed to open. A write that
    // returns fewer bytes than asked, or -1, counts as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

// A small picture with some structure, so that encoders produce real data.
QImage sample_image(int width, int height)
{
    // The ellipse is inset one pixel on the left and top and covers the upper half. For 12 x 8 it
    // is drawn at (1, 1), 10 wide and 4 high, over the solid fill.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 180, 60, 200));
    painter.drawEllipse(1, 1, width - 2, height / 2);
    return image;
}

// Encodes through a QBuffer into memory. An empty result means the writer failed, for instance
// when no plug-in handles the format; write_image_seeds reads empty as "no writer".
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// Qt writes no GIF: a 1 x 1 GIF89a, white, by hand.
QByteArray tiny_gif()
{
    static const unsigned char bytes[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,  // screen
        0xff, 0xff, 0xff, 0x00, 0x00, 0x00,                                            // palette
        0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,                    // image
        0x02, 0x02, 0x44, 0x01, 0x00,                                                  // LZW data
        0x3b};
    // sizeof of the array counts exactly its bytes, and no terminating zero is added, as it would
    // be for a string literal.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool write_image_seeds(const QDir& corpus)
{
    const QString target = QStringLiteral("image_decoder");
    const QImage image = sample_image(12, 8);
    // The GIF comes first and needs no image writer, so ok starts from its result.
    bool ok = write_seed(corpus, target, QStringLiteral("tiny.gif"), tiny_gif());
    // A format whose writer is missing is skipped with a note and does not make the run fail.
    for (const char* format : {"png", "jpeg", "bmp", "webp"}) {
        const QByteArray bytes = encoded(image, format);
        if (bytes.isEmpty()) {
            std::fprintf(stderr, "no %s writer: seed skipped\n", format);
            continue;
        }
        // The new result is put before "&& ok" so every seed is still written after an earlier
        // failure; "ok && write_seed(...)" would skip the rest.
        ok = write_seed(corpus, target, QStringLiteral("small.") + QLatin1String(format), bytes)
            && ok;
    }
    // A 3 x 200 picture is far taller than wide, so bounding it to a thumbnail square shrinks it
    // along one side only.
    ok =
        write_seed(corpus, target, QStringLiteral("tall.png"), encoded(sample_image(3, 200), "png"))
        && ok;
    // Files that end early decode with grey where data is missing; the
    // structure check tells them.
    const QByteArray jpeg = encoded(sample_image(40, 30), "jpeg");
    // Keeps the first half of the JPEG's bytes, rounded down when the size is odd.
    ok = write_seed(corpus, target, QStringLiteral("cut_in_half.jpeg"), jpeg.left(jpeg.size() / 2))
        && ok;
    // chopped(n) drops the last n bytes: one byte here, and ten for the BMP below.
    ok = write_seed(corpus, target, QStringLiteral("no_last_byte.png"),
                    encoded(image, "png").chopped(1))
        && ok;
    ok = write_seed(corpus, target, QStringLiteral("no_trailer.gif"), tiny_gif().chopped(1)) && ok;
    ok = write_seed(corpus, target, QStringLiteral("cut_short.bmp"),
                    encoded(image, "bmp").chopped(10))
        && ok;
    return ok;
}

// Three entries: a note with a colour, a two-line note with no colour, and a colour with no note
// on a name holding a space and a non-ASCII letter. line_end lets the reader get both LF and CRLF
// files.
QByteArray sample_summary(const QByteArray& line_end)
{
    return summary_bytes(
        {{QStringLiteral("shot_1.png"), QStringLiteral("wide view"), QStringLiteral("#2979FF")},
         {QStringLiteral("shot_2.png"), QStringLiteral("first line\nsecond line"), QString()},
         {QStringLiteral("shot 3 é.jpg"), QString(), QStringLiteral("#ff5722")}},
        line_end);
}

// Summaries made of one marker repeated: the shapes that once made the reader
// slow down with the square of their length. 64 KiB each.
bool write_summary_flood_seeds(const QDir& corpus)
{
    // A well-formed one-entry summary that every flood starts with, so the repeated run comes
    // after a start the reader takes as a summary.
    const QByteArray head =
        summary_bytes({{QStringLiteral("a.png"), QString(), QStringLiteral("#abcdef")}}, "\n");
    const QByteArray entry_body = "\nCOLOR: #abcdef\nNOTE: x\n--------------------\n";
    struct Flood
    {
        const char* name;
        QByteArray before;
        QByteArray unit;
        QByteArray after;
    };
    const QList<Flood> floods{
        {"flood_file_labels.txt", {}, "FILE:", entry_body},
        {"flood_file_lines.txt", {}, "FILE:\n", entry_body},
        {"flood_labels_per_line.txt", {}, QByteArray("FILE:").repeated(51) + "\nNOTE: x\n", {}},
        {"flood_note_labels.txt", "FILE: a.png\n", "NOTE:", "\n"},
        {"flood_color_labels.txt", "FILE: a.png\n", "COLOR:", " #abcdef\n"},
        {"flood_hyphens.txt", "FILE: a.png\nNOTE: x\n", "-", "\n"},
        {"flood_line_ends.txt", "FILE: a.png\nNOTE: x\n", "\r\n", "-\n"},
        {"flood_whitespace.txt", "FILE:", " \t", "a.png\nNOTE: x\n"},
    };
    constexpr qsizetype FLOOD_BYTES = 64 * 1024;
    bool ok = true;
    for (const Flood& flood : floods) {
        // The copy count is FLOOD_BYTES divided by the unit's size, rounded down. "FILE:" (5
        // bytes) gives 13107 copies, or 65535 bytes. The 264-byte labels-per-line unit gives 248
        // copies, or 65472 bytes. The head and the before and after parts add to that.
        const QByteArray bytes = head + flood.before
            + flood.unit.repeated(FLOOD_BYTES / flood.unit.size()) + flood.after;
        ok = write_seed(corpus, QStringLiteral("summary_parser"), QLatin1String(flood.name), bytes)
            && ok;
    }
    return ok;
}

bool write_summary_seeds(const QDir& corpus)
{
    bool ok = write_seed(corpus, QStringLiteral("summary_parser"), QStringLiteral("lf.txt"),
                         sample_summary("\n"));
    ok = write_seed(corpus, QStringLiteral("summary_parser"), QStringLiteral("crlf.txt"),
                    sample_summary("\r\n"))
        && ok;
    ok = write_seed(corpus, QStringLiteral("summary_parser"), QStringLiteral("mapping.txt"),
                    mapping_bytes({{QStringLiteral("shot_1.png"), QStringLiteral("a.png")}}))
        && ok;
    // Only the first 60 bytes, since the header test judges a file by its start.
    ok = write_seed(corpus, QStringLiteral("summary_header"), QStringLiteral("summary.txt"),
                    sample_summary("\n").left(60))
        && ok;
    // The marker text preceded by a UTF-8 byte order mark.
    ok = write_seed(corpus, QStringLiteral("summary_header"), QStringLiteral("bom.txt"),
                    QByteArray("\xef\xbb\xbfQUILLARY_DATA\n"))
        && ok;
    // UTF-8 text with non-ASCII characters and no marker, as a case that should not pass.
    ok = write_seed(corpus, QStringLiteral("summary_header"), QStringLiteral("utf8.txt"),
                    QStringLiteral("Notizen für die Szene ✓\n").toUtf8())
        && ok;
    return ok;
}

// The store is built on main's temporary folder, so no user configuration is read or changed.
bool write_settings_seeds(const QDir& corpus, const QString& config_dir)
{
    const QString target = QStringLiteral("settings_loader");
    SettingsManager store(config_dir);
    bool ok = write_seed(corpus, target, QStringLiteral("defaults.json"),
                         SettingsManager::serialize(store._defaults));

    // Starts from the defaults and sets four keys: a path with non-ASCII letters and an emoji, a
    // zoom inside 25..200, the list mode, and a colour in mixed case.
    QJsonObject edited = store._defaults;
    edited.insert(QStringLiteral("last_export_dir"),
                  QStringLiteral("/home/ana/Exporte/Übersicht 😀"));
    edited.insert(QStringLiteral("zoom_pct"), 150);
    edited.insert(QStringLiteral("contact_mode"), QStringLiteral("list"));
    edited.insert(QStringLiteral("custom_color"), QStringLiteral("#A1b2C3"));
    ok = write_seed(corpus, target, QStringLiteral("edited.json"),
                    SettingsManager::serialize(edited))
        && ok;

    // Raw JSON rather than serialize(), so the seed can hold keys outside the store's set,
    // including one with an array, a nested object and a null.
    ok = write_seed(corpus, target, QStringLiteral("legacy.json"),
                    "{\"contact_images_per_page\": 30, \"contact_grid_per_page\": 12,"
                    " \"include_summary\": true, \"unknown\": [1, {\"a\": null}]}")
        && ok;
    // Each value is off in type or range: a number as a string, a fractional zoom, a number where
    // a flag may be expected, an undo limit below its minimum of 1, a colour name instead of
    // #rrggbb, and a prefix holding a path separator.
    ok = write_seed(corpus, target, QStringLiteral("wrong_types.json"),
                    "{\"gap\": \"10\", \"zoom_pct\": 110.5, \"show_notes\": 1, \"undo_limit\": -3,"
                    " \"custom_color\": \"red\", \"export_prefix\": \"../x\"}")
        && ok;
    return ok;
}

bool write_payload_seeds(const QDir& corpus)
{
    const QString target = QStringLiteral("drag_payload");
    // The second path holds a comma, which the drag target lets through only when the path is
    // among the known ones.
    const QStringList paths{QStringLiteral("/photos/a.png"), QStringLiteral("/photos/b, c.jpg"),
                            QStringLiteral("/fotos/ü.webp")};
    // Has no zero byte, so the fuzz target reads all of it as payload. The comma path is left out.
    bool ok = write_seed(corpus, target, QStringLiteral("plain.bin"),
                         encode_path_payload({paths.at(0), paths.at(2)}));
    // Known paths, a zero byte, then the payload (see fuzz_drag_payload.cpp).
    ok = write_seed(corpus, target, QStringLiteral("known.bin"),
                    paths.join(QLatin1Char('\n')).toUtf8() + '\0' + encode_path_payload(paths))
        && ok;
    return ok;
}

bool write_board_seeds(const QDir& corpus)
{
    const QString target = QStringLiteral("board_file");
    // Neither path list repeats an entry or holds a blank, the note is not blank, the tag has the
    // #rrggbb form and the scroll is not negative. These are the rules the board target checks on
    // every board it reads.
    const SavedBoard board{
        {QStringLiteral("/photos/a.png"), QStringLiteral("/photos/b, c.jpg"),
         QStringLiteral("/fotos/ü 画像.webp")},
        {QStringLiteral("/photos/d.gif"), QStringLiteral("/photos/a.png")},
        {{QStringLiteral("/photos/a.png"), QStringLiteral("wide view\nsecond line")}},
        {{QStringLiteral("/photos/b, c.jpg"), QStringLiteral("#2979FF")}},
        480};
    bool ok = write_seed(corpus, target, QStringLiteral("board.json"), encode_board(board));
    ok = write_seed(corpus, target, QStringLiteral("empty.json"), encode_board({})) && ok;
    // Breaks those rules on purpose: a number among the paths, a null note, a named colour as a
    // tag and a negative scroll.
    ok = write_seed(corpus, target, QStringLiteral("wrong_types.json"),
                    "{\"format\": \"quillary-board\", \"version\": 1, \"sequence\": [\"/a\", 3],"
                    " \"notes\": {\"/a\": null}, \"tags\": {\"/a\": \"red\"}, \"scroll\": -1}")
        && ok;
    return ok;
}

}  // namespace

// Exits 2 on a wrong argument count, 1 when any seed group fails, and 0 otherwise.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir config_dir;
    // The && chain stops at the first group that returns false, so later groups are not written.
    // The configuration folder is checked before the settings store is built on it.
    const bool ok = config_dir.isValid() && write_image_seeds(corpus) && write_summary_seeds(corpus)
        && write_summary_flood_seeds(corpus) && write_settings_seeds(corpus, config_dir.path())
        && write_payload_seeds(corpus) && write_board_seeds(corpus);
    return ok ? 0 : 1;
}
