// Selection by mouse, the application-wide keys, moves and sorts, driven
// through real mouse and key events on a shown main window.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"

using namespace test_support;

namespace {

// One scripted mouse click: a 1-based card number and the modifiers held during it.
struct Click
{
    int card;  // 1-based
    Qt::KeyboardModifiers modifiers;
};

}  // namespace

// Lets a list of clicks be a QTest data column; initTestCase registers the same type at run time.
Q_DECLARE_METATYPE(QList<Click>)

class TestSelectionKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void click_sequences_data();
    void click_sequences();
    void shift_click_without_anchor_selects_one();
    void clear_colors_key();
    void arrow_keys_move_selection_data();
    void arrow_keys_move_selection();
    void toolbar_step_with_ctrl_moves_to_end();
    void moves_without_selection_push_nothing();
    void undo_redo_keys_act_on_the_focused_text_field_data();
    void undo_redo_keys_act_on_the_focused_text_field();
    void arrow_keys_reach_note_editor_while_typing();
    void arrow_key_with_popup_menu_open_moves_cards();
    void window_keys_data();
    void window_keys();
    void sort_by_name_is_stable_and_code_point_ordered();
    void sort_by_date_and_undo_after_touch();
    void sort_without_change_pushes_nothing();

private:
    // A temporary configuration home, so settings are read and written there. The image folder
    // lives as long as the test object, so images persist across tests.
    QTemporaryDir config_home;
    QTemporaryDir images_dir;
    // A new window for each test, destroyed in cleanup.
    std::unique_ptr<Quillary> window;

    void load(int count);
    void load_names(const QStringList& names);
    void click(int card_number, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void select(const QList<int>& card_numbers);
};

void TestSelectionKeys::initTestCase()
{
    qRegisterMetaType<QList<Click>>();
}

void TestSelectionKeys::init()
{
    // Set before the window is created, so the window's settings come from the temporary home.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    // Each test starts from the default settings (a test may have saved a zoom).
    QFile::remove(config_home.filePath(QStringLiteral("Quillary/quillary_settings.json")));
    window = std::make_unique<Quillary>();
    window->resize(1000, 700);
    window->show();
    // Key and mouse events are only meaningful once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A modified click of an earlier test leaves its modifiers as the
    // application's keyboard state; releasing the keys resets them.
    QTest::keyRelease(window.get(), Qt::Key_Shift);
    QTest::keyRelease(window.get(), Qt::Key_Control);
    QCOMPARE(QApplication::keyboardModifiers(), Qt::NoModifier);
}

void TestSelectionKeys::cleanup()
{
    window.reset();
}

void TestSelectionKeys::load(int count)
{
    load_names(numbered_names(count));
}

void TestSelectionKeys::load_names(const QStringList& names)
{
    // Only missing images are created; names made by earlier tests are reused.
    QTemporaryDir* dir = &images_dir;
    QStringList paths;
    for (const QString& name : names) {
        const QString path = dir->filePath(name);
        if (!QFile::exists(path))
            make_images(*dir, {name});
        paths.append(path);
    }
    window->_add_images_bulk(paths, QString(), std::nullopt);
    // Lets the new cards be laid out before any click is aimed at their centres.
    QCoreApplication::processEvents();
}

void TestSelectionKeys::click(int card_number, Qt::KeyboardModifiers modifiers)
{
    // Turns the 1-based card number into a list index and clicks the card's centre.
    ThumbnailCard* card = window->cards.at(card_number - 1);
    QTest::mouseClick(card, Qt::LeftButton, modifiers, card->rect().center());
}

void TestSelectionKeys::select(const QList<int>& card_numbers)
{
    // Sets the selection flags directly, without any clicks.
    window->_deselect_all();
    for (int number : card_numbers)
        window->cards.at(number - 1)->set_selected(true);
}

