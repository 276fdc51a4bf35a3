// The board kept across starts: what one window leaves, the next one finds
// (order, stash, notes, tags, scroll); missing images and unreadable files are
// told and lose nothing; a second window neither reads nor writes the first
// one's board; images opened from outside join the restored board; starting
// over empties it. Windows here share one configuration folder, as two starts
// of the program do.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include "board_file.h"
#include "board_store.h"
#include "file_fixtures.h"
#include "quillary.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"
#include "window_test_peer.h"

using namespace test_support;
using file_fixtures::read_bytes;
using file_fixtures::write_bytes;

namespace {

// A window that keeps its board, once its saved board is back.
std::unique_ptr<Quillary> kept_window(bool start_new = false)
{
    // The spy is set up before keep_board, so the board_restored emission that keep_board leads to
    // is recorded. A timeout only warns: the window is returned anyway, and the calling test then
    // fails on its own checks.
    auto window = std::make_unique<Quillary>();
    QSignalSpy restored(window.get(), &Quillary::board_restored);
    window->keep_board(start_new);
    if (!restored.wait(5000))
        qWarning("the saved board did not come back");
    return window;
}

QString board_file()
{
    // Every window in these tests resolves the same default configuration folder, so this is the
    // one file they all share.
    return QDir(SettingsManager::default_config_dir(QStringLiteral("Quillary")))
        .filePath(BoardStore::FILE_NAME);
}

// The board on disk, or none when the file is missing or unreadable.
std::optional<SavedBoard> board_on_disk()
{
    // The error text is not used here. A missing file gives nullopt without reading. Each call
    // reads the file again, which is why the QTRY loops below see each new save.
    QString error;
    return QFileInfo::exists(board_file()) ? decode_board(read_bytes(board_file()), &error)
                                           : std::nullopt;
}

void save_board(const SavedBoard& board)
{
    // init removes the whole configuration folder, so the folder has to exist again before the
    // file is written.
    QDir().mkpath(QFileInfo(board_file()).absolutePath());
    write_bytes(board_file(), encode_board(board));
}

QStringList names_of(const QStringList& paths)
{
    // Reduces paths to bare file names, so comparisons do not depend on where the temporary image
    // folder lives.
    QStringList names;
    for (const QString& path : paths)
        names.append(QFileInfo(path).fileName());
    return names;
}

void select_only(Quillary& window, int position)
{
    // Clears every selection first, so only the card at this 0-based position stays selected.
    window._deselect_all();
    window.cards.at(position)->set_selected(true);
}

}  // namespace

// Each test gets a fresh image folder and an empty configuration folder. No saved board or
// kept-aside copy from an earlier test can leak into the next one.
class TestSavedBoard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void the_board_comes_back_at_the_next_start();
    void a_window_without_keeping_leaves_the_file_alone();
    void the_scroll_position_comes_back();
    void missing_images_are_told_and_left_out();
    void unreadable_board_is_kept_aside_data();
    void unreadable_board_is_kept_aside();
    void a_new_board_keeps_the_saved_one_until_it_changes();
    void a_second_window_neither_reads_nor_writes();
    void opened_files_join_the_restored_board();
    void starting_over_empties_the_board_data();
    void starting_over_empties_the_board();
    void a_failed_save_is_told_and_close_asks();

private:
    // Held by pointer so init can create a new folder per test and cleanup can delete it together
    // with its images.
    std::unique_ptr<QTemporaryDir> _images;
};

void TestSavedBoard::init()
{
    _images = std::make_unique<QTemporaryDir>();
    QDir config(QFileInfo(board_file()).absolutePath());
    // Removes the whole folder rather than only the board file, so earlier broken-file copies go
    // too.
    config.removeRecursively();
}

void TestSavedBoard::cleanup()
{
    // Deletes the temporary folder and every image made in it.
    _images.reset();
}

