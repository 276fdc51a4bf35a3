// The contact-sheet pages without a window: page names and counts, label and
// note texts, the grid and list geometry, painted pages (image placement,
// labels, notes, clipping), cancel, oversized pages and the page writer.

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include "export_manager.h"
#include "file_fixtures.h"
#include "utils_workers.h"

using namespace file_fixtures;

namespace {

// painted_area counts every pixel of another colour as drawn, so these checks rely on pages being
// filled with exactly this colour; the margin pixel check in the grid placement test confirms it.
const QRgb BACKGROUND = qRgb(0x1a, 0x1a, 0x1a);
// The fill of every SolidLoader image; a pixel of this colour inside an image box shows that the
// loaded image was drawn there.
const QRgb IMAGE_COLOR = qRgb(200, 30, 30);

// The three flags map in order to show_index, show_lbl and show_note. The fonts come from the
// sheet's own font helpers, so text_height measures with the same fonts the layout uses.
ContactSheetOptions options(int cols, int thumb, bool index, bool names, bool notes)
{
    ContactSheetOptions o;
    o.cols = cols;
    o.thumb_sz = thumb;
    o.show_index = index;
    o.show_lbl = names;
    o.show_note = notes;
    o.font = contact_sheet_font();
    o.font_bold = contact_sheet_bold_font();
    return o;
}

// Paths are numbered from 1, so labels read "shot_1.jpg", "shot_2.jpg"; every item shares the same
// note, which is null by default.
QList<ContactSheetItem> items(int count, const QString& note = QString())
{
    QList<ContactSheetItem> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("/photos/shot_%1.jpg").arg(i + 1), note});
    return list;
}

// A loader that gives every file a solid image of `size`, counting the calls
// and remembering the box it was asked for.
struct SolidLoader
{
    // Size of every image handed out, whatever box is asked for, so a test can choose images
    // smaller, larger or of another shape than the box.
    QSize size;
    // Number of loader calls, used to prove that loading stopped after a cancel or never started
    // for an oversized page.
    int calls = 0;
    int last_box = 0;
    ContactSheetLoader loader()
    {
        // The lambda captures this, so the returned loader must not be called after its
        // SolidLoader is gone.
        return [this](const QString&, int box) {
            ++calls;
            last_box = box;
            QImage image(size, QImage::Format_RGB32);
            image.fill(IMAGE_COLOR);
            return image;
        };
    }
};

// The rectangle of pixels inside `area` that differ from the page background.
QRect painted_area(const QImage& page, const QRect& area)
{
    // A default QRect is null, and uniting a null rect with a pixel gives that pixel, so the
    // result stays empty when nothing differs.
    QRect found;
    // Clipping to the page lets callers pass boxes that run past the edges, such as a full-height
    // column strip or a 1000 px note box.
    const QRect clipped = area.intersected(page.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        // Reading scanlines as QRgb assumes a 32-bit format; the painted pages are checked to be
        // Format_RGB32.
        const QRgb* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            // Only the RGB bits are compared, so a differing top byte alone never counts as
            // painted.
            if ((line[x] & 0xffffff) != (BACKGROUND & 0xffffff))
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

// Reference height of `text` wrapped into `width` with the given flags; the 10000 px tall rect
// keeps the height from ever limiting the measure.
int text_height(const QFont& font, int width, int flags, const QString& text)
{
    // Measuring against a 1×1 image rather than the screen gives the metrics of an image paint
    // device, the kind of device the pages are painted on.
    const QImage probe(1, 1, QImage::Format_RGB32);
    return QFontMetrics(font, &probe).boundingRect(QRect(0, 0, width, 10000), flags, text).height();
}

// Photos with detail in every direction, of several sizes and formats, so
// that any difference in decoding or scaling shows in the pixels.
QList<ContactSheetItem> photo_items(const QTemporaryDir& dir, int count)
{
    QList<ContactSheetItem> list;
    // Landscape, narrow portrait, large and square photos are cycled through by index.
    const QList<QSize> sizes{{640, 480}, {90, 200}, {1200, 800}, {300, 300}};
    for (int i = 0; i < count; ++i) {
        const QSize size = sizes.at(i % sizes.size());
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 3 + i * 50) % 256, (y * 7) % 256, (x ^ y) % 256));
        }
        const QString path =
            dir.filePath(QStringLiteral("photo_%1.%2").arg(i).arg(i % 2 ? "png" : "jpg"));
        if (!image.save(path))
            qFatal("cannot write %s", qPrintable(path));
        list.append(
            {path, i % 3 ? QStringLiteral("note %1 with a few words to wrap").arg(i) : QString()});
    }
    return list;
}

