// Drag-and-drop, lasso, drop bars and edge auto-scroll on the real canvas of a
// real main window, with cards made from image files in a temporary folder.
//
// Drag events are delivered the way Qt's window does it for a real drag loop or
// a file-manager drop: to the first widget under the pointer that accepts drops
// (a card, the canvas, the scroll area under its scroll bar), through the
// application, so Qt itself walks them up to the widget that takes them; a
// leave goes out whenever that widget changes. The pointer is moved along.

#include <QCursor>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <memory>
#include <optional>

#include "constants.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"

using namespace test_support;

namespace {

// Drives drag events into a top-level window like Qt's own window does.
class DragDriver
{
public:
    // Keeps only a pointer to `mime`. Each test declares the payload before the driver, so the
    // payload outlives every event the driver sends, including the leave from its destructor.
    DragDriver(QWidget* window, const QMimeData* mime,
               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
        : window(window), mime(mime), actions(actions)
    {}

    // A drag still open when a test ends still gets its leave, so the next test does not start
    // with a marked card or a running timer.
    ~DragDriver() { leave_window(); }

    // The pointer arrives at `pos` (window coordinates). Returns whether the
    // widget under it takes the drag.
    bool move_to(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The real cursor is moved along too, unless `moves_cursor` is off.
        // `zones_follow_the_drag_not_a_stale_cursor` turns it off to show that the canvas goes by
        // the event's position.
        if (moves_cursor)
            QCursor::setPos(window->mapToGlobal(pos));
        QWidget* target = drop_site_at(pos);
        // When the drop site changes, the old site gets its leave before the new one gets an
        // enter. `current` keeps the new site even when it refuses the enter, so it still gets the
        // leave later, and further moves over it skip the enter.
        if (target != current) {
            send_leave();
            current = target;
            if (!target)
                return false;
            QDragEnterEvent enter(target->mapFrom(window, pos), actions, mime, Qt::LeftButton,
                                  modifiers);
            QApplication::sendEvent(target, &enter);
            if (!enter.isAccepted())
                return false;
        }
        // Reached when the pointer stays over no drop site at all, with nothing current before or
        // after.
        if (!target)
            return false;
        // A move follows the enter at once, at the same point. What the caller sees is whether the
        // move was accepted, which is where the canvas decides its target and marks.
        QDragMoveEvent move(target->mapFrom(window, pos), actions, mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &move);
        return move.isAccepted();
    }

    // Releases over `pos`; returns whether the drop was accepted.
    bool drop_at(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Moving first makes sure the widget under `pos` has had its enter and move before the
        // drop. If no widget there takes drops, nothing is dropped and the result is false.
        move_to(pos, modifiers);
        if (!current)
            return false;
        QDropEvent drop(QPointF(current->mapFrom(window, pos)), actions, mime, Qt::LeftButton,
                        modifiers);
        QApplication::sendEvent(current, &drop);
        // A drop ends the drag, so no leave follows it, not even from the destructor.
        current = nullptr;
        return drop.isAccepted();
    }

    // The drag leaves the window (or is cancelled) with the pointer at `global_pos`.
    void leave_window(std::optional<QPoint> global_pos = std::nullopt)
    {
        // Places the cursor where the drag ends, such as outside the viewport or still over a
        // card, before the leave goes out, for code that reads the cursor during the leave.
        if (global_pos)
            QCursor::setPos(*global_pos);
        send_leave();
        current = nullptr;
    }

    // The drag ends without the window hearing of it.
    void forget() { current = nullptr; }

    // Some systems leave the cursor position where the drag began.
    bool moves_cursor = true;

private:
    // Starts from the deepest child under `pos`, or from the window itself when there is none, and
    // climbs parents until one accepts drops. Past the top-level window the climb gives null, so a
    // point with no accepting ancestor has no drop site.
    QWidget* drop_site_at(const QPoint& pos) const
    {
        QWidget* widget = window->childAt(pos);
        if (!widget)
            widget = window;
        while (widget && !widget->acceptDrops())
            widget = widget->isWindow() ? nullptr : widget->parentWidget();
        return widget;
    }

    // Sends a leave only when there is a current site; `current` itself is cleared by the callers.
    void send_leave()
    {
        if (current) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(current, &leave);
        }
    }

    QWidget* window;
    const QMimeData* mime;
    Qt::DropActions actions;
    // A QPointer becomes null if the site is deleted mid-drag, for example a card removed by a
    // drop, so no leave is sent to a dead widget.
    QPointer<QWidget> current;
};

// Builds the internal reorder payload: the paths joined by commas and encoded as UTF-8, which is
// the format `decode_internal_payload` reads back.
std::unique_ptr<QMimeData> card_payload(const QStringList& paths)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(MIME_INTERNAL, paths.join(QLatin1Char(',')).toUtf8());
    return mime;
}

// A file list as a file manager puts it on the clipboard: percent-encoded file
// URLs, one per line.
std::unique_ptr<QMimeData> file_payload(const QStringList& paths)
{
    // QUrl::toEncoded percent-encodes spaces and non-ASCII characters, and each URL ends with
    // CRLF, as in the `text/uri-list` rows of `tst_canvas.cpp`.
    QByteArray uri_list;
    for (const QString& path : paths)
        uri_list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/uri-list"), uri_list);
    return mime;
}

// Named points inside a card, used to aim at one side of it, at its centre column, or one column
// before it.
enum class Spot { LeftHalf, RightHalf, CentreColumn, BeforeCentre };

QPoint spot_in(const QRect& rect, Spot spot)
{
    // The integer midpoint of the inclusive left and right columns. For a 216 px card at x 10 the
    // right column is 225, so the centre is 117 and `BeforeCentre` is 116.
    const int centre_x = (rect.left() + rect.right()) / 2;
    // A third of the way down, well inside the card, so no spot lands on its top or bottom row.
    const int y = rect.top() + rect.height() / 3;
    switch (spot) {
    case Spot::LeftHalf: return {rect.left() + rect.width() / 4, y};
    case Spot::RightHalf: return {rect.right() - rect.width() / 4, y};
    case Spot::CentreColumn: return {centre_x, y};
    case Spot::BeforeCentre: return {centre_x - 1, y};
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

bool is_orange(const QColor& c)
{
    // Exact opaque drop-bar colour. A blended anti-aliased pixel or one under a translucent band
    // fails the match, so a hit means a fully drawn bar pixel.
    return c.alpha() == 255 && c.red() == 0xe8 && c.green() == 0x87 && c.blue() == 0x2a;
}

}  // namespace

class TestCanvasDnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void target_rule_data();
    void target_rule();
    void target_gap_zone_follows_gap_data();
    void target_gap_zone_follows_gap();
    void reorder_drop_data();
    void reorder_drop();
    void drag_marks_exactly_the_target_card();
    void leave_outside_viewport_resets();
    void leave_onto_card_keeps_drag();
    void cancelled_drag_over_canvas_is_cleaned_up();
    void press_clears_stale_drag();
    void other_payload_is_shown_accepted_but_drops_nothing();
    void file_drop_on_canvas_data();
    void file_drop_on_canvas();
    void file_drop_keeps_exact_paths();
    void text_only_file_drop_changes_nothing_data();
    void text_only_file_drop_changes_nothing();
    void file_drop_on_scroll_bar();
    void file_drop_on_empty_placeholder();
    void lasso_data();
    void lasso();
    void drop_bar_position_data();
    void drop_bar_position();
    void scroll_band_data();
    void scroll_band();
    void auto_scroll_steps_and_shift();
    void auto_scroll_moves_the_drop_target();
    void auto_scroll_stops_outside_zone();
    void file_drag_scrolls_without_band();
    void zones_follow_the_drag_not_a_stale_cursor();

private:
    void open_window(int cards);
    void settle_layout();
    QRect card_rect(int index) const;
    QPoint window_point(const QPoint& canvas_point) const;
    QPoint viewport_point_in_window(int x, int y) const;
    void scroll_to(int value);
    QImage overlay_image() const;
    QList<int> marked_cards() const;

    QTemporaryDir image_dir;
    // Thirty numbered images made once in `image_dir`. Tests open the window with a prefix of this
    // list.
    QStringList all_paths;                 // "01.png" …, made once
    // Replaced in `init`, so each test's extra files land in a new folder, and the old folder goes
    // with the old pointer.
    std::unique_ptr<QTemporaryDir> files;  // further files of one test
    std::unique_ptr<Quillary> window;
    // Set by `open_window`. It holds the paths in card order, so `paths.at(i)` is the image of
    // card i when the test begins.
    QStringList paths;  // the images of the cards a test opened with
};