void TestSelectionKeys::click_sequences_data()
{
    QTest::addColumn<QList<Click>>("clicks");
    // Expected selection and anchor use 0-based positions, unlike the 1-based card numbers in
    // clicks.
    QTest::addColumn<QList<int>>("selected");  // 0-based positions
    QTest::addColumn<int>("anchor");

    QTest::newRow("plain click") << QList<Click>{{3, Qt::NoModifier}} << QList<int>{2} << 2;
    // Clicking 2 then shift-clicking 5 selects positions 1 to 4, and the shift-clicked card
    // becomes the anchor.
    QTest::newRow("shift range") << QList<Click>{{2, Qt::NoModifier}, {5, Qt::ShiftModifier}}
                                 << QList<int>{1, 2, 3, 4} << 4;
    // The second shift-click starts from card 5, the new anchor, not from 2: positions 4 to 7.
    QTest::newRow("anchor moves with shift")
        << QList<Click>{{2, Qt::NoModifier}, {5, Qt::ShiftModifier}, {8, Qt::ShiftModifier}}
        << QList<int>{4, 5, 6, 7} << 7;
    // Ctrl+Shift adds the range 4 to 7 to the earlier 1 to 4 instead of replacing it.
    QTest::newRow("ctrl+shift keeps others")
        << QList<Click>{{2, Qt::NoModifier},
                        {5, Qt::ShiftModifier},
                        {8, Qt::ShiftModifier | Qt::ControlModifier}}
        << QList<int>{1, 2, 3, 4, 5, 6, 7} << 7;
    // Ctrl-clicking 2 again deselects it, yet it stays the anchor (position 1).
    QTest::newRow("ctrl toggles off")
        << QList<Click>{{2, Qt::NoModifier}, {4, Qt::ControlModifier}, {2, Qt::ControlModifier}}
        << QList<int>{3} << 1;
    QTest::newRow("backwards shift range")
        << QList<Click>{{6, Qt::NoModifier}, {3, Qt::ShiftModifier}} << QList<int>{2, 3, 4, 5} << 2;
}

void TestSelectionKeys::click_sequences()
{
    QFETCH(QList<Click>, clicks);
    QFETCH(QList<int>, selected);
    QFETCH(int, anchor);

    load(10);
    for (const Click& each : std::as_const(clicks))
        click(each.card, each.modifiers);

    QCOMPARE(selected_positions(*window), selected);
    QCOMPARE(window->_last_clicked, std::optional<int>(anchor));
    // Clicking a card leaves the keyboard focus on the canvas, so the window keys keep working.
    QVERIFY(window->container->hasFocus());
    QCOMPARE(window->count_label->text(),
             QStringLiteral("10 images · %1 selected").arg(selected.size()));
}

void TestSelectionKeys::shift_click_without_anchor_selects_one()
{
    load(6);
    click(2);
    // Ctrl+D deselects everything and clears the anchor.
    QTest::keyClick(window->container, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!window->_last_clicked);
    click(5, Qt::ShiftModifier);
    // With no anchor, a shift-click selects only the clicked card.
    QCOMPARE(selected_positions(*window), QList<int>{4});
}

void TestSelectionKeys::clear_colors_key()
{
    load(3);
    // Only card 1 is coloured, while cards 2 and 3 are selected, so the key is shown to clear
    // colours outside the selection too.
    window->temp_colors.insert(window->cards.at(0)->path, QStringLiteral("#ff0000"));
    window->cards.at(0)->set_color(QStringLiteral("#ff0000"));
    select({1, 2});
    window->activateWindow();
    window->setFocus();

    QTest::keyClick(window.get(), Qt::Key_C);
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Cleared colors from 1 cards"));
    // Two commands: the import and the colour clearing.
    QCOMPARE(window->undo_stack->count(), 2);
    QVERIFY(window->temp_colors.isEmpty());

    window->status_label->clear();
    // With no colour left, the key pushes nothing and writes no status.
    QTest::keyClick(window.get(), Qt::Key_C);
    QCOMPARE(window->undo_stack->count(), 2);
    QVERIFY(window->status_label->text().isEmpty());
}

