// The wrapping layout of the canvas: margins that grow with the gap, the
// wrapping rule, height-for-width, minimum size, item access and reordering by
// replacing the item list.

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTest>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <memory>

#include "ui_canvas.h"

namespace {

// A host widget with a flow layout and fixed-size child widgets, shown so that
// the layout sees the children's real sizes.
struct Board
{
    // The layout gets the host as its parent, so it becomes the host's layout and is deleted with
    // it. The margin is the plain contents margin and the gap is the spacing the tests expect
    // between cards and between rows.
    explicit Board(int gap, int margin = 10)
        : host(std::make_unique<QWidget>()), layout(new FlowLayout(host.get(), margin, gap))
    {
        // The host keeps the width each test gives it, also below the widest card.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // Each card is a child of the host with a fixed size, so the layout can only move it. The list
    // keeps the order in which cards were added, and positions() and the index-based checks rely
    // on that order even after the layout's own order changes.
    QWidget* add(int w, int h)
    {
        auto* widget = new QWidget(host.get());
        widget->setFixedSize(w, h);
        layout->addWidget(widget);
        widgets.append(widget);
        return widget;
    }

    // Lays the board out at the given width with a fresh pass.
    void place(int width, int height = 3000)
    {
        // Resizing before the first show makes the window appear at the width under test. The
        // height of 3000 leaves room for every row these tests build.
        host->resize(width, height);
        if (!host->isVisible()) {
            // The board is shown only once; later calls on the same board just resize it and lay
            // it out again.
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        }
        // Invalidating first makes activate() run a full pass even when the size has not changed,
        // so the positions read afterwards come from this width.
        layout->invalidate();
        layout->activate();
    }

    // Positions are returned in the order the cards were added, not in the layout's current item
    // order.
    QList<QPoint> positions() const
    {
        QList<QPoint> result;
        for (const QWidget* widget : widgets)
            result.append(widget->pos());
        return result;
    }

    // The host owns everything: deleting it takes its layout and cards with it, so the raw
    // pointers in the next two fields are never deleted on their own.
    std::unique_ptr<QWidget> host;
    FlowLayout* layout;
    QList<QWidget*> widgets;
};

// A layout item that reports its destruction.
class TrackedItem : public QWidgetItem
{
public:
    // The flag belongs to the caller and must outlive the item, since the destructor writes
    // through it.
    TrackedItem(QWidget* widget, bool* destroyed) : QWidgetItem(widget), destroyed(destroyed) {}
    ~TrackedItem() override { *destroyed = true; }

    bool* destroyed;
};

}  // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void side_margins_grow_with_gap_data();
    void side_margins_grow_with_gap();
    void empty_layout_height_is_top_margin_data();
    void empty_layout_height_is_top_margin();
    void rows_wrap_at_right_margin();
    void row_is_as_tall_as_its_tallest_card();
    void card_wider_than_canvas_gets_own_row_data();
    void card_wider_than_canvas_gets_own_row();
    void item_without_widget_is_skipped();
    void height_for_width_matches_placed_rows_data();
    void height_for_width_matches_placed_rows();
    void height_for_width_moves_nothing();
    void minimum_size_uses_own_margins();
    void set_spacing_relays_out();
    void replaced_item_list_sets_display_order();
    void item_access_out_of_range_data();
    void item_access_out_of_range();
    void take_at_hands_item_to_caller();
    void destruction_deletes_items_not_widgets();
    void scroll_area_gives_canvas_its_rows_height();
};