// ---------------------------------------------------------------------------
// Fixture: one window for the whole program (closing a window waits for its
// loader jobs), emptied and reset before every test.

void TestCanvasDnd::initTestCase()
{
    // One shown 1200 by 700 window serves every test. The wait ensures the viewport has its real
    // size before any layout is measured.
    QVERIFY(image_dir.isValid());
    all_paths = make_images(image_dir, numbered_names(30));
    window = std::make_unique<Quillary>();
    window->resize(1200, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestCanvasDnd::cleanupTestCase()
{
    // The window goes here, while `image_dir` and its images still exist.
    window.reset();
}

void TestCanvasDnd::init()
{
    // The undo history is emptied first. The card list is copied because the board is cleared
    // before the cards themselves are deleted.
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
    paths.clear();

    window->undo_stack->clear();
    const QList<ThumbnailCard*> old_cards = window->cards;
    window->board->clear();
    qDeleteAll(old_cards);
    window->_last_clicked.reset();
    // Spacing and the zone alpha go back to 10 and 80, since several tests change them and their
    // tables assume those defaults.
    window->current_spacing = 10;
    window->flow_layout->setSpacing(10);
    window->settings_manager->set(QStringLiteral("scroll_zone_alpha"), 80);
    // Wipes any drag a previous test left behind, including the external-drag flag, which the
    // reset call is not relied on to clear.
    window->container->_reset_drag_state();
    window->container->_is_external_drag = false;
    // A test that fails between a Shift press and its release, such as
    // `auto_scroll_steps_and_shift`, would leave Shift down. The release here keeps that from
    // changing later auto-scroll steps.
    if (QGuiApplication::keyboardModifiers() != Qt::NoModifier)
        QTest::keyRelease(window->container, Qt::Key_Shift, Qt::NoModifier);
    settle_layout();
    // Every test starts at the top, so canvas and viewport coordinates begin aligned.
    scroll_to(0);
}

void TestCanvasDnd::open_window(int cards)
{
    // At most thirty cards exist as images. `_add_images_bulk` must create exactly one card for
    // each path before layout is awaited.
    QVERIFY(cards <= all_paths.size());
    paths = all_paths.mid(0, cards);
    window->_add_images_bulk(paths, QString(), std::nullopt);
    QCOMPARE(window->cards.size(), cards);
    settle_layout();
}

// Layout is applied through posted events, so each step is polled. The canvas must first take the
// viewport's width and then the taller of the viewport's height and the rows' height, which keeps
// it filling the viewport when few cards exist.
void TestCanvasDnd::settle_layout()
{
    // The scroll area gives the canvas the viewport's width and the rows' height.
    QWidget* viewport = window->scroll->viewport();
    QTRY_COMPARE(window->container->width(), viewport->width());
    QTRY_COMPARE(
        window->container->height(),
        std::max(viewport->height(), window->flow_layout->heightForWidth(viewport->width())));
    // After activate, the last card's geometry must equal its layout item's, which shows every
    // card has been placed. With no cards, `last` is -1 and that wait is skipped.
    window->flow_layout->activate();
    const int last = static_cast<int>(window->cards.size()) - 1;
    if (last >= 0)
        QTRY_COMPARE(window->cards[last]->geometry(),
                     window->flow_layout->itemAt(last)->geometry());
}

QRect TestCanvasDnd::card_rect(int index) const
{
    // The cards are children of the canvas, so this is in canvas coordinates, the ones
    // `_find_target` takes.
    return window->cards.at(index)->geometry();
}

QPoint TestCanvasDnd::window_point(const QPoint& canvas_point) const
{
    // The mapping runs through the scrolled canvas, so a point on a card stays on that card
    // however far the view is scrolled.
    return window->container->mapTo(window.get(), canvas_point);
}

QPoint TestCanvasDnd::viewport_point_in_window(int x, int y) const
{
    // For the scroll zones, which are fixed to the viewport's edges, not to content.
    return window->scroll->viewport()->mapTo(window.get(), QPoint(x, y));
}

void TestCanvasDnd::scroll_to(int value)
{
    window->scroll->verticalScrollBar()->setValue(value);
    // Fails on a value outside the range, since setValue clamps silently.
    QCOMPARE(window->scroll->verticalScrollBar()->value(), value);
}

QImage TestCanvasDnd::overlay_image() const
{
    // Renders the overlay alone, at its full canvas-sized extent, on transparency. Pixels are
    // therefore in canvas coordinates, which is why the band checks add the scroll value.
    IndicatorOverlay* overlay = window->container->overlay;
    QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QList<int> TestCanvasDnd::marked_cards() const
{
    QList<int> marked;
    for (int i = 0; i < window->cards.size(); ++i) {
        const ThumbnailCard* card = window->cards.at(i);
        // A card counts as marked if either its hover flag or its drop side is set, so a card left
        // with either flag shows up in the lists the tests compare.
        if (card->_drag_over || card->_drop_indicator != DropSide::None)
            marked.append(i);
    }
    return marked;
}

// ---------------------------------------------------------------------------
// The target rule

void TestCanvasDnd::target_rule_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("where");
    // -1 means the spot must hit no card and give `DropSide::None`.
    QTest::addColumn<int>("expected_card");  // -1: no target
    QTest::addColumn<DropSide>("expected_side");

    // With gap 10, card 1 starts 11 px past card 0's last column. The rows fit a zone to the right
    // of each card that runs from 1 to 19 px past its last column. Card 1's first column, 11 px
    // past card 0, and the point 5 px into card 1, 16 px past card 0, still give card 0's right
    // side. 10 px into card 1, 21 px past, gives card 1's left side.
    QTest::newRow("left half") << 1 << "left half" << 1 << DropSide::Left;
    QTest::newRow("right half") << 1 << "right half" << 1 << DropSide::Right;
    QTest::newRow("left edge of a row's first card") << 0 << "left edge" << 0 << DropSide::Left;
    QTest::newRow("left edge of the next card is the gap zone")
        << 1 << "left edge" << 0 << DropSide::Right;
    // The centre column from `spot_in` already counts as the right half, and one column before it
    // as the left half.
    QTest::newRow("centre column is right") << 1 << "centre" << 1 << DropSide::Right;
    QTest::newRow("just before centre is left") << 1 << "before centre" << 1 << DropSide::Left;
    QTest::newRow("last column is right") << 1 << "right edge" << 1 << DropSide::Right;
    QTest::newRow("15 px into the gap") << 0 << "gap +15" << 0 << DropSide::Right;
    QTest::newRow("5 px inside the next card") << 0 << "next card +5" << 0 << DropSide::Right;
    QTest::newRow("10 px inside the next card") << 0 << "next card +10" << 1 << DropSide::Left;
    // The top and bottom pixel rows are inclusive: the card's own rows give a target, one row
    // above does not.
    QTest::newRow("top pixel row of the card") << 2 << "top edge" << 2 << DropSide::Left;
    QTest::newRow("bottom pixel row of the card") << 2 << "bottom edge" << 2 << DropSide::Right;
    QTest::newRow("above the card, in the top margin") << 2 << "above" << -1 << DropSide::None;
    QTest::newRow("left margin") << 0 << "left margin" << -1 << DropSide::None;
    QTest::newRow("between rows") << 0 << "below, in row gap" << -1 << DropSide::None;
    // Both of these rows use card 0's rectangle only as a base; the point is built from other
    // cards.
    QTest::newRow("beyond the last zone of a row") << -1 << "past row end" << -1 << DropSide::None;
    QTest::newRow("below the last row") << -2 << "below last row" << -1 << DropSide::None;
}

void TestCanvasDnd::target_rule()
{
    QFETCH(int, card);
    QFETCH(QString, where);
    QFETCH(int, expected_card);
    QFETCH(DropSide, expected_side);

    // Twelve cards give the first row at least three cards and leave more for a second row.
    open_window(12);
    const int gap = window->current_spacing;
    QCOMPARE(gap, 10);
    // The first row must hold at least three cards for the neighbour rows.
    QCOMPARE(card_rect(1).top(), card_rect(0).top());
    QCOMPARE(card_rect(2).top(), card_rect(0).top());

    // Counts the cards sharing card 0's top, giving the index of the last card in the first row.
    int last_in_first_row = 0;
    while (card_rect(last_in_first_row + 1).top() == card_rect(0).top())
        ++last_in_first_row;
    QVERIFY(last_in_first_row + 1 < window->cards.size());  // there is a second row

    const QRect r = card_rect(card >= 0 ? card : 0);
    QPoint p;
    if (where == "left half")
        p = spot_in(r, Spot::LeftHalf);
    else if (where == "right half")
        p = spot_in(r, Spot::RightHalf);
    else if (where == "left edge")
        p = {r.left(), r.center().y()};
    else if (where == "centre")
        p = spot_in(r, Spot::CentreColumn);
    else if (where == "before centre")
        p = spot_in(r, Spot::BeforeCentre);
    else if (where == "right edge")
        p = {r.right(), r.center().y()};
    else if (where == "gap +15")
        p = {r.right() + 15, r.center().y()};
    else if (where == "next card +5")
        p = {card_rect(card + 1).left() + 5, r.center().y()};
    else if (where == "next card +10")
        p = {card_rect(card + 1).left() + 10, r.center().y()};
    else if (where == "top edge")
        p = {r.left() + r.width() / 4, r.top()};
    else if (where == "bottom edge")
        p = {r.right() - r.width() / 4, r.bottom()};
    else if (where == "above")
        p = {r.center().x(), r.top() - 1};
    else if (where == "left margin")
        p = {r.left() - 1, r.center().y()};
    else if (where == "below, in row gap")
        p = {r.center().x(), r.bottom() + gap / 2};
    else if (where == "past row end")
        p = {card_rect(last_in_first_row).right() + gap + 10, card_rect(0).center().y()};
    else if (where == "below last row")
        p = {card_rect(0).center().x(),
             card_rect(static_cast<int>(window->cards.size()) - 1).bottom() + 5};
    else
        QFAIL("unknown spot");

    const DropTarget target = window->container->_find_target(p);
    if (expected_card < 0)
        QCOMPARE(target.card.data(), nullptr);
    else
        QCOMPARE(target.card.data(), window->cards.at(expected_card));
    QCOMPARE(target.side, expected_side);
}

void TestCanvasDnd::target_gap_zone_follows_gap_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("offset");  // px right of the card's last column
    QTest::addColumn<bool>("hits_right_side");

    // The zone past a card's last column reaches `gap + 9` px: 29 is in and 30 out with gap 20.
    // With gap 0 the 9 px fall inside the next card, which still gives card 0's right side up to 9
    // px in.
    QTest::newRow("gap 20, 29 px out") << 20 << 29 << true;
    QTest::newRow("gap 20, 30 px out") << 20 << 30 << false;
    QTest::newRow("gap 0, 9 px out (inside next card)") << 0 << 9 << true;
    QTest::newRow("gap 0, 10 px out") << 0 << 10 << false;
}

void TestCanvasDnd::target_gap_zone_follows_gap()
{
    QFETCH(int, gap);
    QFETCH(int, offset);
    QFETCH(bool, hits_right_side);

    open_window(6);
    window->current_spacing = gap;
    window->flow_layout->setSpacing(gap);
    settle_layout();
    // Waits until card 1 starts exactly `gap` columns after card 0's inclusive last column, so the
    // offsets are measured against the new spacing.
    QTRY_COMPARE(card_rect(1).left(), card_rect(0).right() + 1 + gap);

    const QRect r = card_rect(0);
    const DropTarget target = window->container->_find_target({r.right() + offset, r.center().y()});
    if (hits_right_side) {
        QCOMPARE(target.card.data(), window->cards.at(0));
        QCOMPARE(target.side, DropSide::Right);
    } else {
        // Past the zone lies either the next card's left half or nothing.
        QVERIFY(target.card.data() != window->cards.at(0));
    }
}

// ---------------------------------------------------------------------------
// Reordering by dragging cards

void TestCanvasDnd::reorder_drop_data()
{
    // Positions are 0-based, and the expected sequences list base names. For example, taking 01
    // and 02 out of 01–06 leaves 03 04 05 06, and putting them right of 05 gives 03 04 05 01 02
    // 06. Scattered cards keep payload order: 01 03 06 go right of 04 as a block. A drop onto a
    // dragged card or onto empty canvas pushes nothing. A drop that leaves the order the same
    // still pushes a Move step.
    QTest::addColumn<QList<int>>("dragged");  // positions, in sequence order
    QTest::addColumn<int>("target");          // -1: empty canvas below the last row
    QTest::addColumn<DropSide>("side");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("pushes");  // a Move step lands in the history

    QTest::newRow("1 2 onto right half of 5")
        << QList<int>{0, 1} << 4 << DropSide::Right << "03 04 05 01 02 06" << true;
    QTest::newRow("5 6 onto left half of 3")
        << QList<int>{4, 5} << 2 << DropSide::Left << "01 02 05 06 03 04" << true;
    QTest::newRow("single card to the front")
        << QList<int>{3} << 0 << DropSide::Left << "04 01 02 03 05 06" << true;
    QTest::newRow("single card to the end")
        << QList<int>{0} << 5 << DropSide::Right << "02 03 04 05 06 01" << true;
    QTest::newRow("scattered cards keep payload order")
        << QList<int>{0, 2, 5} << 3 << DropSide::Right << "02 04 01 03 06 05" << true;
    QTest::newRow("onto one of its own cards")
        << QList<int>{1, 2} << 2 << DropSide::Right << "01 02 03 04 05 06" << false;
    QTest::newRow("onto empty canvas")
        << QList<int>{1, 2} << -1 << DropSide::None << "01 02 03 04 05 06" << false;
    QTest::newRow("to where it already is")
        << QList<int>{2} << 1 << DropSide::Right << "01 02 03 04 05 06" << true;
    QTest::newRow("pair before its own neighbour")
        << QList<int>{2, 3} << 4 << DropSide::Left << "01 02 03 04 05 06" << true;
}

void TestCanvasDnd::reorder_drop()
{
    QFETCH(QList<int>, dragged);
    QFETCH(int, target);
    QFETCH(DropSide, side);
    QFETCH(QString, expected);
    QFETCH(bool, pushes);

    open_window(6);
    const QString original = sequence_of(*window);
    QStringList dragged_paths;
    for (int position : dragged) {
        // Each dragged card is selected and its path goes into the payload in the same position
        // order.
        window->cards.at(position)->set_selected(true);
        dragged_paths.append(paths.at(position));
    }
    const int commands_before = window->undo_stack->count();

    const auto mime = card_payload(dragged_paths);
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    // The drag starts over the first dragged card, which its first enter must accept.
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(dragged.first()), Spot::LeftHalf))));
    QPoint drop_point;
    if (target >= 0) {
        drop_point =
            spot_in(card_rect(target), side == DropSide::Left ? Spot::LeftHalf : Spot::RightHalf);
    } else {
        // 30 px under the last card, at the first column's x, is bare canvas. The assertion makes
        // sure the canvas is tall enough there for the drop to reach it.
        const QRect last = card_rect(5);
        drop_point = {card_rect(0).center().x(), last.bottom() + 30};
        QVERIFY(window->container->rect().contains(drop_point));
    }
    QVERIFY(drag.move_to(window_point(drop_point)));
    if (target >= 0) {
        // Before the drop, the target and the drop side shown on the card must match the row, so
        // the drop goes where the mark says.
        QCOMPARE(window->container->_last_drag_target.card.data(), window->cards.at(target));
        QCOMPARE(window->cards.at(target)->_drop_indicator, side);
    }

    QVERIFY(drag.drop_at(window_point(drop_point)));
    QCOMPARE(sequence_of(*window), expected);
    // A finished drop must leave no card marked, the internal-drag flag off and the scroll timer
    // stopped.
    QCOMPARE(marked_cards(), QList<int>{});
    QVERIFY(!window->container->_is_internal_drag);
    QVERIFY(!window->container->_scroll_timer->isActive());

    // When a step is pushed, it is named "Move". Undo must restore the exact original order and
    // redo must reapply the expected one.
    QCOMPARE(window->undo_stack->count(), commands_before + (pushes ? 1 : 0));
    if (pushes) {
        QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Move"));
        window->undo_stack->undo();
        QCOMPARE(sequence_of(*window), original);
        window->undo_stack->redo();
        QCOMPARE(sequence_of(*window), expected);
    }
}