ContactSheetLoader bounded_loader()
{
    // Both the painter and make_contact_page decode through this one call, so the byte-for-byte
    // comparison compares like with like.
    return [](const QString& path, int box) { return load_image_safely(path, 3, box); };
}

}  // namespace

class TestContactSheet : public QObject
{
    Q_OBJECT

private slots:
    void page_names_data();
    void page_names();
    void page_counts_data();
    void page_counts();
    void labels_data();
    void labels();
    void notes_are_trimmed_and_cut();

    void grid_page_sizes_data();
    void grid_page_sizes();
    void grid_rows_take_their_tallest_texts();
    void list_rows_data();
    void list_rows();

    void grid_page_places_images_centred_at_the_top();
    void list_page_places_images_top_left_with_texts_beside();
    void grid_label_wider_than_its_cell_is_clipped();
    void running_numbers_continue_across_pages();
    void images_that_do_not_load_leave_the_box_empty();
    void cancel_before_an_image_gives_no_page();
    void oversized_page_is_refused_before_allocating();

    void bounded_decode_fits_the_box();
    void page_writer_replaces_whole_files();
    void page_writer_reports_failure();
    void final_status_data();
    void final_status();

    void made_page_equals_the_painted_page_data();
    void made_page_equals_the_painted_page();
    void encoding_stops_giving_bytes_when_cancelled();
    void made_page_tells_cancel_and_oversize();
    void pipeline_commits_in_order();
    void pipeline_commits_one_item_per_event_loop_turn();
    void pipeline_stops_data();
    void pipeline_stops();
};

// Expected names join prefix, "_", mode, "_", a page number padded to at least two digits and
// ".png". The prefix is kept as given, so "Sheet_" gives a double underscore, spaces survive, and
// page 100 gets three digits rather than being cut.
void TestContactSheet::page_names_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first grid page") << "Sheet_"
                                     << "grid" << 1 << "Sheet__grid_01.png";
    QTest::newRow("list page") << "board"
                               << "list" << 7 << "board_list_07.png";
    QTest::newRow("two digits") << "a"
                                << "grid" << 99 << "a_grid_99.png";
    QTest::newRow("hundredth page") << "a"
                                    << "grid" << 100 << "a_grid_100.png";
    QTest::newRow("empty prefix") << ""
                                  << "list" << 3 << "_list_03.png";
    QTest::newRow("prefix with spaces") << " p "
                                        << "grid" << 2 << " p _grid_02.png";
}

void TestContactSheet::page_names()
{
    QFETCH(QString, prefix);
    QFETCH(QString, mode);
    QFETCH(int, page);
    QFETCH(QString, expected);
    QCOMPARE(contact_sheet_page_name(prefix, mode, page), expected);
}

// Pages are the images divided by per_page rounded up, with at least one page: 12 at 5 gives 3, 21
// at 20 gives 2, and 0 images still give 1.
void TestContactSheet::page_counts_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("12 at 5") << 12 << 5
                             << QStringList{"p_grid_01.png", "p_grid_02.png", "p_grid_03.png"};
    QTest::newRow("exactly full") << 20 << 20 << QStringList{"p_grid_01.png"};
    QTest::newRow("one over") << 21 << 20 << QStringList{"p_grid_01.png", "p_grid_02.png"};
    QTest::newRow("no images still one page") << 0 << 10 << QStringList{"p_grid_01.png"};
}

void TestContactSheet::page_counts()
{
    QFETCH(int, images);
    QFETCH(int, per_page);
    QFETCH(QStringList, names);
    // The count must agree with the length of the generated name list.
    QCOMPARE(contact_sheet_page_count(images, per_page), names.size());
    QCOMPARE(
        contact_sheet_page_names(QStringLiteral("p"), QStringLiteral("grid"), images, per_page),
        names);
}

// A label is the number with a dot, then the file name without its folder, joined by a space when
// both show; with neither it is empty.
void TestContactSheet::labels_data()
{
    QTest::addColumn<bool>("index");
    QTest::addColumn<bool>("names");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both") << true << true << "21. shot.jpg";
    QTest::newRow("index only") << true << false << "21.";
    QTest::newRow("name only") << false << true << "shot.jpg";
    QTest::newRow("neither") << false << false << "";
}

void TestContactSheet::labels()
{
    QFETCH(bool, index);
    QFETCH(bool, names);
    QFETCH(QString, expected);
    QCOMPARE(contact_sheet_label(21, QStringLiteral("/a/b/shot.jpg"), index, names), expected);
}

