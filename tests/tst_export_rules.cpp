// The export's widget-free rules: the naming rule, the summary and mapping
// formats, the summary header test and reader, the collision warning, the
// final status and the atomic copy with its source-keeping plan.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "export_manager.h"
#include "file_fixtures.h"

using Notes = QHash<QString, QString>;
// These declarations let QTest data columns and QFETCH carry MappingEntry lists and ExportOutcome
// values; without them the addColumn calls for those types would not compile.
Q_DECLARE_METATYPE(MappingEntry)
Q_DECLARE_METATYPE(ExportOutcome)

using namespace file_fixtures;

namespace {

// The worked example of the summary file: three images with prefix "shot_".
QList<SummaryEntry> worked_example()
{
    // Each entry is name, note and colour. The second entry has an empty colour, so the expected
    // bytes below hold no COLOR line for it, and its note's inner line end shows up as a bare
    // second line.
    return {{QStringLiteral("shot_1.png"), QStringLiteral("wide view"), QStringLiteral("#2979FF")},
            {QStringLiteral("shot_2.png"), QStringLiteral("first line\nsecond line"), QString()}};
}

// The writer puts COLOR before NOTE whatever the field order, closes every entry with a line of
// hyphens, and writes a note's inner line ends as ordinary line ends. Other tests derive their CR
// LF and parser inputs from this LF form.
const QByteArray WORKED_EXAMPLE_LF = "QUILLARY_DATA\n"
                                     "===================================\n"
                                     "\n"
                                     "FILE: shot_1.png\n"
                                     "COLOR: #2979FF\n"
                                     "NOTE: wide view\n"
                                     "--------------------\n"
                                     "FILE: shot_2.png\n"
                                     "NOTE: first line\n"
                                     "second line\n"
                                     "--------------------\n";

}  // namespace

// Each foo_data slot fills rows that QTest feeds, one at a time, to the slot named foo; slots
// without a _data partner run once.
class TestExportRules : public QObject
{
    Q_OBJECT

private slots:
    void naming_data();
    void naming();
    void naming_of_a_sequence();
    void plain_file_names_data();
    void plain_file_names();

    void summary_writer_worked_example_data();
    void summary_writer_worked_example();
    void summary_writer_writes_nothing_without_entries();
    void mapping_writer_data();
    void mapping_writer();

    void parser_data();
    void parser();
    void parser_reads_back_what_the_writer_wrote();
    void parser_survives_random_text();
    void notes_the_summary_keeps_data();
    void notes_the_summary_keeps();

    void header_test_data();
    void header_test();
    void header_test_never_opens_a_fifo();
    void reader_data();
    void reader();
    void reader_refuses_files_beyond_the_limit_data();
    void reader_refuses_files_beyond_the_limit();

    void collision_warning_data();
    void collision_warning();
    void collisions_in_a_real_folder();
    void status_message_data();
    void status_message();

    void copy_keeps_bytes_permissions_and_times();
    void copy_replaces_a_symbolic_link_instead_of_writing_through_it();
    void copy_failure_leaves_no_file_behind();
    void atomic_write_replaces_and_reports_failure();
    void plan_keeps_sources_that_earlier_copies_replace_data();
    void plan_keeps_sources_that_earlier_copies_replace();
};

// --- naming --------------------------------------------------------------------

void TestExportRules::naming_data()
{
    // The index is zero-based and the written number is index + 1. The column count only decides
    // how many digits the number is padded to.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    // The width is the digit count of count: 9 gives one digit, so index 8 writes "9"; 10 gives
    // two, so index 0 writes "01"; 1000 gives four, so index 6 writes "0007".
    QTest::newRow("9 cards: no padding") << "p" << 8 << 9 << "/a/x.png"
                                         << "p9.png";
    QTest::newRow("10 cards: two digits") << "p" << 0 << 10 << "/a/x.png"
                                          << "p01.png";
    QTest::newRow("100 cards: three digits") << "p" << 99 << 100 << "/a/x.png"
                                             << "p100.png";
    QTest::newRow("1000 cards: four digits") << "p" << 6 << 1000 << "/a/x.png"
                                             << "p0007.png";
    // The extension comes from the source's file name and keeps its case; the new name never takes
    // the original stem.
    QTest::newRow("extension case kept") << "shot_" << 0 << 1 << "/a/A.JPG"
                                         << "shot_1.JPG";
    QTest::newRow("last dot only") << "p" << 0 << 1 << "/a/x.tar.webp"
                                   << "p1.webp";
    // A dot that opens the file name starts no extension, so a hidden-style name gives a bare
    // number.
    QTest::newRow("leading dot is no extension") << "p" << 0 << 1 << "/a/.png"
                                                 << "p1";
    // Only the first leading dot is skipped: after ".." the last dot still marks ".gif".
    QTest::newRow("leading dots then extension") << "p" << 0 << 1 << "/a/..x.gif"
                                                 << "p1.gif";
    QTest::newRow("no extension") << "p" << 0 << 1 << "/a/README"
                                  << "p1";
    // Only the last path part is searched, so a dot in a folder name gives no extension.
    QTest::newRow("dot in folder only") << "p" << 0 << 1 << "/a.d/noext"
                                        << "p1";
    // A final dot with nothing after it is kept as an empty extension, so "p1." keeps the dot.
    QTest::newRow("trailing dot") << "p" << 0 << 1 << "/a/x."
                                  << "p1.";
    // The prefix is used exactly as typed, with no trimming.
    QTest::newRow("prefix as typed") << " my shot " << 1 << 2 << "/a/x.png"
                                     << " my shot 2.png";
    // An empty prefix is allowed; count 12 gives two digits, so index 2 becomes "03".
    QTest::newRow("empty prefix") << "" << 2 << 12 << "/a/x.bmp"
                                  << "03.bmp";
}

