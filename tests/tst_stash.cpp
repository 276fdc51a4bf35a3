// The stash on a real main window: the panel's header, counts and clicks, the
// strip's wheel, lasso and drops, the stash cards and their drags, the four
// stash commands with their undo, the stash keys, and a long randomized run
// that checks no image is ever lost between the sequence and the stash.

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>

#include <memory>

#include "commands.h"
#include "constants.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"
#include "window_test_peer.h"

using namespace test_support;

namespace {

// The stash as file names without extension ("02 04"), like sequence_of.
QString stash_of(const Quillary& window)
{
    // Reads `_paths`, the stash's own order, and strips folder and extension, so "/tmp/x/02.png"
    // reads "02".
    QStringList names;
    for (const QString& path : window.stash_zone->_paths)
        names.append(QFileInfo(path).completeBaseName());
    return names.join(QLatin1Char(' '));
}

QString label_of(const Quillary& window)
{
    // The header's toggle caption carries the arrow, the stash count and the selected count, which
    // is why it serves as the stash label.
    return window.stash_zone->toggle_btn->text();
}

// Sends a whole drag (enter, move, drop) to `target` at `pos` (its own
// coordinates), as Qt's drag loop delivers it to the widget that takes it.
// Returns whether the drop was accepted; false when the enter was refused.
bool drop_on(QWidget* target, const QPoint& pos, const QMimeData* mime,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Offers copy and move, so the target's own choice of action decides acceptance.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the sequence as Qt's drag loop does: no move or drop follows, and false
    // is returned.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    // QDropEvent takes a QPointF position, unlike the enter and move events built above.
    QDropEvent drop(QPointF(pos), actions, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    // Acceptance of the drop itself is the result; an accepted drop may still change nothing, for
    // example stash cards dropped back on the strip.
    return drop.isAccepted();
}

// Carries the paths only under MIME_INTERNAL. StashCard::make_drag_mime_data also sets MIME_STASH,
// and the strip treats the two payloads differently.
std::unique_ptr<QMimeData> canvas_payload(const QStringList& paths)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(MIME_INTERNAL, encode_path_payload(paths));
    return mime;
}

// The centre of `of`, mapped into `widget`'s coordinates, for hit tests on the container.
QPoint centre_in(QWidget* widget, QWidget* of)
{
    return of->mapTo(widget, of->rect().center());
}

// A point three quarters across and a third down the card, in canvas coordinates. For a 200 px
// card that is x 150, in its right half, where a drop lands after the card.
QPoint right_half_of(QWidget* canvas, QWidget* card)
{
    return card->mapTo(canvas, QPoint(card->width() * 3 / 4, card->height() / 3));
}

// A point a quarter across the card, in its left half, where a drop lands before the card.
QPoint left_half_of(QWidget* canvas, QWidget* card)
{
    return card->mapTo(canvas, QPoint(card->width() / 4, card->height() / 3));
}

// Clicks the card's centre, so a press and release on the same spot count as a click, not a drag.
void click_stash_card(StashCard* card, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseClick(card, Qt::LeftButton, modifiers, card->rect().center());
}

}  // namespace

class TestStash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // The window goes first, so no card or loader still refers to the image folder when that
    // folder is deleted.
    void cleanup();

    // panel
    void new_panel_label_and_hint();
    void add_paths_expands_and_skips_known();
    void header_counts_selection();
    void click_selection_and_anchor();
    void shift_click_after_anchor_left_changes_nothing();
    void clear_pushes_only_when_stashed_and_undoes_in_one_step();
    void wheel_steps_data();
    void wheel_steps();
    void return_selected_appends_in_stash_order();
    void activation_styles();
    void saved_expansion_data();
    void saved_expansion();

    // commands
    void stash_and_undo_restores_order();
    void commands_expand_a_collapsed_stash_data();
    void commands_expand_a_collapsed_stash();
    void undone_return_goes_to_stash_end();
    void return_command_without_a_position_appends();
    void removal_undo_puts_image_last();
    void stash_keeps_card_objects_and_their_state();
    void round_trip_keeps_notes_and_tags();
    void undo_restores_path_standing_in_both_places();
    void discarded_stash_command_destroys_its_cards();
    void reset_collapses_stash_and_clears_its_tags();

    // cards, lasso and drops
    void stash_card_shape_and_thumbnail();
    void stash_card_colour_bar();
    void far_stash_cards_are_built_as_the_strip_reaches_them();
    void cards_built_late_stand_where_the_row_puts_them();
    void cards_in_view_load_before_those_beside_it();
    void stash_card_says_when_image_cannot_load();
    void lasso_selects_and_adds();
    void click_on_empty_strip_deselects();
    void card_click_and_moved_release();
    void drag_payload_and_image_data();
    void drag_payload_and_image();
    void drag_image_keeps_device_pixel_ratio_data();
    void drag_image_keeps_device_pixel_ratio();
    void canvas_cards_dropped_on_strip_are_stashed();
    void stash_cards_dropped_on_strip_change_nothing();
    void file_drag_refused_by_strip();
    void double_click_returns_one_card();
    void stash_cards_dropped_on_canvas_data();
    void stash_cards_dropped_on_canvas();
    void comma_path_survives_the_round_trip();

    // keys in the real window
    void tab_toggles_and_moves_focus();
    void w_stashes_the_selection();
    void sort_menu_moves_selection_to_stash();
    void stash_scroll_keys_data();
    void stash_scroll_keys();
    void stash_selection_keys();
    void delete_in_stash_removes_only_stash_selection();
    void focus_key_scrolls_the_strip();

    // nothing lost
    void randomized_operations_lose_nothing();

private:
    QTemporaryDir config_home;
    // A new image folder per test, created in init, so images from one test never appear in
    // another.
    std::unique_ptr<QTemporaryDir> images;
    // Owned here so cleanup can destroy it in a fixed order; tests that need special setup build
    // it themselves.
    std::unique_ptr<Quillary> window;

    // A shown window with `count` numbered images in the sequence.
    void open_window(int count, QSize size = {1200, 750});
    // Numbers map to two-digit names, so 7 gives "07.png" in the image folder, matching the names
    // sequence_of and stash_of print.
    QString path_of(int number) const;
    QStringList paths_of(const QList<int>& numbers) const;
    // Looks the path up among the canvas cards; the result is null when the image is not in the
    // sequence.
    ThumbnailCard* card_of(int number) const;
    // Pushes the stash command directly, bypassing the selection, as one undo step; the paths keep
    // the order given.
    void stash_numbers(const QList<int>& numbers);
    // Positions are 0-based. Every card is set, so cards not listed are deselected. The header
    // label is refreshed so its selected count follows.
    void select_stash_cards(const QList<int>& positions);
};

void TestStash::init()
{
    QVERIFY(config_home.isValid());
    // Set before any window exists, so each window reads and writes settings under the temporary
    // config directory.
    qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
    // Removes the file an earlier test left, so each window starts from defaults.
    QFile::remove(config_home.filePath(QStringLiteral("Quillary/quillary_settings.json")));
    images = std::make_unique<QTemporaryDir>();
    QVERIFY(images->isValid());
}

void TestStash::cleanup()
{
    window.reset();
    images.reset();
}

void TestStash::open_window(int count, QSize size)
{
    window = std::make_unique<Quillary>();
    show_with_images(*window, *images, count, size);
}