// In every row the expected side margin is half the gap, rounded down, plus 3, but never below the
// margin of 10. Gap 20 gives 10 + 3 = 13, gap 15 gives 7 + 3 = 10, and gap 10 gives 8, which is
// raised to 10.
void TestFlowLayout::side_margins_grow_with_gap_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("side_margin");

    QTest::newRow("gap 0") << 0 << 10;
    QTest::newRow("gap 10 (default)") << 10 << 10;
    QTest::newRow("gap 14") << 14 << 10;
    QTest::newRow("gap 15, half pixel cut") << 15 << 10;
    QTest::newRow("gap 16") << 16 << 11;
    QTest::newRow("gap 20") << 20 << 13;
    QTest::newRow("gap 50") << 50 << 28;
    QTest::newRow("gap 100") << 100 << 53;
}

void TestFlowLayout::side_margins_grow_with_gap()
{
    QFETCH(int, gap);
    QFETCH(int, side_margin);
    const int card = 100;

    // Two cards fit side by side exactly when the second one ends at the last
    // pixel column minus the right margin.
    const int exact_width = side_margin + card + gap + card + side_margin + 1;

    // Worked example for gap 20: the margins are 13 and exact_width is 247. The second card starts
    // at 133, and its right edge at 233 equals 246 - 13, the last column minus the right margin.
    Board board(gap);
    board.add(card, 60);
    board.add(card, 60);
    board.place(exact_width);
    QCOMPARE(board.widgets[0]->pos(), QPoint(side_margin, 10));  // top margin is never enlarged
    QCOMPARE(board.widgets[1]->pos(), QPoint(side_margin + card + gap, 10));

    // One pixel narrower, the second card would cross that line. It wraps to the next row at the
    // side margin, one gap below the first card.
    board.place(exact_width - 1);
    QCOMPARE(board.widgets[0]->pos(), QPoint(side_margin, 10));
    QCOMPARE(board.widgets[1]->pos(), QPoint(side_margin, 10 + 60 + gap));
}

void TestFlowLayout::empty_layout_height_is_top_margin_data()
{
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("gap");

    QTest::newRow("default margins") << 10 << 10;
    QTest::newRow("wide gap does not enlarge top") << 10 << 60;
    QTest::newRow("margin 3") << 3 << 10;
}

void TestFlowLayout::empty_layout_height_is_top_margin()
{
    QFETCH(int, margin);
    QFETCH(int, gap);

    // This layout has no parent and no items. Its height is the top margin alone, with no bottom
    // margin added, at every width including 0.
    FlowLayout layout(nullptr, margin, gap);
    for (int width : {0, 1, 216, 700, 5000})
        QCOMPARE(layout.heightForWidth(width), margin);
}

void TestFlowLayout::rows_wrap_at_right_margin()
{
    Board board(10);
    for (int i = 0; i < 7; ++i)
        board.add(216, 300);
    board.place(700);

    const QList<QPoint> expected{
        {10, 10},  {236, 10},  {462, 10},   // the fourth would end beyond 700 - 1 - 10
        {10, 320}, {236, 320}, {462, 320},  // 10 + 300 + 10
        {10, 630},
    };
    QCOMPARE(board.positions(), expected);
    // The layout only moves the cards; none of them is stretched or shrunk.
    for (const QWidget* widget : std::as_const(board.widgets))
        QCOMPARE(widget->size(), QSize(216, 300));
}

void TestFlowLayout::row_is_as_tall_as_its_tallest_card()
{
    Board board(8);
    board.add(100, 50);
    board.add(100, 120);
    board.add(100, 80);
    board.add(100, 40);
    // With gap 8 the side margin stays 10. Three cards end at 10 + 300 + 16 = 326, which is the
    // last column 336 minus 10.
    board.place(10 + 3 * 100 + 2 * 8 + 10 + 1);  // room for exactly three

    // Cards share the row's top edge; the next row starts one gap below the tallest.
    const QList<QPoint> expected{{10, 10}, {118, 10}, {226, 10}, {10, 10 + 120 + 8}};
    QCOMPARE(board.positions(), expected);
    // The height ends at the bottom of the second row, whose only card is 40 tall: 138 + 40 = 178,
    // with no bottom margin.
    QCOMPARE(board.layout->heightForWidth(board.host->width()), 10 + 120 + 8 + 40);
}

