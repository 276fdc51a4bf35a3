// The canvas widgets on their own, without a main window: the scroll area's
// Shift+wheel jump and its marker, the empty-canvas placeholder, the canvas's
// own set-up, and the readers of drop payloads.

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "export_manager.h"
#include "ui_canvas.h"

namespace {

// Writes `bytes` to `name` inside `dir` and returns the full path. A failed open or a short write
// stops the whole test program through qFatal, so no case ever runs on a half-written file. An
// empty array writes zero bytes, which matches its size, so it leaves an empty file rather than
// failing.
QString write_bytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// A scroll area around a tall plain widget, shown, scrolled to `start`.
struct TallScroll
{
    // The content is 200 by 10000 px inside a 300 by 300 area, so the vertical range reaches well
    // past 9000, which `shift_wheel_jumps` relies on. The area is shown so that its scroll bars
    // and viewport have real geometry before any wheel event arrives.
    TallScroll()
    {
        auto* content = new QWidget;
        content->setMinimumSize(200, 10000);
        area.setWidget(content);
        area.resize(300, 300);
        area.show();
    }

    // Reads the vertical scroll bar, the only axis these tests move.
    int value() const { return area.verticalScrollBar()->value(); }

    // Owns the scroll area, and setWidget hands the content widget to it, so the whole tree goes
    // when the struct does.
    FileDropScrollArea area;
};

// Builds the wheel event at the centre of `target` and leaves the pixel delta empty, so only
// `angle` carries the turn; the last argument marks it as not inverted. sendEvent delivers it at
// once, so the caller can read the scroll value straight after the call.
void send_wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

}  // namespace

// QtTest runs these slots in declared order, and each `_data` slot feeds its table rows to the
// slot of the same name without the suffix.
class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void shift_wheel_jumps_data();
    void shift_wheel_jumps();
    void plain_wheel_scrolls_normally();
    void canvas_finds_its_scroll_area();
    void canvas_set_up();
    void overlay_follows_canvas_size();
    void empty_state_texts_and_look();
    void empty_state_frame_is_dashed_and_rounded();
    void empty_state_lets_clicks_through();
    void internal_payload_decoding_data();
    void internal_payload_decoding();
    void dropped_files_split_data();
    void dropped_files_split();
    void summary_header_detection_data();
    void summary_header_detection();
};

// A negative y angle turns towards the user and scrolls down. In every row that moves, the step is
// 1200 px whatever the size of the turn: 5000 goes to 6200 or 3800, and even a 15-unit notch makes
// the full jump. From 500 upwards the jump clamps at 0. From 500 below the maximum downwards it
// clamps at the maximum, which is the expected 0 counted back from it. A purely horizontal turn of
// +120 acts like an upward one, and a zero turn leaves the value alone.
void TestCanvas::shift_wheel_jumps_data()
{
    QTest::addColumn<bool>("from_maximum");  // start and expected count back from the maximum
    QTest::addColumn<int>("start");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("expected");

    QTest::newRow("towards the user: 1200 px down") << false << 5000 << QPoint(0, -120) << 6200;
    QTest::newRow("away from the user: 1200 px up") << false << 5000 << QPoint(0, 120) << 3800;
    QTest::newRow("small notch still jumps whole") << false << 5000 << QPoint(0, -15) << 6200;
    QTest::newRow("stops at the top") << false << 500 << QPoint(0, 120) << 0;
    QTest::newRow("stops at the bottom") << true << -500 << QPoint(0, -120) << 0;
    QTest::newRow("turned into a horizontal turn") << false << 5000 << QPoint(120, 0) << 3800;
    QTest::newRow("no turn at all") << false << 5000 << QPoint(0, 0) << 5000;
}