QString TestStash::path_of(int number) const
{
    return QDir(images->path())
        .filePath(QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')));
}

QStringList TestStash::paths_of(const QList<int>& numbers) const
{
    QStringList paths;
    for (int number : numbers)
        paths.append(path_of(number));
    return paths;
}

ThumbnailCard* TestStash::card_of(int number) const
{
    return window->_card_for_path(path_of(number));
}

void TestStash::stash_numbers(const QList<int>& numbers)
{
    window->undo_stack->push(new MoveToStashCommand(window.get(), paths_of(numbers)));
}

void TestStash::select_stash_cards(const QList<int>& positions)
{
    const QList<StashCard*>& cards = window->stash_zone->_cards;
    for (int i = 0; i < cards.size(); ++i)
        cards.at(i)->set_selected(positions.contains(i));
    window->stash_zone->_update_label();
}

// --- panel -------------------------------------------------------------------

void TestStash::new_panel_label_and_hint()
{
    // A panel built with no window behind it, to check its initial captions and geometry alone.
    StashZone panel(nullptr);
    QCOMPARE(panel.is_expanded(), false);
    QCOMPARE(panel.toggle_btn->text(), QStringLiteral("▲  Stash  (0)"));
    QCOMPARE(panel.toggle_btn->toolTip(), QStringLiteral("Toggle stash\nTab"));
    QCOMPARE(panel.clear_btn->text(), QStringLiteral("✕ Clear Stash"));
    QCOMPARE(panel.return_btn->text(), QStringLiteral("↑ Return selected"));
    QCOMPARE(panel.remove_btn->text(), QStringLiteral("✕ Remove"));
    QCOMPARE(panel.header->height(), StashZone::HEADER_H);
    // The strip's scroll area is 124 px high but hidden while the panel is collapsed.
    QCOMPARE(panel.scroll->height(), 124);
    QVERIFY(panel.scroll->isHidden());

    // Expanding shows the strip and, with nothing stashed, the empty hint; the arrow turns from ▲
    // to ▼.
    panel.toggle();
    QCOMPARE(panel.toggle_btn->text(), QStringLiteral("▼  Stash  (0)"));
    QVERIFY(!panel.scroll->isHidden());
    QVERIFY(!panel.empty_hint->isHidden());
    QCOMPARE(panel.empty_hint->text(),
             QStringLiteral("Drop images here  ·  double-click to return"));
}

void TestStash::add_paths_expands_and_skips_known()
{
    open_window(3);
    StashZone* stash = window->stash_zone;
    QVERIFY(!stash->is_expanded());
    // Adding paths expands a collapsed panel and hides the empty hint.
    stash->add_paths(paths_of({1, 2, 3}));
    QVERIFY(stash->is_expanded());
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (3)"));
    QVERIFY(stash->empty_hint->isHidden());
    QCOMPARE(stash->_cards.size(), 3);

    stash->toggle();
    // The panel is collapsed again, then paths already stashed are added, one of them twice. The
    // panel expands, but no second card appears.
    stash->add_paths(paths_of({2, 2}));
    QVERIFY(stash->is_expanded());  // also when nothing was new
    QCOMPARE(stash->_cards.size(), 3);
    // The card list and the path list stay index-aligned after the duplicates are skipped.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(stash->_cards.at(i)->path, stash->_paths.at(i));
}

void TestStash::header_counts_selection()
{
    open_window(5);
    window->stash_zone->add_paths(paths_of({1, 2, 3, 4, 5}));
    select_stash_cards({1, 3});
    // With a selection the header shows the total and the selected count. The arrow reflects only
    // expansion, as the collapsed label shows.
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (5  ·  2 selected)"));
    window->stash_zone->toggle();
    QCOMPARE(label_of(*window), QStringLiteral("▲  Stash  (5  ·  2 selected)"));
}

void TestStash::click_selection_and_anchor()
{
    open_window(6);
    StashZone* stash = window->stash_zone;
    stash->add_paths(paths_of({1, 2, 3, 4, 5, 6}));
    // Returns the selected positions 1-based, so they read like the image numbers added at those
    // positions.
    auto selected = [stash] {
        QList<int> positions;
        for (int i = 0; i < stash->_cards.size(); ++i) {
            if (stash->_cards.at(i)->_selected)
                positions.append(i + 1);
        }
        return positions;
    };

    // A plain click selects only this card and makes it the anchor for later shift-clicks.
    click_stash_card(stash->_cards.at(1));
    QCOMPARE(selected(), QList<int>({2}));
    click_stash_card(stash->_cards.at(3), Qt::ShiftModifier);
    QCOMPARE(selected(), QList<int>({2, 3, 4}));
    // Ctrl+Shift extends from the anchor, card 2, to card 5 without clearing. Ctrl+Shift leaves
    // the anchor where it was.
    click_stash_card(stash->_cards.at(4), Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(selected(), QList<int>({2, 3, 4, 5}));
    QCOMPARE(*stash->_last_clicked, path_of(2));  // the anchor stays

    // Shift alone selects from the anchor to card 6 and clears the rest. Cards 2 to 5 were already
    // on, so the set is 2..6.
    click_stash_card(stash->_cards.at(5), Qt::ShiftModifier);  // range from the anchor, others off
    QCOMPARE(selected(), QList<int>({2, 3, 4, 5, 6}));
    // Ctrl toggles card 3 off and moves the anchor to it.
    click_stash_card(stash->_cards.at(2), Qt::ControlModifier);
    QCOMPARE(selected(), QList<int>({2, 4, 5, 6}));
    QCOMPARE(*stash->_last_clicked, path_of(3));
    click_stash_card(stash->_cards.at(0));
    QCOMPARE(selected(), QList<int>({1}));
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (6  ·  1 selected)"));
}

// The anchor's path has left the stash, so a shift-click has no range start and changes no
// selection at all.
void TestStash::shift_click_after_anchor_left_changes_nothing()
{
    open_window(4);
    StashZone* stash = window->stash_zone;
    stash->add_paths(paths_of({1, 2, 3, 4}));
    click_stash_card(stash->_cards.at(1));
    // Returns the one selected card, 02, whose path was the anchor.
    stash->_return_selected();  // the anchor's image leaves the stash
    QCOMPARE(stash_of(*window), QStringLiteral("01 03 04"));
    stash->_cards.at(0)->set_selected(true);
    // _cards.at(2) is now image 04. The shift-click neither selects it nor clears card 0.
    click_stash_card(stash->_cards.at(2), Qt::ShiftModifier);
    QVERIFY(stash->_cards.at(0)->_selected);
    QVERIFY(!stash->_cards.at(1)->_selected);
    QVERIFY(!stash->_cards.at(2)->_selected);
}

void TestStash::clear_pushes_only_when_stashed_and_undoes_in_one_step()
{
    open_window(4);
    StashZone* stash = window->stash_zone;
    // The stash is empty, so Clear pushes nothing; the only entry stays the import.
    QTest::mouseClick(stash->clear_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->count(), 1);  // the import only

    stash_numbers({3, 1, 4});
    select_stash_cards({0, 1});
    QTest::mouseClick(stash->clear_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Clear Stash"));
    QCOMPARE(stash_of(*window), QString());
    QVERIFY(!stash->empty_hint->isHidden());
    // The panel is collapsed before the undo, to check that the undo expands it again.
    stash->toggle();

    // Undo brings back the stash in its former order but not its selection, and leaves only 02 in
    // the sequence.
    window->undo_stack->undo();
    QVERIFY(stash->is_expanded());
    QCOMPARE(stash_of(*window), QStringLiteral("03 01 04"));
    for (const StashCard* card : std::as_const(stash->_cards))
        QVERIFY(!card->_selected);
    QCOMPARE(sequence_of(*window), QStringLiteral("02"));
}

void TestStash::wheel_steps_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("expected");

    // One wheel notch (120) moves the strip by 92 px, the width of a stash card. A negative
    // vertical angle scrolls right.
    QTest::newRow("one step down") << QPoint(0, -120) << Qt::KeyboardModifiers() << 1000 + 92;
    QTest::newRow("one step up") << QPoint(0, 120) << Qt::KeyboardModifiers() << 1000 - 92;
    // Any non-zero vertical delta counts as a whole step, so -15 also moves 92 px.
    QTest::newRow("a small delta is a whole step")
        << QPoint(0, -15) << Qt::KeyboardModifiers() << 1000 + 92;
    // Shift multiplies the step by ten: 920 px per notch.
    QTest::newRow("shift down") << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                << 1000 + 920;
    QTest::newRow("shift up") << QPoint(0, 120) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                              << 1000 - 920;
}

void TestStash::wheel_steps()
{
    QFETCH(QPoint, angle);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, expected);

    // Forty stashed cards make the strip wide enough that 1000 ± 920 stays within range.
    open_window(40);
    window->_select_all();
    window->_move_selected_to_stash();
    StashScrollArea* scroll = window->stash_zone->scroll;
    // QTRY waits until the strip's layout gives the scroll bar its full range.
    QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 2000);
    scroll->horizontalScrollBar()->setValue(1000);
    const QPointF pos = scroll->viewport()->rect().center();
    // The event carries only an angle delta, no pixel delta, sent to the viewport centre.
    QWheelEvent wheel(pos, scroll->viewport()->mapToGlobal(pos), QPoint(), angle, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    QCOMPARE(scroll->horizontalScrollBar()->value(), expected);

    // A purely horizontal movement is the scroll area's own: it moves, by
    // its default amount rather than by a card.
    scroll->horizontalScrollBar()->setValue(1000);
    QWheelEvent sideways(pos, scroll->viewport()->mapToGlobal(pos), QPoint(), QPoint(-120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &sideways);
    // A purely horizontal delta must move the strip, but not by the 92 px card step.
    const int moved = scroll->horizontalScrollBar()->value() - 1000;
    QVERIFY(moved != 0);
    QVERIFY(std::abs(moved) != 92);
}

void TestStash::return_selected_appends_in_stash_order()
{
    open_window(6);
    stash_numbers({5, 2, 4});
    QCOMPARE(stash_of(*window), QStringLiteral("05 02 04"));
    // Stash positions 0 and 2 are images 05 and 04. Return appends them to the sequence in stash
    // order, not number order.
    select_stash_cards({0, 2});
    QTest::mouseClick(window->stash_zone->return_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Return from Stash"));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 06 05 04"));
    QCOMPARE(stash_of(*window), QStringLiteral("02"));

    // Nothing selected: Return and Remove push nothing.
    const int count = window->undo_stack->count();
    QTest::mouseClick(window->stash_zone->return_btn, Qt::LeftButton);
    QTest::mouseClick(window->stash_zone->remove_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->count(), count);
}

void TestStash::activation_styles()
{
    open_window(3);
    StashZone* stash = window->stash_zone;
    stash_numbers({1});
    // Stashing alone does not activate the stash: the header keeps its inactive style.
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_INACTIVE);

    // A click near the top of the header activates the stash and gives its container the focus.
    QTest::mouseClick(stash->header, Qt::LeftButton, {}, QPoint(stash->header->width() / 2, 5));
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_ACTIVE);
    QVERIFY(stash->container->hasFocus());
    QVERIFY(QuillaryTestPeer::is_stash_focused(*window));

    // A click on a canvas card hands activation back to the canvas.
    QTest::mouseClick(card_of(2), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_INACTIVE);
    QVERIFY(!QuillaryTestPeer::is_stash_focused(*window));

    click_stash_card(stash->_cards.at(0));
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_ACTIVE);
    QVERIFY(QuillaryTestPeer::is_stash_focused(*window));

    // A press on the window's own margin makes the stash inactive again.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_INACTIVE);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(2, 2));
}