// Notes are trimmed at both ends, whitespace-only notes become empty, and anything past the length
// limit is cut off.
void TestContactSheet::notes_are_trimmed_and_cut()
{
    QCOMPARE(contact_sheet_note(QStringLiteral("  wide view \n"), 1000),
             QStringLiteral("wide view"));
    QCOMPARE(contact_sheet_note(QStringLiteral(" \t\n"), 1000), QString());
    const QString long_note = QString(1500, QLatin1Char('x'));
    // 1500 characters with a limit of 1000 keep exactly the first 1000.
    QCOMPARE(contact_sheet_note(long_note, 1000), QString(1000, QLatin1Char('x')));
}

void TestContactSheet::grid_page_sizes_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("thumb");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("page");
    // Texts off: each row is thumb + 10 high, the page 10 + rows x (thumb + 10).
    QTest::newRow("5 cols, 3 images: one row, full width")
        << 5 << 150 << 3 << QSize(5 * 160 + 10, 10 + 160);
    // The width is 10 + cols × (thumb + 10) whatever the image count: 5 × 160 + 10 = 810 even for
    // three images, and twelve images fill ceil(12 / 5) = 3 rows.
    QTest::newRow("5 cols, 12 images: three rows") << 5 << 150 << 12 << QSize(810, 10 + 3 * 160);
    QTest::newRow("1 col, 2 images") << 1 << 40 << 2 << QSize(60, 10 + 2 * 50);
    // 20 × 522 + 10 = 10450 px wide and one row high.
    QTest::newRow("20 cols of 512") << 20 << 512 << 20 << QSize(20 * 522 + 10, 10 + 522);
}

void TestContactSheet::grid_page_sizes()
{
    QFETCH(int, cols);
    QFETCH(int, thumb);
    QFETCH(int, count);
    QFETCH(QSize, page);
    const ContactSheetOptions o = options(cols, thumb, false, false, false);
    // A note is given but notes are off, so the expected size leaves no room for it.
    const QList<ContactSheetItem> chunk = items(count, QStringLiteral("a note that is not drawn"));
    QCOMPARE(grid_sheet_layout(chunk, o).page, page);
    // The rendered page must have the layout's size whatever the loaded images measure.
    SolidLoader solid{{30, 20}};
    QCOMPARE(render_grid_sheet(chunk, o, solid.loader()).size(), page);
}

void TestContactSheet::grid_rows_take_their_tallest_texts()
{
    const int thumb = 100;
    // The grid rule checked here: each image box sits at 10 + col × (thumb + 10); the label starts
    // 4 px below the image and is as wide as the thumb; the note starts 6 px below its label. A
    // row's height is the thumb plus the tallest label plus 6 plus the tallest note plus 10, even
    // when those come from different cells.
    const ContactSheetOptions o = options(2, thumb, true, true, true);
    // The first label wraps onto more lines than the second; the second note is taller.
    QList<ContactSheetItem> chunk{
        {QStringLiteral("/p/a long file name with many words.png"), QStringLiteral("short")},
        {QStringLiteral("/p/b.png"),
         QStringLiteral("one two three four five six seven eight nine ten")},
        {QStringLiteral("/p/c.png"), QString()}};
    const ContactSheetLayout layout = grid_sheet_layout(chunk, o);
    // Labels are measured centred and notes left-aligned, the way the layout is expected to place
    // them.
    const int flags_label = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const int flags_note = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const int label_a = text_height(o.font, thumb, flags_label,
                                    QStringLiteral("1. a long file name with many words.png"));
    const int label_b = text_height(o.font, thumb, flags_label, QStringLiteral("2. b.png"));
    const int note_b = text_height(o.font, thumb, flags_note, chunk.at(1).note);
    // These two checks guard the premise: with other fonts the label of a might not outgrow the
    // label of b, and the test would no longer show that the maximum is taken per text.
    QVERIFY(label_a > label_b);
    QVERIFY(note_b > text_height(o.font, thumb, flags_note, chunk.at(0).note));

    const ContactSheetCell& a = layout.cells.at(0);
    const ContactSheetCell& b = layout.cells.at(1);
    QCOMPARE(a.image_box, QRect(10, 10, thumb, thumb));
    QCOMPARE(b.image_box, QRect(120, 10, thumb, thumb));
    QCOMPARE(a.label_box, QRect(10, 10 + thumb + 4, thumb, label_a));
    QCOMPARE(b.label_box, QRect(120, 10 + thumb + 4, thumb, label_b));
    // Each note starts right below its own label, so they need not line up.
    QCOMPARE(a.note_box, QRect(10, a.label_box.bottom() + 1 + 6, thumb, 1000));
    QCOMPARE(b.note_box, QRect(120, b.label_box.bottom() + 1 + 6, thumb, 1000));
    // Row one uses the label height of cell a and the note height of cell b, the tallest of each.
    const int first_row = thumb + label_a + 6 + note_b + 10;
    const ContactSheetCell& c = layout.cells.at(2);
    QCOMPARE(c.image_box.topLeft(), QPoint(10, 10 + first_row));
    // Cell c has no note, so its note box is empty.
    QVERIFY(c.note_box.isEmpty());
    // The second row still keeps the 6 px after the label but adds no note height.
    const int second_row =
        thumb + text_height(o.font, thumb, flags_label, QStringLiteral("3. c.png")) + 6 + 10;
    // Two columns give 2 × 110 + 10 = 230 px of width.
    QCOMPARE(layout.page, QSize(2 * 110 + 10, 10 + first_row + second_row));
}