void TestCanvasDnd::drag_marks_exactly_the_target_card()
{
    open_window(8);
    const auto mime = card_payload({paths.at(7)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);

    // The route goes both ways between sides of one card and between neighbours, so a mark left on
    // the previous card would show up.
    const QList<std::pair<int, Spot>> route{{0, Spot::LeftHalf},
                                            {0, Spot::RightHalf},
                                            {1, Spot::LeftHalf},
                                            {2, Spot::RightHalf},
                                            {1, Spot::RightHalf}};
    for (const auto& [index, spot] : route) {
        QVERIFY(drag.move_to(window_point(spot_in(card_rect(index), spot))));
        QCOMPARE(marked_cards(), QList<int>{index});
        const ThumbnailCard* card = window->cards.at(index);
        QVERIFY(card->_drag_over);
        QCOMPARE(card->_drop_indicator, spot == Spot::LeftHalf ? DropSide::Left : DropSide::Right);
    }

    // Over the gap between rows there is no target and no mark.
    const QRect first = card_rect(0);
    // 5 px under the first row is in the gap between rows. With no target, the last target goes
    // back to an empty `DropTarget`.
    QVERIFY(drag.move_to(window_point({first.center().x(), first.bottom() + 5})));
    QCOMPARE(marked_cards(), QList<int>{});
    QCOMPARE(window->container->_last_drag_target, DropTarget{});
}

void TestCanvasDnd::leave_outside_viewport_resets()
{
    open_window(6);
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(2), Spot::RightHalf))));
    QVERIFY(window->container->_is_internal_drag);
    QCOMPARE(marked_cards(), QList<int>{2});

    // A global point 30 px above and left of the viewport is outside the canvas, so this leave
    // ends the drag.
    const QPoint outside = window->scroll->viewport()->mapToGlobal(QPoint(-30, -30));
    drag.leave_window(outside);
    QVERIFY(!window->container->_is_internal_drag);
    QCOMPARE(marked_cards(), QList<int>{});
    // The leave must also stop auto-scroll, not only clear the marks.
    QCOMPARE(window->container->_scroll_direction, 0);
    QVERIFY(!window->container->_scroll_timer->isActive());
}