void TestExportRules::naming()
{
    QFETCH(QString, prefix);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(export_file_name(prefix, index, count, source), expected);
}

// The sequence form numbers sources 1..n and pads by the list size, so three sources need no
// padding. An extensionless source gives a bare name.
void TestExportRules::naming_of_a_sequence()
{
    const QStringList sources{"/x/a.png", "/y/b.JPG", "/z/c"};
    QCOMPARE(export_file_names(QStringLiteral("img_"), sources),
             QStringList({"img_1.png", "img_2.JPG", "img_3"}));
    // Both companion names are the prefix with a fixed suffix appended; the mapping suffix starts
    // with an underscore, so the prefix "shot_" yields a double underscore.
    QCOMPARE(summary_file_name(QString()), QStringLiteral("_quillary_data.txt"));
    QCOMPARE(mapping_file_name(QStringLiteral("shot_")), QStringLiteral("shot__name_mapping.txt"));
}

void TestExportRules::plain_file_names_data()
{
    // A plain name is one usable inside a single folder: spaces are fine, but any forward or back
    // slash, a lone dot or an empty name is refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("ordinary") << "shot_01.png" << true;
    QTest::newRow("spaces") << " a b.png" << true;
    QTest::newRow("slash") << "sub/shot_01.png" << false;
    QTest::newRow("parent") << "../shot_01.png" << false;
    QTest::newRow("backslash") << "a\\b.png" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("empty") << "" << false;
}

void TestExportRules::plain_file_names()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(is_plain_file_name(name), plain);
}

// --- writers -------------------------------------------------------------------