void TestContactSheet::list_rows_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QString>("note");
    // The tall_note flag is checked against the measured heights in list_rows, so a font that made
    // the short note tall would fail there.
    QTest::addColumn<bool>("tall_note");  // the note outgrows the thumb
    QTest::newRow("labels and notes off") << false << QString() << false;
    QTest::newRow("label only") << true << QString() << false;
    QTest::newRow("label and short note") << true << QStringLiteral("short") << false;
    QTest::newRow("note only") << false << QStringLiteral("short") << false;
    QString tall;
    // Twelve short lines; the trailing newline is removed when the note is trimmed.
    for (int i = 0; i < 12; ++i)
        tall += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("label and tall note") << true << tall << true;
    QTest::newRow("tall note only") << false << tall << true;
}

void TestContactSheet::list_rows()
{
    QFETCH(bool, labels);
    QFETCH(QString, note);
    QFETCH(bool, tall_note);
    const int thumb = 60;
    // One column; the labels flag turns on both the index and the name, and notes show only when a
    // note is given.
    const ContactSheetOptions o = options(1, thumb, labels, labels, !note.isEmpty());
    const ContactSheetLayout layout = list_sheet_layout(items(3, note), o);

    // Notes are measured in the 600 px text column and trimmed the way contact_sheet_note trims
    // them.
    const int note_h = note.isEmpty()
        ? 0
        : text_height(o.font, 600, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note.trimmed());
    // In list mode the label box is a fixed 25 px high, and a 12 px gap separates label and note
    // only when both are present.
    const int label_h = labels ? 25 : 0;
    const int gap = labels && note_h > 0 ? 12 : 0;
    QCOMPARE(label_h + gap + note_h > thumb, tall_note);
    // A row is as tall as the thumb or its texts, whichever is taller; with texts off, thumb 60
    // gives rows of 60 and a page of 670 × 220.
    const int row = std::max(thumb, label_h + gap + note_h);
    QCOMPARE(layout.page, QSize(thumb + 610, 10 + 3 * (row + 10)));
    for (int i = 0; i < 3; ++i) {
        const int y = 10 + i * (row + 10);
        const ContactSheetCell& cell = layout.cells.at(i);
        QCOMPARE(cell.image_box, QRect(10, y, thumb, thumb));
        QCOMPARE(cell.label_box, labels ? QRect(thumb + 20, y + 20, 600, 25) : QRect());
        // When labels show, the note top is the row top plus 25 + 12, the same sum that counts
        // toward the row height.
        QCOMPARE(cell.note_box,
                 note_h > 0 ? QRect(thumb + 20, y + (labels ? 37 : 0), 600, note_h) : QRect());
    }
}

void TestContactSheet::grid_page_places_images_centred_at_the_top()
{
    const int thumb = 120;
    const ContactSheetOptions o = options(3, thumb, true, false, true);
    // A 60 × 30 image in a 120 box keeps its 2:1 shape: 120 × 60, filling the width and starting
    // at the box top.
    SolidLoader solid{{60, 30}};  // smaller than the box: enlarged to 120 x 60
    const QList<ContactSheetItem> chunk = items(2, QStringLiteral("note text"));
    const QImage page = render_grid_sheet(chunk, o, solid.loader());
    QCOMPARE(page.format(), QImage::Format_RGB32);
    // The loader is asked for the thumb size as its box.
    QCOMPARE(solid.last_box, thumb);
    QCOMPARE(page.pixel(5, 5), BACKGROUND);

    const QRect first = painted_area(page, QRect(10, 10, thumb, thumb));
    QCOMPARE(first, QRect(10, 10, 120, 60));
    // (70, 40) lies near the middle of the enlarged image, at x 10..129 and y 10..69.
    QCOMPARE(page.pixel(70, 40), IMAGE_COLOR);

    const ContactSheetLayout layout = grid_sheet_layout(chunk, o);
    const QRect label = painted_area(page, layout.cells.at(0).label_box);
    QVERIFY2(!label.isEmpty(), "the label is drawn");
    // Only the first 40 px of the 1000 px note box are scanned, enough for the first lines.
    const QRect note = painted_area(page, QRect(10, layout.cells.at(0).note_box.top(), thumb, 40));
    QVERIFY2(!note.isEmpty(), "the note is drawn");
    QVERIFY(note.top() >= layout.cells.at(0).label_box.bottom());
    // Nothing is painted in the third, empty column.
    QVERIFY(painted_area(page, QRect(2 * 130 + 10, 0, thumb, page.height())).isEmpty());
}