void TestCanvasDnd::leave_onto_card_keeps_drag()
{
    // Qt sends the canvas a leave when the pointer crosses from bare canvas onto
    // a card, and an enter right behind it; the drag goes on.
    open_window(6);
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    const QRect r = card_rect(1);
    // 3 px past card 1's last column is bare canvas, inside card 1's right zone, so card 1 is
    // marked before the pointer reaches any card.
    QVERIFY(drag.move_to(window_point({r.right() + 3, r.center().y()})));  // gap: the canvas
    QCOMPARE(marked_cards(), QList<int>{1});
    // Card 2 accepts drops, so the driver sends the canvas a leave and card 2 an enter.
    // processEvents runs anything the leave posted before the drag state is checked.
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(2), Spot::LeftHalf))));  // onto a card
    QCoreApplication::processEvents();
    QVERIFY(window->container->_is_internal_drag);
    QCOMPARE(marked_cards(), QList<int>{2});
    QVERIFY(drag.drop_at(window_point(spot_in(card_rect(2), Spot::LeftHalf))));
    // Card 01 placed left of card 2 (03): 02 01 03 04 05 06, which shows the drag survived the
    // crossing.
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03 04 05 06"));
}

void TestCanvasDnd::cancelled_drag_over_canvas_is_cleaned_up()
{
    // Escape during a drag ends it with a leave while the pointer is still over
    // the canvas, and no enter follows.
    open_window(6);
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(3), Spot::LeftHalf))));
    QCOMPARE(marked_cards(), QList<int>{3});

    // The cursor stays over card 3 while the leave arrives, as with a cancel. QTRY gives the reset
    // time to happen on a later turn of the event loop.
    drag.leave_window(window->container->mapToGlobal(spot_in(card_rect(3), Spot::LeftHalf)));
    QTRY_VERIFY(!window->container->_is_internal_drag);
    QCOMPARE(marked_cards(), QList<int>{});
    QVERIFY(!window->container->_scroll_timer->isActive());
}