void TestSavedBoard::the_board_comes_back_at_the_next_start()
{
    // numbered_names(5) gives 01 to 05, and paths.at(i) is card 0i+1, so paths.at(1) is 02.
    const QStringList paths = make_images(*_images, numbered_names(5));
    auto first = kept_window();
    first->_add_images_bulk(paths);
    first->handle_custom_note(paths.at(1), QStringLiteral("wide view\nsecond line"));
    select_only(*first, 2);
    first->_apply_color_to_selection(QStringLiteral("#FF1744"));
    select_only(*first, 4);
    // Trace: 01 02 03 04 05, stash the card at position 4 (05) to get 01 02 03 04, then move 04 to
    // position 0 to get 04 01 02 03.
    first->_move_selected_to_stash();
    first->_move_cards_by_paths({paths.at(3)}, 0, -1);
    const QString order = sequence_of(*first);
    QCOMPARE(order, QStringLiteral("04 01 02 03"));

    // Saved by itself within about a second, before any close.
    QSignalSpy saved(first->board_store, &BoardStore::saved);
    // The timed save has landed once the file's stash holds the one stashed image.
    QTRY_VERIFY_WITH_TIMEOUT(board_on_disk() && board_on_disk()->stash.size() == 1, 5000);
    QCOMPARE(names_of(board_on_disk()->sequence),
             QStringList({"04.png", "01.png", "02.png", "03.png"}));
    // The writer renames the file into place before its report reaches the window.
    QTRY_VERIFY(saved.count() >= 1);

    // A change just before the close is written by the close.
    first->handle_custom_note(paths.at(0), QStringLiteral("last words"));
    // The note added just above may not have been saved by the timer yet, so only the close can
    // write it. Destroying first before second starts keeps second from being treated as another
    // window holding the board.
    first->close();
    first.reset();

    // A new window reading the same file stands in for the next start of the program.
    auto second = kept_window();
    QCOMPARE(sequence_of(*second), order);
    QCOMPARE(second->board->stashed(), QStringList({paths.at(4)}));
    QCOMPARE(second->custom_notes.value(paths.at(1)), QStringLiteral("wide view\nsecond line"));
    QCOMPARE(second->custom_notes.value(paths.at(0)), QStringLiteral("last words"));
    QCOMPARE(second->temp_colors.value(paths.at(2)), QStringLiteral("#FF1744"));
    // The cards show what the board holds.
    QCOMPARE(second->_card_for_path(paths.at(1))->note_text(),
             QStringLiteral("wide view\nsecond line"));
    QCOMPARE(second->_card_for_path(paths.at(2))->_color, QStringLiteral("#FF1744"));
    QCOMPARE(second->stash_zone->_paths, QStringList({paths.at(4)}));
    // Restoring pushes no undo commands, so the restored board cannot be undone away.
    QCOMPARE(second->undo_stack->count(), 0);
    // The first word of the count label is the number of cards on the board, 4; the stashed image
    // is not counted.
    QCOMPARE(second->count_label->text().section(QLatin1Char(' '), 0, 0), QStringLiteral("4"));
}

void TestSavedBoard::a_window_without_keeping_leaves_the_file_alone()
{
    // One saved image in the sequence and nothing else, with scroll 0.
    save_board({{make_images(*_images, {"kept.png"}).first()}, {}, {}, {}, 0});
    const QByteArray before = read_bytes(board_file());
    {
        // A window that never calls keep_board: it must start empty despite the saved file, and
        // must not write to it.
        Quillary window;
        QVERIFY(window.cards.isEmpty());
        window._add_images_bulk(make_images(*_images, {"other.png"}));
        // Twice the save delay, so any timed save would already have run.
        QTest::qWait(BoardStore::SAVE_DELAY_MS * 2);  // the save delay is the behaviour here
        window.close();
        // After closing, such a window has no board store. Its settings menu offers only the reset
        // entry, not "Start a new board…" (compare starting_over_empties_the_board).
        QVERIFY(!window.board_store);
        QCOMPARE(QuillaryTestPeer::settings_menu_entries(window),
                 QStringList({" ~  Reset all settings to defaults"}));
    }
    // The file must be byte-for-byte unchanged.
    QCOMPARE(read_bytes(board_file()), before);
}

