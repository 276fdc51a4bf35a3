// Adding, removing, moving and colour-tagging through the undo stack, the
// import's duplicate handling and the file watcher's reactions.

#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "commands.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"

using namespace test_support;

// Each private slot is one test that Qt Test runs in declaration order. A slot ending in _data
// fills a row table, and the slot of the same name without that suffix then runs once for each
// row, reading the row's columns with QFETCH.
class TestSequenceCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void duplicates_are_skipped_data();
    void duplicates_are_skipped();
    void insert_index_places_new_cards_data();
    void insert_index_places_new_cards();
    void progress_bar_only_above_five_data();
    void progress_bar_only_above_five();
    void cancel_stops_after_pending_batch();
    void add_after_cancelled_operation_adds_all();
    void remove_and_undo_restore_order_data();
    void remove_and_undo_restore_order();
    void remove_undo_redo_keeps_card_objects();
    void discarded_removal_destroys_its_cards();
    void color_command_round_trip();
    void undo_limit_drops_oldest();
    void vanished_file_is_removed_undoably();
    void changed_file_reloads_or_is_marked_data();
    void changed_file_reloads_or_is_marked();

private:
    // Created with the fixture, so every test and every data row shares one throwaway folder for
    // the whole run.
    QTemporaryDir config_home;
};

void TestSequenceCommands::init()
{
    // init runs before each test function and before each data row. It points XDG_CONFIG_HOME at
    // the temporary folder so that the settings store a window creates reads and writes there,
    // never in the real user configuration.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
}

// Each row gives the files imported beforehand, the files in the second import, the status text
// expected afterwards, the card order and the undo stack size.
void TestSequenceCommands::duplicates_are_skipped_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<int>("commands");
    // a.png is already there, so the second import adds only b. Two commands result: the first
    // import and the second.
    QTest::newRow("one present") << QStringList{"a.png"} << QStringList{"a.png", "b.png"}
                                 << "✓ ⚠ 1 image already present, skipped"
                                 << "a b" << 2;
    // Nothing new is imported, so the second import leaves the stack at the one command from the
    // first.
    QTest::newRow("all present") << QStringList{"a.png", "b.png", "c.png"}
                                 << QStringList{"a.png", "b.png", "c.png"}
                                 << "✓ ⚠ 3 images already present, skipped"
                                 << "a b c" << 1;
    // A name listed twice in one import counts as a duplicate of itself. One card and one skip
    // message result.
    QTest::newRow("listed twice") << QStringList{} << QStringList{"a.png", "a.png"}
                                  << "✓ ⚠ 1 image already present, skipped"
                                  << "a" << 1;
    // With nothing skipped the status label stays empty, which only holds because the label is
    // cleared before the import.
    QTest::newRow("none present") << QStringList{} << QStringList{"a.png", "b.png"} << ""
                                  << "a b" << 1;
}

void TestSequenceCommands::duplicates_are_skipped()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, imported);
    QFETCH(QString, status);
    QFETCH(QString, sequence);
    QFETCH(int, commands);

    QTemporaryDir dir;
    make_images(dir, {"a.png", "b.png", "c.png"});
    // Turns bare names into absolute paths inside the temporary folder that make_images filled.
    auto in_dir = [&dir](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths.append(dir.filePath(name));
        return paths;
    };
    Quillary window;
    if (!present.isEmpty())
        window._add_images_bulk(in_dir(present), QString(), std::nullopt);
    // Clears any message from the first import so that the comparison below sees only the second
    // import's status.
    window.status_label->clear();

    window._add_images_bulk(in_dir(imported), QString(), std::nullopt);

    QCOMPARE(window.status_label->text(), status);
    QCOMPARE(sequence_of(window), sequence);
    QCOMPARE(window.undo_stack->count(), commands);
}

void TestSequenceCommands::insert_index_places_new_cards_data()
{
    QTest::addColumn<int>("insert_index");
    QTest::addColumn<QString>("sequence");
    // Three cards x y z already exist. Index 2 puts a b c before z, index 0 puts them before x,
    // and index 9 is past the three existing cards, so they are appended.
    QTest::newRow("in the middle") << 2 << "x y a b c z";
    QTest::newRow("at the start") << 0 << "a b c x y z";
    QTest::newRow("past the end") << 9 << "x y z a b c";
}