void TestCanvasDnd::press_clears_stale_drag()
{
    // Thirty cards give a scroll range, so the bottom zone actually scrolls.
    open_window(30);
    LassoContainer* canvas = window->container;
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(1), Spot::RightHalf))));
    // Rest in the bottom zone so the auto-scroll runs too.
    QWidget* viewport = window->scroll->viewport();
    // 20 px above the viewport's bottom lies inside the bottom scroll zone, which starts the timer
    // and sets the vertical-resize cursor.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() - 20)));
    QVERIFY(canvas->_scroll_timer->isActive());
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);
    QVERIFY(!marked_cards().isEmpty());
    // The drag ends somewhere the canvas never hears of: no drop, no leave.
    drag.forget();

    // x 3 is in the left margin, where `_find_target` finds no card, so the press lands on bare
    // canvas.
    const QPoint bare(3, card_rect(0).top() + 5);  // left margin
    QVERIFY(!canvas->_find_target(bare).card);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, bare);
    QVERIFY(!canvas->_is_internal_drag);
    QCOMPARE(marked_cards(), QList<int>{});
    QVERIFY(!canvas->_scroll_timer->isActive());
    QCOMPARE(canvas->_scroll_direction, 0);
    // With no cursor set on the widget, the vertical-resize shape from the stale drag is gone.
    QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
    QVERIFY(canvas->_rubber->isVisible());  // the press still opens a lasso
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, bare);
    QVERIFY(!canvas->_rubber->isVisible());
}

void TestCanvasDnd::other_payload_is_shown_accepted_but_drops_nothing()
{
    open_window(4);
    QMimeData mime;
    // Plain text is neither the internal payload nor a uri-list.
    mime.setText(QStringLiteral("just some text"));
    const int commands_before = window->undo_stack->count();
    DragDriver drag(window.get(), &mime);
    // The move over a card is accepted, yet no drag flag is set and no card marked.
    QVERIFY(drag.move_to(window_point(spot_in(card_rect(1), Spot::LeftHalf))));
    QVERIFY(!window->container->_is_internal_drag);
    QVERIFY(!window->container->_is_external_drag);
    QCOMPARE(marked_cards(), QList<int>{});

    // The drop itself is refused, and order and history stay unchanged.
    QVERIFY(!drag.drop_at(window_point(spot_in(card_rect(1), Spot::LeftHalf))));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04"));
    QCOMPARE(window->undo_stack->count(), commands_before);
}

// ---------------------------------------------------------------------------
// Files dropped from a file manager

void TestCanvasDnd::file_drop_on_canvas_data()
{
    // Two new images are inserted as a block beside the target card: left or right of the card's
    // centre, or right of it for the gap spot. In the gap between the first two rows they go to
    // the end.
    QTest::addColumn<int>("target");  // -1: the gap between the first two rows
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("expected");

    QTest::newRow("left half of the fourth card") << 3 << "left half"
                                                  << "01 02 03 new-a new-b 04 05 06";
    QTest::newRow("right half of the fourth card") << 3 << "right half"
                                                   << "01 02 03 04 new-a new-b 05 06";
    QTest::newRow("gap right of the second card") << 1 << "gap"
                                                  << "01 02 new-a new-b 03 04 05 06";
    QTest::newRow("right half of the last card") << 5 << "right half"
                                                 << "01 02 03 04 05 06 new-a new-b";
    QTest::newRow("between rows: appended") << -1 << "row gap"
                                            << "01 02 03 04 05 06 new-a new-b";
}

void TestCanvasDnd::file_drop_on_canvas()
{
    QFETCH(int, target);
    QFETCH(QString, where);
    QFETCH(QString, expected);

    open_window(6);
    // The upper-case `.JPG` ending must still count as an image.
    const QStringList images =
        make_images(*files, {QStringLiteral("new-a.png"), QStringLiteral("new-b.JPG")});
    // A text file carrying the header marker, and an empty `.mov`, are dropped together with the
    // images, yet only the images become cards.
    QFile summary(files->filePath(QStringLiteral("shots_quillary_data.txt")));
    QVERIFY(summary.open(QIODevice::WriteOnly));
    summary.write("QUILLARY_DATA\n");
    summary.close();
    QFile clip(files->filePath(QStringLiteral("clip.mov")));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    clip.close();
    // Text file and other files mixed in; the images keep their drop order.
    const auto mime = file_payload({images[0], summary.fileName(), clip.fileName(), images[1]});

    QPoint p;
    if (where == "left half")
        p = spot_in(card_rect(target), Spot::LeftHalf);
    else if (where == "right half")
        p = spot_in(card_rect(target), Spot::RightHalf);
    else if (where == "gap")
        p = {card_rect(target).right() + 5, card_rect(target).center().y()};
    else
        p = {card_rect(0).center().x(), card_rect(0).bottom() + 5};

    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    QVERIFY(drag.move_to(window_point(p)));
    QVERIFY(window->container->_is_external_drag);
    // A file drag marks the card it will land beside, the same as a reorder, and marks nothing
    // over the row gap.
    QCOMPARE(marked_cards(), target >= 0 ? QList<int>{target} : QList<int>{});

    QVERIFY(drag.drop_at(window_point(p)));
    QCOMPARE(sequence_of(*window), expected);
    QVERIFY(!window->container->_is_external_drag);
    QCOMPARE(marked_cards(), QList<int>{});
    // Each new card is found by its exact path.
    for (const QString& image : images)
        QVERIFY(window->_card_for_path(image));
}

void TestCanvasDnd::file_drop_keeps_exact_paths()
{
    open_window(2);
    // Names with a space, accents, non-Latin script and a `#`. A bare `#` would start a URL
    // fragment, so it must arrive percent-encoded and still come out as the same local path.
    const QStringList images =
        make_images(*files, {QStringLiteral("my shoté.png"), QStringLiteral("日本 panel #2.PNG")});
    const auto mime = file_payload(images);
    const QByteArray uri_list = mime->data(QStringLiteral("text/uri-list"));
    QVERIFY(uri_list.contains("my%20shot%C3%A9.png"));  // as the file manager sends it
    QVERIFY(uri_list.contains("%E6%97%A5%E6%9C%AC%20panel%20%232.PNG"));

    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    // 40 px under the first row, with only two cards in it, is bare canvas inside the canvas, so
    // the files are appended.
    const QPoint below_rows(card_rect(0).center().x(), card_rect(0).bottom() + 40);
    QVERIFY(window->container->rect().contains(below_rows));
    QVERIFY(drag.drop_at(window_point(below_rows)));

    QCOMPARE(window->cards.size(), 4);
    // The card paths must equal the made paths exactly, and the file must exist at the path
    // decoded from the URL.
    QCOMPARE(window->cards.at(2)->path, images[0]);
    QCOMPARE(window->cards.at(3)->path, images[1]);
    QVERIFY(QFileInfo::exists(window->cards.at(3)->path));
}

void TestCanvasDnd::text_only_file_drop_changes_nothing_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");

    // Whether or not the text file has the header, and with no image at all, nothing is added.
    QTest::newRow("text file without the header")
        << QStringList{"notes.txt"} << QList<QByteArray>{"shot list\n"};
    QTest::newRow("text file with the header")
        << QStringList{"x_quillary_data.txt"} << QList<QByteArray>{"QUILLARY_DATA\n"};
    QTest::newRow("no usable file at all")
        << QStringList{"clip.mov", "readme.pdf"} << QList<QByteArray>{"", ""};
}

void TestCanvasDnd::text_only_file_drop_changes_nothing()
{
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);

    open_window(3);
    QStringList dropped;
    for (int i = 0; i < names.size(); ++i) {
        // Each QFile closes when its loop pass ends, so the contents are on disk before the drop.
        QFile file(files->filePath(names[i]));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
        dropped.append(file.fileName());
    }
    const int commands_before = window->undo_stack->count();
    const auto mime = file_payload(dropped);
    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    // The drop is accepted even though it adds nothing, which the file-manager side gets told.
    QVERIFY(drag.drop_at(window_point(spot_in(card_rect(1), Spot::LeftHalf))));  // still accepted
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03"));
    QCOMPARE(window->undo_stack->count(), commands_before);
}