void TestSavedBoard::the_scroll_position_comes_back()
{
    // Sixty images in a 700×500 window make the grid tall enough to scroll.
    const QStringList paths = make_images(*_images, numbered_names(60));
    int position = 0;
    {
        auto first = kept_window();
        first->resize(700, 500);
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        first->_add_images_bulk(paths);
        QScrollBar* bar = first->scroll->verticalScrollBar();
        // The layout fills in through events, so this waits until the range is wide enough for a
        // midpoint to mean something.
        QTRY_VERIFY(bar->maximum() > 600);
        bar->setValue(bar->maximum() / 2);
        // Reads the value back from the bar, so the test compares against the value the bar
        // actually took.
        position = bar->value();
        first->close();
    }
    // The close wrote the scroll value into the file.
    QCOMPARE(board_on_disk()->scroll, position);

    // The second window is sized and shown like the first before keep_board, so the saved value
    // lies within its scroll range when the board is restored.
    auto second = std::make_unique<Quillary>();
    second->resize(700, 500);
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    QSignalSpy restored(second.get(), &Quillary::board_restored);
    second->keep_board();
    QVERIFY(restored.wait());
    // Retried, since the restored value is applied once the layout has settled.
    QTRY_COMPARE(second->scroll->verticalScrollBar()->value(), position);
}

void TestSavedBoard::missing_images_are_told_and_left_out()
{
    const QStringList paths = make_images(*_images, {"a.png", "b.png"});
    const QString gone = _images->filePath(QStringLiteral("gone.png"));
    const QString gone_stashed = _images->filePath(QStringLiteral("gone too.png"));
    // gone appears in both the sequence and the stash. The missing count is over distinct paths,
    // gone and "gone too", giving 2.
    save_board({{paths.at(0), gone, paths.at(1)},
                {gone_stashed, gone},
                {{gone, QStringLiteral("kept note")}},
                {},
                0});

    auto window = kept_window();
    // Only the two existing images are placed, in their saved order.
    QCOMPARE(sequence_of(*window), QStringLiteral("a b"));
    QVERIFY(window->board->stashed().isEmpty());
    QCOMPARE(window->status_label->text(),
             QStringLiteral("✓ ⚠ 2 images of the saved board are missing"));
    // The note of a missing image stays, should the image come back.
    QCOMPARE(window->custom_notes.value(gone), QStringLiteral("kept note"));
}

void TestSavedBoard::unreadable_board_is_kept_aside_data()
{
    // Each row gives the file's raw bytes and the reason the status message must begin with.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The explicit length is needed because the data starts with a NUL byte, which would end a
    // plain C string.
    QTest::newRow("garbage") << QByteArray("\x00\x01{{not json", 13) << "not valid JSON";
    // A valid encoding cut by its last five bytes.
    QTest::newRow("cut short") << encode_board({{"/a.png", "/b.png"}, {}, {}, {}, 0}).chopped(5)
                               << "not valid JSON";
    QTest::newRow("newer version") << QByteArray(R"({"format": "quillary-board", "version": 9})")
                                   << "version 9 is not supported";
    QTest::newRow("wrong types") << QByteArray(
        R"({"format": "quillary-board", "version": 1, "sequence": {"a": 1}})")
                                 << "\"sequence\" is not a list of paths";
    // Fifty MiB of '[' is rejected for its size, not reported as bad JSON.
    QTest::newRow("50 MB") << QByteArray(50 * 1024 * 1024, '[') << "the file is too large";
}

