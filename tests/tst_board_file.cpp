// The saved board's file: what is written reads back as the same board, and
// a file that is not exactly a board of this version is refused as a whole,
// with the reason.

#include <QTest>

#include "board_file.h"

// Registers SavedBoard as a metatype so a QTest data column can hold it and QFETCH can read it
// back out of a row.
Q_DECLARE_METATYPE(SavedBoard)

namespace {

// Builds a board header with format and version 1, with extra top-level fields spliced in after a
// comma. For example, `"scroll": 3` gives the two required keys followed by `, "scroll": 3}`. An
// empty argument gives only the two required keys, with no stray comma.
QByteArray board_json(const QByteArray& fields)
{
    return R"({"format": "quillary-board", "version": 1)" + (fields.isEmpty() ? "" : ", " + fields)
        + "}";
}

}  // namespace

class TestBoardFile : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void writing_leaves_out_what_the_board_never_holds();
    void repeated_paths_are_read_once();
    void refused_files_data();
    void refused_files();
};

// Each row is a board that must come back unchanged from encode then decode. The aggregate fields
// go, in order, sequence, stash, notes, tags and scroll.
void TestBoardFile::round_trip_data()
{
    QTest::addColumn<SavedBoard>("board");
    QTest::newRow("empty") << SavedBoard{};
    QTest::newRow("sequence and stash")
        << SavedBoard{{"/p/a.png", "/p/b.jpg", "/p/c.webp"}, {"/p/d.png", "/p/a.png"}, {}, {}, 0};
    // The note for "/gone/x.png" names a path in neither list, and it must still read back, so
    // notes are not limited to paths on the board. Upper- and lower-case hex tags both come back
    // as written.
    QTest::newRow("notes, tags and scroll") << SavedBoard{
        {"/p/a.png", "/p/b.jpg"},
        {"/p/c.png"},
        {{"/p/a.png", "first line\nsecond \"quoted\" line"}, {"/gone/x.png", "kept for undo"}},
        {{"/p/b.jpg", "#2979FF"}, {"/p/c.png", "#ff00aa"}},
        1234};
    // Commas, non-ASCII text, a newline inside a path, a relative path and backslashes must all be
    // escaped on writing and come back exactly.
    QTest::newRow("awkward paths") << SavedBoard{
        {"/p/with, comma.png", "/p/ünïcödé 画像.png", "/p/new\nline.png", "relative.png"},
        {"C:\\Users\\a\\b.png"},
        {{"/p/with, comma.png", "\t tabs and \\ backslashes"}},
        {},
        7};
}

void TestBoardFile::round_trip()
{
    QFETCH(SavedBoard, board);
    QString error;
    const std::optional<SavedBoard> read = decode_board(encode_board(board), &error);
    // On failure the decoder's error text becomes the test message.
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, board);
}

// Every value here is one that decoding would refuse (blank notes, colour names, short hex,
// negative scroll), so the encoder itself must drop them rather than write a file that cannot be
// read back. Repeated paths keep their first place, and the negative scroll is written as 0.
void TestBoardFile::writing_leaves_out_what_the_board_never_holds()
{
    const SavedBoard written{{"/a.png", "/b.png", "/a.png"},
                             {"/c.png", "/c.png"},
                             {{"/a.png", "note"}, {"/b.png", "  "}, {"/c.png", ""}},
                             {{"/a.png", "#00ff00"}, {"/b.png", "green"}, {"/c.png", "#12345"}},
                             -5};
    QString error;
    const std::optional<SavedBoard> read = decode_board(encode_board(written), &error);
    QVERIFY2(read, qPrintable(error));
    const SavedBoard expected{
        {"/a.png", "/b.png"}, {"/c.png"}, {{"/a.png", "note"}}, {{"/a.png", "#00ff00"}}, 0};
    QCOMPARE(*read, expected);
}