void TestStash::saved_expansion_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("expanded") << true;
    QTest::newRow("collapsed") << false;
}

void TestStash::saved_expansion()
{
    QFETCH(bool, stored);
    // The settings file is written before the window is created, holding only stash_visible, so
    // the window starts from the stored value.
    const QString settings =
        config_home.filePath(QStringLiteral("Quillary/quillary_settings.json"));
    QDir().mkpath(QFileInfo(settings).path());
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("stash_visible"), stored}}).toJson());
    file.close();

    window = std::make_unique<Quillary>();
    QCOMPARE(window->stash_zone->is_expanded(), stored);
    QCOMPARE(window->stash_zone->scroll->isHidden(), !stored);
    // The stash sits at index 1 of the workspace layout whether it starts expanded or collapsed.
    QCOMPARE(window->workspace_layout->indexOf(window->stash_zone), 1);

    window->stash_zone->toggle();
    // Closing the window writes the settings, so the toggled expansion appears on disk.
    window->close();
    // The same QFile is reopened for reading after the window's write.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value(QStringLiteral("stash_visible")).toBool(), !stored);
}

// --- commands ----------------------------------------------------------------

void TestStash::stash_and_undo_restores_order()
{
    open_window(5);
    // Image 05 is put straight into the stash while it stays on the canvas, so it stands in both
    // places.
    window->stash_zone->add_paths(paths_of({5}));
    window->_remove_selected();
    card_of(2)->set_selected(true);
    card_of(4)->set_selected(true);
    // Cards 02 and 04 are appended after the stash's existing 05. The count label then shows only
    // the three images left in the sequence.
    window->_move_selected_to_stash();
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Move to Stash"));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 05"));
    QCOMPARE(stash_of(*window), QStringLiteral("05 02 04"));
    QCOMPARE(window->count_label->text(), QStringLiteral("3 images"));

    // Undo restores the cards to their former places and their selection, and the stash keeps its
    // earlier 05.
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05"));
    QCOMPARE(stash_of(*window), QStringLiteral("05"));
    QCOMPARE(window->count_label->text(), QStringLiteral("5 images · 2 selected"));
    window->undo_stack->redo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 05"));
    QCOMPARE(stash_of(*window), QStringLiteral("05 02 04"));
}

void TestStash::commands_expand_a_collapsed_stash_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("stash") << "stash";
    QTest::newRow("undo of a removal") << "undo remove";
    QTest::newRow("undo of a clear") << "undo clear";
    QTest::newRow("undo of a return") << "undo return";
}

// Each row ends with the stash collapsed before the step under test. Stashing, and undoing a
// remove, a clear or a return, must all expand it again.
void TestStash::commands_expand_a_collapsed_stash()
{
    QFETCH(QString, step);
    open_window(3);
    StashZone* stash = window->stash_zone;
    if (step == QLatin1String("stash")) {
        stash_numbers({2});
    } else {
        stash_numbers({1, 2});
        if (step == QLatin1String("undo remove"))
            window->undo_stack->push(new RemoveFromStashCommand(stash, paths_of({1})));
        else if (step == QLatin1String("undo clear"))
            window->undo_stack->push(new ClearStashCommand(window.get()));
        else
            stash->return_to_main(paths_of({1}));
        stash->toggle();
        QVERIFY(!stash->is_expanded());
        window->undo_stack->undo();
    }
    QVERIFY(stash->is_expanded());
    QVERIFY(!stash->scroll->isHidden());
}

void TestStash::undone_return_goes_to_stash_end()
{
    open_window(5);
    stash_numbers({1, 2, 3});
    // Returned images go to the end of the sequence in the order given.
    window->stash_zone->return_to_main(paths_of({1, 2}));
    QCOMPARE(sequence_of(*window), QStringLiteral("04 05 01 02"));
    QCOMPARE(stash_of(*window), QStringLiteral("03"));
    // Undoing the return puts them at the end of the stash, after 03, and unselected.
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("04 05"));
    QCOMPARE(stash_of(*window), QStringLiteral("03 01 02"));
    for (const StashCard* card : std::as_const(window->stash_zone->_cards))
        QVERIFY(!card->_selected);
}

void TestStash::return_command_without_a_position_appends()
{
    open_window(4);
    stash_numbers({1, 3});
    // The command is given no insert position, so it appends 03 at the sequence end.
    window->undo_stack->push(new MoveFromStashCommand(window.get(), paths_of({3})));
    QCOMPARE(sequence_of(*window), QStringLiteral("02 04 03"));
    QCOMPARE(stash_of(*window), QStringLiteral("01"));
}

void TestStash::removal_undo_puts_image_last()
{
    open_window(4);
    stash_numbers({1, 2, 3});
    select_stash_cards({0});
    QTest::mouseClick(window->stash_zone->remove_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Remove from Stash"));
    QCOMPARE(stash_of(*window), QStringLiteral("02 03"));
    // Undoing a removal puts the image at the end of the stash, not at its former first place.
    window->undo_stack->undo();
    QCOMPARE(stash_of(*window), QStringLiteral("02 03 01"));
    QCOMPARE(sequence_of(*window), QStringLiteral("04"));
}

void TestStash::stash_keeps_card_objects_and_their_state()
{
    open_window(4);
    ThumbnailCard* card = card_of(3);
    // QPointer becomes null if the card is destroyed, which shows whether stashing keeps the
    // object.
    QPointer<ThumbnailCard> watched(card);
    card->set_selected(true);
    card->set_note_text(QStringLiteral("keep me"));
    // Waits for the thumbnail first, so the check after the undo shows that the image was kept,
    // not merely loaded again.
    QTRY_VERIFY(card->has_image());
    window->_move_selected_to_stash();
    QVERIFY(watched);
    QVERIFY(card->isHidden());
    // While stashed, the canvas card is hidden and moved off the canvas container, still alive.
    QVERIFY(card->parentWidget() != window->container);       // off the canvas, held by the command
    QVERIFY(window->_watcher->files().contains(path_of(3)));  // stashed images stay watched

    window->undo_stack->undo();
    // Undo puts the same object back at index 2 with its parent, selection, picture and note.
    QCOMPARE(window->cards.at(2), card);
    QVERIFY(card->_selected);
    QVERIFY(card->has_image());
    QCOMPARE(card->note_text(), QStringLiteral("keep me"));
    QCOMPARE(card->parentWidget(), window->container);
}

void TestStash::round_trip_keeps_notes_and_tags()
{
    open_window(4);
    card_of(2)->set_selected(true);
    // The tag and the note are stored in the window's maps keyed by path, which is how they reach
    // the stash card and the returned card.
    window->_apply_color_to_selection(QStringLiteral("#2979FF"));
    window->handle_custom_note(path_of(2), QStringLiteral("hero shot"));
    window->_move_selected_to_stash();
    StashCard* stashed = window->stash_zone->_cards.at(0);
    QCOMPARE(stashed->_color, QStringLiteral("#2979FF"));
    QVERIFY(!stashed->color_bar->isHidden());

    window->stash_zone->return_to_main(paths_of({2}));
    ThumbnailCard* back = card_of(2);
    // card_of finds the returned card by path; it must exist after the return.
    QVERIFY(back);
    QCOMPARE(back->_color, QStringLiteral("#2979FF"));
    QCOMPARE(back->note_text(), QStringLiteral("hero shot"));
    QVERIFY(!back->_selected);  // a re-created card starts unselected
    QCOMPARE(window->temp_colors.value(path_of(2)), QStringLiteral("#2979FF"));
    QCOMPARE(window->custom_notes.value(path_of(2)), QStringLiteral("hero shot"));
}

void TestStash::undo_restores_path_standing_in_both_places()
{
    open_window(3);
    stash_numbers({2});
    // The stashed image is imported again: it stands in both places.
    window->_add_images_bulk(paths_of({2}), QString(), std::nullopt);
    ThumbnailCard* imported = card_of(2);
    QVERIFY(imported);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 02"));
    QCOMPARE(stash_of(*window), QStringLiteral("02"));

    // Returning it keeps the imported card; the undo gives the stash entry
    // back and leaves that card where it was.
    window->stash_zone->return_to_main(paths_of({2}));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 02"));
    QCOMPARE(stash_of(*window), QString());
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 02"));
    // After the undo it is the same card object, not a new one, and the stash entry is back.
    QCOMPARE(card_of(2), imported);
    QCOMPARE(stash_of(*window), QStringLiteral("02"));

    // Stashing it again leaves one stash entry; the undo keeps that entry.
    imported->set_selected(true);
    // Stashing the imported copy takes it off the canvas. The stash still holds the single entry,
    // since that path is already stashed.
    window->_move_selected_to_stash();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03"));
    QCOMPARE(stash_of(*window), QStringLiteral("02"));
    // The undo brings the card back to the sequence end and keeps that one stash entry.
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 02"));
    QCOMPARE(stash_of(*window), QStringLiteral("02"));
}

void TestStash::discarded_stash_command_destroys_its_cards()
{
    open_window(3);
    QPointer<ThumbnailCard> card(card_of(1));
    stash_numbers({1});
    QVERIFY(card);
    // Clearing the undo stack deletes the stash command and the canvas card it held. The stash
    // entry, which the stash holds itself, stays.
    window->undo_stack->clear();
    QVERIFY(!card);
    QCOMPARE(stash_of(*window), QStringLiteral("01"));
}

void TestStash::reset_collapses_stash_and_clears_its_tags()
{
    open_window(4);
    card_of(2)->set_selected(true);
    window->_apply_color_to_selection(QStringLiteral("#e74c3c"));
    window->handle_custom_note(path_of(2), QStringLiteral("gone after the reset"));
    window->_move_selected_to_stash();
    QVERIFY(window->stash_zone->is_expanded());
    QVERIFY(!window->stash_zone->_cards.at(0)->color_bar->isHidden());

    bool answered = false;
    // The zero timer fires inside the confirmation box's event loop and clicks Yes on it.
    // `answered` shows that a modal box was found.
    QTimer::singleShot(0, this, [&answered] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answered = true;
            box->button(QMessageBox::Yes)->click();
        }
    });
    window->_reset_settings();
    QVERIFY(answered);

    StashZone* stash = window->stash_zone;
    // The reset collapses the stash and removes its tags, but keeps its contents.
    QVERIFY(!stash->is_expanded());                     // the default of stash_visible
    QCOMPARE(stash_of(*window), QStringLiteral("02"));  // contents stay
    QVERIFY(stash->_cards.at(0)->_color.isEmpty());
    QVERIFY(stash->_cards.at(0)->color_bar->isHidden());
    // Returning the image after the reset shows that its tag and note were cleared too.
    stash->return_to_main(paths_of({2}));
    QVERIFY(card_of(2)->_color.isEmpty());
    QVERIFY(card_of(2)->note_text().isEmpty());
}