void TestCanvasDnd::file_drop_on_scroll_bar()
{
    // Sixteen cards are enough to make the vertical scroll bar appear.
    open_window(16);
    QScrollBar* bar = window->scroll->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const QStringList images =
        make_images(*files, {QStringLiteral("new-a.png"), QStringLiteral("new-b.png")});
    QFile text(files->filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no header here\n");
    text.close();
    const auto mime = file_payload({images[0], text.fileName(), images[1]});

    // Over the scroll bar, level with the gap between the first two rows.
    const int row_gap_y = window_point({0, card_rect(0).bottom() + 5}).y();
    const QPoint on_bar(bar->mapTo(window.get(), QPoint(bar->width() / 2, 0)).x(), row_gap_y);
    // The scroll bar does not take drops, so the driver climbs to the file-drop scroll area, as
    // for a real drop.
    QCOMPARE(window->childAt(on_bar), bar);

    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    QVERIFY(drag.move_to(on_bar));
    QVERIFY(drag.drop_at(on_bar));
    // Dropped on the scroll bar, the two images are appended at 16 and 17, in payload order, and
    // the text file without the header is skipped.
    QCOMPARE(window->cards.size(), 18);
    QCOMPARE(window->cards.at(16)->path, images[0]);
    QCOMPARE(window->cards.at(17)->path, images[1]);
    QVERIFY(!window->container->_is_external_drag);
}

void TestCanvasDnd::file_drop_on_empty_placeholder()
{
    // `init` leaves no cards, so the placeholder is shown over the viewport.
    QVERIFY(window->cards.isEmpty());
    QTRY_VERIFY(window->empty_state->isVisible());
    const QStringList images = make_images(*files, {QStringLiteral("first one.png")});
    const auto mime = file_payload(images);
    QWidget* viewport = window->scroll->viewport();
    const QPoint centre = viewport_point_in_window(viewport->width() / 2, viewport->height() / 2);

    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    // The placeholder is transparent to the mouse, so childAt and the driver find the canvas under
    // it and the drop still works.
    QVERIFY(drag.drop_at(centre));
    QCOMPARE(window->cards.size(), 1);
    QCOMPARE(window->cards.first()->path, images.first());
}

// ---------------------------------------------------------------------------
// Lasso

void TestCanvasDnd::lasso_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<int>>("selected_before");
    QTest::addColumn<QList<int>>("selected_after");

    // A plain lasso replaces the selection with the cards it touches, Shift adds to it, and Ctrl
    // acts as plain. A click, or a 2 px move, on bare canvas clears the selection even with Shift.
    // A 4 px move with Shift is already a lasso, and touching no card leaves the selection as it
    // was.
    QTest::newRow("plain lasso selects exactly the touched cards")
        << "margin to card 1" << Qt::KeyboardModifiers() << QList<int>{5} << QList<int>{0, 1};
    QTest::newRow("shift lasso adds")
        << "margin to card 1" << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{5}
        << QList<int>{0, 1, 5};
    QTest::newRow("ctrl has no effect")
        << "margin to card 1" << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{5}
        << QList<int>{0, 1};
    QTest::newRow("thin lasso up from below the rows")
        << "up into last row" << Qt::KeyboardModifiers() << QList<int>{0} << QList<int>{5};
    QTest::newRow("click deselects everything")
        << "click" << Qt::KeyboardModifiers() << QList<int>{1, 5} << QList<int>{};
    QTest::newRow("shift click deselects too")
        << "click" << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{1, 5} << QList<int>{};
    QTest::newRow("2 px wobble is a click")
        << "wobble 2" << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{1, 5}
        << QList<int>{};
    QTest::newRow("4 px shift lasso over nothing keeps the selection")
        << "wobble 4" << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{1, 5}
        << QList<int>{1, 5};
}

void TestCanvasDnd::lasso()
{
    QFETCH(QString, gesture);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<int>, selected_before);
    QFETCH(QList<int>, selected_after);

    open_window(6);
    LassoContainer* canvas = window->container;
    for (int position : selected_before)
        window->cards.at(position)->set_selected(true);
    // The click anchor is set to 3 and must still be 3 afterwards: neither a lasso nor a bare
    // click moves it.
    window->_last_clicked = 3;

    const QPoint margin(3, 3);
    QPoint from = margin;
    QPoint to;
    if (gesture == "margin to card 1") {
        to = card_rect(1).center();
    } else if (gesture == "up into last row") {
        const QRect last = card_rect(5);
        // The lasso starts 20 px under the last card, which lies in a lower row, and reaches up
        // into it. It is thin and drawn upwards, so the rectangle must be normalized.
        QVERIFY(card_rect(5).top() > card_rect(0).bottom());  // the last card starts a lower row
        from = {last.center().x(), last.bottom() + 20};
        to = last.center();
    } else if (gesture == "click") {
        to = from;
    } else if (gesture == "wobble 2") {
        to = from + QPoint(2, 2);
    } else if (gesture == "wobble 4") {
        to = from + QPoint(4, 4);
    }
    // Every gesture must start on bare canvas, not on a card.
    QVERIFY(!canvas->_find_target(from).card);

    QTest::mousePress(canvas, Qt::LeftButton, modifiers, from);
    QVERIFY(canvas->_rubber->isVisible());
    // A later child paints over earlier ones, so the band must come after every card among the
    // canvas's children.
    for (ThumbnailCard* card : std::as_const(window->cards))  // drawn over the cards
        QVERIFY(canvas->children().indexOf(canvas->_rubber) > canvas->children().indexOf(card));
    QTest::mouseMove(canvas, to);
    // Skipped when the press and move share a point, where a normalized rectangle has no size to
    // compare.
    if (from != to)
        QCOMPARE(canvas->_rubber->geometry(), QRect(from, to).normalized());
    QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, to);
    QVERIFY(!canvas->_rubber->isVisible());

    QCOMPARE(selected_positions(*window), selected_after);
    // The count label shows the number of images, and the number selected only when there is a
    // selection.
    QCOMPARE(window->count_label->text(),
             selected_after.isEmpty()
                 ? QStringLiteral("6 images")
                 : QStringLiteral("6 images · %1 selected").arg(selected_after.size()));
    QCOMPARE(window->_last_clicked, std::optional<int>(3));
}

// ---------------------------------------------------------------------------
// Drop bar, scroll bands and auto-scroll

void TestCanvasDnd::drop_bar_position_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<DropSide>("side");
    // The bar is 4 px wide. In every row its first column is the card's edge plus or minus half
    // the gap, minus 2, rounded down. With gap 10: 236 - 5 - 2 = 229 and 451 + 5 - 2 = 454. With
    // gap 15 on the left: 236 - 7.5 - 2 = 226.5, giving -10. With gap 0 the bar lies across the
    // card's edge.
    QTest::addColumn<int>("bar_offset");  // first bar column, from the card's left / last column

    QTest::newRow("gap 10, left: 236 -> 229") << 10 << DropSide::Left << -7;
    QTest::newRow("gap 10, right: 451 -> 454") << 10 << DropSide::Right << 3;
    QTest::newRow("gap 15, left: half pixel cut") << 15 << DropSide::Left << -10;
    QTest::newRow("gap 15, right: half pixel cut") << 15 << DropSide::Right << 5;
    QTest::newRow("gap 0, left: over the card edge") << 0 << DropSide::Left << -2;
    QTest::newRow("gap 40, right") << 40 << DropSide::Right << 18;
}