void TestContactSheet::list_page_places_images_top_left_with_texts_beside()
{
    const int thumb = 80;
    const ContactSheetOptions o = options(1, thumb, true, true, true);
    // In list mode the 40 × 80 image fills the box height and stays at the left edge instead of
    // being centred.
    SolidLoader solid{{40, 80}};  // portrait: 40 x 80 at the box's left edge
    const QImage page = render_list_sheet(items(2, QStringLiteral("a note")), o, solid.loader());
    // The texts here are short, so each row is just the thumb high.
    QCOMPARE(page.size(), QSize(thumb + 610, 10 + 2 * (thumb + 10)));
    QCOMPARE(painted_area(page, QRect(10, 10, thumb, thumb)), QRect(10, 10, 40, 80));

    const int text_left = thumb + 20;
    // Row top to 20 px below it stays empty: the label box starts there.
    QVERIFY(painted_area(page, QRect(text_left, 10 + 12, 600, 8)).isEmpty());
    // The label band runs from 20 to 45 px below the row top.
    const QRect label = painted_area(page, QRect(text_left, 10 + 20, 600, 25));
    QVERIFY(!label.isEmpty());
    // Left-aligned text must begin within 5 px of the text column's edge.
    QVERIFY(label.left() >= text_left && label.left() < text_left + 5);
    // The note is probed from 37 px below the row top, where list_rows expects the note box to
    // start when labels show.
    const QRect note = painted_area(page, QRect(text_left, 10 + 37, 600, 30));
    QVERIFY(!note.isEmpty());
}

void TestContactSheet::grid_label_wider_than_its_cell_is_clipped()
{
    const int thumb = 60;
    const ContactSheetOptions o = options(2, thumb, false, true, false);
    const QList<ContactSheetItem> chunk{
        {QStringLiteral("/p/") + QString(80, QLatin1Char('W')) + QStringLiteral(".png"), {}}};
    const ContactSheetLayout layout = grid_sheet_layout(chunk, o);
    // A word without spaces stays on one line.
    QCOMPARE(layout.cells.at(0).label_box.height(),
             text_height(o.font, thumb, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("W")));
    const QImage page = render_grid_sheet(chunk, o, {});
    // The band spans the whole page width, so any spill into the margin or the next column would
    // be seen.
    const QRect label_band(0, layout.cells.at(0).label_box.top(), page.width(),
                           layout.cells.at(0).label_box.height());
    const QRect painted = painted_area(page, label_band);
    QVERIFY(!painted.isEmpty());
    // Every painted label pixel must lie inside the cell's own thumb width, x 10..69.
    QVERIFY2(
        painted.left() >= 10 && painted.right() < 10 + thumb,
        qPrintable(
            QStringLiteral("label painted over %1..%2").arg(painted.left()).arg(painted.right())));
}

void TestContactSheet::running_numbers_continue_across_pages()
{
    ContactSheetOptions o = options(5, 100, true, true, false);
    // With an offset of 20 the first item of the page is numbered 21, in both grid and list
    // layouts.
    o.global_offset = 20;
    const ContactSheetLayout layout = grid_sheet_layout(items(3), o);
    QCOMPARE(layout.cells.at(0).label, QStringLiteral("21. shot_1.jpg"));
    QCOMPARE(layout.cells.at(2).label, QStringLiteral("23. shot_3.jpg"));
    o.show_lbl = false;
    QCOMPARE(list_sheet_layout(items(1), o).cells.at(0).label, QStringLiteral("21."));
}