// --- cards, lasso and drops --------------------------------------------------

void TestStash::stash_card_shape_and_thumbnail()
{
    open_window(1);
    const QString wide = QDir(images->path()).filePath(QStringLiteral("wide.png"));
    // A 2:1 image checks that the thumbnail keeps its aspect ratio within the card's 80 px picture
    // box.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(wide));
    window->stash_zone->add_paths({wide});
    StashCard* card = window->stash_zone->_cards.at(0);
    // Stash cards are 92 x 90 with an 80 x 80 picture label and take no keyboard focus.
    QCOMPARE(card->size(), QSize(92, 90));
    QCOMPARE(card->img_label->size(), QSize(80, 80));
    QCOMPARE(card->focusPolicy(), Qt::NoFocus);
    QCOMPARE(card->styleSheet(), STYLE_CARD_DEFAULT);
    QTRY_VERIFY(!card->img_label->pixmap().isNull());
    const QPixmap shown = card->img_label->pixmap();
    // 400 x 200 scaled into 80 px gives 80 x 40 logical pixels, at the card's own device pixel
    // ratio.
    QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(80, 40));
    QCOMPARE(shown.devicePixelRatio(), card->devicePixelRatioF());
    // The first load of this card has id 1.
    QCOMPARE(card->_load_id, 1);
    card->set_selected(true);
    QCOMPARE(card->styleSheet(), STYLE_CARD_SELECTED);

    // The stash never drops a thumbnail by visibility.
    window->_update_visible_cards();
    QVERIFY(!card->img_label->pixmap().isNull());
}

void TestStash::far_stash_cards_are_built_as_the_strip_reaches_them()
{
    open_window(120, {900, 600});
    const QList<ThumbnailCard*> all = window->cards;
    // The tag is stored before stashing, so the far stash card must show it once it is built.
    window->temp_colors.insert(all.last()->path, QStringLiteral("#e74c3c"));
    window->_select_all();
    window->_move_selected_to_stash();
    StashZone* stash = window->stash_zone;
    QCOMPARE(stash->_cards.size(), 120);

    // In and beside the view the cards are whole; far ones are shells of their size.
    StashCard* first = stash->_cards.first();
    StashCard* last = stash->_cards.last();
    QVERIFY(first->has_body() && first->isVisible());
    QVERIFY(!last->has_body());
    QVERIFY(!last->img_label && !last->color_bar);
    QCOMPARE(last->size(), first->size());
    QVERIFY(last->isHidden());

    // A shell keeps its state, which it shows once the strip reaches it.
    stash->container->_select_all_stash();
    QCOMPARE(stash->_selected_paths().size(), 120);
    // Scrolling to the end builds the last card. It then shows the selection style, the stored tag
    // and its picture, and hit-testing finds it.
    stash->_scroll_to(stash->scroll->horizontalScrollBar()->maximum());
    QVERIFY(last->has_body());
    QTRY_VERIFY(last->isVisible());
    QCOMPARE(last->styleSheet(), STYLE_CARD_SELECTED);
    QVERIFY(!last->color_bar->isHidden());
    QCOMPARE(last->color_bar->styleSheet(),
             QStringLiteral("background-color: #e74c3c; border: none;"));
    QTRY_VERIFY(!last->img_label->pixmap().isNull());
    QCOMPARE(stash->container->_card_at(last->mapTo(stash->container, last->rect().center())),
             last);

    // Back into the sequence in order, and undone into the stash again.
    window->undo_stack->undo();
    QCOMPARE(window->cards, all);
    QVERIFY(stash->_cards.isEmpty());
}

void TestStash::cards_in_view_load_before_those_beside_it()
{
    open_window(120, {900, 600});
    window->_select_all();
    window->_move_selected_to_stash();
    StashZone* stash = window->stash_zone;
    // Waits until every load started by the stashing has finished, so any worker seen below
    // belongs to the jump.
    QTRY_VERIFY(std::none_of(stash->_cards.cbegin(), stash->_cards.cend(),
                             [](const StashCard* card) { return card->_worker != nullptr; }));

    // A jump to the middle of the strip, with the loads it starts held.
    HeldPool held(window->thread_pool);
    QScrollBar* bar = stash->scroll->horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // The visible part of the strip, in container coordinates: the viewport's origin mapped into
    // the container, with the viewport's size.
    const QRect view(stash->container->mapFrom(stash->scroll->viewport(), QPoint(0, 0)),
                     stash->scroll->viewport()->size());
    QList<std::function<bool()>> in_view, beside;
    // Only cards that got a worker from the jump are sorted, into those touching the view and
    // those beside it.
    for (StashCard* card : std::as_const(stash->_cards)) {
        if (!card->_worker)
            continue;
        const auto shown = [card] { return !card->img_label->pixmap().isNull(); };
        QVERIFY(!shown());
        (card->geometry().intersects(view) ? in_view : beside).append(shown);
    }
    QVERIFY(in_view.size() >= 5);
    QVERIFY(!beside.isEmpty());

    held.release();
    // Once released, every picture in view must arrive before any picture beside it.
    QVERIFY(pictures_arrive_first(in_view, beside));
}