void TestFlowLayout::card_wider_than_canvas_gets_own_row_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<QPoint>>("expected");

    // A card wider than 700 still starts its row at the left margin. The card after it cannot
    // share that row and goes one gap lower: 10 + 50 + 10 = 70.
    QTest::newRow("wide card first")
        << QList<int>{800, 100} << QList<QPoint>{{10, 10}, {10, 10 + 50 + 10}};
    // The first 100 card sits alone in the first row. The wide card wraps to y 70, and the last
    // card wraps again to 130.
    QTest::newRow("wide card after a normal one")
        << QList<int>{100, 800, 100} << QList<QPoint>{{10, 10}, {10, 70}, {10, 130}};
}

void TestFlowLayout::card_wider_than_canvas_gets_own_row()
{
    QFETCH(QList<int>, widths);
    QFETCH(QList<QPoint>, expected);

    Board board(10);
    for (int width : widths)
        board.add(width, 50);
    board.place(700);
    QCOMPARE(board.positions(), expected);
    // indexOf returns a qsizetype; the cast keeps the index an int for the list access.
    const int wide = static_cast<int>(widths.indexOf(800));
    QCOMPARE(board.widgets[wide]->width(), 800);  // placed at full size, not squeezed
}

void TestFlowLayout::item_without_widget_is_skipped()
{
    Board board(10);
    board.add(100, 50);
    // The layout takes the spacer over as one of its items, but the spacer has no widget.
    board.layout->addItem(new QSpacerItem(300, 50));
    board.add(100, 50);
    board.place(400);

    QCOMPARE(board.layout->count(), 3);
    const QList<QPoint> expected{{10, 10}, {120, 10}};
    // The second card follows the first at 10 + 100 + 10 = 120, so the 300-pixel spacer takes
    // neither room nor a gap.
    QCOMPARE(board.positions(), expected);
}

void TestFlowLayout::height_for_width_matches_placed_rows_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("cards");

    QTest::newRow("one card") << 10 << 700 << 1;
    QTest::newRow("one full row") << 10 << 700 << 3;
    QTest::newRow("three rows") << 10 << 700 << 7;
    // A width of 100 is narrower than one 216 card, so every card forms a row of its own.
    QTest::newRow("narrow canvas, one per row") << 10 << 100 << 4;
    QTest::newRow("wide gap") << 60 << 900 << 9;
    QTest::newRow("no gap") << 0 << 650 << 10;
}

void TestFlowLayout::height_for_width_matches_placed_rows()
{
    QFETCH(int, gap);
    QFETCH(int, width);
    QFETCH(int, cards);

    Board board(gap);
    // Heights cycle through 150, 160 and 170, so cards in one row differ and each row takes its
    // tallest card.
    for (int i = 0; i < cards; ++i)
        board.add(216, 150 + 10 * (i % 3));
    board.place(width);

    // From the top (with its margin) to the bottom of the lowest card; no bottom margin.
    int bottom = 0;
    // QRect::bottom() is the last pixel row, so adding 1 gives the edge below the card. One card
    // at width 700 gives 10 + 150 = 160.
    for (const QWidget* widget : std::as_const(board.widgets))
        bottom = std::max(bottom, widget->geometry().bottom() + 1);
    QCOMPARE(board.layout->heightForWidth(width), bottom);
}

void TestFlowLayout::height_for_width_moves_nothing()
{
    Board board(10);
    for (int i = 0; i < 6; ++i)
        board.add(216, 100);
    board.place(700);
    const QList<QPoint> before = board.positions();

    // Each call computes a height for a different width; the positions compared below show that
    // none of these calls places a card.
    for (int width : {250, 480, 1400})
        board.layout->heightForWidth(width);
    QCOMPARE(board.positions(), before);
}