void TestSequenceCommands::insert_index_places_new_cards()
{
    QFETCH(int, insert_index);
    QFETCH(QString, sequence);

    QTemporaryDir dir;
    const QStringList base = make_images(dir, {"x.png", "y.png", "z.png"});
    const QStringList fresh = make_images(dir, {"a.png", "b.png", "c.png"});
    Quillary window;
    window._add_images_bulk(base, QString(), std::nullopt);
    window._add_images_bulk(fresh, QString(), insert_index);

    QCOMPARE(sequence_of(window), sequence);
    // After an insertion every card's stored index must be renumbered to match its new position,
    // not just the new cards.
    for (int i = 0; i < window.cards.size(); ++i)
        QCOMPARE(window.cards.at(i)->index, i);
    // One undo takes out all three inserted cards at once, since the insertion is a single
    // command.
    window.undo_stack->undo();
    QCOMPARE(sequence_of(window), QStringLiteral("x y z"));
}

void TestSequenceCommands::progress_bar_only_above_five_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("with_bar");
    // Five is the largest count that shows no bar and six the smallest that does, so the boundary
    // is checked on both sides.
    QTest::newRow("five") << 5 << false;
    QTest::newRow("six") << 6 << true;
}

void TestSequenceCommands::progress_bar_only_above_five()
{
    QFETCH(int, count);
    QFETCH(bool, with_bar);

    QTemporaryDir dir;
    Quillary window;
    // isVisible is only true for a shown window, so without show() the bar could never be seen.
    window.show();
    bool bar_seen = false;
    connect(window.progress_bar, &QProgressBar::valueChanged, this,
            [&] { bar_seen = bar_seen || window.progress_bar->isVisible(); });
    window._add_images_bulk(make_images(dir, numbered_names(count)), QString(), std::nullopt);

    QCOMPARE(bar_seen, with_bar);
    QCOMPARE(int(window.cards.size()), count);
    // Whatever the count, the bar and the Cancel button are hidden again once the import returns.
    QVERIFY(window.progress_bar->isHidden());
    QVERIFY(window.cancel_btn->isHidden());
}

void TestSequenceCommands::cancel_stops_after_pending_batch()
{
    QTemporaryDir dir;
    const QStringList paths = make_images(dir, numbered_names(40));
    Quillary window;
    window.show();
    // The user clicks Cancel while card 7 is being added: the click waits in
    // the event queue until the loop lets events through after card 10.
    connect(window.progress_bar, &QProgressBar::valueChanged, this, [&window](int value) {
        // When value reaches 7, a queued click is posted rather than clicking directly, so the
        // click behaves like a real user event.
        if (value == 7)
            QMetaObject::invokeMethod(window.cancel_btn, &QPushButton::click, Qt::QueuedConnection);
    });
    window._add_images_bulk(paths, QString(), std::nullopt);

    // Only the cards added before the queued click was processed remain.
    QCOMPARE(window.cards.size(), 10);
    QVERIFY(window.progress_bar->isHidden());
    // The partial import is still one command, so a single undo removes all ten cards.
    window.undo_stack->undo();
    QCOMPARE(window.cards.size(), 0);
    // Drops the lambda so that nothing queues another Cancel while the import is redone.
    disconnect(window.progress_bar, nullptr, this, nullptr);
    window.undo_stack->redo();
    // Redo adds all 40 images, not just the ten that were present before the cancel.
    QCOMPARE(window.cards.size(), 40);
}

void TestSequenceCommands::add_after_cancelled_operation_adds_all()
{
    QTemporaryDir dir;
    Quillary window;
    // Starts, cancels and stops a progress run with no import behind it. The following import of
    // three must still add all three, so the cancelled state must not carry over into it.
    window._start_progress(3);
    window._cancel_operation();
    window._stop_progress();
    window._add_images_bulk(make_images(dir, numbered_names(3)), QString(), std::nullopt);
    QCOMPARE(window.cards.size(), 3);
}

void TestSequenceCommands::remove_and_undo_restore_order_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("after_remove");
    // Positions are zero-based and numbered_names gives 01 to 05. Selecting 1 and 3 removes 02 and
    // 04 and leaves 01 03 05.
    QTest::newRow("2 and 4") << QList<int>{1, 3} << "01 03 05";
    QTest::newRow("1 and 2") << QList<int>{0, 1} << "03 04 05";
    QTest::newRow("4 and 5") << QList<int>{3, 4} << "01 02 03";
}