void TestStash::cards_built_late_stand_where_the_row_puts_them()
{
    open_window(120, {900, 600});
    window->_select_all();
    window->_move_selected_to_stash();
    StashZone* stash = window->stash_zone;
    QScrollBar* bar = stash->scroll->horizontalScrollBar();
    // Margins of 8 px, cards of 92 px every 98 px: the row is as wide as if
    // every card were built.
    constexpr int first_x = 8;
    constexpr int pitch = 98;
    // The width is 8 + 120 × 98 − 6 + 8 = 11770. The last card ends at 8 + 119 × 98 + 92 = 11762,
    // and the right margin adds 8. The −6 removes the gap after the last card, since 98 − 92 = 6.
    QTRY_COMPARE(stash->container->width(), 2 * first_x + 120 * pitch - 6);

    // Built in the middle of the row and at its end, with shells before,
    // between and after them, each card stands at its own place.
    for (const int value : {bar->maximum() / 2, bar->maximum(), bar->maximum() / 4}) {
        stash->_scroll_to(value);
        int built = 0;
        for (int i = 0; i < 120; ++i) {
            const StashCard* card = stash->_cards.at(i);
            // _card_rect gives every index its place, shell or not. Card i starts at 8 + i × 98.
            QCOMPARE(stash->_card_rect(i).left(), first_x + i * pitch);
            if (!card->has_body())
                continue;
            ++built;
            QVERIFY(card->isVisible());
            QCOMPARE(card->geometry(), stash->_card_rect(i));
        }
        QVERIFY(built < 120);
        QCOMPARE(stash->container->width(), 2 * first_x + 120 * pitch - 6);
    }

    // A lasso from a gap of the row takes the cards it touches, and no shell.
    const int left = bar->value();
    // For a bar value of 4000: (4000 − 8) / 98 = 40, plus 2 gives k = 42. `from` is x 4121, in the
    // gap before card 42. `to` is x 4360, inside card 44. The lasso therefore takes cards 42 to
    // 44: three.
    const int k = (left - first_x) / pitch + 2;  // a card well inside the view
    const QPoint from(first_x + k * pitch - 3, 20);
    const QPoint to(first_x + (k + 2) * pitch + 40, 60);
    QTest::mousePress(stash->container, Qt::LeftButton, {}, from);
    QTest::mouseMove(stash->container, to);
    QTest::mouseRelease(stash->container, Qt::LeftButton, {}, to);
    const QStringList lassoed = stash->_selected_paths();
    QCOMPARE(lassoed.size(), 3);
    for (const QString& path : lassoed) {
        const QRect rect = stash->_card_rect(stash->_paths.indexOf(path));
        // Every lassoed card lies within the visible span, so no distant shell was taken.
        QVERIFY(rect.right() >= left && rect.left() <= left + stash->scroll->viewport()->width());
    }
}

void TestStash::stash_card_colour_bar()
{
    // A card built with no panel or window; its colour bar exists from the start, 80 x 3 and
    // hidden.
    StashCard card(QStringLiteral("/nowhere/a.png"), StashZone::STASH_THUMB, nullptr, nullptr);
    QVERIFY(card.color_bar->isHidden());
    QCOMPARE(card.color_bar->size(), QSize(80, 3));
    card.set_color(QStringLiteral("#e74c3c"));
    QVERIFY(!card.color_bar->isHidden());
    QCOMPARE(card.color_bar->styleSheet(),
             QStringLiteral("background-color: #e74c3c; border: none;"));
    // An empty colour hides the bar again and clears the stored tag.
    card.set_color(QString());
    QVERIFY(card.color_bar->isHidden());
    QCOMPARE(card._color, QString());
}

void TestStash::stash_card_says_when_image_cannot_load()
{
    open_window(1);
    const QString broken = QDir(images->path()).filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A file with a picture's extension but text content makes the load fail.
    file.write("not a picture\n");
    file.close();
    window->stash_zone->add_paths({broken});
    StashCard* card = window->stash_zone->_cards.at(0);
    // The failure is shown as wrapped text on a transparent label, in place of a picture.
    QTRY_COMPARE(card->img_label->text(), ThumbnailCard::LOAD_FAILED_TEXT);
    QVERIFY(card->img_label->wordWrap());
    QCOMPARE(card->img_label->styleSheet(), STYLE_CARD_LABEL_TRANSPARENT);

    // Once the file is a picture, a new load shows it in place of the text.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(broken, "PNG"));
    // A new load clears the failure text at once, before the picture arrives.
    card->load_thumbnail();
    QVERIFY(card->img_label->text().isEmpty());
    QTRY_VERIFY(!card->img_label->pixmap().isNull());
    QVERIFY(card->img_label->text().isEmpty());
}

void TestStash::lasso_selects_and_adds()
{
    open_window(6);
    window->_select_all();
    window->_move_selected_to_stash();
    StashContainer* strip = window->stash_zone->container;
    const QList<StashCard*> cards = window->stash_zone->_cards;
    // Waits until the row is laid out, so the card geometry used below is final.
    QTRY_VERIFY(cards.at(5)->geometry().right() > cards.at(4)->geometry().right());

    // From the gap before card 2 to the middle of card 4.
    const QPoint from(cards.at(1)->geometry().left() - 3, 2);
    const QPoint to = cards.at(3)->geometry().center();
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, to);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, to);
    // The rubber band is hidden once the button is released.
    QVERIFY(!strip->_rubber->isVisible());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(cards.at(i)->_selected, i >= 1 && i <= 3);
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (6  ·  3 selected)"));

    // With Shift the lasso adds: from past the last card to its centre, index 5 joins the earlier
    // three.
    const QPoint far_from(cards.at(5)->geometry().right() + 3, 2);
    QTest::mousePress(strip, Qt::LeftButton, Qt::ShiftModifier, far_from);
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::ShiftModifier, cards.at(5)->geometry().center());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(cards.at(i)->_selected, (i >= 1 && i <= 3) || i == 5);
}

void TestStash::click_on_empty_strip_deselects()
{
    open_window(3);
    window->_select_all();
    window->_move_selected_to_stash();
    window->stash_zone->container->_select_all_stash();
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (3  ·  3 selected)"));
    StashContainer* strip = window->stash_zone->container;
    // Five pixels from the strip's right end, past the last card, no card is hit.
    const QPoint empty(strip->width() - 5, strip->height() / 2);
    QVERIFY(!strip->_card_at(empty));
    // A click on an empty spot deselects every stash card and focuses the strip.
    QTest::mouseClick(strip, Qt::LeftButton, {}, empty);
    for (const StashCard* card : std::as_const(window->stash_zone->_cards))
        QVERIFY(!card->_selected);
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (3)"));
    QVERIFY(strip->hasFocus());
}

void TestStash::card_click_and_moved_release()
{
    open_window(2);
    stash_numbers({1});
    StashCard* card = window->stash_zone->_cards.at(0);
    QCOMPARE(
        window->stash_zone->container->_card_at(centre_in(window->stash_zone->container, card)),
        card);
    QSignalSpy clicks(card, &StashCard::clicked);
    const QPoint start(20, 20);
    QTest::mousePress(card, Qt::LeftButton, {}, start);
    // A release 1 px from the press is still a click: it emits the card's path and selects the
    // card.
    QTest::mouseRelease(card, Qt::LeftButton, {}, start + QPoint(1, 1));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.first().first().toString(), path_of(1));
    QVERIFY(card->_selected);

    // A release beyond the start-drag distance is no click (no drag either:
    // the press is moved without the button held).
    QTest::mousePress(card, Qt::LeftButton, {}, start);
    // A release beyond the drag distance is not a click. No drag starts either, since no move with
    // the button held is sent.
    QTest::mouseRelease(card, Qt::LeftButton, {},
                        start + QPoint(QApplication::startDragDistance() + 2, 0));
    QCOMPARE(clicks.size(), 1);
}

void TestStash::drag_payload_and_image_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("dragged");
    QTest::addColumn<QList<int>>("carried");
    QTest::addColumn<QSize>("image_size");

    // `selected` and `dragged` are 0-based card positions, and `carried` lists 1-based image
    // numbers. Dragging an unselected card carries only that card, even when others are selected.
    QTest::newRow("unselected card among two selected")
        << QList<int>{0, 2} << 1 << QList<int>{2} << QSize(64, 32);
    QTest::newRow("two selected together")
        << QList<int>{1, 3} << 3 << QList<int>{2, 4} << QSize(67, 67);
    QTest::newRow("four selected")
        << QList<int>{0, 1, 2, 3} << 0 << QList<int>{1, 2, 3, 4} << QSize(73, 73);
    // Five and four selected give the same 73 x 73 image; the row name states that the stacked
    // copies stop at four.
    QTest::newRow("five selected stay at four copies")
        << QList<int>{0, 1, 2, 3, 4} << 4 << QList<int>{1, 2, 3, 4, 5} << QSize(73, 73);
}

void TestStash::drag_payload_and_image()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, dragged);
    QFETCH(QList<int>, carried);
    QFETCH(QSize, image_size);

    window = std::make_unique<Quillary>();
    window->resize(1200, 750);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList wide_paths;
    for (int i = 1; i <= 5; ++i)
        wide_paths.append(path_of(i));
    // The images are 200 x 100, wide like the single-image drag size 64 x 32.
    make_images(*images, numbered_names(5), QSize(200, 100));
    window->stash_zone->add_paths(wide_paths);
    select_stash_cards(selected);
    StashCard* card = window->stash_zone->_cards.at(dragged);
    QTRY_VERIFY(!card->img_label->pixmap().isNull());

    // The drag carries the selection in stash order when the dragged card is part of it, otherwise
    // just the card.
    const QStringList paths = card->drag_paths();
    QStringList expected;
    for (int number : carried)
        expected.append(path_of(number));
    QCOMPARE(paths, expected);
    const std::unique_ptr<QMimeData> mime(StashCard::make_drag_mime_data(paths));
    // The stash payload carries the same encoded paths under both the stash type and the internal
    // type.
    QCOMPARE(mime->data(MIME_STASH), encode_path_payload(expected));
    QCOMPARE(mime->data(MIME_INTERNAL), encode_path_payload(expected));
    QCOMPARE(card->drag_pixmap(int(paths.size())).size(), image_size);
    // The selection is not changed by a drag.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(window->stash_zone->_cards.at(i)->_selected, selected.contains(i));
}

