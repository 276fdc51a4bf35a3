// The board on its own (its operations, their returns and signals) and under
// the window: long random runs of the undoable commands, undone and redone,
// with the board's rules and the views that follow it checked at every step.

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "board_model.h"
#include "commands.h"
#include "quillary.h"
#include "test_support.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

using namespace test_support;

namespace {

// Splits the space-separated table strings into paths, dropping empty parts, so "" gives an empty
// list. A path containing a space cannot be written in the table.
QStringList words(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Joins paths back with spaces, so results compare as single strings against the table. An empty
// list gives "".
QString joined(const QStringList& paths)
{
    return paths.join(QLatin1Char(' '));
}

// What an undo must give back: the order, the stashed images and the tags.
// The stash's own order is not part of it: an undo returns images to the
// end of the stash, not to their former places.
struct BoardState
{
    // The order of the sequence is part of the state.
    QStringList sequence;
    // Sorted by state_of, so two stashes with the same paths in different orders compare equal.
    QStringList stash;  // sorted
    // Path to colour. Notes are left out of the state, so an undo is not checked against them.
    QHash<QString, QString> tags;
    // The defaulted comparison compares all three members.
    bool operator==(const BoardState&) const = default;
};

BoardState state_of(const BoardModel& board)
{
    QStringList stash = board.stashed();
    stash.sort();
    return {board.sequence(), stash, board.tags()};
}

}  // namespace

class TestBoardModel : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void batch_settles_once();
    void unchanged_board_says_nothing();
    void notes_and_tags_data();
    void notes_and_tags();
    void text_map_view_writes_through_board();
    void random_commands_undo_and_redo_data();
    void random_commands_undo_and_redo();
};

// --- the model alone ---------------------------------------------------------

void TestBoardModel::operations_data()
{
    // Position is read only by insert_at, move_block and unstash. The three expected columns are
    // space-joined strings compared with joined(). Operations that return nothing are expected to
    // leave returned empty.
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("stash");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("paths");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected_sequence");
    QTest::addColumn<QString>("expected_stash");
    QTest::addColumn<QString>("returned");

    QTest::newRow("insert in the middle") << "a b c"
                                          << ""
                                          << "insert_at"
                                          << "x y" << 1 << "a x y b c"
                                          << ""
                                          << "x y";
    // "b" is already present, so it is skipped. "x" goes in once. Position 9 clamps to 2, the end.
    // Only the paths actually added are returned.
    QTest::newRow("insert skips present and repeated paths, clamps past the end")
        << "a b"
        << ""
        << "insert_at"
        << "b x x" << 9 << "a b x"
        << ""
        << "x";
    QTest::newRow("insert clamps a negative position to the start") << "a b"
                                                                    << ""
                                                                    << "insert_at"
                                                                    << "x" << -3 << "x a b"
                                                                    << ""
                                                                    << "x";
    // Inserting a stashed path leaves it in the stash too, so the board allows a path in both
    // lists.
    QTest::newRow("insert of a stashed path puts it in both places") << "a"
                                                                     << "s"
                                                                     << "insert_at"
                                                                     << "s" << 1 << "a s"
                                                                     << "s"
                                                                     << "s";
    // The return follows the sequence, "b d", not the given order "d b".
    QTest::newRow("remove returns in sequence order, unknown ignored") << "a b c d"
                                                                       << ""
                                                                       << "remove"
                                                                       << "d b z" << 0 << "a c"
                                                                       << ""
                                                                       << "b d";
    QTest::newRow("reorder by a permutation") << "a b c"
                                              << ""
                                              << "reorder"
                                              << "c a b" << 0 << "c a b"
                                              << ""
                                              << "";
    // The listed known paths come first in the given order with repeats dropped ("d a"), followed
    // by the remaining paths in their old order ("b c").
    QTest::newRow("reorder keeps paths the order leaves out, skips unknown and repeats")
        << "a b c d"
        << ""
        << "reorder"
        << "d z d a" << 0 << "d a b c"
        << ""
        << "";
    QTest::newRow("move block to the start") << "a b c d"
                                             << ""
                                             << "move_block"
                                             << "d c" << 0 << "d c a b"
                                             << ""
                                             << "";
    // The position counts in the sequence before the block is taken out: index 3 is "d", so "a"
    // lands before "d", giving "b c a d". The same rule in the row above puts "d c" before "a".
    QTest::newRow("move block past a path") << "a b c d"
                                            << ""
                                            << "move_block"
                                            << "a" << 3 << "b c a d"
                                            << ""
                                            << "";
    QTest::newRow("move block ignores paths outside the sequence") << "a b c"
                                                                   << "s"
                                                                   << "move_block"
                                                                   << "s c" << 0 << "c a b"
                                                                   << "s"
                                                                   << "";
    // Only the newly added "t" is returned, once, even though it was given twice.
    QTest::newRow("add to stash appends new paths once") << ""
                                                         << "s"
                                                         << "add_to_stash"
                                                         << "t s t" << 0 << ""
                                                         << "s t"
                                                         << "t";
    // The return follows the stash, "s u", not the given order "u s".
    QTest::newRow("remove from stash returns in stash order") << ""
                                                              << "s t u"
                                                              << "remove_from_stash"
                                                              << "u s z" << 0 << ""
                                                              << "t"
                                                              << "s u";
    // Both paths leave the sequence. "c" keeps its old stash slot and "a" is appended after it.
    // Only "a" is returned, since "c" was already stashed.
    QTest::newRow("stash moves sequence paths, a stashed one stays where it stood")
        << "a b c"
        << "c"
        << "stash"
        << "c a" << 0 << "b"
        << "c a"
        << "a";
    QTest::newRow("stash ignores paths outside the sequence") << "a"
                                                              << ""
                                                              << "stash"
                                                              << "a z" << 0 << ""
                                                              << "a"
                                                              << "a";
    QTest::newRow("unstash at a position, in the given order") << "a b"
                                                               << "x y"
                                                               << "unstash"
                                                               << "y x" << 1 << "a y x b"
                                                               << ""
                                                               << "y x";
    // Position -1 means the end. "x" is already in the sequence, so it stays where it is but still
    // leaves the stash. Only "y" is returned as moved into the sequence.
    QTest::newRow("unstash to the end; a path in the sequence keeps its place")
        << "x a"
        << "x y"
        << "unstash"
        << "x y" << -1 << "x a y"
        << ""
        << "y";
}