void TestSelectionKeys::arrow_keys_move_selection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<int>("commands");

    // Card numbers 2 and 4 are 1-based, as select takes them.
    const QList<int> two_four{2, 4};
    // As the rows show, the selected cards gather into one block. Right puts the block after the
    // card that followed the last selected one: after 05 here, giving 01 03 05 02 04 06.
    QTest::newRow("right") << two_four << int(Qt::Key_Right) << Qt::KeyboardModifiers()
                           << "01 03 05 02 04 06" << 1;
    QTest::newRow("down") << two_four << int(Qt::Key_Down) << Qt::KeyboardModifiers()
                          << "01 03 05 02 04 06" << 1;
    // Left puts the block before the card that preceded the first selected one, 01.
    QTest::newRow("left") << two_four << int(Qt::Key_Left) << Qt::KeyboardModifiers()
                          << "02 04 01 03 05 06" << 1;
    QTest::newRow("ctrl+left") << two_four << int(Qt::Key_Left)
                               << Qt::KeyboardModifiers(Qt::ControlModifier) << "02 04 01 03 05 06"
                               << 1;
    // With Ctrl the block goes to the end, or with left to the start.
    QTest::newRow("ctrl+right") << two_four << int(Qt::Key_Right)
                                << Qt::KeyboardModifiers(Qt::ControlModifier) << "01 03 05 06 02 04"
                                << 1;
    // A selection already at the end cannot move, and no command is pushed.
    QTest::newRow("last card right") << QList<int>{6} << int(Qt::Key_Right)
                                     << Qt::KeyboardModifiers() << "01 02 03 04 05 06" << 0;
    QTest::newRow("last card ctrl+right")
        << QList<int>{6} << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << "01 02 03 04 05 06" << 0;
    QTest::newRow("first and last ctrl+left")
        << QList<int>{1, 6} << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << "01 06 02 03 04 05" << 1;
    // Cards 2 and 3 are already together, so they step past 04 only.
    QTest::newRow("block moves one place") << QList<int>{2, 3} << int(Qt::Key_Right)
                                           << Qt::KeyboardModifiers() << "01 04 02 03 05 06" << 1;
}

void TestSelectionKeys::arrow_keys_move_selection()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, sequence);
    QFETCH(int, commands);

    load(6);
    select(selected);
    const int before = window->undo_stack->count();
    QTest::keyClick(window->container, Qt::Key(key), modifiers);

    QCOMPARE(sequence_of(*window), sequence);
    QCOMPARE(window->undo_stack->count() - before, commands);
    // Every card's index is renumbered to match its new position.
    for (int i = 0; i < window->cards.size(); ++i)
        QCOMPARE(window->cards.at(i)->index, i);
    // The moved cards stay selected and the move undoes exactly.
    QCOMPARE(int(selected_positions(*window).size()), int(selected.size()));
    if (commands) {
        QTest::keyClick(window->container, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04 05 06"));
        QTest::keyClick(window->container, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(sequence_of(*window), sequence);
    }
}

void TestSelectionKeys::toolbar_step_with_ctrl_moves_to_end()
{
    load(6);
    select({2, 4});
    QPushButton* step_right = nullptr;
    // The step-right button is found by its arrow label.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("⇢"))
            step_right = button;
    }
    QVERIFY(step_right);
    QTest::mouseClick(step_right, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 05 06 02 04"));
    QTest::mouseClick(step_right, Qt::LeftButton);
    // The block is already at the end, so a plain step changes nothing.
    QCOMPARE(sequence_of(*window), QStringLiteral("01 03 05 06 02 04"));
}

void TestSelectionKeys::moves_without_selection_push_nothing()
{
    load(4);
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(window->container, Qt::Key(key));
        QTest::keyClick(window->container, Qt::Key(key), Qt::ControlModifier);
    }
    // The single command is the import; no arrow key pushed anything without a selection.
    QCOMPARE(window->undo_stack->count(), 1);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03 04"));
}