void TestContactSheet::images_that_do_not_load_leave_the_box_empty()
{
    const ContactSheetOptions o = options(2, 80, true, false, true);
    // This loader gives a null image for every file.
    const ContactSheetLoader nothing = [](const QString&, int) { return QImage(); };
    const QList<ContactSheetItem> chunk = items(1, QStringLiteral("still drawn"));
    const QImage page = render_grid_sheet(chunk, o, nothing);
    QVERIFY(!page.isNull());
    // The image box stays background, yet the label and the note are still drawn.
    QVERIFY(painted_area(page, QRect(10, 10, 80, 80)).isEmpty());
    const ContactSheetLayout layout = grid_sheet_layout(chunk, o);
    QVERIFY(!painted_area(page, layout.cells.at(0).label_box).isEmpty());
    QVERIFY(!painted_area(page, layout.cells.at(0).note_box).isEmpty());
}

void TestContactSheet::cancel_before_an_image_gives_no_page()
{
    const ContactSheetOptions o = options(5, 60, true, true, true);
    SolidLoader solid{{60, 60}};
    bool cancel = false;
    // The cancel flag flips during the first load, so a check after that load sees it.
    const ContactSheetLoader cancelling = [&](const QString& path, int box) {
        cancel = true;  // the user cancels while the first image loads
        return solid.loader()(path, box);
    };
    // A cancel gives a null page, and the loader runs only once, so no further image is loaded.
    QVERIFY(render_grid_sheet(items(4), o, cancelling, [&] { return cancel; }).isNull());
    QCOMPARE(solid.calls, 1);
    cancel = false;
    // Without a cancel, list mode loads all four images, bringing the total to five calls.
    QVERIFY(!render_list_sheet(items(4), o, solid.loader(), [&] { return cancel; }).isNull());
    QCOMPARE(solid.calls, 1 + 4);
}

void TestContactSheet::oversized_page_is_refused_before_allocating()
{
    const ContactSheetOptions o = options(1, 512, false, false, false);
    const QList<ContactSheetItem> chunk = items(500);
    // 512 + 610 = 1122 px wide and 10 + 500 × (512 + 10) = 261010 px high.
    QCOMPARE(list_sheet_layout(chunk, o).page, QSize(1122, 261010));
    SolidLoader solid{{512, 512}};
    // The page is refused with a null image, and since the loader is never called, the size check
    // comes before any image is loaded.
    QVERIFY(render_list_sheet(chunk, o, solid.loader()).isNull());
    QCOMPARE(solid.calls, 0);
}

void TestContactSheet::bounded_decode_fits_the_box()
{
    QTemporaryDir dir;
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(photo.save(path));
    // 800 × 600 scaled to fit a 150 box gives 150 × 112.5, rounded down to 112; with the defaults
    // the full size comes back.
    QCOMPARE(load_image_safely(path, 3, 150).size(), QSize(150, 112));
    QCOMPARE(load_image_safely(path).size(), QSize(800, 600));

    ContactSheetOptions o = options(1, 150, false, false, false);
    const QImage page = render_grid_sheet(
        {{path, {}}}, o, [](const QString& p, int box) { return load_image_safely(p, 3, box); });
    // The fitted image fills the box width from its top-left, and the rest of the box stays
    // background.
    QCOMPARE(painted_area(page, QRect(10, 10, 150, 150)), QRect(10, 10, 150, 112));
}

void TestContactSheet::page_writer_replaces_whole_files()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s_grid_01.png"));
    // An existing file of other content must be replaced completely.
    write_bytes(path, "an old page");
    QImage page(90, 70, QImage::Format_RGB32);
    page.fill(Qt::gray);
    QString error;
    QVERIFY2(write_contact_page(page, path, &error), qPrintable(error));
    QImageReader reader(path);
    // The reader detects the format from the content, so this proves the bytes are PNG and not the
    // old text.
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.read(), page);
    // Only the page itself is left in the folder, with no leftover side files.
    QCOMPARE(folder_entries(dir.path()), QStringList{QStringLiteral("s_grid_01.png")});
}

void TestContactSheet::page_writer_reports_failure()
{
    QTemporaryDir dir;
    QImage page(10, 10, QImage::Format_RGB32);
    page.fill(Qt::gray);
    QString error;
    QVERIFY(
        !write_contact_page(page, dir.filePath(QStringLiteral("missing/p_grid_01.png")), &error));
    QVERIFY(!error.isEmpty());
    // The failed write leaves nothing behind, not even the missing folder.
    QVERIFY(folder_entries(dir.path()).isEmpty());
}

void TestContactSheet::final_status_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("expected");
    // With no failures the status names the images and the pages; with any failure it names only
    // the failed and total pages.
    QTest::newRow("all written") << 12 << 3 << 0 << "Exported 12 images in 3 sheet(s)";
    QTest::newRow("one failed") << 12 << 3 << 1 << "1 of 3 sheet(s) could not be written";
    QTest::newRow("all failed") << 2 << 1 << 1 << "1 of 1 sheet(s) could not be written";
}