void TestExportRules::summary_writer_worked_example_data()
{
    // Each row names the line end the summary writer must use throughout.
    QTest::addColumn<QByteArray>("line_end");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

void TestExportRules::summary_writer_worked_example()
{
    QFETCH(QByteArray, line_end);
    // The expected bytes are the LF form with every line end swapped, so the CR LF row checks that
    // no bare LF slips through.
    QByteArray expected = WORKED_EXAMPLE_LF;
    expected.replace("\n", line_end);
    QCOMPARE(summary_bytes(worked_example(), line_end), expected);
    // Eleven lines, no byte-order mark, no blank line at the end.
    QCOMPARE(expected.count(line_end), 11);
    QVERIFY(expected.startsWith("QUILLARY_DATA"));
}

void TestExportRules::summary_writer_writes_nothing_without_entries()
{
    // With no entries nothing is written, not even the header; the mapping writer, by contrast,
    // always writes its header.
    QVERIFY(summary_bytes({}).isEmpty());
    // Leaving out the line end must give the same bytes as passing native_line_end().
    QCOMPARE(summary_bytes(worked_example()), summary_bytes(worked_example(), native_line_end()));
}

void TestExportRules::mapping_writer_data()
{
    QTest::addColumn<QList<MappingEntry>>("entries");
    QTest::addColumn<QByteArray>("expected");
    // The mapping header ends with an empty line before the first entry.
    const QByteArray header = "FILENAME MAPPING (EXPORT <-> ORIGINAL)\n"
                              "========================================\n\n";
    QTest::newRow("header only") << QList<MappingEntry>() << header;
    // Each line is "export -> original"; names with spaces are written unquoted.
    QTest::newRow("two entries") << QList<MappingEntry>{{"p1.png", "b.png"}, {"p2.JPG", "a b.JPG"}}
                                 << header + "p1.png -> b.png\np2.JPG -> a b.JPG\n";
}

void TestExportRules::mapping_writer()
{
    QFETCH(QList<MappingEntry>, entries);
    QFETCH(QByteArray, expected);
    QCOMPARE(mapping_bytes(entries, "\n"), expected);
    // The CR LF form must equal the LF form with each line end replaced, header included.
    QCOMPARE(mapping_bytes(entries, "\r\n"), QByteArray(expected).replace("\n", "\r\n"));
}

// --- parser --------------------------------------------------------------------

void TestExportRules::parser_data()
{
    // Each row gives summary text and the note and colour maps expected back, keyed by file name;
    // a name missing from a map means no value for it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<Notes>("notes");
    QTest::addColumn<Notes>("colors");

    // The header the writer emits; the rows below append entries to it.
    const QString head = QStringLiteral("QUILLARY_DATA\n===================================\n\n");
    QTest::newRow("worked example")
        << QString::fromUtf8(WORKED_EXAMPLE_LF)
        << Notes{{"shot_1.png", "wide view"}, {"shot_2.png", "first line\nsecond line"}}
        << Notes{{"shot_1.png", "#2979FF"}};
    // A line starting with a hyphen ends the note, so only "points" survives and the list items
    // are lost.
    QTest::newRow("line of the note beginning with a hyphen cuts it")
        << head + "FILE: a.png\nNOTE: points\n- one\n- two\n--------------------\n"
        << Notes{{"a.png", "points"}} << Notes{};
    // "FILE:" anywhere in a note ends the note there and opens a new entry named "b.png too". That
    // entry has no note, so it appears in neither map.
    QTest::newRow("FILE: inside a note starts an extra entry")
        << head + "FILE: a.png\nNOTE: see FILE: b.png too\n--------------------\n"
        << Notes{{"a.png", "see"}} << Notes{};
    // Unlike FILE:, a COLOR: label inside a note leaves the note whole and still sets the colour.
    QTest::newRow("COLOR: inside a note gives the colour")
        << head + "FILE: a.png\nNOTE: use COLOR: #abcdef here\n--------------------\n"
        << Notes{{"a.png", "use COLOR: #abcdef here"}} << Notes{{"a.png", "#abcdef"}};
    // Only the first six hex digits after "#" are taken, with their letter case kept, so the
    // eight-digit tag gives "#aBcDeF".
    QTest::newRow("eight digits give the first six, case kept")
        << head + "FILE: a.png\nCOLOR: #aBcDeF12\n--------------------\n"
        << Notes{} << Notes{{"a.png", "#aBcDeF"}};
    // Fewer than six hex digits give no colour at all rather than a short one.
    QTest::newRow("three digits give no colour")
        << head + "FILE: a.png\nCOLOR: #abc\n--------------------\n"
        << Notes{} << Notes{};
    // Any whitespace, tabs included, may sit between the label and "#".
    QTest::newRow("whitespace between COLOR: and #")
        << head + "FILE: a.png\nCOLOR:\t  #00ff00\n--------------------\n"
        << Notes{} << Notes{{"a.png", "#00ff00"}};
    // A name must end with a line end; the trailing "FILE: b.png" at end of text is dropped.
    QTest::newRow("no line end after the name gives no entry")
        << head + "FILE: a.png\nNOTE: x\n--------------------\nFILE: b.png" << Notes{{"a.png", "x"}}
        << Notes{};
    // An empty name after FILE: skips blank lines and takes the next non-empty line, trimmed, so
    // the entry is "b.png".
    QTest::newRow("empty FILE: line takes the next non-empty line")
        << head + "FILE:   \n\n  b.png  \nNOTE: x\n--------------------\n"
        << Notes{{"b.png", "x"}} << Notes{};
    // An empty NOTE: line takes its body from the lines after it, trimmed.
    QTest::newRow("empty NOTE: takes the following lines")
        << head + "FILE: a.png\nNOTE:\n  on the next line\n--------------------\n"
        << Notes{{"a.png", "on the next line"}} << Notes{};
    // With nothing after an empty NOTE: except the closing line, that hyphen line itself becomes
    // the note.
    QTest::newRow("empty NOTE: before the closing line takes the hyphens")
        << head + "FILE: a.png\nNOTE:\n--------------------\n"
        << Notes{{"a.png", "--------------------"}} << Notes{};
    // A repeated name updates only the fields its entry gives: the second entry keeps "#111111"
    // while changing the note, and the third then changes only the colour, giving "new" and
    // "#222222".
    QTest::newRow("later entries replace per field")
        << head
            + "FILE: a.png\nCOLOR: #111111\nNOTE: old\n--------------------\n"
              "FILE: a.png\nNOTE: new\n--------------------\n"
              "FILE: a.png\nCOLOR: #222222\n--------------------\n"
        << Notes{{"a.png", "new"}} << Notes{{"a.png", "#222222"}};
    // Names are trimmed at both ends only; inner spaces and letter case stay.
    QTest::newRow("names keep their case and inner spaces")
        << head + "FILE:  My Shot.PNG \nNOTE: x\n--------------------\n"
        << Notes{{"My Shot.PNG", "x"}} << Notes{};
    // A note is trimmed at its ends, but inner empty lines and indentation are kept.
    QTest::newRow("note trimmed, inner line ends kept")
        << head + "FILE: a.png\nNOTE:   one\n\n  two  \n--------------------\n"
        << Notes{{"a.png", "one\n\n  two"}} << Notes{};
    // The header alone gives two empty maps.
    QTest::newRow("no entries") << head << Notes{} << Notes{};

    // A name of exactly MAX_SUMMARY_NAME_CHARS characters is the longest one accepted.
    const QString longest(MAX_SUMMARY_NAME_CHARS, QLatin1Char('n'));
    QTest::newRow("a name as long as a file name can be")
        << head + "FILE: " + longest + "\nNOTE: x\n--------------------\n"
        << Notes{{longest, "x"}} << Notes{};
    // One character more drops the whole entry, its note and colour included.
    QTest::newRow("a longer name gives no entry")
        << head + "FILE: " + longest + "n\nNOTE: x\nCOLOR: #abcdef\n--------------------\n"
        << Notes{} << Notes{};
    // Each label of the line takes the rest of the line as its name; the
    // last one's name is the note line, whose body is empty.
    const QString labels = QStringLiteral("FILE:").repeated(60);
    // The expected map holds "FILE:" repeated count times for every count whose 5 * count
    // characters fit the limit, each with note "x"; longer runs are dropped.
    Notes names_that_fit;
    for (qsizetype count = 1; count * 5 <= MAX_SUMMARY_NAME_CHARS; ++count)
        names_that_fit.insert(QStringLiteral("FILE:").repeated(count), QStringLiteral("x"));
    QTest::newRow("a line of labels gives the names that fit") << head + labels + "\nNOTE: x\n"
                                                               << names_that_fit << Notes{};
}

void TestExportRules::parser()
{
    QFETCH(QString, text);
    QFETCH(Notes, notes);
    QFETCH(Notes, colors);
    // The same rows are parsed three times: as given, then with CR LF and with lone CR line ends
    // after normalize_line_ends, and all three must match.
    const SummaryData data = parse_summary(text);
    QCOMPARE(data.notes, notes);
    QCOMPARE(data.colors, colors);
    // A copy with CR LF or CR line ends reads the same once normalised.
    const SummaryData crlf =
        parse_summary(normalize_line_ends(QString(text).replace("\n", "\r\n")));
    QCOMPARE(crlf.notes, notes);
    QCOMPARE(crlf.colors, colors);
    const SummaryData cr = parse_summary(normalize_line_ends(QString(text).replace("\n", "\r")));
    QCOMPARE(cr.notes, notes);
    QCOMPARE(cr.colors, colors);
}

void TestExportRules::parser_reads_back_what_the_writer_wrote()
{
    // Each entry tests one case: a note with inner line ends and indentation, a colour with no
    // note, and a note with no colour.
    const QList<SummaryEntry> entries{
        {"a 1.png", "multi\nline\n  indented", "#00AAff"},
        {"b.JPG", QString(), "#123456"},
        {"c", "only a note", QString()},
    };
    // Both line-end forms must survive the write, normalise and parse trip unchanged.
    for (const QByteArray& line_end : {QByteArray("\n"), QByteArray("\r\n")}) {
        const SummaryData data =
            parse_summary(normalize_line_ends(QString::fromUtf8(summary_bytes(entries, line_end))));
        // An empty note is absent from the notes map, not stored as an empty string; likewise an
        // empty colour is absent from the colours map.
        QCOMPARE(data.notes, (Notes{{"a 1.png", "multi\nline\n  indented"}, {"c", "only a note"}}));
        QCOMPARE(data.colors, (Notes{{"a 1.png", "#00AAff"}, {"b.JPG", "#123456"}}));
    }
}

void TestExportRules::parser_survives_random_text()
{
    // Pieces of the format glued at random: every entry found has a trimmed,
    // non-empty name, a trimmed note and a well-formed colour.
    const QStringList pieces{"FILE:", "NOTE:", "COLOR:",       "#",    "a1", "F0",
                             " ",     "\t",    "\n",           "\r\n", "-",  "--------------------",
                             "x.png", "é",     "QUILLARY_DATA"};
    // A colour counts as well formed only as "#" followed by exactly six hex digits.
    static const QRegularExpression tag(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // The fixed seed makes every run draw the same texts, so a failure can be reproduced; the text
    // is printed with each failed check.
    QRandomGenerator random(20240607);
    // 3000 texts, each made of 0 to 39 pieces, since bounded(40) never returns 40.
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += pieces.at(int(random.bounded(int(pieces.size()))));
        const SummaryData data = parse_summary(normalize_line_ends(text));
        for (auto it = data.notes.cbegin(); it != data.notes.cend(); ++it) {
            QVERIFY2(!it.key().isEmpty() && it.key() == it.key().trimmed(), qPrintable(text));
            // An empty note must never appear as a key's value; only real text is stored.
            QVERIFY2(!it.value().isEmpty() && it.value() == it.value().trimmed(), qPrintable(text));
        }
        for (auto it = data.colors.cbegin(); it != data.colors.cend(); ++it)
            QVERIFY2(tag.match(it.value()).hasMatch(), qPrintable(text));
    }
}

// --- header test and reader ----------------------------------------------------

void TestExportRules::notes_the_summary_keeps_data()
{
    // Each row asks whether a note and colour written to the summary would be read back unchanged.
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("kept");
    QTest::newRow("one line") << "wide view"
                              << "" << true;
    QTest::newRow("several lines") << "first line\nsecond line"
                                   << "" << true;
    QTest::newRow("note and colour") << "wide view"
                                     << "#2979FF" << true;
    QTest::newRow("colour only") << ""
                                 << "#2979ff" << true;
    // A hyphen at the very start is fine because the first line follows the NOTE: label and is not
    // a line of its own.
    QTest::newRow("starts with a hyphen") << "-5 dB on the left"
                                          << "" << true;
    // Indented list items keep their hyphens off the line start, so the note survives.
    QTest::newRow("indented list") << "points:\n  - one\n  - two"
                                   << "" << true;
    // These hyphens start lines, which would cut the note as the parser rows show.
    QTest::newRow("list of points") << "points:\n- one\n- two"
                                    << "" << false;
    QTest::newRow("line of hyphens") << "above\n---\nbelow"
                                     << "" << false;
    // FILE: anywhere in the note would open a new entry, so the note is lost even with a colour
    // given.
    QTest::newRow("FILE: in a note") << "see FILE: a.png"
                                     << "#2979FF" << false;
    QTest::newRow("FILE: at a line start") << "first\nFILE: b.png"
                                           << "" << false;
    // Labels are matched case-sensitively, so lower-case "file:" is harmless.
    QTest::newRow("lower-case file:") << "file: b.png"
                                      << "" << true;
    QTest::newRow("NOTE: in a note") << "a NOTE: b"
                                     << "" << true;
    QTest::newRow("NOTE: at a line start") << "a\nNOTE: b"
                                           << "#2979FF" << true;
    // With no colour of its own the entry would gain "#123456" from the note, so the test expects
    // false.
    QTest::newRow("COLOR: without a colour tag") << "COLOR: #123456 sky"
                                                 << "" << false;
    // When the entry has its own colour, the test expects the same note to be kept.
    QTest::newRow("COLOR: beside a colour tag") << "COLOR: #123456 sky"
                                                << "#2979FF" << true;
    // Three digits give no colour when parsed, so nothing changes on the way back.
    QTest::newRow("COLOR: with three digits") << "COLOR: #123"
                                              << "" << true;
    // A carriage return would become a line end once read back, so the note would not return as
    // is.
    QTest::newRow("carriage return") << "a\rb"
                                     << "" << false;
}

void TestExportRules::notes_the_summary_keeps()
{
    QFETCH(QString, note);
    QFETCH(QString, color);
    QFETCH(bool, kept);
    QCOMPARE(summary_keeps_note(note, color), kept);
}

void TestExportRules::header_test_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("is_summary");
    // The header test needs the bytes to open exactly with the header word, in upper case; what
    // follows on that line does not matter.
    QTest::newRow("summary") << QByteArray("QUILLARY_DATA\n===\n") << true;
    QTest::newRow("header continued on its line") << QByteArray("QUILLARY_DATA v2") << true;
    QTest::newRow("header alone") << QByteArray("QUILLARY_DATA") << true;
    // A byte-order mark, leading space or leading blank line in front of the header all make the
    // file not a summary.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFQUILLARY_DATA\n") << false;
    QTest::newRow("leading space") << QByteArray(" QUILLARY_DATA\n") << false;
    QTest::newRow("leading blank line") << QByteArray("\nQUILLARY_DATA\n") << false;
    QTest::newRow("lower case") << QByteArray("quillary_data\n") << false;
    // Invalid UTF-8 close to the start rejects the file even though the header itself is correct.
    QTest::newRow("invalid UTF-8 among the first characters")
        << QByteArray("QUILLARY_DATA\n\xff rest") << false;
    // Here the invalid bytes start at byte 34 (14 header bytes plus 20 '='), so only a leading
    // stretch is decoded and the file still counts.
    QTest::newRow("invalid UTF-8 only after 30 characters")
        << QByteArray("QUILLARY_DATA\n" + QByteArray(20, '=') + "\xff\xfe") << true;
    // Two-byte characters fill the stretch that is decoded; valid text there must still be
    // accepted.
    QTest::newRow("multi-byte characters") << QByteArray("QUILLARY_DATA ééééééééééééééééé") << true;
    QTest::newRow("empty") << QByteArray() << false;
}