void TestFlowLayout::minimum_size_uses_own_margins()
{
    // Gap 50 enlarges the side margins of the pass to 28, but not the minimum size.
    Board board(50);
    board.add(216, 90);
    board.add(150, 320);
    board.layout->addItem(new QSpacerItem(40, 400, QSizePolicy::Fixed, QSizePolicy::Fixed));
    board.place(800);

    // The expected size is the widest item plus both plain margins of 10, by the tallest item plus
    // both margins. The 216 card sets the width and the fixed 400 spacer sets the height, so items
    // without a widget count here even though placement skips them.
    const QSize expected(216 + 20, 400 + 20);
    QCOMPARE(board.layout->minimumSize(), expected);
    QCOMPARE(board.layout->sizeHint(), expected);
    // An empty layout with margin 7 is just the two margins in each direction.
    QCOMPARE(FlowLayout(nullptr, 7, 10).minimumSize(), QSize(14, 14));
}

void TestFlowLayout::set_spacing_relays_out()
{
    Board board(10);
    for (int i = 0; i < 3; ++i)
        board.add(100, 50);
    board.place(1000);
    // With gap 10 the second card sits at 10 + 100 + 10.
    QCOMPARE(board.widgets[1]->pos(), QPoint(120, 10));

    board.layout->setSpacing(30);
    QCOMPARE(board.layout->spacing(), 30);
    board.layout->activate();  // the invalidation alone makes the next pass run
    // gap 30: side margins 18
    const QList<QPoint> expected{{18, 10}, {148, 10}, {278, 10}};
    // The cards sit at 18, then 18 + 100 + 30 = 148, then 148 + 130 = 278.
    QCOMPARE(board.positions(), expected);
}

void TestFlowLayout::replaced_item_list_sets_display_order()
{
    Board board(10);
    for (int i = 0; i < 5; ++i)
        board.add(100 + 10 * i, 50);  // different widths show the new order's sums
    board.place(1000);

    // items is the layout's own list: it is copied here, permuted and written back whole.
    QList<QLayoutItem*> permuted = board.layout->items;
    std::reverse(permuted.begin(), permuted.end());
    // Reversing gives 4, 3, 2, 1, 0; swapping the second and third entries gives 4, 2, 3, 1, 0.
    std::swap(permuted[1], permuted[2]);
    board.layout->items = permuted;
    // Writing the field is a plain assignment, so the test invalidates and activates the layout
    // itself to get a pass in the new order.
    board.layout->invalidate();
    board.layout->activate();

    // New order: widths 140, 120, 130, 110, 100.
    QCOMPARE(board.widgets[4]->pos(), QPoint(10, 10));
    // x follows the new order: 10, then 10 + 140 + 10 = 160, 160 + 120 + 10 = 290, 290 + 130 + 10
    // = 430, and 430 + 110 + 10 = 550.
    QCOMPARE(board.widgets[2]->pos(), QPoint(160, 10));
    QCOMPARE(board.widgets[3]->pos(), QPoint(290, 10));
    QCOMPARE(board.widgets[1]->pos(), QPoint(430, 10));
    QCOMPARE(board.widgets[0]->pos(), QPoint(550, 10));
    QCOMPARE(board.layout->count(), 5);
    for (int i = 0; i < permuted.size(); ++i)
        QCOMPARE(board.layout->itemAt(i), permuted[i]);
    // indexOf searches the new list, where the first card added is now last.
    QCOMPARE(board.layout->indexOf(board.widgets[0]), 4);
}

void TestFlowLayout::item_access_out_of_range_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("negative") << -1;
    QTest::newRow("far negative") << -100;
    QTest::newRow("equal to count") << 3;
    QTest::newRow("beyond count") << 4;
}