void TestContactSheet::final_status()
{
    QFETCH(int, images);
    QFETCH(int, pages);
    QFETCH(int, failed);
    QFETCH(QString, expected);
    QCOMPARE(contact_sheet_status(images, pages, failed), expected);
}

void TestContactSheet::made_page_equals_the_painted_page_data()
{
    QTest::addColumn<bool>("list_mode");
    QTest::addColumn<int>("helpers");
    // With no helpers, no pool is passed, so every image is decoded on the calling thread.
    QTest::newRow("grid, the painting thread alone") << false << 0;
    QTest::newRow("grid, with helpers") << false << 2;
    QTest::newRow("list, with helpers") << true << 3;
}

// A page made on a worker, its images decoded by several threads, is the page
// the painter draws with the images decoded one after another, byte for byte.
void TestContactSheet::made_page_equals_the_painted_page()
{
    QFETCH(bool, list_mode);
    QFETCH(int, helpers);
    QTemporaryDir dir;
    const QList<ContactSheetItem> chunk = photo_items(dir, 11);
    ContactSheetOptions o = options(4, 70, true, true, true);
    // The offset makes labels start at 21 on both pages, so numbering is compared as well.
    o.global_offset = 20;
    const QImage painted = list_mode ? render_list_sheet(chunk, o, bounded_loader())
                                     : render_grid_sheet(chunk, o, bounded_loader());
    QString error;
    // Empty bytes mean the encoding failed and `error` says why.
    const QByteArray expected = encode_contact_page(painted, &error);
    QVERIFY2(!expected.isEmpty(), qPrintable(error));

    QThreadPool pool;
    // The pool gets one thread more than the helpers.
    pool.setMaxThreadCount(helpers + 1);
    const std::atomic_bool cancelled{false};
    const ContactSheetPage made =
        make_contact_page(chunk, o, list_mode, helpers > 0 ? &pool : nullptr, cancelled);
    pool.waitForDone();
    QCOMPARE(made.outcome, ContactSheetPage::Outcome::made);
    // The pixels are compared after decoding, then the bytes themselves, which also requires the
    // encoding to give the same output for the same page.
    QCOMPARE(QImage::fromData(made.png, "png"), painted);
    QVERIFY(made.png == expected);
}

// A cancel during the encoding gives no bytes and says so; without one the
// bytes are the page.
void TestContactSheet::encoding_stops_giving_bytes_when_cancelled()
{
    QImage page(300, 200, QImage::Format_RGB32);
    page.fill(Qt::darkCyan);
    // The flag is already set before encoding starts.
    const std::atomic_bool cancelled{true};
    QString error;
    QVERIFY(encode_contact_page(page, &error, &cancelled).isEmpty());
    QCOMPARE(error, QStringLiteral("cancelled"));

    const std::atomic_bool going{false};
    const QByteArray png = encode_contact_page(page, &error, &going);
    // Decoding the PNG may not return Format_RGB32, so it is converted before the pixels are
    // compared.
    QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), page);
}

void TestContactSheet::made_page_tells_cancel_and_oversize()
{
    QTemporaryDir dir;
    const QList<ContactSheetItem> chunk = photo_items(dir, 3);
    const std::atomic_bool cancelled{true};
    // A cancel flag that is set from the start stops the page before it is made.
    const ContactSheetPage stopped =
        make_contact_page(chunk, options(3, 60, true, true, true), false, nullptr, cancelled);
    QCOMPARE(stopped.outcome, ContactSheetPage::Outcome::cancelled);
    QVERIFY(stopped.png.isEmpty());

    const std::atomic_bool going{false};
    const ContactSheetPage huge =
        make_contact_page(items(500), options(1, 512, false, false, false), true, nullptr, going);
    QCOMPARE(huge.outcome, ContactSheetPage::Outcome::too_large);
    QVERIFY(huge.png.isEmpty());
}