// The file check and the in-memory head check must agree on every row.
void TestExportRules::header_test()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, is_summary);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.txt"));
    write_bytes(path, content);
    QCOMPARE(starts_with_summary_header(path), is_summary);
    QCOMPARE(head_has_summary_header(content), is_summary);
}

void TestExportRules::header_test_never_opens_a_fifo()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    // mkfifo returns 0 on success; the pipe has no writer, so any plain open would block the test.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    // The link also points at the FIFO, so the type must be checked on the resolved target, not
    // just the path.
    QVERIFY(QFile::link(fifo, link));
    // Opening a FIFO without a writer would block; these return at once.
    QVERIFY(!starts_with_summary_header(fifo));
    QVERIFY(!starts_with_summary_header(link));
    // A folder and a missing file are also answered with false rather than an error.
    QVERIFY(!starts_with_summary_header(dir.path()));
    QVERIFY(!starts_with_summary_header(dir.filePath(QStringLiteral("missing.txt"))));
    // Reading the FIFO must fail with a message instead of waiting for data.
    const SummaryText read = read_summary_text(fifo);
    QVERIFY(!read.ok);
    QVERIFY(!read.error.isEmpty());
}

void TestExportRules::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // The reader turns CR LF and lone CR into LF, so the parser only ever sees "\n".
    QTest::newRow("LF") << QByteArray("QUILLARY_DATA\na\n") << true << "QUILLARY_DATA\na\n";
    QTest::newRow("CR LF") << QByteArray("QUILLARY_DATA\r\na\r\n") << true << "QUILLARY_DATA\na\n";
    QTest::newRow("lone CR") << QByteArray("QUILLARY_DATA\ra\r") << true << "QUILLARY_DATA\na\n";
    // The reader does not strip a byte-order mark; it stays as U+FEFF at the start of the text,
    // which the header test in turn refuses.
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFQUILLARY_DATA") << true
                                          << QString(QChar(0xFEFF)) + "QUILLARY_DATA";
    // Invalid UTF-8 anywhere fails the whole read and leaves the text empty.
    QTest::newRow("invalid UTF-8") << QByteArray("QUILLARY_DATA\n\xc3(") << false << QString();
}