void TestSavedBoard::unreadable_board_is_kept_aside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    // Raw bytes are written directly, since save_board can only write a valid encoding.
    QDir().mkpath(QFileInfo(board_file()).absolutePath());
    write_bytes(board_file(), bytes);

    auto window = kept_window();
    QVERIFY(window->cards.isEmpty());
    QVERIFY2(window->status_label->text().startsWith(
                 QStringLiteral("✓ ⚠ The saved board could not be read (") + reason),
             qPrintable(window->status_label->text()));
    // The unreadable file is kept under a name matching FILE_NAME.broken-*. Exactly one such file
    // must exist, it must hold the original bytes, and the status message must name it.
    const QStringList backups =
        QDir(QFileInfo(board_file()).absolutePath())
            .entryList({BoardStore::FILE_NAME + QStringLiteral(".broken-*")});
    QCOMPARE(backups.size(), 1);
    const QString backup = QFileInfo(board_file()).absoluteDir().filePath(backups.first());
    QVERIFY(window->status_label->text().contains(backups.first()));
    QVERIFY(read_bytes(backup) == bytes);

    // The new board is saved beside the kept one.
    window->_add_images_bulk(make_images(*_images, {"fresh.png"}));
    // New saves go to the usual file name and leave the kept copy untouched.
    QTRY_VERIFY_WITH_TIMEOUT(board_on_disk() && board_on_disk()->sequence.size() == 1, 5000);
    QVERIFY(read_bytes(backup) == bytes);
}

void TestSavedBoard::a_new_board_keeps_the_saved_one_until_it_changes()
{
    save_board({{make_images(*_images, {"old.png"}).first()}, {}, {}, {}, 0});
    const QByteArray before = read_bytes(board_file());
    // With start_new the window begins empty, but the saved file stays as it was until the new
    // board changes.
    auto window = kept_window(true);
    QVERIFY(window->cards.isEmpty());
    QTest::qWait(BoardStore::SAVE_DELAY_MS * 2);  // the save delay is the behaviour here
    QCOMPARE(read_bytes(board_file()), before);

    window->_add_images_bulk(make_images(*_images, {"new.png"}));
    // The first change replaces the old board with the new one.
    QTRY_VERIFY_WITH_TIMEOUT(
        board_on_disk() && names_of(board_on_disk()->sequence) == QStringList({"new.png"}), 5000);
}

void TestSavedBoard::a_second_window_neither_reads_nor_writes()
{
    const QStringList paths = make_images(*_images, {"first.png", "second.png"});
    save_board({{paths.at(0)}, {}, {}, {}, 0});
    // first holds the saved board, so second is refused it.
    auto first = kept_window();
    QCOMPARE(sequence_of(*first), QStringLiteral("first"));

    auto second = kept_window();
    QVERIFY(second->cards.isEmpty());
    QCOMPARE(second->status_label->text(),
             QStringLiteral("✓ ⚠ Another Quillary window keeps the saved board: this one "
                            "starts empty and is not saved"));
    // Edits in the refused window are never saved, not even by its close.
    second->_add_images_bulk({paths.at(1)});
    QTest::qWait(BoardStore::SAVE_DELAY_MS * 2);  // the save delay is the behaviour here
    second->close();
    QCOMPARE(names_of(board_on_disk()->sequence), QStringList({"first.png"}));

    // Once the first one has ended, the next start takes the board over.
    first->close();
    // Both windows are destroyed before the third starts, so nothing still holds the board.
    first.reset();
    second.reset();
    auto third = kept_window();
    QCOMPARE(sequence_of(*third), QStringLiteral("first"));
    // The third window both restores the board and holds the lock itself.
    QVERIFY(third->board_store->holds_lock());
}

void TestSavedBoard::opened_files_join_the_restored_board()
{
    const QStringList paths = make_images(*_images, {"a.png", "b.png", "c.png"});
    save_board({{paths.at(0), paths.at(1)}, {}, {}, {}, 0});
    const QString summary = _images->filePath(QStringLiteral("summary.txt"));
    write_bytes(summary,
                "QUILLARY_DATA\n===\n\nFILE: c.png\nNOTE: from the summary\n"
                "--------------------\n");
    const QString unsupported = _images->filePath(QStringLiteral("notes.doc"));
    write_bytes(unsupported, "doc");

    auto window = std::make_unique<Quillary>();
    QSignalSpy restored(window.get(), &Quillary::board_restored);
    // open_files is called before the restore signal. The opened files must be merged into the
    // restored board, not be replaced by it.
    window->keep_board();
    // Given before the saved board is back, as the program's start does.
    window->open_files({paths.at(2), paths.at(0), _images->path(), unsupported, summary,
                        _images->filePath(QStringLiteral("nowhere.png"))});
    QVERIFY(restored.wait());
    // c is added once after the saved a and b, and a is not duplicated.
    QCOMPARE(sequence_of(*window), QStringLiteral("a b c"));
    // The opened images that end up on the board, a at 0 and c at 2, are the ones selected.
    QCOMPARE(selected_positions(*window), QList<int>({0, 2}));
    QCOMPARE(window->custom_notes.value(paths.at(2)), QStringLiteral("from the summary"));
    // The whole opening is one undo command, and the restore adds none.
    QCOMPARE(window->undo_stack->count(), 1);
}