void TestCanvasDnd::drop_bar_position()
{
    QFETCH(int, gap);
    QFETCH(DropSide, side);
    QFETCH(int, bar_offset);

    open_window(6);
    window->current_spacing = gap;
    window->flow_layout->setSpacing(gap);
    settle_layout();
    // Waits until the new spacing is applied before the bar is measured against it.
    QTRY_COMPARE(card_rect(1).left(), card_rect(0).right() + 1 + gap);

    const auto mime = card_payload({paths.at(4)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    const QRect card = card_rect(1);
    QVERIFY(drag.move_to(
        window_point(spot_in(card, side == DropSide::Left ? Spot::LeftHalf : Spot::RightHalf))));
    QCOMPARE(window->cards.at(1)->_drop_indicator, side);
    // Raised over the cards, so a bar that reaches over a card stays visible.
    QCOMPARE(window->container->children().constLast(), window->container->overlay);

    const QImage image = overlay_image();
    const int first = (side == DropSide::Left ? card.left() : card.right()) + bar_offset;
    // The bar is exactly 4 columns wide and runs from the card's top row to its bottom row, with
    // nothing just above, below or beside it.
    for (int x = first; x < first + 4; ++x) {
        QVERIFY2(is_orange(image.pixelColor(x, card.top())), qPrintable(QString::number(x)));
        QVERIFY(is_orange(image.pixelColor(x, card.center().y())));
        QVERIFY(is_orange(image.pixelColor(x, card.bottom())));
        QCOMPARE(image.pixelColor(x, card.top() - 1).alpha(), 0);
        QCOMPARE(image.pixelColor(x, card.bottom() + 1).alpha(), 0);
    }
    QCOMPARE(image.pixelColor(first - 1, card.center().y()).alpha(), 0);
    QCOMPARE(image.pixelColor(first + 4, card.center().y()).alpha(), 0);
    // No bar beside any other card.
    const QRect other = card_rect(3);
    // Card 3's whole row span, across its gaps plus 2 px either side, holds no bar pixel.
    for (int x = other.left() - gap - 2; x <= other.right() + gap + 2; ++x)
        QVERIFY(!is_orange(image.pixelColor(x, other.center().y())));
}

void TestCanvasDnd::scroll_band_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("top_zone");
    QTest::addColumn<QString>("scrolled");  // "top", "middle", "bottom"
    QTest::addColumn<QColor>("band");       // colour with its alpha

    // Blue marks a zone that can scroll and grey one at its limit. Grey takes the setting's alpha
    // as it is. Blue takes 1.75 times the setting, capped at 255: 80 gives 140, 100 gives 175, and
    // 146 gives 255.5, capped to 255.
    const QColor blue(45, 111, 171);
    const QColor grey(60, 60, 60);
    auto with_alpha = [](QColor c, int a) {
        c.setAlpha(a);
        return c;
    };
    QTest::newRow("bottom zone, can scroll") << 80 << false << "top" << with_alpha(blue, 140);
    QTest::newRow("top zone at the very top") << 80 << true << "top" << with_alpha(grey, 80);
    QTest::newRow("top zone, scrolled down") << 80 << true << "middle" << with_alpha(blue, 140);
    QTest::newRow("bottom zone at the very bottom")
        << 80 << false << "bottom" << with_alpha(grey, 80);
    QTest::newRow("alpha 146 saturates") << 146 << false << "top" << with_alpha(blue, 255);
    QTest::newRow("alpha 100") << 100 << true << "middle" << with_alpha(blue, 175);
    QTest::newRow("alpha 200, cannot scroll") << 200 << true << "top" << with_alpha(grey, 200);
    // At alpha 0 the band is invisible, so only its alpha is checked.
    QTest::newRow("alpha 0: no band") << 0 << false << "top" << with_alpha(blue, 0);
}

void TestCanvasDnd::scroll_band()
{
    QFETCH(int, alpha);
    QFETCH(bool, top_zone);
    QFETCH(QString, scrolled);
    QFETCH(QColor, band);

    open_window(30);
    window->settings_manager->set(QStringLiteral("scroll_zone_alpha"), alpha);
    QScrollBar* bar = window->scroll->verticalScrollBar();
    // A range over 400 is needed so that 300 is a scroll position with room both above and below.
    QVERIFY(bar->maximum() > 400);
    scroll_to(scrolled == "top" ? 0 : scrolled == "bottom" ? bar->maximum() : 300);
    const int top = bar->value();

    QWidget* viewport = window->scroll->viewport();
    const int vh = viewport->height();
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    // 30 px from the viewport's top or bottom edge lies inside the zone.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, top_zone ? 30 : vh - 30)));
    // The bar has not moved, so the band is checked at the scroll position the test set.
    QCOMPARE(bar->value(), top);  // no tick has run yet

    const QImage image = overlay_image();
    // The band is 80 px tall and fixed to the viewport. In the overlay's canvas coordinates it
    // starts at the scroll value, or `vh - 80` below it for the bottom zone.
    const int band_top = top_zone ? top : top + vh - 80;
    const int band_bottom = band_top + 79;
    for (int y : {band_top, band_top + 40, band_bottom}) {
        // Column 3 is in the left margin, so no card's drop bar covers it.
        const QColor c = image.pixelColor(3, y);
        QCOMPARE(c.alpha(), band.alpha());
        if (band.alpha() > 0) {
            QVERIFY2(qAbs(c.red() - band.red()) <= 2 && qAbs(c.green() - band.green()) <= 2
                         && qAbs(c.blue() - band.blue()) <= 2,
                     qPrintable(c.name()));
        }
    }
    // Just outside the 80 rows there is nothing, unless the band touches the image edge.
    if (band_top > 0)
        QCOMPARE(image.pixelColor(3, band_top - 1).alpha(), 0);
    if (band_bottom + 1 < image.height())
        QCOMPARE(image.pixelColor(3, band_bottom + 1).alpha(), 0);

    // The hint text sits in the middle of the band.
    const QRect middle(image.width() / 2 - 100, band_top + 20, 200, 40);
    bool text_drawn = false;
    for (int y = middle.top(); y <= middle.bottom() && !text_drawn; ++y) {
        for (int x = middle.left(); x <= middle.right() && !text_drawn; ++x)
            text_drawn = image.pixelColor(x, y) != image.pixelColor(3, band_top + 40);
    }
    QVERIFY(text_drawn);
}

void TestCanvasDnd::auto_scroll_steps_and_shift()
{
    open_window(30);
    LassoContainer* canvas = window->container;
    QScrollBar* bar = window->scroll->verticalScrollBar();
    // Room for many 60 px ticks before the bottom clamps the steps.
    QVERIFY(bar->maximum() > 600);
    QWidget* viewport = window->scroll->viewport();
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    // 10 px from the bottom is in the bottom zone: direction 1, the timer runs, and the cursor
    // shows vertical resize.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() - 10)));
    QVERIFY(canvas->_scroll_timer->isActive());
    QCOMPARE(canvas->_scroll_direction, 1);
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);

    // The pointer rests: the timer alone keeps scrolling, one step per tick.
    auto expect_steps = [bar](int step) {
        // `previous` is read before the spy exists, so the first recorded change is measured from
        // the value when the lambda starts. At least three changes must follow, each exactly
        // `step` px down.
        int previous = bar->value();
        QSignalSpy spy(bar, &QScrollBar::valueChanged);
        QTRY_VERIFY(spy.count() >= 3);
        for (const QList<QVariant>& args : std::as_const(spy)) {
            QCOMPARE(args.at(0).toInt() - previous, step);
            previous = args.at(0).toInt();
        }
    };
    expect_steps(12);
    // A failed QTRY in the lambda only leaves the lambda, so the test returns here instead of
    // going on with the wrong step.
    if (QTest::currentTestFailed())
        return;
    // Holding Shift makes each tick 60 px; releasing it goes back to 12.
    QTest::keyPress(canvas, Qt::Key_Shift, Qt::ShiftModifier);
    expect_steps(60);
    if (QTest::currentTestFailed())
        return;
    QTest::keyRelease(canvas, Qt::Key_Shift, Qt::NoModifier);
    expect_steps(12);
}