// Builds the starting board with the same operations under test, runs the named one, then checks
// the lists, the return value, and that in_sequence and in_stash agree with the lists.
void TestBoardModel::operations()
{
    QFETCH(QString, sequence);
    QFETCH(QString, stash);
    QFETCH(QString, operation);
    QFETCH(QString, paths);
    QFETCH(int, position);

    BoardModel board;
    board.insert_at(0, words(sequence));
    board.add_to_stash(words(stash));

    const QStringList given = words(paths);
    QStringList returned;
    if (operation == QLatin1String("insert_at"))
        returned = board.insert_at(position, given);
    else if (operation == QLatin1String("remove"))
        returned = board.remove(given);
    else if (operation == QLatin1String("reorder"))
        board.reorder(given);
    else if (operation == QLatin1String("move_block"))
        board.move_block(given, position);
    else if (operation == QLatin1String("add_to_stash"))
        returned = board.add_to_stash(given);
    else if (operation == QLatin1String("remove_from_stash"))
        returned = board.remove_from_stash(given);
    else if (operation == QLatin1String("stash"))
        returned = board.stash(given);
    else if (operation == QLatin1String("unstash"))
        returned = board.unstash(given, position);
    else
        QFAIL("unknown operation");

    QTEST(joined(board.sequence()), "expected_sequence");
    QTEST(joined(board.stashed()), "expected_stash");
    QTEST(joined(returned), "returned");
    for (const QString& path : board.sequence())
        QVERIFY(board.in_sequence(path));
    for (const QString& path : board.stashed())
        QVERIFY(board.in_stash(path));
    QVERIFY(!board.in_sequence(QStringLiteral("z")));
}