// The second item is made before the first; they are still committed in order.
void TestContactSheet::pipeline_commits_in_order()
{
    QSemaphore second_made;
    // Item 0's maker waits up to 10 s until item 1 has been made, so item 1 finishes first
    // whenever two threads are available.
    auto make = [&second_made](int index, QThreadPool*, const std::atomic_bool&) {
        if (index == 0)
            second_made.tryAcquire(1, 10000);
        if (index == 1)
            second_made.release();
        // The payload is the item's index, so each commit can be matched to its own page.
        return ContactSheetPage{ContactSheetPage::Outcome::made, QByteArray::number(index), {}};
    };
    QList<int> order;
    QList<QByteArray> payloads;
    // The pipeline is created on the heap and never deleted here; the QPointer turning null at the
    // end shows that it deletes itself.
    const QPointer<ContactSheetPipeline> pipeline =
        new ContactSheetPipeline(5, make, [&](int index, const ContactSheetPage& page) {
            order.append(index);
            payloads.append(page.png);
            // Returning true lets the pipeline go on to the next commit.
            return true;
        });
    // With a single thread, item 0 would wait out the full 10 s before item 1 could be made.
    if (pipeline->thread_count() < 2)
        QSKIP("one core: the second item cannot be made while the first waits");
    // The pipeline uses no more threads than the ideal count, and at least one.
    QVERIFY(pipeline->thread_count() <= std::max(1, QThread::idealThreadCount()));
    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    pipeline->start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(payloads, (QList<QByteArray>{"0", "1", "2", "3", "4"}));
    // The finished argument is false after a full run; pipeline_stops expects true after a stop.
    QCOMPARE(finished.first().first().toBool(), false);
    QTRY_VERIFY(pipeline.isNull());
}

// Between two commits the event loop turns: what was posted during a commit
// (a click, say) is handled before the next.
void TestContactSheet::pipeline_commits_one_item_per_event_loop_turn()
{
    QStringList log;
    // Pages are made at once, so commits follow each other as fast as the pipeline allows.
    auto make = [](int index, QThreadPool*, const std::atomic_bool&) {
        return ContactSheetPage{ContactSheetPage::Outcome::made, QByteArray::number(index), {}};
    };
    // The context object outlives every posted timer, so the lambda's reference to log stays
    // valid.
    QObject context;
    const QPointer<ContactSheetPipeline> pipeline =
        new ContactSheetPipeline(6, make, [&](int index, const ContactSheetPage&) {
            log.append(QStringLiteral("commit %1").arg(index));
            // A zero timer runs only when the event loop next processes events, so a "turn"
            // between two commits proves the loop ran in between.
            QTimer::singleShot(0, &context, [&log] { log.append(QStringLiteral("turn")); });
            return true;
        });
    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    pipeline->start();
    QVERIFY(finished.wait(20000));
    // The last "turn" may come after finished, so the check retries until all twelve entries are
    // in.
    QTRY_COMPARE(log.size(), 12);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(log.at(2 * i), QStringLiteral("commit %1").arg(i));
        QCOMPARE(log.at(2 * i + 1), QStringLiteral("turn"));
    }
}

void TestContactSheet::pipeline_stops_data()
{
    QTest::addColumn<QString>("how");
    // The three ways to stop: the stop predicate turns true after two commits, the second commit
    // returns false, or cancel() is called inside the second commit.
    QTest::newRow("stop requested after two commits") << "request";
    QTest::newRow("second commit refuses") << "refuse";
    QTest::newRow("cancelled during the second commit") << "cancel";
}

// Nothing is committed after a stop, nothing more is made, and the pipeline
// gives its threads back.
void TestContactSheet::pipeline_stops()
{
    QFETCH(QString, how);
    std::atomic_int made{0};
    auto make = [&](int index, QThreadPool*, const std::atomic_bool&) {
        ++made;
        return ContactSheetPage{ContactSheetPage::Outcome::made, QByteArray::number(index), {}};
    };
    QList<int> order;
    // The commit lambda cannot use the QPointer being initialised in the same statement, so it
    // calls cancel through this raw pointer, which is set before start().
    ContactSheetPipeline* raw = nullptr;
    const QPointer<ContactSheetPipeline> pipeline = raw =
        new ContactSheetPipeline(50, make, [&](int index, const ContactSheetPage&) {
            order.append(index);
            if (how == QLatin1String("cancel") && index == 1)
                raw->cancel();
            return !(how == QLatin1String("refuse") && index == 1);
        });
    pipeline->set_stop_requested(
        [&] { return how == QLatin1String("request") && order.size() >= 2; });
    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    pipeline->start();
    QVERIFY(finished.wait(20000));
    // finished is emitted once, with true for a stopped run.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(order, (QList<int>{0, 1}));
    // By now the pipeline is either deleted or no longer running.
    QVERIFY(!pipeline || !pipeline->is_running());
    QTRY_VERIFY(pipeline.isNull());
    // At most the pages in flight were made beyond the last commit.
    QVERIFY(made.load() <= 2 + ContactSheetPipeline::PAGES_IN_FLIGHT);
}

QTEST_MAIN(TestContactSheet)
#include "tst_contact_sheet.moc"