void TestStash::drag_image_keeps_device_pixel_ratio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSizeF>("logical");

    QTest::newRow("one image, ratio 1") << qreal(1) << 1 << QSizeF(64, 32);
    QTest::newRow("one image, ratio 2") << qreal(2) << 1 << QSizeF(64, 32);
    QTest::newRow("two images, ratio 2") << qreal(2) << 2 << QSizeF(67, 67);
    QTest::newRow("six images, ratio 3") << qreal(3) << 6 << QSizeF(73, 73);
}

void TestStash::drag_image_keeps_device_pixel_ratio()
{
    QFETCH(qreal, ratio);
    QFETCH(int, count);
    QFETCH(QSizeF, logical);
    // A stash picture as a HiDPI screen shows it: 80 x 40 logical px.
    QPixmap picture((QSizeF(80, 40) * ratio).toSize());
    picture.fill(Qt::darkCyan);
    picture.setDevicePixelRatio(ratio);
    const QPixmap drag =
        stacked_drag_pixmap(picture, count, StashCard::DRAG_IMAGE_SIZE, StashCard::DRAG_STACK_STEP);
    // The stacked image keeps the source's ratio. Its logical size depends on the count alone, so
    // one image gives 64 x 32 at ratio 1 and at ratio 2.
    QCOMPARE(drag.devicePixelRatio(), ratio);
    QCOMPARE(drag.deviceIndependentSize(), logical);
}

void TestStash::canvas_cards_dropped_on_strip_are_stashed()
{
    open_window(6);
    window->stash_zone->toggle();
    StashContainer* strip = window->stash_zone->container;
    const int pushes = window->undo_stack->count();
    const auto mime = canvas_payload(paths_of({5, 2, 4}));
    // The drop lands near the strip's right end. The stash takes the images in payload order, 05
    // 02 04, in one push.
    QVERIFY(drop_on(strip, QPoint(strip->width() - 10, 20), mime.get()));
    QCOMPARE(window->undo_stack->count(), pushes + 1);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 06"));
    QCOMPARE(stash_of(*window), QStringLiteral("05 02 04"));  // payload order
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05 06"));
    QCOMPARE(stash_of(*window), QString());

    // A canvas selection dragged as a card does it: sequence order.
    card_of(6)->set_selected(true);
    card_of(1)->set_selected(true);
    card_of(3)->set_selected(true);
    const std::unique_ptr<QMimeData> selection(
        ThumbnailCard::make_drag_mime_data(card_of(3)->drag_paths()));
    QVERIFY(drop_on(strip, QPoint(5, 5), selection.get()));
    QCOMPARE(stash_of(*window), QStringLiteral("01 03 06"));
}

void TestStash::stash_cards_dropped_on_strip_change_nothing()
{
    open_window(4);
    stash_numbers({1, 3});
    const int pushes = window->undo_stack->count();
    const std::unique_ptr<QMimeData> mime(StashCard::make_drag_mime_data(paths_of({3, 1})));
    // Stash cards dropped on the strip are accepted but change nothing: no push, and both orders
    // stay.
    QVERIFY(drop_on(window->stash_zone->container, QPoint(10, 10), mime.get()));
    QCOMPARE(window->undo_stack->count(), pushes);
    QCOMPARE(stash_of(*window), QStringLiteral("01 03"));
    QCOMPARE(sequence_of(*window), QStringLiteral("02 04"));
}

void TestStash::file_drag_refused_by_strip()
{
    open_window(1);
    window->stash_zone->toggle();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path_of(1))});
    // File URLs and plain text are refused at the enter event, so drop_on returns false and
    // nothing is stashed.
    QVERIFY(!drop_on(window->stash_zone->container, QPoint(10, 10), &files));
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QVERIFY(!drop_on(window->stash_zone->container, QPoint(10, 10), &text));
    QCOMPARE(stash_of(*window), QString());
}

void TestStash::double_click_returns_one_card()
{
    open_window(5);
    stash_numbers({1, 2, 3});
    select_stash_cards({0, 2});
    StashCard* second = window->stash_zone->_cards.at(1);
    // A double click returns only the clicked card, 02, to the sequence end. The other selected
    // cards stay selected, now at positions 0 and 1.
    QTest::mouseDClick(second, Qt::LeftButton, {}, second->rect().center());
    QCOMPARE(sequence_of(*window), QStringLiteral("04 05 02"));
    QCOMPARE(stash_of(*window), QStringLiteral("01 03"));
    QVERIFY(window->stash_zone->_cards.at(0)->_selected);
    QVERIFY(window->stash_zone->_cards.at(1)->_selected);
}

void TestStash::stash_cards_dropped_on_canvas_data()
{
    QTest::addColumn<QList<int>>("dragged");
    // Each row gives the image numbers dragged from the stash, the target card's 0-based position,
    // the half it lands on, and the expected sequence and stash.
    QTest::addColumn<int>("target");  // 0-based position of the target card, -1: below the rows
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("stash");

    // Sequence 01 02 03 04 05 06 with 07 08 09 stashed.
    QTest::newRow("right half of the third card")
        << QList<int>{9, 7} << 2 << true << "01 02 03 09 07 04 05 06"
        << "08";
    QTest::newRow("left half of the third card")
        << QList<int>{8} << 2 << false << "01 02 08 03 04 05 06"
        << "07 09";
    QTest::newRow("first card, left")
        << QList<int>{7, 8, 9} << 0 << false << "07 08 09 01 02 03 04 05 06"
        << "";
    QTest::newRow("no target appends")
        << QList<int>{8, 7} << -1 << false << "01 02 03 04 05 06 08 07"
        << "09";
    // Image 02 is already on the canvas and is skipped; only 09 lands after card index 4 (05).
    QTest::newRow("canvas paths in the drag are passed over")
        << QList<int>{2, 9} << 4 << true << "01 02 03 04 05 09 06"
        << "07 08";
}

void TestStash::stash_cards_dropped_on_canvas()
{
    QFETCH(QList<int>, dragged);
    QFETCH(int, target);
    QFETCH(bool, right);
    QFETCH(QString, sequence);
    QFETCH(QString, stash);

    open_window(9);
    stash_numbers({7, 8, 9});
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05 06"));
    LassoContainer* canvas = window->container;
    QPoint pos;
    if (target < 0) {
        // With no target, the drop point is 40 px below the last card's bottom edge, which
        // appends.
        const QRect last = window->cards.last()->geometry();
        pos = QPoint(last.center().x(), last.bottom() + 40);
    } else {
        ThumbnailCard* card = window->cards.at(target);
        pos = right ? right_half_of(canvas, card) : left_half_of(canvas, card);
    }
    const std::unique_ptr<QMimeData> mime(StashCard::make_drag_mime_data(paths_of(dragged)));
    QVERIFY(drop_on(canvas, pos, mime.get()));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Return from Stash"));
    QCOMPARE(sequence_of(*window), sequence);
    QCOMPARE(stash_of(*window), stash);
    // After the drop no card still shows the drag-over mark.
    for (const ThumbnailCard* card : std::as_const(window->cards))
        QVERIFY(!card->_drag_over);

    // One undo restores the whole sequence, however many images the drop returned.
    window->undo_stack->undo();
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05 06"));
}

void TestStash::comma_path_survives_the_round_trip()
{
    window = std::make_unique<Quillary>();
    window->resize(1200, 750);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // One file name contains a comma, to check that the path payload does not split it.
    const QStringList paths = make_images(
        *images,
        {QStringLiteral("a.png"), QStringLiteral("shot 1,2.png"), QStringLiteral("c.png")});
    window->_add_images_bulk(paths, QString(), std::nullopt);
    window->cards.at(1)->set_selected(true);
    const std::unique_ptr<QMimeData> to_stash(
        ThumbnailCard::make_drag_mime_data(window->cards.at(1)->drag_paths()));
    // Dropped on the strip, the comma path moves from the canvas to the stash whole.
    QVERIFY(drop_on(window->stash_zone->container, QPoint(10, 10), to_stash.get()));
    QCOMPARE(window->stash_zone->_paths, QStringList{paths.at(1)});
    QCOMPARE(window->cards.size(), 2);

    const std::unique_ptr<QMimeData> back(StashCard::make_drag_mime_data({paths.at(1)}));
    // Dropped on the left half of the first card, it returns as the first image.
    QVERIFY(drop_on(window->container, left_half_of(window->container, window->cards.at(0)),
                    back.get()));
    QCOMPARE(sequence_of(*window), QStringLiteral("shot 1,2 a c"));
    QVERIFY(window->stash_zone->_paths.isEmpty());
}

// --- keys in the real window -------------------------------------------------