void TestExportRules::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.txt"));
    write_bytes(path, content);
    const SummaryText read = read_summary_text(path);
    QCOMPARE(read.ok, ok);
    QCOMPARE(read.text, text);
    QCOMPARE(read.error.isEmpty(), ok);
    // A folder path never reads as a summary.
    QVERIFY(!read_summary_text(dir.path()).ok);
}

void TestExportRules::reader_refuses_files_beyond_the_limit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ok");
    // A file of exactly MAX_SUMMARY_BYTES is read; one byte more is refused.
    QTest::newRow("at the limit") << MAX_SUMMARY_BYTES << true;
    QTest::newRow("one byte more") << MAX_SUMMARY_BYTES + 1 << false;
    QTest::newRow("256 MiB") << (qint64(256) << 20) << false;
}

void TestExportRules::reader_refuses_files_beyond_the_limit()
{
    QFETCH(qint64, size);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.txt"));
    // The head has only LF line ends, so each byte maps to one character and the text length
    // equals the file size.
    const QByteArray head = "QUILLARY_DATA\nFILE: a.png\nNOTE: x\n";
    write_bytes(path, head);
    // The rest is a hole of zero bytes: no disk space is taken.
    QFile file(path);
    // resize pads the file with zero bytes up to the row's size.
    QVERIFY(file.resize(size));
    const SummaryText read = read_summary_text(path);
    QCOMPARE(read.ok, ok);
    // When refused, no text at all is returned, not a cut-off part.
    QCOMPARE(read.text.size(), ok ? size : 0);
    if (!ok) {
        // The error names the limit and the path, so the user can tell which file was too big.
        QVERIFY2(read.error.contains(QStringLiteral("larger than 16 MiB")), qPrintable(read.error));
        QVERIFY(read.error.contains(path));
    }
}