// Each row starts from the top, or from the maximum when `from_maximum` is set, so the clamping
// rows work for any scroll range.
void TestCanvas::shift_wheel_jumps()
{
    QFETCH(bool, from_maximum);
    QFETCH(int, start);
    QFETCH(QPoint, angle);
    QFETCH(int, expected);

    TallScroll scroll;
    QScrollBar* bar = scroll.area.verticalScrollBar();
    // Guards the rows that start at 5000: both 3800 and 6200 must lie inside the range for the
    // jump not to be clamped.
    QVERIFY(bar->maximum() > 9000);
    // `start` and `expected` are offsets from this base, so a row can be written against the
    // bottom edge without knowing the exact maximum.
    const int base = from_maximum ? bar->maximum() : 0;
    bar->setValue(base + start);

    // Wheel turns over the canvas end up at the scroll area's viewport.
    send_wheel(scroll.area.viewport(), angle, Qt::ShiftModifier);
    // The wheel goes to the viewport, yet the assertion reads the scroll bar. The jump must
    // therefore be handled by the scroll area itself.
    QCOMPARE(scroll.value(), base + expected);
}

// A plain turn must scroll down, but by less than the Shift jump. This keeps ordinary wheel
// scrolling apart from the jump behaviour tested above.
void TestCanvas::plain_wheel_scrolls_normally()
{
    TallScroll scroll;
    scroll.area.verticalScrollBar()->setValue(5000);
    send_wheel(scroll.area.viewport(), QPoint(0, -120), Qt::NoModifier);
    // Moved at all, and downwards for a negative angle.
    QVERIFY(scroll.value() > 5000);
    // Strictly less than one jump, so the plain path is not simply the Shift path.
    QVERIFY(scroll.value() < 5000 + FileDropScrollArea::SHIFT_WHEEL_JUMP);
}

// `_get_scroll_area` must find the nearest ancestor marked as a file-drop area. setWidget puts the
// canvas inside the area's viewport, so even the direct case is not an immediate parent.
void TestCanvas::canvas_finds_its_scroll_area()
{
    FileDropScrollArea area;
    // The marker flag and drop acceptance are both set by the area's own constructor, with nothing
    // else called first.
    QVERIFY(area.is_file_drop_area);
    QVERIFY(area.acceptDrops());

    auto* canvas = new LassoContainer(nullptr);
    area.setWidget(canvas);
    QCOMPARE(canvas->_get_scroll_area(), &area);

    // Further down the tree, the nearest marked ancestor is found.
    auto* holder = new QWidget;
    // The nested canvas sits under a plain holder widget, which sits in the outer area's viewport,
    // so the search has to climb more than one level.
    auto* nested = new LassoContainer(nullptr, holder);
    FileDropScrollArea outer;
    outer.setWidget(holder);
    QCOMPARE(nested->_get_scroll_area(), &outer);

    // A plain scroll area is no file-drop area.
    QScrollArea plain;
    auto* loose = new LassoContainer(nullptr);
    plain.setWidget(loose);
    QCOMPARE(loose->_get_scroll_area(), nullptr);
}

