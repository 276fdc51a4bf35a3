// The widget-free rules of the sequence: the drag payload codec and splicing
// a block of paths into an order.

#include <QTest>

#include "commands.h"
#include "constants.h"

namespace {

// "a b c" -> {"a", "b", "c"}: readable orders in the tables.
QStringList order_of(const QString& text)
{
    // Tests the pure path rules with Qt's data-driven tables, where each `_data` slot adds rows
    // and its partner slot fetches them by column name. Encoding is expected to be a plain comma
    // join in UTF-8 with no escaping, so commas inside paths only come apart correctly when
    // decoding is given the known paths to match against. Splicing takes an order, a block of
    // paths and an anchor index, and should return the order with the block moved or inserted as
    // one run at that anchor. Both rule sets are checked through their results only.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

class TestPathRules : public QObject
{
    Q_OBJECT

private slots:
    void payload_round_trip_data();
    void payload_round_trip();
    void payload_decode_data();
    void payload_decode();
    void payload_with_many_known_paths_stays_linear();
    void splice_data();
    void splice();
};

// Rows where decoding must give back exactly what was encoded; `known` lists the paths the decoder
// may match comma runs against, in any order.
void TestPathRules::payload_round_trip_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("known");

    QTest::newRow("one path") << QStringList{"/img/a.png"} << QStringList{"/img/a.png"};
    QTest::newRow("plain paths, nothing known")
        << QStringList{"/img/a.png", "/img/b.png", "/img/c.png"} << QStringList{};
    QTest::newRow("non-ASCII") << QStringList{"/bilder/größe ü.png", "/写真/猫.jpg"}
                               << QStringList{};
    QTest::newRow("comma in one path")
        << QStringList{"/img/a.png", "/img/shot 1,2.png", "/img/c.png"}
        << QStringList{"/img/a.png", "/img/shot 1,2.png", "/img/c.png"};
    QTest::newRow("path ending in comma folder")
        << QStringList{"/img/x,/y.png", "/img/z.png"} << QStringList{"/img/x,/y.png", "/img/z.png"};
    QTest::newRow("two commas in a row")
        << QStringList{"/img/a,,b.png"} << QStringList{"/img/a,,b.png"};
    // Payload "/img/a,/img/a,b.png,b.png": "/img/a,/img/a" is unknown, so the first path is
    // "/img/a"; then "/img/a,b.png" beats the shorter "/img/a"; and "b.png" is left over.
    QTest::newRow("comma path beside its own pieces")
        << QStringList{"/img/a", "/img/a,b.png", "b.png"}
        << QStringList{"/img/a", "b.png", "/img/a,b.png"};
    QTest::newRow("comma paths only, stash and sequence")
        << QStringList{"/s/1,2.png", "/s/3,4,5.png"}
        << QStringList{"/q/x.png", "/s/3,4,5.png", "/s/1,2.png"};
}

void TestPathRules::payload_round_trip()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, known);
    const QByteArray data = encode_path_payload(paths);
    // The wire form itself is pinned, so a change to the encoding fails here before the round trip
    // is even checked.
    QCOMPARE(data, paths.join(QLatin1Char(',')).toUtf8());
    QCOMPARE(decode_path_payload(data, known), paths);
}

void TestPathRules::payload_decode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QByteArray() << QStringList{} << QStringList{};
    QTest::newRow("empty pieces dropped")
        << QByteArray(",a,,b,") << QStringList{} << QStringList{"a", "b"};
    // With only "x" known, "1,2.png" matches no known run and falls apart into its comma pieces.
    QTest::newRow("unknown comma path splits apart")
        << QByteArray("x,1,2.png") << QStringList{"x"} << QStringList{"x", "1", "2.png"};
    QTest::newRow("longest known run wins")
        << QByteArray("a,b,c") << QStringList{"a,b", "a,b,c"} << QStringList{"a,b,c"};
    // From "a,b,c" the longest known run from the first piece is "a,b", so "c" stands alone.
    QTest::newRow("shorter run when the longer is unknown")
        << QByteArray("a,b,c") << QStringList{"a,b"} << QStringList{"a,b", "c"};
    QTest::newRow("repeated path stays repeated")
        << QByteArray("a,1.png,a,1.png") << QStringList{"a,1.png"}
        << QStringList{"a,1.png", "a,1.png"};
    QTest::newRow("order kept") << QByteArray("c,b,a") << QStringList{"a", "b", "c"}
                                << QStringList{"c", "b", "a"};
}

void TestPathRules::payload_decode()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, known);
    QFETCH(QStringList, expected);
    QCOMPARE(decode_path_payload(data, known), expected);
}