// --- collisions and status -----------------------------------------------------

void TestExportRules::collision_warning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    // Up to five names are listed, joined by ", ".
    QTest::newRow("one") << 1 << "⚠  1 file(s) will be overwritten: n1";
    QTest::newRow("five") << 5 << "⚠  5 file(s) will be overwritten: n1, n2, n3, n4, n5";
    // Beyond five, the first five are listed and the rest counted: seven names give "… (+2 more)".
    QTest::newRow("seven") << 7
                           << "⚠  7 file(s) will be overwritten: n1, n2, n3, n4, n5 … (+2 more)";
}

void TestExportRules::collision_warning()
{
    QFETCH(int, count);
    QFETCH(QString, expected);
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    QCOMPARE(collision_warning_text(names), expected);
}

void TestExportRules::collisions_in_a_real_folder()
{
    QTemporaryDir dir;
    // The clash check must find "p2.png", and the folder named "p1.png", in the real export
    // folder.
    write_bytes(dir.filePath("p2.png"), "x");
    write_bytes(dir.filePath("P3.png"), "x");
    // A folder with a colliding name counts too, since a file cannot replace it.
    QVERIFY(QDir(dir.path()).mkdir("p1.png"));
    const QStringList names{"p1.png", "p2.png", "p3.png"};
    // The result keeps the order of the names given; "p3.png" is expected not to clash with the
    // existing "P3.png".
    QCOMPARE(colliding_names(names, dir.path()), QStringList({"p1.png", "p2.png"}));
    // A missing folder, or an empty folder path, yields no collisions rather than an error.
    QCOMPARE(colliding_names(names, dir.filePath("missing")), QStringList());
    QCOMPARE(colliding_names(names, QString()), QStringList());
}

void TestExportRules::status_message_data()
{
    QTest::addColumn<ExportOutcome>("outcome");
    QTest::addColumn<QString>("expected");
    // As the rows show, the fields are total images, failed copies, summary wanted and written,
    // mapping wanted and written, skipped images and notes that won't reimport.
    QTest::newRow("images only") << ExportOutcome{3, 0, false, false, false, false, 0, 0}
                                 << "Export complete.";
    // A file is listed as included only when it was both wanted and written.
    QTest::newRow("summary and mapping") << ExportOutcome{3, 0, true, true, true, true, 0, 0}
                                         << "Export complete. (Summary & Mapping included)";
    QTest::newRow("summary") << ExportOutcome{3, 0, true, true, false, false, 0, 0}
                             << "Export complete. (Summary included)";
    QTest::newRow("mapping") << ExportOutcome{3, 0, false, false, true, true, 0, 0}
                             << "Export complete. (Mapping included)";
    // Any failure switches to the "Export incomplete" form; failed copies read "failed of total".
    QTest::newRow("failed copies")
        << ExportOutcome{5, 2, false, false, true, true, 0, 0}
        << "⚠ Export incomplete: 2 of 5 images not copied. (Mapping included)";
    QTest::newRow("summary not written")
        << ExportOutcome{3, 0, true, false, true, true, 0, 0}
        << "⚠ Export incomplete: summary file not written. (Mapping included)";
    // Failures are joined by ", " and end with "."; with nothing written, no "included" part
    // follows.
    QTest::newRow("nothing written") << ExportOutcome{3, 1, true, false, true, false, 0, 0}
                                     << "⚠ Export incomplete: 1 of 3 images not copied, summary "
                                        "file not written, mapping file not written.";
    // Skipped images and notes the summary cannot give back come last.
    QTest::newRow("skipped") << ExportOutcome{5, 0, false, false, false, false, 2, 0}
                             << "Export complete. — 2 skipped";
    QTest::newRow("altered notes")
        << ExportOutcome{5, 0, true, true, false, false, 0, 3}
        << "Export complete. (Summary included) — 3 note(s) won't reimport as is";
    QTest::newRow("skipped and altered notes") << ExportOutcome{5, 0, true, true, true, true, 1, 1}
                                               << "Export complete. (Summary & Mapping included) — "
                                                  "1 skipped, 1 note(s) won't reimport as is";
    QTest::newRow("failed copies and skipped")
        << ExportOutcome{5, 1, false, false, true, true, 2, 0}
        << "⚠ Export incomplete: 1 of 5 images not copied. (Mapping included) — 2 skipped";
}