void TestStash::tab_toggles_and_moves_focus()
{
    open_window(3);
    StashZone* stash = window->stash_zone;
    window->container->setFocus();
    // Tab on the canvas expands the stash and moves the focus and the active style to it.
    QTest::keyClick(window->container, Qt::Key_Tab);
    QVERIFY(stash->is_expanded());
    QVERIFY(QuillaryTestPeer::is_stash_focused(*window));
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_ACTIVE);

    // Shift+Tab in the stash collapses it and gives the focus back to the canvas.
    QTest::keyClick(stash->container, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(!stash->is_expanded());
    QVERIFY(window->container->hasFocus());
    QCOMPARE(stash->header->styleSheet(), STYLE_STASH_HEADER_INACTIVE);

    // Typing a note: Tab belongs to the editor.
    ThumbnailCard* card = window->cards.at(0);
    card->toggle_mode();
    QTRY_VERIFY(card->note_editor && card->note_editor->hasFocus());
    // In the note editor Tab is left to the editor, so the stash stays collapsed.
    QTest::keyClick(card->note_editor, Qt::Key_Tab);
    QVERIFY(!stash->is_expanded());
}

void TestStash::w_stashes_the_selection()
{
    open_window(4);
    card_of(3)->set_selected(true);
    card_of(1)->set_selected(true);
    window->container->setFocus();
    // W stashes the selection in sequence order, 01 03, though 3 was selected first.
    QTest::keyClick(window->container, Qt::Key_W);
    QCOMPARE(sequence_of(*window), QStringLiteral("02 04"));
    QCOMPARE(stash_of(*window), QStringLiteral("01 03"));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Move to Stash"));

    // While the stash has the focus, W is not the canvas's.
    card_of(2)->set_selected(true);
    window->stash_zone->container->setFocus();
    const int pushes = window->undo_stack->count();
    // With the stash focused, W does not stash the canvas selection; the push count does not
    // change.
    QTest::keyClick(window->stash_zone->container, Qt::Key_W);
    QCOMPARE(window->undo_stack->count(), pushes);
}

void TestStash::sort_menu_moves_selection_to_stash()
{
    open_window(3);
    card_of(2)->set_selected(true);
    QPushButton* sort_button = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("⇅ Sort ▾"))
            sort_button = button;
    }
    QVERIFY(sort_button);
    QStringList entries;
    // The zero timer reads the open sort menu, records every entry, triggers Move to Stash and
    // closes the menu.
    QTimer::singleShot(0, this, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            entries.append(action->text());
            if (action->text() == QStringLiteral("↓ Move to Stash\tW"))
                action->trigger();
        }
        menu->close();
    });
    QTest::mouseClick(sort_button, Qt::LeftButton);
    QVERIFY(entries.contains(QStringLiteral("↓ Move to Stash\tW")));
    // It follows "Focus selected" after a separator.
    const qsizetype focus = entries.indexOf(QStringLiteral("🎯 Focus selected\tF"));
    QVERIFY(focus >= 0);
    // Two places after Focus selected, because the separator between them is recorded as an entry
    // too.
    QCOMPARE(entries.indexOf(QStringLiteral("↓ Move to Stash\tW")), focus + 2);
    QCOMPARE(stash_of(*window), QStringLiteral("02"));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03"));
}

void TestStash::stash_scroll_keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");  // -1: the maximum

    // Keys scroll the strip from 1200: Home to 0, End to the maximum, and Page Up or Page Down by
    // 500.
    QTest::newRow("Home") << int(Qt::Key_Home) << 0;
    QTest::newRow("End") << int(Qt::Key_End) << -1;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 1200 - 500;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 1200 + 500;
}

void TestStash::stash_scroll_keys()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    open_window(40);
    window->_select_all();
    window->_move_selected_to_stash();
    QScrollBar* bar = window->stash_zone->scroll->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 2500);
    bar->setValue(1200);
    const int canvas_value = window->scroll->verticalScrollBar()->value();

    StashCard* card = window->stash_zone->_cards.at(0);
    // A click on a stash card gives the stash the focus.
    QTest::mouseClick(card, Qt::LeftButton, {},
                      card->rect().center());  // the stash takes the focus
    // The value is set again after the click, so each key is measured from 1200 whatever the click
    // scrolled.
    bar->setValue(1200);
    QTest::keyClick(window->stash_zone->container, Qt::Key(key));
    QCOMPARE(bar->value(), expected < 0 ? bar->maximum() : expected);
    // The keys must not scroll the canvas.
    QCOMPARE(window->scroll->verticalScrollBar()->value(), canvas_value);
}

void TestStash::stash_selection_keys()
{
    open_window(5);
    stash_numbers({1, 2});
    card_of(3)->set_selected(true);
    window->_update_count();
    StashContainer* strip = window->stash_zone->container;
    strip->setFocus();
    // Ctrl+A in the strip selects every stash card and leaves the canvas selection and count label
    // as they were.
    QTest::keyClick(strip, Qt::Key_A, Qt::ControlModifier);
    for (const StashCard* card : std::as_const(window->stash_zone->_cards))
        QVERIFY(card->_selected);
    QCOMPARE(window->count_label->text(), QStringLiteral("3 images · 1 selected"));
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (2  ·  2 selected)"));
    // Ctrl+D clears only the stash selection; canvas card 03 stays selected.
    QTest::keyClick(strip, Qt::Key_D, Qt::ControlModifier);
    for (const StashCard* card : std::as_const(window->stash_zone->_cards))
        QVERIFY(!card->_selected);
    QVERIFY(card_of(3)->_selected);
    QCOMPARE(label_of(*window), QStringLiteral("▼  Stash  (2)"));
}

void TestStash::delete_in_stash_removes_only_stash_selection()
{
    open_window(5);
    stash_numbers({1, 2, 3});
    card_of(4)->set_selected(true);
    StashContainer* strip = window->stash_zone->container;
    strip->setFocus();
    const int pushes = window->undo_stack->count();
    // With nothing selected in the stash, Delete pushes nothing and leaves the canvas selection,
    // image 04, in place.
    QTest::keyClick(strip, Qt::Key_Delete);  // nothing selected in the stash
    QCOMPARE(window->undo_stack->count(), pushes);
    QCOMPARE(sequence_of(*window), QStringLiteral("04 05"));

    select_stash_cards({0, 2});
    // Delete removes only the selected stash entries, 01 and 03.
    QTest::keyClick(strip, Qt::Key_Delete);
    QCOMPARE(stash_of(*window), QStringLiteral("02"));
    QCOMPARE(sequence_of(*window), QStringLiteral("04 05"));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Remove from Stash"));
}

void TestStash::focus_key_scrolls_the_strip()
{
    open_window(40);
    window->_select_all();
    window->_move_selected_to_stash();
    QScrollBar* bar = window->stash_zone->scroll->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 2500);
    // Card 30 is far past the viewport while the strip sits at 0.
    select_stash_cards({30});
    window->stash_zone->container->setFocus();
    bar->setValue(0);
    // F scrolls the strip until the selected card lies wholly inside the viewport.
    QTest::keyClick(window->stash_zone->container, Qt::Key_F);
    QVERIFY(bar->value() > 0);
    const QRect shown = window->stash_zone->_cards.at(30)->geometry();
    QVERIFY(shown.left() >= bar->value());
    QVERIFY(shown.right() <= bar->value() + window->stash_zone->scroll->viewport()->width());
}

// --- nothing lost ------------------------------------------------------------

namespace {

// Where every image should stand after a step: the sequence (in order once a
// step has shown it) and the stash (as a set: undos put images back at its end).
struct Places
{
    // The sequence order is only compared after an undo or redo; for a new command the order is
    // taken from the window afterwards.
    QStringList sequence;
    QSet<QString> in_sequence;
    QSet<QString> in_stash;
};

}  // namespace