void TestSelectionKeys::undo_redo_keys_act_on_the_focused_text_field_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("card note editor") << QStringLiteral("note");
    QTest::newRow("line edit of a modal dialog") << QStringLiteral("line");
    QTest::newRow("spin box of a modal dialog") << QStringLiteral("spin");
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z correct what is being typed while a text
// field has the focus, and leave the board's history alone; with the focus
// back on the grid they act on the board again.
void TestSelectionKeys::undo_redo_keys_act_on_the_focused_text_field()
{
    QFETCH(QString, field);
    load(3);
    select({1});
    // A board move first, so the test can show that the field's undo does not reach it.
    QTest::keyClick(window->container, Qt::Key_Right);
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
    const int board_index = window->undo_stack->index();

    QDialog dialog(window.get());
    QWidget* editor = nullptr;
    std::function<QString()> text_of;
    if (field == QLatin1String("note")) {
        ThumbnailCard* card = window->cards.at(2);
        // Switching the card to note mode gives it the note editor that gets the focus.
        card->toggle_mode();
        editor = card->note_editor;
        text_of = [card] { return card->note_editor->toPlainText(); };
    } else {
        auto* layout = new QVBoxLayout(&dialog);
        if (field == QLatin1String("line")) {
            auto* line = new QLineEdit(&dialog);
            editor = line;
            text_of = [line] { return line->text(); };
        } else {
            auto* spin = new QSpinBox(&dialog);
            // A range wide enough to accept the typed digits.
            spin->setRange(0, 1000);
            spin->setValue(0);
            editor = spin;
            text_of = [spin] { return spin->text(); };
        }
        layout->addWidget(editor);
        dialog.setModal(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        editor->setFocus();
    }
    // Retried, since the focus arrives through the event loop.
    QTRY_VERIFY(editor->hasFocus());
    const QString before = text_of();
    QTest::keyClicks(editor, QStringLiteral("42"));
    const QString typed = text_of();
    QVERIFY(typed != before);

    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text_of(), before);
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(text_of(), typed);
    // Undoing once more, then redoing with Ctrl+Shift+Z, checks the second redo binding.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(text_of(), typed);
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
    // The board's undo position has not moved through all of the field's undos and redos.
    QCOMPARE(window->undo_stack->index(), board_index);

    dialog.close();
    window->activateWindow();
    window->container->setFocus();
    QTRY_VERIFY(window->container->hasFocus());
    // With the focus back on the grid, the same keys undo and redo the board move.
    QTest::keyClick(window->container, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03"));
    QTest::keyClick(window->container, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
}

void TestSelectionKeys::arrow_keys_reach_note_editor_while_typing()
{
    load(3);
    select({1});
    ThumbnailCard* card = window->cards.at(1);
    card->toggle_mode();
    QTRY_VERIFY(card->note_editor->hasFocus());
    QTest::keyClicks(card->note_editor, QStringLiteral("abc"));
    QTest::keyClick(card->note_editor, Qt::Key_Left);
    QTest::keyClick(card->note_editor, Qt::Key_Space);
    QTest::keyClick(card->note_editor, Qt::Key_Delete);
    // Trace: abc, Left puts the cursor before c, Space inserts a space, and Delete removes c,
    // giving "ab ". The keys stay in the editor and neither move nor delete cards.
    QCOMPARE(card->note_editor->toPlainText(), QStringLiteral("ab "));
    QCOMPARE(sequence_of(*window), QStringLiteral("01 02 03"));
    QCOMPARE(window->cards.size(), 3);
    // The stored note is "ab", without the trailing space the editor shows.
    QCOMPARE(window->custom_notes.value(card->path), QStringLiteral("ab"));
}

void TestSelectionKeys::arrow_key_with_popup_menu_open_moves_cards()
{
    load(3);
    select({1});
    QMenu menu(window.get());
    menu.addAction(QStringLiteral("entry"));
    // Fires once exec has started the menu's own event loop; the key goes to the open menu, then
    // close ends exec.
    QTimer::singleShot(0, this, [&menu] {
        QTest::keyClick(&menu, Qt::Key_Right);
        menu.close();
    });
    menu.exec(window->mapToGlobal(QPoint(20, 20)));
    // The key still reached the board and moved the selected card one place right.
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
}

void TestSelectionKeys::window_keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("cards_after");
    QTest::addColumn<int>("selected_after");
    QTest::addColumn<int>("zoom_after");

    // Two of the five cards are selected. Ctrl+A selects all five, Ctrl+D none, and Delete removes
    // the two.
    QTest::newRow("ctrl+a") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << 5
                            << 5 << 100;
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << Qt::KeyboardModifiers(Qt::ControlModifier) << 5
                            << 0 << 100;
    QTest::newRow("delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << 3 << 0 << 100;
    // Plus and Equal each zoom one step, from 100 to 125; Minus goes to 75.
    QTest::newRow("plus") << int(Qt::Key_Plus) << Qt::KeyboardModifiers() << 5 << 2 << 125;
    QTest::newRow("equal") << int(Qt::Key_Equal) << Qt::KeyboardModifiers() << 5 << 2 << 125;
    QTest::newRow("minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers() << 5 << 2 << 75;
    QTest::newRow("plain a passes") << int(Qt::Key_A) << Qt::KeyboardModifiers() << 5 << 2 << 100;
}

void TestSelectionKeys::window_keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, cards_after);
    QFETCH(int, selected_after);
    QFETCH(int, zoom_after);

    load(5);
    click(2);
    click(4, Qt::ControlModifier);
    // The canvas has the focus and passes the key up to the window.
    QTest::keyClick(window->container, Qt::Key(key), modifiers);

    QCOMPARE(int(window->cards.size()), cards_after);
    QCOMPARE(int(selected_positions(*window).size()), selected_after);
    QCOMPARE(window->zoom_box->currentData().toInt(), zoom_after);
}

void TestSelectionKeys::sort_by_name_is_stable_and_code_point_ordered()
{
    // The names mix case, digit runs and a non-ASCII letter.
    load_names({"b.png", "A.png", "a.png", "img10.png", "img2.png", "Ä.png"});
    window->_sort_by(QStringLiteral("name_asc"));
    // A and a compare equal and keep their load order, as stability requires. img10 comes before
    // img2 because '1' precedes '2', and Ä follows every ASCII letter.
    QCOMPARE(sequence_of(*window), QStringLiteral("A a b img10 img2 Ä"));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Sort A→Z"));
    // Undo returns the load order, so the descending sort starts from the same input.
    window->undo_stack->undo();
    window->_sort_by(QStringLiteral("name_desc"));
    // A and a keep their order in descending order too.
    QCOMPARE(sequence_of(*window), QStringLiteral("Ä img2 img10 b A a"));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Sort Z→A"));
}

void TestSelectionKeys::sort_by_date_and_undo_after_touch()
{
    load(3);
    // Times a fraction of a second apart, newest first on disk.
    const QList<int> order_of_age{2, 0, 1};  // card 3 oldest, then 1, then 2
    for (int rank = 0; rank < order_of_age.size(); ++rank) {
        const QByteArray path = QFile::encodeName(window->cards.at(order_of_age.at(rank))->path);
        struct timespec times[2];
        // Both the access and modification times are set to the same second, differing only by 100
        // µs steps, so the sort must tell sub-millisecond times apart.
        times[0].tv_sec = times[1].tv_sec = 1'700'000'000;
        times[0].tv_nsec = times[1].tv_nsec = 100'000 * (rank + 1);  // sub-millisecond apart
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    window->_sort_by(QStringLiteral("date_asc"));
    QCOMPARE(sequence_of(*window), QStringLiteral("03 01 02"));
    window->_sort_by(QStringLiteral("date_desc"));
    QCOMPARE(sequence_of(*window), QStringLiteral("02 01 03"));
    QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Sort newest"));

    // Undo restores the recorded order, whatever the files' times are now.
    QVERIFY(
        ::utimensat(AT_FDCWD, QFile::encodeName(window->cards.at(0)->path).constData(), nullptr, 0)
        == 0);
    window->undo_stack->undo();
    // Undo restores the order recorded before the sort instead of sorting again.
    QCOMPARE(sequence_of(*window), QStringLiteral("03 01 02"));
}

void TestSelectionKeys::sort_without_change_pushes_nothing()
{
    load(3);
    window->_sort_by(QStringLiteral("name_asc"));
    // The names are already in order, so only the import's command is on the stack.
    QCOMPARE(window->undo_stack->count(), 1);
    // An unknown sort key changes nothing and pushes nothing.
    window->_sort_by(QStringLiteral("bogus"));
    QCOMPARE(window->undo_stack->count(), 1);

    window->undo_stack->clear();
    window->cards.at(1)->set_selected(true);
    // Removing the card at position 1 twice leaves a single card.
    window->_remove_selected();
    window->cards.at(1)->set_selected(true);
    window->_remove_selected();
    QCOMPARE(window->cards.size(), 1);
    const int before = window->undo_stack->count();
    // Reversing one card changes nothing, so no command is pushed.
    window->_sort_by(QStringLiteral("reverse"));
    QCOMPARE(window->undo_stack->count(), before);
}

QTEST_MAIN(TestSelectionKeys)
#include "tst_selection_keys.moc"