void TestSavedBoard::starting_over_empties_the_board_data()
{
    // The key that answers the confirmation box: Y empties the board, while N and Escape leave it
    // as it was.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("emptied");
    QTest::newRow("yes") << int(Qt::Key_Y) << true;
    QTest::newRow("no") << int(Qt::Key_N) << false;
    QTest::newRow("escape") << int(Qt::Key_Escape) << false;
}

void TestSavedBoard::starting_over_empties_the_board()
{
    QFETCH(int, key);
    QFETCH(bool, emptied);
    const QStringList paths = make_images(*_images, numbered_names(3));
    auto window = kept_window();
    QVERIFY(QuillaryTestPeer::settings_menu_entries(*window).contains(
        QStringLiteral(" ✕  Start a new board…")));
    window->_add_images_bulk(paths);
    window->handle_custom_note(paths.at(0), QStringLiteral("note"));
    select_only(*window, 2);
    window->_move_selected_to_stash();
    // A guarded pointer to a card, used to see it deleted after the board is emptied.
    const QPointer<ThumbnailCard> card = window->cards.first();

    BoxAnswer box;
    // Arranges for the next message box to get this key, and records its title and default button.
    answer_next_box(this, box, key);
    window->_start_new_board();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Start a new board"));
    // With No as the default, Enter alone cannot empty the board.
    QCOMPARE(box.default_button, QMessageBox::No);
    if (!emptied) {
        // Refused: 01 and 02 remain on the board and 03 stays stashed.
        QCOMPARE(sequence_of(*window), QStringLiteral("01 02"));
        QCOMPARE(window->undo_stack->count(), 2);  // the import and the stash
        return;
    }
    QVERIFY(window->cards.isEmpty());
    QVERIFY(window->board->stashed().isEmpty());
    QVERIFY(window->custom_notes.isEmpty());
    QCOMPARE(window->undo_stack->count(), 0);
    // Retried, since the card's deletion may happen later in the event loop.
    QTRY_VERIFY(card.isNull());
    // The emptied board is saved as a default SavedBoard.
    QTRY_VERIFY_WITH_TIMEOUT(board_on_disk() && *board_on_disk() == SavedBoard{}, 5000);
    // The image files stay.
    for (const QString& path : paths)
        QVERIFY(QFileInfo::exists(path));
}

void TestSavedBoard::a_failed_save_is_told_and_close_asks()
{
    auto window = kept_window();
    // Shown, so that a refused close can be seen by the window still being visible.
    window->show();
    // A folder where the file goes: every write fails.
    QVERIFY(QDir().mkpath(board_file()));
    window->_add_images_bulk(make_images(*_images, {"a.png"}));
    QTRY_VERIFY_WITH_TIMEOUT(window->status_label->text().startsWith(
                                 QStringLiteral("✓ ⚠ The board could not be saved: ")),
                             5000);

    BoxAnswer box;
    // Answering No to the "Board not saved" box keeps the window open.
    answer_next_box(this, box, Qt::Key_N);
    window->close();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Board not saved"));
    QVERIFY(window->isVisible());

    // With the way clear again, the close saves.
    QVERIFY(QDir(board_file()).removeRecursively());
    // Once the folder is gone, the close writes the board and returns true.
    QVERIFY(window->close());
    QCOMPARE(names_of(board_on_disk()->sequence), QStringList({"a.png"}));
}

QTEST_MAIN(TestSavedBoard)
#include "tst_saved_board.moc"