void TestCanvasDnd::auto_scroll_moves_the_drop_target()
{
    open_window(30);
    LassoContainer* canvas = window->container;
    QScrollBar* bar = window->scroll->verticalScrollBar();
    QWidget* viewport = window->scroll->viewport();
    // A point in the bottom zone over the left half of the second column's card.
    const int x = spot_in(card_rect(1), Spot::LeftHalf).x();
    std::optional<QPoint> pointer;
    // Searches upwards from the viewport's last row, within the bottom zone, at the x of card 1's
    // left half, for the lowest point that has a card under it.
    for (int y = viewport->height() - 1; y > viewport->height() - LassoContainer::SCROLL_ZONE;
         --y) {
        if (canvas->_find_target(canvas->mapFrom(viewport, QPoint(x, y))).card) {
            pointer = QPoint(x, y);
            break;
        }
    }
    QVERIFY(pointer);
    // The target under the fixed pointer is asked for again after scrolling, since the content
    // moves beneath it.
    const auto card_under_pointer = [&] {
        return canvas->_find_target(canvas->mapFrom(viewport, *pointer)).card.data();
    };

    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    QVERIFY(drag.move_to(viewport->mapTo(window.get(), *pointer)));
    ThumbnailCard* first_target = card_under_pointer();
    QCOMPARE(canvas->_last_drag_target.card.data(), first_target);
    QVERIFY(canvas->_scroll_timer->isActive());

    // The pointer rests; the canvas scrolls a row and more beneath it.
    const int row_step = card_rect(5).top() - card_rect(0).top();
    QVERIFY(row_step > 0);
    QTRY_VERIFY(bar->value() >= row_step + row_step / 2);
    ThumbnailCard* now_under_pointer = card_under_pointer();
    QVERIFY(now_under_pointer);
    QVERIFY(now_under_pointer != first_target);
    // The target is recomputed while scrolling with no pointer movement, and only the new card is
    // marked, on its left side.
    QCOMPARE(canvas->_last_drag_target.card.data(), now_under_pointer);
    QCOMPARE(canvas->_last_drag_target.side, DropSide::Left);
    QCOMPARE(marked_cards(), QList<int>{int(window->cards.indexOf(now_under_pointer))});
    const QRect bar_rect = canvas->_card_rect(now_under_pointer);
    // Looked at above the scroll zone, whose band is drawn over the bar.
    const int zone_top =
        canvas->mapFrom(viewport, QPoint(0, viewport->height() - LassoContainer::SCROLL_ZONE)).y();
    // The bar is read above the scroll zone, since the band covers it there, but still below the
    // card's top. With gap 10 the left bar runs from 7 to 4 px before the card, so `left - 6` is
    // inside it.
    const int bar_y = std::min(bar_rect.center().y(), zone_top - 2);
    QVERIFY(bar_y > bar_rect.top());
    QVERIFY(is_orange(overlay_image().pixelColor(bar_rect.left() - 6, bar_y)));

    QVERIFY(canvas->_scroll_timer->isActive());
    const QString target_name = QFileInfo(now_under_pointer->path).completeBaseName();
    QVERIFY(drag.drop_at(viewport->mapTo(window.get(), *pointer)));
    const QStringList order = sequence_of(*window).split(QLatin1Char(' '));
    // Card 01 is dropped left of the new target, so it must come straight before that card in the
    // order.
    QCOMPARE(order.at(order.indexOf(target_name) - 1), QStringLiteral("01"));
}

void TestCanvasDnd::auto_scroll_stops_outside_zone()
{
    open_window(30);
    LassoContainer* canvas = window->container;
    QScrollBar* bar = window->scroll->verticalScrollBar();
    QWidget* viewport = window->scroll->viewport();
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);

    // Top zone at the very top: scrolling up, yet nothing moves.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, 10)));
    QCOMPARE(canvas->_scroll_direction, -1);
    QSignalSpy ticks(canvas->_scroll_timer, &QTimer::timeout);
    QVERIFY(ticks.wait());
    QCOMPARE(bar->value(), 0);

    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() - 10)));
    QCOMPARE(canvas->_scroll_direction, 1);
    QTRY_VERIFY(bar->value() > 0);

    // Back in the middle: stops at once, normal cursor.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() / 2)));
    QVERIFY(!canvas->_scroll_timer->isActive());
    QCOMPARE(canvas->_scroll_direction, 0);
    QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
    QVERIFY(canvas->_is_internal_drag);  // still dragging
}

void TestCanvasDnd::file_drag_scrolls_without_band()
{
    open_window(30);
    LassoContainer* canvas = window->container;
    QScrollBar* bar = window->scroll->verticalScrollBar();
    QWidget* viewport = window->scroll->viewport();
    const QStringList images = make_images(*files, {QStringLiteral("incoming.png")});
    const auto mime = file_payload(images);
    DragDriver drag(window.get(), mime.get(), Qt::CopyAction);
    // A file drag also auto-scrolls from the bottom zone.
    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() - 10)));
    QCOMPARE(canvas->_scroll_direction, 1);
    QTRY_VERIFY(bar->value() > 0);

    const int top = bar->value();
    const QImage image = overlay_image();
    // Sampling every 7th row of the bottom 80 finds no band pixel: file drags scroll without
    // drawing the band.
    for (int y = top + viewport->height() - 80; y < top + viewport->height(); y += 7)
        QCOMPARE(image.pixelColor(3, y).alpha(), 0);
}

void TestCanvasDnd::zones_follow_the_drag_not_a_stale_cursor()
{
    open_window(30);
    LassoContainer* canvas = window->container;
    QWidget* viewport = window->scroll->viewport();
    // The cursor is parked at the viewport's centre, and the driver leaves it there.
    QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    const auto mime = card_payload({paths.at(0)});
    DragDriver drag(window.get(), mime.get(), Qt::MoveAction);
    drag.moves_cursor = false;

    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() - 10)));
    QCOMPARE(canvas->_scroll_direction, 1);
    QVERIFY(canvas->_scroll_timer->isActive());
    // The bottom band's middle row in canvas coordinates. Blue at setting 80 gives alpha 140,
    // which shows the zone was taken from the event's position, not from the cursor.
    const int band_y = window->scroll->verticalScrollBar()->value() + viewport->height() - 40;
    QCOMPARE(overlay_image().pixelColor(3, band_y).alpha(), 140);

    QVERIFY(drag.move_to(viewport_point_in_window(viewport->width() / 2, viewport->height() / 2)));
    // Moving to the middle by event alone must also end the zone and remove the band.
    QCOMPARE(canvas->_scroll_direction, 0);
    QCOMPARE(overlay_image().pixelColor(3, band_y).alpha(), 0);
}

// Makes the full application the real window needs, then runs the slots in order.
QTEST_MAIN(TestCanvasDnd)
#include "tst_canvas_dnd.moc"