// Batches nest. sequence_changed and stash_changed are held back until the outermost Batch ends,
// then fire once each. sequence_inserted is counted once per insert_at call.
void TestBoardModel::batch_settles_once()
{
    BoardModel board;
    QSignalSpy inserted(&board, &BoardModel::sequence_inserted);
    QSignalSpy changed(&board, &BoardModel::sequence_changed);
    QSignalSpy stash_changed(&board, &BoardModel::stash_changed);
    {
        const BoardModel::Batch outer(&board);
        board.insert_at(0, {QStringLiteral("a")});
        {
            const BoardModel::Batch inner(&board);
            board.insert_at(1, {QStringLiteral("b"), QStringLiteral("c")});
        }
        board.stash({QStringLiteral("a")});
        // The inner batch has already closed, but nothing has settled yet, because only the outer
        // one flushes.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stash_changed.count(), 0);
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(stash_changed.count(), 1);
    QCOMPARE(inserted.count(), 2);
    // The second insert's signal carries its position (1) as a qsizetype and its paths as a list.
    QCOMPARE(inserted.at(1).at(0).value<qsizetype>(), qsizetype(1));
    QCOMPARE(inserted.at(1).at(1).toStringList(),
             QStringList({QStringLiteral("b"), QStringLiteral("c")}));

    // Outside a batch every change settles at once.
    board.remove({QStringLiteral("b")});
    QCOMPARE(changed.count(), 2);
}

// Each call below leaves the board as it was: a present path, an unknown path, the current order,
// "a" already at 0, a path already stashed, a path never stashed, the same tag, and clearing an
// absent tag. None of them may emit a signal.
void TestBoardModel::unchanged_board_says_nothing()
{
    BoardModel board;
    board.insert_at(0, words(QStringLiteral("a b")));
    board.add_to_stash({QStringLiteral("s")});
    board.set_tag(QStringLiteral("a"), QStringLiteral("#ff0000"));
    QSignalSpy changed(&board, &BoardModel::sequence_changed);
    QSignalSpy stash_changed(&board, &BoardModel::stash_changed);
    QSignalSpy tag_changed(&board, &BoardModel::tag_changed);

    board.insert_at(0, {QStringLiteral("a")});
    board.remove({QStringLiteral("z")});
    board.reorder(words(QStringLiteral("a b")));
    board.move_block({QStringLiteral("a")}, 0);
    board.add_to_stash({QStringLiteral("s")});
    board.remove_from_stash({QStringLiteral("a")});
    board.set_tag(QStringLiteral("a"), QStringLiteral("#ff0000"));
    board.set_tag(QStringLiteral("b"), QString());

    QCOMPARE(changed.count(), 0);
    QCOMPARE(stash_changed.count(), 0);
    QCOMPARE(tag_changed.count(), 0);
}

// Columns: the note text given, what the board stores, and whether an entry remains.
void TestBoardModel::notes_and_tags_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("has_entry");

    QTest::newRow("plain") << "note"
                           << "note" << true;
    QTest::newRow("trimmed, inner breaks kept") << "  two\nlines \n"
                                                << "two\nlines" << true;
    QTest::newRow("white space only removes") << " \n\t "
                                              << "" << false;
    QTest::newRow("empty removes") << ""
                                   << "" << false;
}

// Starting from a stored note, a single set_note must emit note_changed exactly once with the
// path, whether it replaces the note or removes it. clear_tags emits tag_changed once per tag (2
// here) and tags_cleared once.
void TestBoardModel::notes_and_tags()
{
    QFETCH(QString, given);
    const QString path = QStringLiteral("/images/a.png");
    BoardModel board;
    board.set_note(path, QStringLiteral("old"));
    QSignalSpy note_changed(&board, &BoardModel::note_changed);

    board.set_note(path, given);
    QTEST(board.notes().value(path), "stored");
    QTEST(board.notes().contains(path), "has_entry");
    QCOMPARE(note_changed.count(), 1);
    QCOMPARE(note_changed.at(0).at(0).toString(), path);

    board.set_tag(path, QStringLiteral("#00FF00"));
    board.set_tag(QStringLiteral("/images/b.png"), QStringLiteral("#0000ff"));
    QSignalSpy tag_changed(&board, &BoardModel::tag_changed);
    QSignalSpy cleared(&board, &BoardModel::tags_cleared);
    board.clear_tags();
    QVERIFY(board.tags().isEmpty());
    QCOMPARE(tag_changed.count(), 2);
    QCOMPARE(cleared.count(), 1);
}