void TestSequenceCommands::remove_and_undo_restore_order()
{
    QFETCH(QList<int>, selected);
    QFETCH(QString, after_remove);

    QTemporaryDir dir;
    const QStringList paths = make_images(dir, numbered_names(5));
    Quillary window;
    window._add_images_bulk(paths, QString(), std::nullopt);
    for (int position : selected)
        window.cards.at(position)->set_selected(true);

    window._remove_selected();
    QCOMPARE(sequence_of(window), after_remove);
    // Removed cards are taken out of the flow layout as well as out of the cards list.
    QCOMPARE(window.flow_layout->count(), 3);
    QCOMPARE(window.count_label->text(), QStringLiteral("3 images"));
    for (int position : selected)
        QVERIFY(!window._watcher->files().contains(paths.at(position)));

    // One undo puts both removed cards back at their old places and watches their files again.
    window.undo_stack->undo();
    QCOMPARE(sequence_of(window), QStringLiteral("01 02 03 04 05"));
    for (const QString& path : paths)
        QVERIFY(window._watcher->files().contains(path));
}

void TestSequenceCommands::remove_undo_redo_keeps_card_objects()
{
    QTemporaryDir dir;
    Quillary window;
    window._add_images_bulk(make_images(dir, numbered_names(4)), QString(), std::nullopt);
    ThumbnailCard* second = window.cards.at(1);
    // Gives the card a note and, just below, a colour (itself an undoable command), so the test
    // can check both survive a removal round trip.
    window.custom_notes.insert(second->path, QStringLiteral("keep me"));
    window.cards.at(1)->set_selected(true);
    window._apply_color_to_selection(QStringLiteral("#ff0000"));
    // A QPointer becomes null if the card is deleted, so it shows whether the removal command
    // still owns the card or destroyed it.
    QPointer<ThumbnailCard> watched = second;

    window._remove_selected();
    QVERIFY(!window.cards.contains(second));
    QVERIFY(watched);
    // A removed card is kept alive and hidden rather than deleted.
    QVERIFY(second->isHidden());
    window.undo_stack->undo();
    // Undo reinserts the very same object at position 1 and restores its selection.
    QCOMPARE(window.cards.at(1), second);
    QVERIFY(second->_selected);
    // Redo and a second undo must also reuse that object, not rebuild the card.
    window.undo_stack->redo();
    QVERIFY(!window.cards.contains(second));
    window.undo_stack->undo();
    QCOMPARE(window.cards.at(1), second);
    QCOMPARE(second->_color, QStringLiteral("#ff0000"));
    QCOMPARE(window.custom_notes.value(second->path), QStringLiteral("keep me"));
}

void TestSequenceCommands::discarded_removal_destroys_its_cards()
{
    QTemporaryDir dir;
    auto window = std::make_unique<Quillary>();
    window->_add_images_bulk(make_images(dir, numbered_names(3)), QString(), std::nullopt);
    QPointer<ThumbnailCard> removed = window->cards.at(0);
    removed->set_selected(true);
    window->_remove_selected();
    QVERIFY(removed);
    window->undo_stack->clear();  // the stack discards the done removal
    // Once the stack drops the removal command, the hidden card it held is deleted and the
    // QPointer reads null.
    QVERIFY(!removed);
}

void TestSequenceCommands::color_command_round_trip()
{
    QTemporaryDir dir;
    Quillary window;
    window._add_images_bulk(make_images(dir, numbered_names(3)), QString(), std::nullopt);
    const QString path = window.cards.at(0)->path;
    window.cards.at(0)->set_selected(true);
    // Two colour commands in a row, so undo can be checked one step at a time.
    window._apply_color_to_selection(QStringLiteral("#2979FF"));
    window._apply_color_to_selection(QStringLiteral("#ff0000"));
    QCOMPARE(window.temp_colors.value(path), QStringLiteral("#ff0000"));

    window.undo_stack->undo();
    // The first undo restores the previous colour both in the temp_colors map and on the card.
    QCOMPARE(window.temp_colors.value(path), QStringLiteral("#2979FF"));
    QCOMPARE(window.cards.at(0)->_color, QStringLiteral("#2979FF"));
    window.undo_stack->undo();
    // Undoing the first colour removes the path from temp_colors entirely rather than storing an
    // empty colour, and the card's colour becomes empty.
    QVERIFY(!window.temp_colors.contains(path));
    QVERIFY(window.cards.at(0)->_color.isEmpty());
}