// Mixed operations on a real window, checked after every step against a model
// of which images stand where: nothing is ever lost or doubled between the
// sequence and the stash (a path stands in both only after an import of a
// stashed image), each undo restores the sequence exactly as it was before its
// command, and every card, in the sequence or the stash, keeps its note and
// colour tag. The seed is printed on failure; QUILLARY_STASH_SEED replays one.
void TestStash::randomized_operations_lose_nothing()
{
    constexpr int IMAGES = 12;
    constexpr int STEPS = 400;
    // A given seed replays a failing run. Otherwise a random seed is drawn and shown in every
    // failure message.
    const quint32 seed = qEnvironmentVariableIsSet("QUILLARY_STASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("QUILLARY_STASH_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);

    // A history longer than the run, so that the model's history follows the stack's.
    const QString settings =
        config_home.filePath(QStringLiteral("Quillary/quillary_settings.json"));
    QDir().mkpath(QFileInfo(settings).path());
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The limit is stored before the window is created, so the stack never drops old entries and
    // the history list can follow its index.
    file.write(R"({"undo_limit": 100000})");
    file.close();

    window = std::make_unique<Quillary>();
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList all = make_images(*images, numbered_names(IMAGES));
    // Even indexes get a tag: 0, 4 and 8 the blue one, 2, 6 and 10 the red one. Indexes 0, 3, 6
    // and 9 get a note.
    for (int i = 0; i < IMAGES; i += 2)
        window->temp_colors.insert(
            all.at(i), i % 4 == 0 ? QStringLiteral("#2979FF") : QStringLiteral("#e74c3c"));
    for (int i = 0; i < IMAGES; i += 3)
        window->custom_notes.insert(all.at(i), QStringLiteral("note %1").arg(i));
    // The import is the first undo entry, so the stack index moves from 0 to 1.
    window->_add_images_bulk(all, QString(), std::nullopt);

    // history[i] is the expected state at stack index i: index 0 is before the import (nothing
    // anywhere), index 1 has all twelve images in the sequence.
    QList<Places> history{Places{}, Places{all, QSet<QString>(all.cbegin(), all.cend()), {}}};
    QString last_step;
    auto context = [&](const QString& why) {
        return QStringLiteral("seed %1, after \"%2\": %3\n  sequence %4\n  stash %5")
            .arg(seed)
            .arg(last_step, why, sequence_of(*window), stash_of(*window));
    };

    // Compares the window with `expected`; empty when they agree.
    auto mismatch = [&](const Places& expected, bool exact_order) -> QString {
        // The checks run from structural faults to model differences: duplicate paths, disagreeing
        // stash lists, wrong sets, wrong order, then each card's tag, note and place.
        const QStringList sequence = window->_card_paths();
        const QSet<QString> in_sequence(sequence.cbegin(), sequence.cend());
        const QStringList& stashed = window->stash_zone->_paths;
        const QSet<QString> in_stash(stashed.cbegin(), stashed.cend());
        if (in_sequence.size() != sequence.size())
            return QStringLiteral("a path stands twice in the sequence");
        if (in_stash.size() != stashed.size()
            || window->stash_zone->_cards.size() != stashed.size())
            return QStringLiteral("the stash's lists disagree");
        if (in_sequence != expected.in_sequence)
            return QStringLiteral("the sequence holds other images than it should");
        if (in_stash != expected.in_stash)
            return QStringLiteral("the stash holds other images than it should");
        if (exact_order && sequence != expected.sequence)
            return QStringLiteral("the sequence is not in its former order");
        for (const ThumbnailCard* card : std::as_const(window->cards)) {
            if (card->_color != window->temp_colors.value(card->path)
                || card->note_text() != window->custom_notes.value(card->path))
                return QStringLiteral("card %1 lost its note or tag").arg(card->path);
            if (card->isHidden() || card->parentWidget() != window->container)
                return QStringLiteral("card %1 is not on the canvas").arg(card->path);
        }
        for (int i = 0; i < stashed.size(); ++i) {
            const StashCard* card = window->stash_zone->_cards.at(i);
            if (card->path != stashed.at(i)
                || card->_color != window->temp_colors.value(card->path))
                return QStringLiteral("stash card %1 is off").arg(card->path);
        }
        return {};
    };

    // Draws n distinct paths, with n from 1 to min(most, size). For most 4 and two paths, n is 1
    // or 2. Repeats are redrawn, which ends because n never exceeds the list size.
    auto pick = [&random](const QStringList& from, int most) {
        QStringList picked;
        const int n = 1 + int(random.bounded(quint32(std::min<qsizetype>(most, from.size()))));
        while (picked.size() < n) {
            const QString path = from.at(int(random.bounded(quint32(from.size()))));
            if (!picked.contains(path))
                picked.append(path);
        }
        return picked;
    };
    // Takes the paths out of the sequence set and, when `to_stash` is set, adds them to the stash
    // set.
    auto move_out = [](Places& places, const QStringList& paths, bool to_stash) {
        for (const QString& path : paths) {
            places.in_sequence.remove(path);
            if (to_stash)
                places.in_stash.insert(path);
        }
    };
    auto return_in = [](Places& places, const QStringList& paths) {
        for (const QString& path : paths) {
            places.in_stash.remove(path);
            places.in_sequence.insert(path);
        }
    };

    int pushes = 0;
    int undos = 0;
    for (int step = 0; step < STEPS; ++step) {
        const QStringList sequence = window->_card_paths();
        const QStringList stash = window->stash_zone->_paths;
        const int index_before = window->undo_stack->index();
        // The model starts from the state recorded for the current stack index and is changed by
        // the step below.
        Places expected = history.at(index_before);
        bool restores = false;

        // Ten outcomes: seven kinds of command, undo on 7 and 8, and redo on the rest (9).
        switch (random.bounded(10)) {
        case 0: {
            // An empty source skips the step with `continue`, before any check or record.
            if (sequence.isEmpty())
                continue;
            last_step = QStringLiteral("stash the selection");
            // Everything is deselected first, so only the chosen paths are stashed.
            window->_deselect_all();
            const QStringList chosen = pick(sequence, 4);
            for (const QString& path : chosen)
                window->_card_for_path(path)->set_selected(true);
            window->_move_selected_to_stash();
            move_out(expected, chosen, true);
            break;
        }
        case 1: {
            if (stash.isEmpty())
                continue;
            last_step = QStringLiteral("return");
            const QStringList chosen = pick(stash, 3);
            window->stash_zone->return_to_main(chosen);
            return_in(expected, chosen);
            break;
        }
        case 2: {
            if (stash.isEmpty())
                continue;
            last_step = QStringLiteral("drag back at a position");
            const QStringList chosen = pick(stash, 3);
            const std::unique_ptr<QMimeData> mime(StashCard::make_drag_mime_data(chosen));
            QPoint pos(5, 5);
            // With an empty canvas there is no card to aim at, so the drop goes to a fixed point
            // near the corner.
            if (!window->cards.isEmpty()) {
                ThumbnailCard* card =
                    window->cards.at(int(random.bounded(quint32(window->cards.size()))));
                pos = random.bounded(2) ? right_half_of(window->container, card)
                                        : left_half_of(window->container, card);
            }
            QVERIFY2(drop_on(window->container, pos, mime.get()),
                     qPrintable(context(QStringLiteral("drop refused"))));
            return_in(expected, chosen);
            break;
        }
        case 3: {
            if (sequence.isEmpty())
                continue;
            last_step = QStringLiteral("drag onto the strip");
            const QStringList chosen = pick(sequence, 3);
            const auto mime = canvas_payload(chosen);
            QVERIFY2(drop_on(window->stash_zone->container, QPoint(3, 3), mime.get()),
                     qPrintable(context(QStringLiteral("drop refused"))));
            // Paths already in the stash leave the model as it is; only new ones move out of the
            // sequence.
            QStringList incoming;
            for (const QString& path : chosen) {
                if (!stash.contains(path))
                    incoming.append(path);
            }
            move_out(expected, incoming, true);
            break;
        }
        case 4:
            last_step = QStringLiteral("clear");
            // Clearing an empty stash pushes nothing; the unchanged index then resets the model to
            // the recorded state.
            window->stash_zone->_on_clear();
            expected.in_stash.clear();
            break;
        case 5: {
            if (stash.isEmpty())
                continue;
            last_step = QStringLiteral("remove");
            const QStringList chosen = pick(stash, 2);
            window->undo_stack->push(new RemoveFromStashCommand(window->stash_zone, chosen));
            for (const QString& path : chosen)
                expected.in_stash.remove(path);
            break;
        }
        case 6: {
            last_step = QStringLiteral("import");
            const QStringList chosen = pick(all, 3);
            window->_add_images_bulk(chosen, QString(), std::nullopt);
            // Sets absorb paths that are already in the sequence, so a re-import changes only what
            // was missing.
            for (const QString& path : chosen)
                expected.in_sequence.insert(path);
            break;
        }
        case 7:
        case 8:
            last_step = QStringLiteral("undo");
            window->undo_stack->undo();
            restores = true;
            break;
        default:
            last_step = QStringLiteral("redo");
            window->undo_stack->redo();
            restores = true;
            break;
        }

        const int index_after = window->undo_stack->index();
        // After an undo or redo the model is the recorded state at the new index, compared with
        // exact order. Only moves that changed the index count as undos.
        if (restores) {
            expected = history.at(index_after);
            undos += index_after != index_before;
        } else if (index_after == index_before) {
            expected = history.at(index_before);  // nothing to do: nothing pushed
        } else {
            // A command must add exactly one entry; anything else fails with the seed.
            QVERIFY2(index_after == index_before + 1,
                     qPrintable(context(QStringLiteral("not one step"))));
            ++pushes;
        }
        // Exact order is demanded only when restoring, since the model does not predict where new
        // commands place images.
        const QString wrong = mismatch(expected, restores);
        if (!wrong.isEmpty())
            QFAIL(qPrintable(context(wrong)));
        // After a push the window's actual order becomes the record. Entries from index_after
        // onward are dropped and the new state is appended at index_after. For example,
        // index_before 5 with eight entries: resize(6), then the append gives seven.
        if (!restores && index_after != index_before) {
            expected.sequence = window->_card_paths();
            history.resize(index_after);
            history.append(expected);
        }
    }
    // The run must have exercised the history, not only pushed.
    QVERIFY2(pushes > 50 && undos > 50, qPrintable(QStringLiteral("seed %1").arg(seed)));
}

// Runs every private slot as a test case, with the QApplication the window needs.
QTEST_MAIN(TestStash)
#include "tst_stash.moc"