// The view writes through set_note, so stored values are trimmed by the board, and reads come back
// through the view.
void TestBoardModel::text_map_view_writes_through_board()
{
    BoardModel board;
    BoardTextMap notes(&board, board.notes(), &BoardModel::set_note, &BoardModel::clear_notes);
    QSignalSpy note_changed(&board, &BoardModel::note_changed);

    notes.insert(QStringLiteral("a"), QStringLiteral(" kept \n"));
    QCOMPARE(board.notes().value(QStringLiteral("a")), QStringLiteral("kept"));
    QCOMPARE(notes.value(QStringLiteral("a")), QStringLiteral("kept"));
    QCOMPARE(notes.value(QStringLiteral("b"), QStringLiteral("none")), QStringLiteral("none"));
    notes.insert(QStringLiteral("b"), QStringLiteral("other"));
    QCOMPARE(notes.size(), 2);
    notes.remove(QStringLiteral("a"));
    QVERIFY(!notes.contains(QStringLiteral("a")));
    notes.clear();
    QVERIFY(notes.isEmpty());
    // Four changes: two inserts, the removal of "a", and the clear of the one note left ("b").
    QCOMPARE(note_changed.count(), 4);
}

// --- the board under the window's commands ----------------------------------

void TestBoardModel::random_commands_undo_and_redo_data()
{
    // Fixed seeds make each run repeatable.
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << quint32(1);
    QTest::newRow("seed 7") << quint32(7);
    QTest::newRow("seed 2026") << quint32(2026);
}