// Decoding keeps the first occurrence of a path and drops later ones: "/a" after "/b" is dropped.
// The stash is de-duplicated on its own, so "/a" can be in both the sequence and the stash.
void TestBoardFile::repeated_paths_are_read_once()
{
    QString error;
    const std::optional<SavedBoard> read = decode_board(
        board_json(R"("sequence": ["/a", "/b", "/a"], "stash": ["/c", "/c", "/a"])"), &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->sequence, QStringList({"/a", "/b"}));
    QCOMPARE(read->stash, QStringList({"/c", "/a"}));

    // Only the format and the version are required.
    const std::optional<SavedBoard> bare = decode_board(board_json({}), &error);
    QVERIFY2(bare, qPrintable(error));
    QCOMPARE(*bare, SavedBoard{});
}

// Each row gives the bytes and the start of the expected error. Only the prefix is checked, so the
// message may carry more detail after it. "version as text" reports "(none)" because a string is
// not read as a version number.
void TestBoardFile::refused_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << QByteArray() << "not valid JSON";
    // chopped(3) removes the closing quote, bracket and brace, leaving an unterminated string.
    QTest::newRow("cut short") << board_json(R"("sequence": ["/a"])").chopped(3)
                               << "not valid JSON";
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "not valid JSON";
    QTest::newRow("a list") << QByteArray(R"(["/a.png"])") << "not a board file";
    QTest::newRow("settings file") << QByteArray(R"({"gap": 10})") << "not a board file";
    QTest::newRow("format misspelt")
        << QByteArray(R"({"format": "quillary-bored", "version": 1})") << "not a board file";
    QTest::newRow("no version") << QByteArray(R"({"format": "quillary-board"})")
                                << "version (none) is not supported";
    QTest::newRow("newer version") << QByteArray(R"({"format": "quillary-board", "version": 2})")
                                   << "version 2 is not supported";
    QTest::newRow("version as text")
        << QByteArray(R"({"format": "quillary-board", "version": "1"})")
        << "version (none) is not supported";
    QTest::newRow("sequence is text")
        << board_json(R"("sequence": "/a.png")") << "\"sequence\" is not a list of paths";
    QTest::newRow("number among paths")
        << board_json(R"("sequence": ["/a.png", 3])") << "\"sequence\" is not a list of paths";
    // An empty path counts as a malformed list, not as a path to skip.
    QTest::newRow("empty path") << board_json(R"("sequence": [""])")
                                << "\"sequence\" is not a list of paths";
    QTest::newRow("stash is a map")
        << board_json(R"("stash": {"/a": 1})") << "\"stash\" is not a list of paths";
    QTest::newRow("notes is a list")
        << board_json(R"("notes": ["/a"])") << "\"notes\" is not a map of paths to notes";
    QTest::newRow("note is a number")
        << board_json(R"("notes": {"/a": 5})") << "\"notes\" is not a map of paths to notes";
    QTest::newRow("blank note") << board_json(R"("notes": {"/a": " "})")
                                << "\"notes\" is not a map of paths to notes";
    QTest::newRow("colour by name")
        << board_json(R"("tags": {"/a": "red"})") << "\"tags\" is not a map of paths to colours";
    QTest::newRow("colour null") << board_json(R"("tags": {"/a": null})")
                                 << "\"tags\" is not a map of paths to colours";
    // scroll must be a whole non-negative number that fits in an int: -1, 1.5, 1e12 and the text
    // "0" are each refused.
    QTest::newRow("scroll negative")
        << board_json(R"("scroll": -1)") << "\"scroll\" is not a position";
    QTest::newRow("scroll fraction")
        << board_json(R"("scroll": 1.5)") << "\"scroll\" is not a position";
    QTest::newRow("scroll beyond int")
        << board_json(R"("scroll": 1e12)") << "\"scroll\" is not a position";
    QTest::newRow("scroll text") << board_json(R"("scroll": "0")")
                                 << "\"scroll\" is not a position";
    // A valid board padded past the limit is not parsed at all.
    QTest::newRow("50 MB") << board_json({}) + QByteArray(50 * 1024 * 1024, ' ')
                           << "the file is too large (50 MB)";
}

void TestBoardFile::refused_files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QString error;
    // Refusal means no board is returned at all, not a partial one.
    QVERIFY(!decode_board(bytes, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

// A GUI-less main, since only encoding and decoding run here.
QTEST_GUILESS_MAIN(TestBoardFile)
#include "tst_board_file.moc"