void TestFlowLayout::item_access_out_of_range()
{
    QFETCH(int, index);

    Board board(10);
    for (int i = 0; i < 3; ++i)
        board.add(100, 50);
    // This copy shows that a refused takeAt removes nothing from the list.
    const QList<QLayoutItem*> before = board.layout->items;

    // Any index below 0, or at or past count(), yields nullptr from both calls.
    QCOMPARE(board.layout->itemAt(index), nullptr);
    QCOMPARE(board.layout->takeAt(index), nullptr);
    QCOMPARE(board.layout->count(), 3);
    QCOMPARE(board.layout->items, before);
}

void TestFlowLayout::take_at_hands_item_to_caller()
{
    Board board(10);
    for (int i = 0; i < 3; ++i)
        board.add(100, 50);
    QLayoutItem* middle = board.layout->itemAt(1);

    // takeAt removes the item and leaves it to the caller, here the unique_ptr. Deleting a widget
    // item leaves its widget, which stays a child of the host.
    std::unique_ptr<QLayoutItem> taken(board.layout->takeAt(1));
    QCOMPARE(taken.get(), middle);
    QCOMPARE(taken->widget(), board.widgets[1]);
    QCOMPARE(board.layout->count(), 2);
    // Items after the taken one move down by one index.
    QCOMPARE(board.layout->itemAt(1)->widget(), board.widgets[2]);

    // Emptying from the front, as the full rebuild does.
    while (QLayoutItem* item = board.layout->takeAt(0))
        delete item;
    // The loop above stops on the nullptr that takeAt(0) returns once the list is empty.
    QCOMPARE(board.layout->count(), 0);
}

void TestFlowLayout::destruction_deletes_items_not_widgets()
{
    QWidget host;
    // The layout becomes the host's layout and is deleted by hand below, before the host.
    auto* layout = new FlowLayout(&host);
    QPointer<QWidget> card = new QWidget(&host);
    bool item_destroyed = false;
    // The layout takes over the tracked item, while its widget stays a child of the host.
    layout->addItem(new TrackedItem(card, &item_destroyed));

    delete layout;
    QVERIFY(item_destroyed);
    // The QPointer would be null if the widget had been deleted along with the layout.
    QVERIFY(!card.isNull());
}

void TestFlowLayout::scroll_area_gives_canvas_its_rows_height()
{
    // The canvas answers height-for-width, so a resizable scroll area makes it
    // exactly as wide as the viewport and as tall as its rows.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    // The vertical bar is always there, so the viewport width is the same before and after the
    // canvas height is known.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The canvas has no parent until setWidget hands it to the area.
    auto* canvas = new QWidget;
    auto* layout = new FlowLayout(canvas, 10, 10);
    QList<QWidget*> cards;
    for (int i = 0; i < 10; ++i) {
        auto* card = new QWidget(canvas);
        card->setFixedSize(216, 300);
        layout->addWidget(card);
        cards.append(card);
    }
    area.setWidget(canvas);
    area.resize(520, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    const int viewport_width = area.viewport()->width();
    // With margins and a gap of 10, two cards need 463 pixels and three need 689, so the viewport
    // fits exactly two cards per row.
    QVERIFY(viewport_width >= 10 + 216 + 10 + 216 + 10 + 1);  // two cards per row
    QVERIFY(viewport_width < 10 + 3 * 216 + 2 * 10 + 10 + 1);
    QTRY_COMPARE(canvas->width(), viewport_width);
    // Ten cards in two columns make five rows: 10 + 5 × 300 + 4 × 10 = 1550, again with no bottom
    // margin. QTRY waits for the area's resize events.
    QTRY_COMPARE(canvas->height(), 10 + 5 * 300 + 4 * 10);
    // The tenth card is the second card of the fifth row: x is 236 and y is 10 + 4 × 310 = 1250.
    QCOMPARE(cards[9]->pos(), QPoint(236, 10 + 4 * 310));
    // The canvas is no wider than the viewport, so nothing scrolls sideways.
    QVERIFY(!area.horizontalScrollBar()->isVisible());
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