void TestSequenceCommands::undo_limit_drops_oldest()
{
    QTemporaryDir dir;
    Quillary window;
    window._add_images_bulk(make_images(dir, numbered_names(2)), QString(), std::nullopt);
    window.cards.at(0)->set_selected(true);
    // The colour alternates so that each apply changes the card's colour. With the import this
    // makes 51 commands.
    for (int i = 0; i < 50; ++i)
        window._apply_color_to_selection(i % 2 ? QStringLiteral("#ff0000")
                                               : QStringLiteral("#00ff33"));
    // A count of 50 after 51 pushes shows the stack keeps at most 50 commands and drops the
    // oldest, the import.
    QCOMPARE(window.undo_stack->count(), 50);
    while (window.undo_stack->canUndo())
        window.undo_stack->undo();
    // The import fell out of the history: its cards stay.
    QCOMPARE(window.cards.size(), 2);
    // Every colour command was still in the history, so undoing them all leaves no temporary
    // colour.
    QVERIFY(window.temp_colors.isEmpty());
}

void TestSequenceCommands::vanished_file_is_removed_undoably()
{
    QTemporaryDir dir;
    const QStringList paths = make_images(dir, numbered_names(3));
    Quillary window;
    window._add_images_bulk(paths, QString(), std::nullopt);
    ThumbnailCard* second = window.cards.at(1);
    // Waits for the thumbnail to load first, so the later has_image check shows the card kept its
    // image after its file was deleted.
    QTRY_VERIFY(second->has_image());

    QVERIFY(QFile::remove(paths.at(1)));
    // The file watcher reacts to the deletion asynchronously, so the order is polled until the
    // second card is gone.
    QTRY_COMPARE(sequence_of(window), QStringLiteral("01 03"));
    // The vanished file goes through the same Remove Selection command as a manual removal, which
    // is what makes it undoable.
    QCOMPARE(window.undo_stack->undoText(), QStringLiteral("Remove Selection"));

    window.undo_stack->undo();
    QCOMPARE(sequence_of(window), QStringLiteral("01 02 03"));
    QCOMPARE(window.cards.at(1), second);
    // The restored card still has the image it loaded before the file was deleted.
    QVERIFY(second->has_image());
}

void TestSequenceCommands::changed_file_reloads_or_is_marked_data()
{
    QTest::addColumn<bool>("auto_reload");
    QTest::newRow("auto reload") << true;
    QTest::newRow("flag only") << false;
}

void TestSequenceCommands::changed_file_reloads_or_is_marked()
{
    QFETCH(bool, auto_reload);

    QTemporaryDir dir;
    const QStringList paths = make_images(dir, numbered_names(2));
    Quillary window;
    // The setting is set before the import, so the cards and the watcher react to it from the
    // start.
    window.settings_manager->set(QStringLiteral("auto_reload"), auto_reload);
    window._add_images_bulk(paths, QString(), std::nullopt);
    ThumbnailCard* card = window.cards.at(0);
    QTRY_VERIFY(card->has_image());
    // _load_id grows with each load started, so comparing it with this value shows whether a
    // reload was triggered.
    const int loads_before = card->_load_id;

    // The edited image is 80×20 and the original is 40×30, so the size alone tells which version
    // the card holds.
    QImage edited(80, 20, QImage::Format_RGB32);
    edited.fill(Qt::black);
    QVERIFY(edited.save(paths.at(0)));

    if (auto_reload) {
        // With auto reload, the card first shows the orange highlight style while the new image
        // loads.
        QTRY_COMPARE(
            card->styleSheet(),
            QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;"));
        QVERIFY(card->_load_id > loads_before);
        // A longer timeout allows for the reload finishing in the background.
        QTRY_COMPARE_WITH_TIMEOUT(card->_source_image.size(), QSize(80, 20), 5000);
        // When the new image is in, the highlight goes away and the card is not left marked as
        // changed.
        QTRY_VERIFY(
            card->styleSheet()
            != QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;"));
        QVERIFY(!card->_changed);
    } else {
        // Without auto reload, the card is only marked: the reload button is shown, no load starts
        // and the old 40×30 image stays.
        QTRY_VERIFY(card->_changed);
        QVERIFY(card->reload_btn->isVisibleTo(card));
        QCOMPARE(card->_load_id, loads_before);
        QCOMPARE(card->_source_image.size(), QSize(40, 30));
    }
    // QFileSystemWatcher can stop watching a file that is rewritten or replaced, so this checks
    // the path is still watched after the edit.
    QVERIFY(window._watcher->files().contains(paths.at(0)));
}

// QTEST_MAIN supplies a main() that creates the application object that widgets need and runs
// every test slot.
QTEST_MAIN(TestSequenceCommands)
#include "tst_sequence_commands.moc"