void TestBoardModel::random_commands_undo_and_redo()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    const QStringList images = make_images(dir, numbered_names(14));
    Quillary window;
    // A limit of 0 means no limit. Without it, old commands would be dropped and history's indexes
    // would no longer match the stack.
    window.undo_stack->setUndoLimit(0);
    BoardModel& board = *window.board;

    // The state after each step of the undo history, by stack index.
    QList<BoardState> history{state_of(board)};

    // Picks 1 to min(most, size) paths at random, with replacement, so repeats are possible. For
    // example, with most 3 and two paths, it picks 1 or 2 paths. An empty source gives an empty
    // pick.
    auto pick = [&random](const QStringList& from, int most) {
        QStringList picked;
        const int count = from.isEmpty()
            ? 0
            : 1 + int(random.bounded(quint32(std::min<qsizetype>(most, from.size()))));
        for (int i = 0; i < count; ++i)
            picked.append(from.at(int(random.bounded(quint32(from.size())))));
        return picked;
    };
    // Any slot from 0 to the sequence size inclusive, so the end can be chosen.
    auto position = [&random, &board] {
        return int(random.bounded(quint32(board.sequence().size() + 1)));
    };
    // The empty colour stands for removing a tag.
    const QStringList colors{QStringLiteral("#ff0000"), QStringLiteral("#00ff00"), QString()};

    // After the push the index is the old index plus one. Resizing to it drops any redo states
    // above the old index, then the new state is appended at the new index.
    auto push = [&](QUndoCommand* command) {
        window.undo_stack->push(command);
        history.resize(window.undo_stack->index());
        history.append(state_of(board));
    };

    // Checks that neither list holds a repeat, and that the cards, layout and stash zone mirror
    // the board exactly: order, parent, index, colour and lookup.
    auto check_views = [&](int step) {
        const QString where = QStringLiteral("step %1").arg(step);
        QCOMPARE_EQ(board.sequence().size(),
                    QSet<QString>(board.sequence().cbegin(), board.sequence().cend()).size());
        QCOMPARE_EQ(board.stashed().size(),
                    QSet<QString>(board.stashed().cbegin(), board.stashed().cend()).size());
        QVERIFY2(window._card_paths() == board.sequence(), qPrintable(where));
        QStringList card_paths;
        for (int i = 0; i < window.cards.size(); ++i) {
            ThumbnailCard* card = window.cards.at(i);
            card_paths.append(card->path);
            QVERIFY2(card->parentWidget() == window.container, qPrintable(where));
            QVERIFY2(card->index == i, qPrintable(where));
            QVERIFY2(card->_color == board.tags().value(card->path), qPrintable(where));
            QVERIFY2(window._card_for_path(card->path) == card, qPrintable(where));
        }
        QVERIFY2(card_paths == board.sequence(), qPrintable(where));
        QCOMPARE(window.flow_layout->count(), window.cards.size());
        QStringList stash_card_paths;
        for (const StashCard* card : window.stash_zone->_cards)
            stash_card_paths.append(card->path);
        QVERIFY2(stash_card_paths == board.stashed(), qPrintable(where));
        QVERIFY2(window.stash_zone->_paths == board.stashed(), qPrintable(where));
    };

    constexpr int STEPS = 160;
    for (int step = 0; step < STEPS; ++step) {
        const QStringList sequence = board.sequence();
        const QStringList stashed = board.stashed();
        // Cases 0–6 edit, cases 7–8 undo, and case 9 redo, so about three steps in ten move
        // through the history.
        switch (random.bounded(10)) {
        case 0: {
            // Pushes a command unless every path is in the sequence already.
            const int before = window.undo_stack->index();
            window._add_images_bulk(pick(images, 4), QString(), position());
            if (window.undo_stack->index() != before) {
                history.resize(window.undo_stack->index());
                history.append(state_of(board));
            }
            break;
        }
        case 1: {
            // Each record is a path with its current index in the sequence, with repeats removed
            // first.
            QList<PathRecord> records;
            for (const QString& path : without_repeats(pick(sequence, 3)))
                records.append({path, int(sequence.indexOf(path))});
            if (!records.isEmpty())
                push(new RemoveSelectedCommand(&window, records));
            break;
        }
        case 2:
            if (!sequence.isEmpty())
                push(new MoveToStashCommand(&window, pick(sequence, 3)));
            break;
        case 3:
            if (!stashed.isEmpty())
                push(new MoveFromStashCommand(&window, pick(stashed, 3),
                                              random.bounded(2) ? std::optional<int>(position())
                                                                : std::nullopt));
            break;
        case 4:
            // The command gets the order before the move and the order after splicing the picked
            // paths in at a random position.
            if (!sequence.isEmpty())
                push(new MoveCardsCommand(&window, sequence,
                                          splice_paths(sequence, pick(sequence, 3), position())));
            break;
        case 5: {
            // Each change holds the path, its current tag (empty if none) and the new colour.
            QList<ColorChange> changes;
            const QString color = colors.at(int(random.bounded(quint32(colors.size()))));
            for (const QString& path : without_repeats(pick(sequence, 3)))
                changes.append({path, board.tags().value(path), color});
            if (!changes.isEmpty())
                push(new ColorCommand(&window, changes));
            break;
        }
        case 6:
            if (!stashed.isEmpty())
                push(random.bounded(3) == 0
                         ? static_cast<QUndoCommand*>(new ClearStashCommand(&window))
                         : new RemoveFromStashCommand(window.stash_zone, pick(stashed, 2)));
            break;
        case 7:
        // At either end of the stack, undo or redo does nothing and the index stays put, so the
        // history lookup below still holds.
        case 8: window.undo_stack->undo(); break;
        default: window.undo_stack->redo(); break;
        }
        // Whatever was done, the board must match the state recorded for the current index.
        QVERIFY2(
            state_of(board) == history.at(window.undo_stack->index()),
            qPrintable(QStringLiteral(
                           "step %1: the board differs from the state at this point of the history")
                           .arg(step)));
        check_views(step);
        // A failing QVERIFY2 inside the lambda returns only from the lambda, so the loop checks
        // for failure itself.
        if (QTest::currentTestFailed())
            return;
    }

    // All the way back, then forward again.
    const BoardState last = state_of(board);
    // Remembers the top so the redo loop below stops where the run ended, even if undone commands
    // were waiting to be redone.
    const int top = window.undo_stack->index();
    while (window.undo_stack->canUndo())
        window.undo_stack->undo();
    QVERIFY(state_of(board) == history.first());
    check_views(-1);
    while (window.undo_stack->index() < top)
        window.undo_stack->redo();
    QVERIFY(state_of(board) == last);
    check_views(-2);
}

// A full application main, since the window and its card widgets are created here.
QTEST_MAIN(TestBoardModel)
#include "tst_board_model.moc"