void TestExportRules::status_message()
{
    QFETCH(ExportOutcome, outcome);
    QFETCH(QString, expected);
    QCOMPARE(export_status_message(outcome), expected);
}

// --- copying -------------------------------------------------------------------

void TestExportRules::copy_keeps_bytes_permissions_and_times()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("src.png");
    // The data is 3 MiB plus "tail", so the copy must handle a last chunk shorter than the rest.
    const QByteArray content = QByteArray(3 << 20, 'a') + QByteArray("tail");  // several chunks
    write_bytes(source, content);
    const QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(source, permissions));
    // Both times are set well in the past so a fresh timestamp on the copy would fail the
    // comparisons.
    const QDateTime modified = QDateTime::currentDateTime().addDays(-40);
    const QDateTime accessed = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        QVERIFY(file.setFileTime(accessed, QFileDevice::FileAccessTime));
    }
    const QString destination = dir.filePath("out.png");
    // The destination already exists with other bytes; the copy must replace it fully.
    write_bytes(destination, "old content");

    QString error;
    QVERIFY2(copy_file_atomically(source, destination, &error), qPrintable(error));
    // Times first: reading the copy may itself update its access time.
    const QFileInfo copied(destination);
    // Owner, group and other bits; the "user" bits describe the test's own access.
    const QFileDevice::Permissions mode_bits = QFileDevice::Permissions::fromInt(0x7077);
    QCOMPARE(copied.permissions() & mode_bits, permissions & mode_bits);
    QCOMPARE(copied.lastModified(), modified);
    QCOMPARE(copied.lastRead(), accessed);
    QCOMPARE(read_bytes(destination), content);
    // Only the two real files remain, so no temporary file is left in the folder after success.
    QCOMPARE(folder_entries(dir.path()), QStringList({"out.png", "src.png"}));
}

void TestExportRules::copy_replaces_a_symbolic_link_instead_of_writing_through_it()
{
    QTemporaryDir dir;
    const QString precious = dir.filePath("precious.png");
    write_bytes(precious, "precious");
    const QString source = dir.filePath("src.png");
    write_bytes(source, "new");
    const QString source_link = dir.filePath("src_link.png");
    // The source is given through a link, so its bytes are read via the link's target.
    QVERIFY(QFile::link(source, source_link));
    const QString destination = dir.filePath("out.png");
    // The destination is a link to another file whose bytes must stay untouched.
    QVERIFY(QFile::link(precious, destination));

    QString error;
    QVERIFY2(copy_file_atomically(source_link, destination, &error), qPrintable(error));
    QCOMPARE(read_bytes(precious), QByteArray("precious"));
    // After the copy the destination is a regular file, so the link itself was replaced.
    QVERIFY(!QFileInfo(destination).isSymLink());
    QCOMPARE(read_bytes(destination), QByteArray("new"));
}