// Checks a freshly made canvas before any event: it accepts drops, takes keyboard focus, and has
// direction 0 with an idle 20 ms scroll timer. Its overlay child ignores the mouse, so clicks and
// drags reach the canvas beneath it.
void TestCanvas::canvas_set_up()
{
    LassoContainer canvas(nullptr);
    canvas.resize(200, 150);
    QVERIFY(canvas.acceptDrops());
    QCOMPARE(canvas.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(canvas._scroll_direction, 0);
    QVERIFY(!canvas._scroll_timer->isActive());
    QCOMPARE(canvas._scroll_timer->interval(), 20);
    QVERIFY(canvas.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(canvas.overlay->parentWidget(), &canvas);

    // grab paints the canvas offscreen; the centre pixel must be the canvas's own dark 0x181818
    // fill, since no children cover it.
    const QImage shot = canvas.grab().toImage();
    QCOMPARE(shot.pixelColor(100, 75), QColor(0x18, 0x18, 0x18));
}

// Twelve fixed 216 by 300 cards go in a flow layout. The viewport is under 600 px wide, and three
// cards need at least 648 px, so at most two fit per row. The twelve cards then make six rows, at
// least 1800 px tall.
void TestCanvas::overlay_follows_canvas_size()
{
    FileDropScrollArea area;
    area.setWidgetResizable(true);
    auto* canvas = new LassoContainer(nullptr);
    auto* layout = new FlowLayout(canvas);
    for (int i = 0; i < 12; ++i) {
        auto* card = new QWidget(canvas);
        card->setFixedSize(216, 300);
        layout->addWidget(card);
    }
    area.setWidget(canvas);
    area.resize(600, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // QTRY because the resizable area sizes its widget through posted layout requests rather than
    // at once.
    QTRY_VERIFY(canvas->height() > 1000);
    // The overlay must cover the canvas exactly, bottom rows included, so bars and bands can be
    // drawn anywhere on it.
    QCOMPARE(canvas->overlay->geometry(), canvas->rect());
    area.resize(900, 400);
    // After the window widens, the canvas takes the new viewport width, and the overlay has to
    // follow that resize too.
    QTRY_COMPARE(canvas->width(), area.viewport()->width());
    QCOMPARE(canvas->overlay->geometry(), canvas->rect());
}

// The placeholder shows an arrow label over a two-line hint. Both labels are centred with their
// own style sheets, and the pair is laid out in the middle of the widget.
void TestCanvas::empty_state_texts_and_look()
{
    EmptyState state;
    state.resize(800, 600);
    state.show();
    QVERIFY(QTest::qWaitForWindowExposed(&state));

    QCOMPARE(state.icon_label->text(), QStringLiteral("⬆"));
    QCOMPARE(state.hint_label->text(), QStringLiteral("Drop images here\nor use ＋ Import"));
    QCOMPARE(state.icon_label->styleSheet(), QStringLiteral("font-size:52px;color:#777;"));
    QCOMPARE(state.hint_label->styleSheet(),
             QStringLiteral("font-size:14px;color:#999;line-height:1.8;"));
    QCOMPARE(state.icon_label->alignment(), Qt::AlignCenter);
    QCOMPARE(state.hint_label->alignment(), Qt::AlignCenter);

    // Arrow above hint, 12 px apart, the pair centred in the widget.
    const QRect icon = state.icon_label->geometry();
    const QRect hint = state.hint_label->geometry();
    // QRect::bottom is inclusive, hence the -1: the free rows between the arrow's last row and the
    // hint's first row must number exactly 12.
    QCOMPARE(hint.top() - icon.bottom() - 1, 12);
    // The space above the arrow equals the space below the hint, within 1 px of rounding, so the
    // pair is centred vertically.
    QVERIFY(qAbs(icon.top() - (state.height() - 1 - hint.bottom())) <= 1);
    QVERIFY(qAbs(icon.center().x() - state.rect().center().x()) <= 1);
    QVERIFY(qAbs(hint.center().x() - state.rect().center().x()) <= 1);
}

// Renders only the frame into a transparent 400 by 300 image. Frame pixels count if they are
// nearly opaque and a neutral grey within 8 of 0x44, so anti-aliased pixels still match.
void TestCanvas::empty_state_frame_is_dashed_and_rounded()
{
    EmptyState state;
    state.icon_label->hide();  // only the frame is under test
    state.hint_label->hide();
    state.resize(400, 300);
    QImage image(state.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // render with DrawChildren but without DrawWindowBackground, so any pixel left transparent was
    // not painted by the widget.
    state.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const QColor frame(0x44, 0x44, 0x44);
    auto is_frame = [&image, &frame](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 200 && qAbs(c.red() - frame.red()) < 8 && c.red() == c.green()
            && c.green() == c.blue();
    };
    // The 2 px pen is centred on the line 40 px inside: it covers rows 39 and 40.
    int drawn = 0;
    int gaps = 0;
    // Samples 240 columns of the top edge, away from the corners. More than 60 drawn and more than
    // 30 empty columns means a dashed line, not a solid one or none.
    for (int x = 80; x < 320; ++x)
        (is_frame(x, 39) || is_frame(x, 40)) ? ++drawn : ++gaps;
    QVERIFY2(drawn > 60, "the top edge is drawn");
    QVERIFY2(gaps > 30, "the top edge is dashed");
    int left_drawn = 0;
    // The left edge is checked over 140 rows, again away from the corners, for being drawn at all.
    for (int y = 80; y < 220; ++y)
        left_drawn += (is_frame(39, y) || is_frame(40, y)) ? 1 : 0;
    QVERIFY(left_drawn > 40);

    // Nothing outside the frame, no fill inside it, and a rounded corner.
    QCOMPARE(image.pixelColor(20, 20).alpha(), 0);
    QCOMPARE(image.pixelColor(370, 280).alpha(), 0);
    // The centre must be transparent: the frame is outlined only, with no fill.
    QCOMPARE(image.pixelColor(200, 150).alpha(), 0);
    // (40, 40) is the inset rectangle's exact top-left corner. (359, 259) is its bottom-right
    // corner, since 400 - 41 = 359 and 300 - 41 = 259. A square corner would paint them; a rounded
    // one leaves them empty.
    QCOMPARE(image.pixelColor(40, 40).alpha(), 0);
    QCOMPARE(image.pixelColor(359, 259).alpha(), 0);
}

void TestCanvas::empty_state_lets_clicks_through()
{
    // Placed over the canvas in the viewport, the placeholder must not take
    // the pointer: the canvas beneath gets clicks, lassos and drops.
    FileDropScrollArea area;
    area.setWidgetResizable(true);
    auto* canvas = new LassoContainer(nullptr);
    area.setWidget(canvas);
    auto* state = new EmptyState(area.viewport());
    area.resize(500, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // The placeholder covers the viewport's whole rect, so its own coordinates and the viewport's
    // coincide. The label centre can then be used directly as a viewport point.
    state->setGeometry(area.viewport()->rect());
    state->show();
    state->raise();

    // childAt skips widgets that have this attribute. The three points, on the arrow label, near
    // the corner and at the centre, must therefore all resolve to the canvas.
    QVERIFY(state->testAttribute(Qt::WA_TransparentForMouseEvents));
    for (const QPoint& p :
         {state->icon_label->geometry().center(), QPoint(5, 5), area.viewport()->rect().center()}) {
        QCOMPARE(area.viewport()->childAt(p), canvas);
    }
}

// The internal payload is UTF-8 paths joined by commas. Empty pieces are dropped, spaces are kept,
// and a comma inside a name splits it into two paths, since the format has no escaping. Empty data
// gives an empty list.
void TestCanvas::internal_payload_decoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("two paths") << QByteArray("/a/1.png,/a/2.png")
                               << QStringList{"/a/1.png", "/a/2.png"};
    QTest::newRow("empty pieces dropped")
        << QByteArray(",/a/1.png,,/a/2.png,") << QStringList{"/a/1.png", "/a/2.png"};
    QTest::newRow("utf-8 names") << QStringLiteral("/x/été.png,/x/日本.png").toUtf8()
                                 << QStringList{QStringLiteral("/x/été.png"),
                                                QStringLiteral("/x/日本.png")};
    QTest::newRow("comma in a name splits it")
        << QByteArray("/a/x,y.png") << QStringList{"/a/x", "y.png"};
    QTest::newRow("spaces are kept")
        << QByteArray("/a/my shot.png") << QStringList{"/a/my shot.png"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

// Each row's bytes go straight into `decode_internal_payload`, and the list must match in content
// and order.
void TestCanvas::internal_payload_decoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, paths);
    QCOMPARE(decode_internal_payload(data), paths);
}

// Rows are percent-encoded `text/uri-list` data as a file manager gives it. Images are picked by
// extension, case-insensitively (`.JPG`, `.SUM.TXT`), and keep drop order. `.txt` files go to the
// text list and other kinds are dropped. `.tiff` is not among the image endings. Non-file URLs and
// `#` comment lines are ignored, and a path with a trailing slash is taken as no image.
void TestCanvas::dropped_files_split_data()
{
    QTest::addColumn<QByteArray>("uri_list");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QStringList>("texts");

    // As a file manager sends it: one percent-encoded URL per line, CRLF.
    QTest::newRow("encoded space and accent")
        << QByteArray("file:///tmp/x/my%20shot%C3%A9.png\r\n")
        << QStringList{QStringLiteral("/tmp/x/my shoté.png")} << QStringList{};
    QTest::newRow("kinds sorted, drop order kept")
        << QByteArray("file:///d/b.JPG\r\nfile:///d/notes.txt\r\nfile:///d/a.webp\r\n"
                      "file:///d/clip.mov\r\nfile:///d/SUM.TXT\r\nfile:///d/c.jpeg\r\n")
        << QStringList{"/d/b.JPG", "/d/a.webp", "/d/c.jpeg"}
        << QStringList{"/d/notes.txt", "/d/SUM.TXT"};
    QTest::newRow("every image ending")
        << QByteArray(
               "file:///d/1.png\r\nfile:///d/2.jpg\r\nfile:///d/3.jpeg\r\nfile:///d/4.bmp\r\n"
               "file:///d/5.gif\r\nfile:///d/6.webp\r\nfile:///d/7.tiff\r\n")
        << QStringList{"/d/1.png", "/d/2.jpg", "/d/3.jpeg", "/d/4.bmp", "/d/5.gif", "/d/6.webp"}
        << QStringList{};
    QTest::newRow("remote and comment lines ignored")
        << QByteArray("# from a browser\r\nhttps://example.org/pic.png\r\nfile:///d/ok.png\r\n")
        << QStringList{"/d/ok.png"} << QStringList{};
    QTest::newRow("folder path with a trailing slash is no image")
        << QByteArray("file:///d/album.png/\r\n") << QStringList{} << QStringList{};
}

// Only the uri-list format is set, so the split must come from that format alone.
void TestCanvas::dropped_files_split()
{
    QFETCH(QByteArray, uri_list);
    QFETCH(QStringList, images);
    QFETCH(QStringList, texts);

    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uri_list);
    const DroppedFiles files = split_dropped_files(&mime);
    QCOMPARE(files.images, images);
    QCOMPARE(files.texts, texts);
}

// A file counts only if it begins with the exact header bytes, case-sensitive, with no byte-order
// mark or leading space before them. The bytes that follow must be valid UTF-8. An empty or
// shorter file, or stray 0xff 0xfe bytes after the header, means no summary.
void TestCanvas::summary_header_detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("is_summary");

    QTest::newRow("header line") << QByteArray("QUILLARY_DATA\nEXPORT: 2024\n") << true;
    QTest::newRow("header continues on its line") << QByteArray("QUILLARY_DATAXYZ") << true;
    QTest::newRow("header then long multi-byte text")
        << (QByteArray("QUILLARY_DATA\n") + QStringLiteral("é").repeated(200).toUtf8()) << true;
    // 13 header bytes plus 106 letters put a three-byte UTF-8 sequence at offsets 119 to 121. A
    // prefix read that ends inside that sequence must still pass rather than count as invalid
    // text.
    QTest::newRow("header then multi-byte cut at the probe")
        << (QByteArray("QUILLARY_DATA") + QByteArray(106, 'x') + QByteArray("\xe6\x97\xa5 end"))
        << true;
    QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbfQUILLARY_DATA\n") << false;
    QTest::newRow("leading space") << QByteArray(" QUILLARY_DATA\n") << false;
    QTest::newRow("lower case") << QByteArray("quillary_data\n") << false;
    QTest::newRow("header too short") << QByteArray("QUILLARY_DAT") << false;
    QTest::newRow("not utf-8") << QByteArray("QUILLARY_DATA\n\xff\xfe notes") << false;
    QTest::newRow("plain notes") << QByteArray("shot list for monday\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

// Every row is written to a file of the same name, so the outcome rests on the contents alone.
void TestCanvas::summary_header_detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, is_summary);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_bytes(dir, QStringLiteral("candidate.txt"), bytes);
    QCOMPARE(starts_with_summary_header(path), is_summary);
}

// Makes a full QApplication, which the widgets need, and runs the slots.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