// Only the decoded list is compared; no time limit is asserted.
void TestPathRules::payload_with_many_known_paths_stays_linear()
{
    // A drag of a 2000-card selection among 2000 known paths, one of which
    // holds commas: the decoder must still return every path.
    QStringList paths;
    for (int i = 0; i < 2000; ++i)
        paths.append(QStringLiteral("/img/%1.png").arg(i));
    paths[1000] = QStringLiteral("/img/a,b,c.png");
    // The comma path sits among 1999 plain ones, so decoding has to find its three-piece run in
    // the middle of the payload.
    QCOMPARE(decode_path_payload(encode_path_payload(paths), paths), paths);
}

// Orders and blocks are written as space-separated text and split by `order_of`.
void TestPathRules::splice_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("expected");

    // Anchor i: in front of the path at i; i + 1: right after the path at i.
    QTest::newRow("before the first") << "1 2 3 4 5 6"
                                      << "4 5" << 0 << "4 5 1 2 3 6";
    QTest::newRow("after the first") << "1 2 3 4 5 6"
                                     << "4 5" << 1 << "1 4 5 2 3 6";
    QTest::newRow("before a middle one") << "1 2 3 4 5 6"
                                         << "5 6" << 2 << "1 2 5 6 3 4";
    QTest::newRow("after a middle one") << "1 2 3 4 5 6"
                                        << "1 2" << 4 << "3 4 1 2 5 6";
    QTest::newRow("before the last") << "1 2 3 4 5 6"
                                     << "1 2" << 5 << "3 4 5 1 2 6";
    QTest::newRow("after the last") << "1 2 3 4 5 6"
                                    << "2 4" << 6 << "1 3 5 6 2 4";
    QTest::newRow("anchor beyond the end appends") << "1 2 3"
                                                   << "1" << 9 << "2 3 1";
    // Anchor 5 is in front of "6"; taking out 2 and 4 leaves "1 3 5 6", and the block goes in
    // before "6".
    QTest::newRow("step forward past a target") << "1 2 3 4 5 6"
                                                << "2 4" << 5 << "1 3 5 2 4 6";
    QTest::newRow("step back past a target") << "1 2 3 4 5 6"
                                             << "2 4" << 0 << "2 4 1 3 5 6";
    QTest::newRow("to the start with gaps") << "1 2 3 4 5 6"
                                            << "1 6" << 0 << "1 6 2 3 4 5";
    // Anchor 5 is past the last index of a five-path order, so the block is appended after what is
    // left, "1 5".
    QTest::newRow("block contains its neighbours") << "1 2 3 4 5"
                                                   << "2 3 4" << 5 << "1 5 2 3 4";
    // Anchor 3 names "4", which is in the block, so the block goes in front of "5". After taking
    // the block out that leaves "1 [2 3 4] 5", which is the order unchanged.
    QTest::newRow("anchor inside the block falls to the next path outside")
        << "1 2 3 4 5"
        << "2 3 4" << 3 << "1 2 3 4 5";
    QTest::newRow("block around its anchor stays") << "1 2 3 4 5"
                                                   << "2 3" << 2 << "1 2 3 4 5";
    QTest::newRow("block order kept as given") << "1 2 3 4 5"
                                               << "4 2" << 0 << "4 2 1 3 5";
    // The duplicate "3" in the block gives a single "3" in the result, so the order keeps its
    // length.
    QTest::newRow("repeated block path counted once") << "1 2 3"
                                                      << "3 3" << 0 << "3 1 2";
    // Block paths that are not in the order are inserted rather than moved, at the same anchor
    // rule.
    QTest::newRow("new paths spliced in") << "1 2 3"
                                          << "x y" << 1 << "1 x y 2 3";
    QTest::newRow("new paths appended") << "1 2 3"
                                        << "x" << 3 << "1 2 3 x";
    QTest::newRow("into an empty order") << ""
                                         << "x y" << 0 << "x y";
    QTest::newRow("empty block") << "1 2 3"
                                 << "" << 1 << "1 2 3";
    QTest::newRow("whole order as block") << "1 2 3"
                                          << "3 1 2" << 1 << "3 1 2";
}

void TestPathRules::splice()
{
    QFETCH(QString, order);
    QFETCH(QString, block);
    QFETCH(int, anchor);
    QFETCH(QString, expected);
    // Both sides go through `order_of`, so an empty string compares as an empty list.
    QCOMPARE(splice_paths(order_of(order), order_of(block), anchor), order_of(expected));
}

// No application object is created, since none of these rules touch widgets.
QTEST_APPLESS_MAIN(TestPathRules)
#include "tst_path_rules.moc"