void TestExportRules::copy_failure_leaves_no_file_behind()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("src.png");
    write_bytes(source, "content");
    QVERIFY(QDir(dir.path()).mkdir("taken.png"));  // a folder cannot be replaced by a file

    QString error;
    // Three failures follow: a folder in the way, a missing source and a missing target folder;
    // each returns false.
    QVERIFY(!copy_file_atomically(source, dir.filePath("taken.png"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!copy_file_atomically(dir.filePath("missing.png"), dir.filePath("x.png"), &error));
    QVERIFY(!copy_file_atomically(source, dir.filePath("no/such/folder/x.png"), &error));
    // After all three failures, the folder holds only what the test made: no partial or temporary
    // file.
    QCOMPARE(folder_entries(dir.path()), QStringList({"src.png", "taken.png"}));
    QVERIFY(folder_entries(dir.filePath("taken.png")).isEmpty());
}

void TestExportRules::atomic_write_replaces_and_reports_failure()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString folder = dir.filePath("out");
    // The old content is longer than the new, so any leftover tail would show in the read below.
    write_bytes(QDir(folder).filePath("s.txt"), "older and longer content");
    QString error;
    QVERIFY(write_export_file(folder, "s.txt", "new", &error));
    QCOMPARE(read_bytes(QDir(folder).filePath("s.txt")), QByteArray("new"));
    QVERIFY(QDir(folder).mkdir("folder.txt"));
    // A folder of that name blocks the write, which fails with a message.
    QVERIFY(!write_export_file(folder, "folder.txt", "x", &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    // A name with a path part is refused before anything is written.
    QVERIFY(!write_export_file(folder, "../escape.txt", "x", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(folder_entries(folder), QStringList({"folder.txt", "s.txt"}));
    // Nothing escaped into the parent folder.
    QCOMPARE(folder_entries(dir.path()), QStringList({"out"}));
}

void TestExportRules::plan_keeps_sources_that_earlier_copies_replace_data()
{
    // Names are files of one folder; "@x" is a symbolic link to x.
    QTest::addColumn<QStringList>("sources");
    // in_place marks a card whose source already is its destination. kept_index points into
    // kept_sources for a card whose source an earlier copy would replace, or is -1 otherwise.
    QTest::addColumn<QStringList>("destinations");
    QTest::addColumn<QList<bool>>("in_place");
    QTest::addColumn<QList<int>>("kept_index");
    QTest::addColumn<QStringList>("kept_sources");

    QTest::newRow("no overlap") << QStringList{"a", "b"} << QStringList{"p1", "p2"}
                                << QList<bool>{false, false} << QList<int>{-1, -1} << QStringList{};
    QTest::newRow("own name is a no-op")
        << QStringList{"p1", "b"} << QStringList{"p1", "p2"} << QList<bool>{true, false}
        << QList<int>{-1, -1} << QStringList{};
    // Card 0 is in place. Card 1 writes img2, which card 2 still has to read, so img2 is kept at
    // index 0 for card 2.
    QTest::newRow("later source replaced first is kept")
        << QStringList{"img1", "img01", "img2"} << QStringList{"img1", "img2", "img3"}
        << QList<bool>{true, false, false} << QList<int>{-1, -1, 0} << QStringList{"img2"};
    // Card 0 writes "a" before card 1 reads it, so "a" is kept.
    QTest::newRow("source of a later card replaced by an earlier copy is kept")
        << QStringList{"b", "a"} << QStringList{"a", "c"} << QList<bool>{false, false}
        << QList<int>{-1, 0} << QStringList{"a"};
    // Card 0 has already read "a" before card 1 overwrites it, so nothing needs keeping.
    QTest::newRow("source replaced after its own copy is not kept")
        << QStringList{"a", "b"} << QStringList{"c", "a"} << QList<bool>{false, false}
        << QList<int>{-1, -1} << QStringList{};
    // Card 0 overwrites p1, which card 1 reads later; card 0's source p2 was read before card 1
    // writes it.
    QTest::newRow("swap") << QStringList{"p2", "p1"} << QStringList{"p1", "p2"}
                          << QList<bool>{false, false} << QList<int>{-1, 0} << QStringList{"p1"};
    // Writing t endangers both the link and the file it points to; they share one kept copy,
    // listed under the first path met, "@t".
    QTest::newRow("link and its target share one kept copy")
        << QStringList{"z", "@t", "t"} << QStringList{"t", "p2", "p3"}
        << QList<bool>{false, false, false} << QList<int>{-1, 0, 0} << QStringList{"@t"};
    // Card 0 replaces the link itself, which card 1 reads, so the link's source is kept.
    QTest::newRow("replacing a link endangers the card reading it")
        << QStringList{"z", "@t"} << QStringList{"@t", "p2"} << QList<bool>{false, false}
        << QList<int>{-1, 0} << QStringList{"@t"};
}

void TestExportRules::plan_keeps_sources_that_earlier_copies_replace()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, destinations);
    QFETCH(QList<bool>, in_place);
    QFETCH(QList<int>, kept_index);
    QFETCH(QStringList, kept_sources);

    QTemporaryDir dir;
    // "@x" maps to a file "link_x", so the link and its target x get different paths.
    const auto path_of = [&dir](const QString& name) {
        return dir.filePath(name.startsWith('@') ? QStringLiteral("link_") + name.mid(1) : name);
    };
    // Source files are created before planning, since links must exist to be resolved. For "@x"
    // the target x is written and the link made; other names are created only if absent.
    const auto absolute = [&](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            if (name.startsWith('@')) {
                write_bytes(dir.filePath(name.mid(1)), name.toUtf8());
                QFile::link(dir.filePath(name.mid(1)), path_of(name));
            } else if (!QFileInfo::exists(path_of(name))) {
                write_bytes(path_of(name), name.toUtf8());
            }
            paths.append(path_of(name));
        }
        return paths;
    };
    const QStringList source_paths = absolute(sources);
    // Destinations are only paths; planning must not need them to exist.
    QStringList destination_paths;
    for (const QString& name : destinations)
        destination_paths.append(path_of(name));

    // The plan is made on absolute paths, so links can be matched to their targets.
    const CopyPlan plan = plan_copies(source_paths, destination_paths);
    QCOMPARE(plan.in_place, in_place);
    QCOMPARE(plan.kept_index, kept_index);
    QStringList kept;
    for (const QString& name : kept_sources)
        kept.append(path_of(name));
    QCOMPARE(plan.kept_sources, kept);
    // replaced_by runs parallel to kept_sources, one item for each kept source.
    QCOMPARE(plan.replaced_by.size(), plan.kept_sources.size());
}

// Runs the suite with a core application only; none of these rules needs widgets.
QTEST_GUILESS_MAIN(TestExportRules)
#include "tst_export_rules.moc"
