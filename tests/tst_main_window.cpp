// The main window shell: start-up state, counter and title, status line,
// progress, settings write-back, zoom and the lazy thumbnail band.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>

#include "card_test_peer.h"
#include "constants.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"
#include "utils_workers.h"
#include "window_test_peer.h"

using namespace test_support;

// A Qt Test fixture in which each private slot is one test and each slot ending in _data supplies
// rows for the test of the same name. Every test builds its own Quillary window, while one
// temporary config home is shared by the whole run and reset in init, so that no stored settings
// carry over between tests.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every data row, so each row also
    // starts with no stored settings.
    void init();
    void start_up_state();
    void counter_and_title_data();
    void counter_and_title();
    void status_message_replaced_and_cleared();
    void progress_clears_cancel_flag();
    void progress_display_keeps_window_width();
    void close_writes_settings_at_once();
    void zoom_not_a_step_keeps_size_and_saves_step();
    void zoom_resizes_without_reload();
    void zoom_limits_do_nothing();
    void toolbar_fits_the_default_width_data();
    void toolbar_fits_the_default_width();
    void interfaces_as_named();
    void ctrl_wheel_zooms_one_step_data();
    void ctrl_wheel_zooms_one_step();
    void zoom_beyond_the_steps_falls_back();
    void resize_burst_rebuilds_once();
    void near_band_holds_images();
    void zoom_at_the_end_keeps_loaded_pictures_data();
    void zoom_at_the_end_keeps_loaded_pictures();
    void cards_a_page_ahead_are_built_without_their_pictures();
    void cards_keep_rows_only_near_the_view();
    void scrolling_never_postpones_pending_refresh();
    void selection_style_reaches_cards_scrolled_into_view();
    void reorder_keeps_widgets_and_numbers();
    void rebuild_places_staying_cards_in_new_order();
    void sidebar_toggle_and_saved_visibility_data();
    void sidebar_toggle_and_saved_visibility();

private:
    // Created once with the fixture and removed when the fixture is destroyed, so all tests write
    // into the same folder and init has to clear it between them.
    QTemporaryDir config_home;
    // The file the tests expect the window's settings store to use once XDG_CONFIG_HOME points at
    // the temporary home.
    QString settings_path() const
    {
        return config_home.filePath(QStringLiteral("Quillary/quillary_settings.json"));
    }
    // Seeds stored settings before a window is built. mkpath comes first because init removes only
    // the file and a fresh home has no folder. A failed QVERIFY returns from this helper only, but
    // the calling test is still marked failed.
    void write_settings(const QByteArray& json)
    {
        QDir().mkpath(config_home.filePath(QStringLiteral("Quillary")));
        QFile file(settings_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    // Gives an empty object when no file has been written yet or when the contents are not a JSON
    // object, so callers can read keys without checks.
    QJsonObject read_settings() const
    {
        QFile file(settings_path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

void TestMainWindow::init()
{
    // Without a valid temporary home, every later path would point nowhere useful.
    QVERIFY(config_home.isValid());
    // Drops what an earlier test saved, so the next window starts from defaults. The folder stays.
    QFile::remove(settings_path());
    // This must be set before any window is constructed in the test, because the settings store
    // reads its location when it is built.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
}

void TestMainWindow::start_up_state()
{
    Quillary window;
    window.show();
    // Waits for exposure so that visibility and geometry below come from a real layout, not from a
    // widget that was never shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Quillary"));
    // At zero the counter still uses the plural form.
    QCOMPARE(window.count_label->text(), QStringLiteral("0 images"));
    QVERIFY(window.status_label->text().isEmpty());
    QVERIFY(window.progress_bar->isHidden());
    QVERIFY(window.cancel_btn->isHidden());
    QVERIFY(window.empty_state->isVisible());
    // The empty-state overlay covers exactly the scroll area's viewport.
    QCOMPARE(window.empty_state->geometry(), window.scroll->viewport()->rect());
    // The overlay lets mouse events through to the widgets beneath it, so it does not block the
    // canvas.
    QVERIFY(window.empty_state->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(window.zoom_box->currentText(), QStringLiteral("100%"));
    QCOMPARE(window.zoom_box->count(), int(ZOOM_STEPS.size()));
    QCOMPARE(window.icon_size, 200);
    QCOMPARE(window.flow_layout->spacing(), 10);
    // Building the zoom box requested no save.
    QVERIFY(!window.settings_manager->_save_timer->isActive());
    QCOMPARE(window.thread_pool->maxThreadCount(), 6);
    QCOMPARE(window.undo_stack->undoLimit(), 50);
}

void TestMainWindow::counter_and_title_data()
{
    // The counter always says "images", even for one, while the title turns singular at one. The
    // "· N selected" suffix appears only when something is selected.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("title");
    QTest::newRow("one card") << 1 << 0 << "1 images"
                              << "Quillary — 1 image";
    QTest::newRow("twelve, three selected") << 12 << 3 << "12 images · 3 selected"
                                            << "Quillary — 12 images";
    QTest::newRow("two, all selected") << 2 << 2 << "2 images · 2 selected"
                                       << "Quillary — 2 images";
}

void TestMainWindow::counter_and_title()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QString, counter);
    QFETCH(QString, title);

    QTemporaryDir dir;
    Quillary window;
    // The empty QString and nullopt are passed explicitly here. interfaces_as_named covers the
    // defaulted form.
    window._add_images_bulk(make_images(dir, numbered_names(count)), QString(), std::nullopt);
    for (int i = 0; i < selected; ++i)
        window.cards.at(i)->set_selected(true);
    // The counter is refreshed by hand after the selections, so the test does not depend on
    // set_selected updating it.
    window._update_count();

    QCOMPARE(window.count_label->text(), counter);
    QCOMPARE(window.windowTitle(), title);
    // The window is never shown, so isHidden, which checks the explicit hidden flag, is the
    // meaningful test rather than isVisible.
    QVERIFY(window.empty_state->isHidden());
}

void TestMainWindow::status_message_replaced_and_cleared()
{
    Quillary window;
    window.show_status(QStringLiteral("first"));
    window.show_status(QStringLiteral("⚠ second"));
    // The second message fully replaces the first, and the "✓ " prefix is added even to text that
    // already starts with a warning sign.
    QCOMPARE(window.status_label->text(), QStringLiteral("✓ ⚠ second"));
    QVERIFY(window._status_timer->isActive());
    // Each message restarts the same five-second timer, so the line clears five seconds after the
    // latest message.
    QCOMPARE(window._status_timer->interval(), 5000);
    // The timer is the behaviour here: the line clears five seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(window.status_label->text().isEmpty(), 6000);
}

void TestMainWindow::progress_clears_cancel_flag()
{
    Quillary window;
    window._start_progress(10);
    // Clicking Cancel during a run sets the flag that the import loop is expected to poll.
    window.cancel_btn->click();
    QVERIFY(window._cancelled);
    window._stop_progress();
    QVERIFY(window.progress_bar->isHidden());
    // Stopping the progress display brings the status line back into its place.
    QVERIFY(!window.status_label->isHidden());

    window._start_progress(4);
    // Starting a new run resets the flag, so a cancel from the previous run cannot abort this one.
    QVERIFY(!window._cancelled);
    QCOMPARE(window.progress_bar->maximum(), 4);
    // The bar is re-ranged to the new total and restarts at zero, not at the last run's value.
    QCOMPARE(window.progress_bar->value(), 0);
    QVERIFY(!window.progress_bar->isHidden());
    QVERIFY(!window.cancel_btn->isHidden());
    // While progress is shown, the bar and Cancel take the status line's place. The status line is
    // hidden, not squeezed beside them.
    QVERIFY(window.status_label->isHidden());
}

// At the width the window opens with, showing the progress display and Cancel
// in place of the status line must not widen it (nor rebuild the canvas).
void TestMainWindow::progress_display_keeps_window_width()
{
    Quillary window;
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Waits until the debounce started by the first show has fired, so that the isActive check at
    // the end reflects only what progress did.
    QTRY_VERIFY(!window._resize_timer->isActive());
    // A toolbar wider than 1200 px opens the window at the toolbar's width.
    const int opened = window.width();
    QVERIFY(opened >= 1200);
    // A long status message is shown first, so that neither it nor the progress widgets that
    // replace it can widen the window.
    window.show_status(QStringLiteral("Imported 2000 images"));
    window._start_progress(2000);
    // Lets pending layout requests run before the width is measured.
    QCoreApplication::processEvents();
    QCOMPARE(window.width(), opened);
    // No resize event reached the window, so no canvas rebuild was queued.
    QVERIFY(!window._resize_timer->isActive());
    window._stop_progress();
}

void TestMainWindow::close_writes_settings_at_once()
{
    {
        Quillary window;
        window.show();
        window._toggle_sidebar();  // shown now
        window.zoom_box->setCurrentIndex(
            window.zoom_box->findData(150));  // requests a debounced save
        QVERIFY(window.settings_manager->_save_timer->isActive());
        // The debounced save has not written anything yet. Only the close below can have produced
        // the file.
        QVERIFY(!QFile::exists(settings_path()));
        window.close();
        // Closing flushes the pending save at once and stops its timer instead of leaving it to
        // fire on a destroyed window.
        QVERIFY(!window.settings_manager->_save_timer->isActive());
    }
    const QJsonObject saved = read_settings();
    QCOMPARE(saved.value(QStringLiteral("zoom_pct")).toInt(), 150);
    QCOMPARE(saved.value(QStringLiteral("sidebar_visible")).toBool(), true);
    // The stored object must hold exactly 23 keys, so adding a key to the store or dropping one
    // shows up here.
    QCOMPARE(saved.size(), 23);
}

void TestMainWindow::zoom_not_a_step_keeps_size_and_saves_step()
{
    // 110 lies between the zoom steps. The icon size still follows it (110 × 2 = 220 px), but the
    // combo falls back to 100 %.
    write_settings(R"({"zoom_pct": 110})");
    Quillary window;
    QCOMPARE(window.icon_size, 220);
    QCOMPARE(window.zoom_box->currentData().toInt(), 100);
    // Saving writes the combo's step, so the stored 110 becomes 100 on the next save.
    window._save_settings();
    QCOMPARE(window.settings_manager->get(QStringLiteral("zoom_pct")).toInt(), 100);
}

void TestMainWindow::zoom_resizes_without_reload()
{
    QTemporaryDir dir;
    Quillary window;
    window.show();
    window._add_images_bulk(make_images(dir, numbered_names(3)), QString(), std::nullopt);
    ThumbnailCard* card = window.cards.first();
    // Waits for the asynchronous load so that the test compares against a finished load, not one
    // in flight.
    QTRY_VERIFY(card->has_image());
    // _load_id counts loads started for the card. An unchanged value after the zoom means the
    // picture was not requested again.
    const int loads_before = card->_load_id;

    window.zoom_box->setCurrentIndex(window.zoom_box->findData(200));
    QCOMPARE(window.icon_size, 400);
    for (const ThumbnailCard* each : std::as_const(window.cards))
        QCOMPARE(each->width(), 416);
    QVERIFY(card->has_image());
    QCOMPARE(card->_load_id, loads_before);
    QVERIFY(window.settings_manager->_save_timer->isActive());
    // The store holds the new value immediately, while writing it to disk waits for the debounce
    // timer.
    QCOMPARE(window.settings_manager->get(QStringLiteral("zoom_pct")).toInt(), 200);
}

void TestMainWindow::zoom_limits_do_nothing()
{
    Quillary window;
    // The spy counts only the two setCurrentIndex calls below. A third change would mean that
    // _zoom_in or _zoom_out moved the combo.
    QSignalSpy changes(window.zoom_box, &QComboBox::currentIndexChanged);
    window.zoom_box->setCurrentIndex(window.zoom_box->count() - 1);
    // The timer is stopped after each programmatic change, so a running timer at the end could
    // only come from a zoom call at a limit.
    window.settings_manager->_save_timer->stop();
    window._zoom_in();
    QCOMPARE(window.zoom_box->currentData().toInt(), 200);
    window.zoom_box->setCurrentIndex(0);
    window.settings_manager->_save_timer->stop();
    window._zoom_out();
    // 200 % is the top step and 25 % the bottom one. Neither call moves past them.
    QCOMPARE(window.zoom_box->currentData().toInt(), 25);
    QCOMPARE(changes.count(), 2);
    QVERIFY(!window.settings_manager->_save_timer->isActive());
}

void TestMainWindow::toolbar_fits_the_default_width_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("selected");
    QTest::newRow("short status") << QStringLiteral("Moved 1 image") << 0;
    // The second row also selects one card, which adds the "· 1 selected" suffix to the counter.
    QTest::newRow("long status and long counter")
        << QStringLiteral("⚠ 1815 images already present, skipped; ⚠ 3 images could not be loaded")
        << 1;
}

void TestMainWindow::toolbar_fits_the_default_width()
{
    QFETCH(QString, status);
    QFETCH(int, selected);
    QTemporaryDir dir;
    Quillary window;
    // Five images: an import this small shows no progress display.
    show_with_images(window, dir, 5, {1200, 750});
    for (int i = 0; i < selected; ++i)
        window.cards.at(i)->set_selected(true);
    window._update_count();
    window.show_status(status);
    QCoreApplication::processEvents();
    // QTRY lets the window settle, because layout after the new texts may first ask for more
    // width.
    QTRY_COMPARE(window.width(), 1200);

    // The counter is whole, at any count.
    const QLabel* count = window.count_label;
    // The counter is never elided or clipped: its width covers the full text advance.
    QVERIFY(count->width() >= count->fontMetrics().horizontalAdvance(count->text()));
    // The status is whole or elided with "…", its whole text in the tool tip.
    auto* label = qobject_cast<ElidingLabel*>(window.status_label);
    QVERIFY(label);
    // text() keeps the full message with its prefix, while shown_text() is what is actually
    // painted.
    QCOMPARE(label->text(), QStringLiteral("✓ ") + status);
    const QString shown = label->shown_text();
    // The painted text fits inside the label's contents rectangle.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    if (shown != label->text()) {
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        // chopped(1) removes the ellipsis, so the painted text must be a true prefix of the full
        // message.
        QVERIFY(label->text().startsWith(shown.chopped(1)));
        // A synthetic tool-tip help event at the label's centre stands in for hovering the mouse.
        QHelpEvent help(QEvent::ToolTip, label->rect().center(),
                        label->mapToGlobal(label->rect().center()));
        QApplication::sendEvent(label, &help);
        QTRY_COMPARE(QToolTip::text(), label->text());
        // Hides the tip so that it cannot linger into later tests.
        QToolTip::hideText();
    }
    // With every toolbar button present, still below the default width.
    QVERIFY2(window.minimumSizeHint().width() < 1200,
             qPrintable(QString::number(window.minimumSizeHint().width())));
}

void TestMainWindow::interfaces_as_named()
{
    QTemporaryDir dir;
    const QStringList paths = make_images(dir, numbered_names(3));
    Quillary window;  // never shown
    QCOMPARE(Quillary::APP_STYLE, STYLE_APP);
    QCOMPARE(window.styleSheet(), Quillary::APP_STYLE);

    // Arguments with their defaults.
    window._add_images_bulk(paths.mid(0, 2));
    // The single-image form returns the card it appended, which ends up last in window.cards.
    ThumbnailCard* appended = window._add_image_internal(paths.at(2));
    QCOMPARE(sequence_of(window), QStringLiteral("01 02 03"));
    QCOMPARE(window.cards.last(), appended);

    // Every child the card's rows name exists on a card of a window not shown.
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        QVERIFY(card->main_layout && card->stack && card->img_container && card->img_label);
        QVERIFY(card->reload_btn && card->note_editor && card->color_bar && card->idx_row);
        QVERIFY(card->idx_label && card->char_counter && card->name_label && card->toggle_btn);
    }

    // The layout permutes its own items; nothing is added or lost.
    QList<QWidget*> reversed;
    for (ThumbnailCard* card : std::as_const(window.cards))
        reversed.prepend(card);
    // Given the full list of its widgets in reverse, permute reorders the layout items to match
    // exactly.
    window.flow_layout->permute(reversed);
    QCOMPARE(window.flow_layout->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window.flow_layout->itemAt(i)->widget(), reversed.at(i));
    // With a shorter list, the named widget moves to the front and the others stay, so the count
    // is still 3.
    window.flow_layout->permute({reversed.at(1)});
    QCOMPARE(window.flow_layout->count(), 3);
    QCOMPARE(window.flow_layout->itemAt(0)->widget(), reversed.at(1));

    // The sort menu opens only under a button.
    window._show_sort_menu();

    // A save at once, without touching the store's timer.
    window.settings_manager->request_save();
    // save_now writes at once and reports success, and no debounced save is left pending
    // afterwards.
    QVERIFY(window.settings_manager->save_now());
    QVERIFY(!window.settings_manager->_save_timer->isActive());
    QVERIFY(QFile::exists(settings_path()));
}

void TestMainWindow::ctrl_wheel_zooms_one_step_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // 120 is one notch in Qt's angle-delta units (eighths of a degree), positive when turned away
    // from the user.
    QTest::addColumn<int>("turn");  // vertical angle delta of one notch
    QTest::addColumn<int>("zoom");  // zoom after the turn, from 100 %
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("Ctrl, away from the user: in")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << 120 << 125 << false;
    QTest::newRow("Ctrl, towards the user: out")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << -120 << 75 << false;
    QTest::newRow("Ctrl+Shift zooms too")
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << -120 << 75 << false;
    // Without Ctrl, the same turn scrolls and leaves the zoom at 100 %.
    QTest::newRow("plain wheel scrolls")
        << Qt::KeyboardModifiers(Qt::NoModifier) << -120 << 100 << true;
}

void TestMainWindow::ctrl_wheel_zooms_one_step()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, turn);
    QFETCH(int, zoom);
    QFETCH(bool, scrolls);

    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 40, {1000, 600});
    // Forces 100 % so that every expected zoom is one step from the same start.
    window.zoom_box->setCurrentIndex(window.zoom_box->findData(100));
    QScrollBar* bar = window.scroll->verticalScrollBar();
    // Waits until the canvas is tall enough for a scroll to move the bar.
    QTRY_VERIFY(bar->maximum() > 400);
    // Starting at 200 lets a downward turn move the bar visibly and makes a change easy to detect.
    bar->setValue(200);

    // Turned over the canvas: neither the cards nor the canvas take the
    // wheel, so Qt hands it on to the scroll area's viewport.
    QWidget* viewport = window.scroll->viewport();
    const QPointF pos = viewport->rect().center();
    QWheelEvent wheel(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, turn), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    // The event is accepted whether it zoomed or scrolled, so it does not propagate further.
    QVERIFY(wheel.isAccepted());

    QCOMPARE(window.zoom_box->currentData().toInt(), zoom);
    QCOMPARE(window.icon_size, zoom * 2);
    // The scroll value changes only in the plain-wheel row. A zooming turn must not also scroll.
    QCOMPARE(bar->value() != 200, scrolls);
}

void TestMainWindow::zoom_beyond_the_steps_falls_back()
{
    write_settings(R"({"zoom_pct": 1000, "undo_limit": 0})");
    Quillary window;
    QCOMPARE(window.icon_size, 200);
    QCOMPARE(window.zoom_box->currentData().toInt(), 100);
    QCOMPARE(window.undo_stack->undoLimit(), 50);
}

void TestMainWindow::resize_burst_rebuilds_once()
{
    QTemporaryDir dir;
    Quillary window;
    window.show();
    window._add_images_bulk(make_images(dir, numbered_names(2)), QString(), std::nullopt);
    // Waits for the refresh started by the import, so that it cannot be mistaken for part of the
    // burst.
    QTRY_VERIFY(!window._lazy_timer->isActive());

    // Every full rebuild restarts the lazy refresh; count those restarts.
    int rebuilds = 0;
    // Counts how often the resize debounce timer fires.
    connect(window._resize_timer, &QTimer::timeout, this, [&rebuilds] { ++rebuilds; });
    // Ten resizes 5 ms apart each restart the debounce, so the burst ends before the timer can
    // fire.
    for (int i = 0; i < 10; ++i) {
        window.resize(900 + i * 10, 600);
        QTest::qWait(5);
    }
    QCOMPARE(rebuilds, 0);
    QTRY_COMPARE(rebuilds, 1);
    // A further 200 ms shows that the one rebuild was not followed by a late second one.
    QTest::qWait(200);
    QCOMPARE(rebuilds, 1);
}

void TestMainWindow::near_band_holds_images()
{
    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 60, {800, 600});
    QScrollBar* bar = window.scroll->verticalScrollBar();
    QVERIFY(bar->maximum() > 2000);

    // The near band reaches 200 px above and below the viewport, in container coordinates given by
    // the scroll value.
    auto in_band = [&](const ThumbnailCard* card) {
        const int top = bar->value() - 200;
        const int bottom = bar->value() + window.scroll->viewport()->height() - 1 + 200;
        return card->geometry().bottom() >= top && card->geometry().top() <= bottom;
    };

    // Walk to the bottom in viewport steps, letting each refresh run.
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + window.scroll->viewport()->height());
        // Each step waits for its refresh, so cards passed on the way have had their chance to
        // load and then be dropped.
        QTRY_VERIFY(!window._lazy_timer->isActive());
    }
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        // Cards outside the band neither hold a picture nor have a load running, so earlier
        // pictures were released.
        if (!in_band(card))
            QVERIFY2(!card->has_image() && !card->_is_loading, qPrintable(card->path));
    }
    // The cards near the bottom load their images.
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        if (in_band(card))
            QTRY_VERIFY2(card->has_image(), qPrintable(card->path));
    }
}

void TestMainWindow::zoom_at_the_end_keeps_loaded_pictures_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("100 % to 25 %") << 100 << 25;
    QTest::newRow("100 % to 75 %") << 100 << 75;
    // Each row zooms out, which makes the cards smaller and the canvas shorter while the view sits
    // at its end.
    QTest::newRow("200 % to 100 %") << 200 << 100;
}

void TestMainWindow::zoom_at_the_end_keeps_loaded_pictures()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QTemporaryDir dir;
    Quillary window;
    // The zoom is chosen before the images are added, so the cards are first built at the from
    // size.
    window.zoom_box->setCurrentIndex(window.zoom_box->findData(from));
    show_with_images(window, dir, 150, {900, 600});
    QScrollBar* bar = window.scroll->verticalScrollBar();
    // Scrolled to the very end, where shortening the canvas moves the view.
    bar->setValue(bar->maximum());
    QTRY_VERIFY(!window._lazy_timer->isActive());
    const auto in_view = [&window](const ThumbnailCard* card) {
        // The viewport's top-left corner mapped into the container, so that the view rectangle and
        // the card geometries share coordinates.
        const QRect view(window.container->mapFrom(window.scroll->viewport(), QPoint(0, 0)),
                         window.scroll->viewport()->size());
        return card->geometry().intersects(view);
    };
    QHash<const ThumbnailCard*, int> loaded;  // card in view -> its load
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        if (in_view(card)) {
            QTRY_VERIFY2(card->has_image(), qPrintable(card->path));
            loaded.insert(card, card->_load_id);
        }
    }
    // At least two cards are in view, and the first card is not, which shows the view really left
    // the top.
    QVERIFY(loaded.size() >= 2);
    QVERIFY(!loaded.contains(window.cards.first()));

    // Every card that held its picture before the zoom and is in view after
    // it holds it throughout: none is dropped and loaded again.
    int dropped = 0;
    window.zoom_box->setCurrentIndex(window.zoom_box->findData(to));
    QCOMPARE(window.icon_size, zoom_to_px(to));
    // Twenty event-loop turns catch a picture that is dropped and reloaded in between, which the
    // settled state alone would hide.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
            if (in_view(it.key()) && (!it.key()->has_image() || it.key()->_load_id != it.value()))
                ++dropped;
        }
    }
    QTRY_VERIFY(!window._lazy_timer->isActive());
    int kept = 0;
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        if (!in_view(it.key()))
            continue;
        QVERIFY2(it.key()->has_image(), qPrintable(it.key()->path));
        // An equal _load_id means the picture survived the zoom rather than being loaded again.
        QCOMPARE(it.key()->_load_id, it.value());
        ++kept;
    }
    QCOMPARE(dropped, 0);
    // At least one of the loaded cards is still in view, so the checks above were not vacuous.
    QVERIFY(kept >= 1);
}

// While the window is idle, the cards up to a page beyond the near band
// are built ahead, so that a page step has only to show them; their
// pictures still load only within the band.
void TestMainWindow::cards_a_page_ahead_are_built_without_their_pictures()
{
    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 260, {800, 500});
    QScrollBar* bar = window.scroll->verticalScrollBar();
    // One page is one viewport height.
    const int page = window.scroll->viewport()->height();
    bar->setValue(bar->maximum() / 2);
    QTRY_VERIFY(!window._lazy_timer->isActive());
    const int band_top = bar->value() - 200;
    const int band_bottom = bar->value() + page - 1 + 200;
    // A card is ahead when its top falls within the page just below the near band.
    const auto ahead = [&](const ThumbnailCard* card) {
        const QRect geometry = card->geometry();
        return geometry.top() > band_bottom && geometry.top() <= band_bottom + page;
    };
    const auto in_band = [&](const ThumbnailCard* card) {
        return card->geometry().bottom() >= band_top && card->geometry().top() <= band_bottom;
    };
    // QTRY because the building ahead happens while the window is idle, not on the scroll itself.
    QTRY_VERIFY(std::all_of(window.cards.cbegin(), window.cards.cend(),
                            [&](const ThumbnailCard* card) {
                                return !ahead(card) || ThumbnailCardTestPeer::has_body(card);
                            }));
    // At least one card lies ahead, so the check above was not vacuous.
    QVERIFY(std::any_of(window.cards.cbegin(), window.cards.cend(), ahead));
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        if (in_band(card))
            continue;
        QVERIFY2(!card->has_image() && !card->_is_loading, qPrintable(card->path));
        // Beyond two pages past the band nothing is built, so the work done ahead is bounded.
        if (card->geometry().top() > band_bottom + 2 * page)
            QVERIFY2(!ThumbnailCardTestPeer::has_body(card), qPrintable(card->path));
    }

    // A page step finds its cards built, and shows them up to date.
    ThumbnailCard* next = *std::find_if(window.cards.cbegin(), window.cards.cend(), ahead);
    // Selected while it is still off-screen, so the page step must apply the state it gained in
    // the meantime.
    next->set_selected(true);
    bar->setValue(bar->value() + page);
    QVERIFY(next->isVisible());
    // The index label shows the position plus one, and it is right without any wait after the
    // scroll.
    QCOMPARE(next->idx_label->text(), QString::number(window.cards.indexOf(next) + 1));
    QCOMPARE(next->styleSheet(), STYLE_CARD_SELECTED);
    // Only the picture arrives later. It loads once the card is inside the band.
    QTRY_VERIFY(next->has_image());
}

void TestMainWindow::cards_keep_rows_only_near_the_view()
{
    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 260, {800, 500});
    ThumbnailCard* first = window.cards.first();
    ThumbnailCard* second = window.cards.at(1);
    ThumbnailCard* last = window.cards.last();
    // Samples one pixel at x = 1, halfway down a grab of the card, which is where the frame is
    // drawn.
    const auto frame_colour = [](ThumbnailCard* card) {
        const QImage shot = card->grab().toImage();
        return shot.pixelColor(1, shot.height() / 2).name();
    };
    QVERIFY(ThumbnailCardTestPeer::has_body(first));
    QCOMPARE(first->idx_label->text(), QStringLiteral("1"));
    // The last of 260 cards is far from the view at start-up and has no rows built.
    QVERIFY(!ThumbnailCardTestPeer::has_body(last));
    QTRY_VERIFY(first->has_image());

    // What a card without rows is given shows once it comes into view.
    const QString tag = QStringLiteral("#2979ff");
    // The colour and the changed mark are given while the card has no rows to show them.
    last->set_color(tag);
    last->mark_changed(true);
    QScrollBar* bar = window.scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The rows are built on the scroll itself. No QTRY is needed before checking them.
    QVERIFY(ThumbnailCardTestPeer::has_body(last));
    QCOMPARE(last->idx_label->text(), QStringLiteral("260"));
    QCOMPARE(last->color_bar->styleSheet(), ThumbnailCard::color_bar_style(tag));
    // The changed mark shows the reload button and the warning frame once the rows exist.
    QVERIFY(last->reload_btn->isVisibleTo(last));
    QCOMPARE(frame_colour(last), ACCENT_WARNING);

    // Dropped thumbnails hand their memory back once; a refresh that drops
    // nothing does not ask again.
    QTRY_VERIFY(!window._lazy_timer->isActive());
    QVERIFY(!first->has_image());
    // A refresh that dropped thumbnails, such as the first card's here, starts the memory timer.
    QVERIFY(QuillaryTestPeer::memory_timer(window)->isActive());
    QTRY_VERIFY(!QuillaryTestPeer::memory_timer(window)->isActive());
    // A refresh with nothing to drop must not start the timer again.
    window._update_visible_cards();
    QVERIFY(!QuillaryTestPeer::memory_timer(window)->isActive());

    // After a walk down, only the far cards near most recently keep their
    // rows; an open note keeps them too.
    bar->setValue(0);
    QTRY_VERIFY(!window._lazy_timer->isActive());
    first->toggle_mode();
    // Walks to the bottom a page at a time so that cards are visited in order and the earliest
    // ones are the least recent.
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + window.scroll->viewport()->height());
        QTRY_VERIFY(!window._lazy_timer->isActive());
    }
    // The rows beyond the limit are given up while the window is idle.
    const int band_top = bar->value() - 200;
    // Counts cards, other than the first, that still have rows and lie wholly above the band.
    const auto far_with_rows = [&] {
        return std::count_if(window.cards.cbegin(), window.cards.cend(),
                             [&](const ThumbnailCard* card) {
                                 return card != first && ThumbnailCardTestPeer::has_body(card)
                                     && card->geometry().bottom() < band_top;
                             });
    };
    // QTRY because trimming to the limit happens only while the window is idle.
    QTRY_COMPARE(far_with_rows(), Quillary::MAX_FAR_CARD_BODIES);
    // The second card was among the first ones passed, so it lost its rows to the limit.
    QVERIFY(!ThumbnailCardTestPeer::has_body(second));
    // The first card keeps its rows because of its open note, and it is not counted toward the
    // limit.
    QVERIFY(ThumbnailCardTestPeer::has_body(first));
    QVERIFY(first->note_editor);

    // A card that gave its rows up comes back drawn as its state says, beside
    // one that never left.
    second->set_selected(true);
    bar->setValue(0);
    QTRY_VERIFY(!window._lazy_timer->isActive());
    QVERIFY(ThumbnailCardTestPeer::has_body(second) && second->isVisible());
    ThumbnailCard* third = window.cards.at(2);
    QCOMPARE(frame_colour(second), ACCENT_PRIMARY);
    // The third card is not selected and shows the default input border, which sets it apart from
    // the selected frame.
    QCOMPARE(frame_colour(third), BORDER_INPUT);
    // Rows rebuilt later use the same index font as rows that were never dropped.
    QCOMPARE(second->idx_label->font().pointSize(), third->idx_label->font().pointSize());
}

void TestMainWindow::scrolling_never_postpones_pending_refresh()
{
    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 40, {800, 500});
    QScrollBar* bar = window.scroll->verticalScrollBar();

    // Idle: a scroll starts the 30 ms refresh.
    bar->setValue(100);
    // A scroll while idle starts the refresh at 30 ms.
    QVERIFY(window._lazy_timer->isActive());
    QCOMPARE(window._lazy_timer->interval(), 30);
    QTRY_VERIFY(!window._lazy_timer->isActive());

    // Pending 80 ms refresh: scrolling leaves it running as it was.
    window._lazy_timer->start(80);
    const int remaining = window._lazy_timer->remainingTime();
    for (int step = 1; step <= 5; ++step)
        bar->setValue(100 + step * 50);
    QCOMPARE(window._lazy_timer->interval(), 80);
    // The interval is unchanged and the remaining time has not grown, so continuous scrolling
    // cannot keep pushing the refresh back.
    QVERIFY(window._lazy_timer->remainingTime() <= remaining);
}

void TestMainWindow::selection_style_reaches_cards_scrolled_into_view()
{
    QTemporaryDir dir;
    Quillary window;
    show_with_images(window, dir, 40, {800, 500});
    ThumbnailCard* first = window.cards.first();
    ThumbnailCard* last = window.cards.last();

    window._select_all();
    // The visible first card takes the selected style at once.
    QCOMPARE(first->styleSheet(), STYLE_CARD_SELECTED);
    QScrollBar* bar = window.scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The far card takes its style as soon as it is scrolled in, with no wait.
    QCOMPARE(last->styleSheet(), STYLE_CARD_SELECTED);

    window._deselect_all();
    QCOMPARE(last->styleSheet(), STYLE_CARD_DEFAULT);
    bar->setValue(0);
    // Deselecting while the first card was out of view still reaches it on return.
    QCOMPARE(first->styleSheet(), STYLE_CARD_DEFAULT);

    // A card moved into view by a reorder shows its state too.
    last->set_selected(true);
    window._move_selection_absolute(QStringLiteral("start"));
    // Waits for the layout to place the moved card in the first slot.
    QTRY_COMPARE(last->pos(), window.flow_layout->itemAt(0)->geometry().topLeft());
    QCOMPARE(last->styleSheet(), STYLE_CARD_SELECTED);
}

void TestMainWindow::reorder_keeps_widgets_and_numbers()
{
    QTemporaryDir dir;
    Quillary window;
    window.show();
    window._add_images_bulk(make_images(dir, numbered_names(30)), QString(), std::nullopt);
    // A copy of the pointers taken before the reorder, to check that the same widgets are reused.
    const QList<ThumbnailCard*> before = window.cards;
    QStringList reversed = window._card_paths();
    std::reverse(reversed.begin(), reversed.end());

    window._apply_order_by_paths(reversed);

    QCOMPARE(window._card_paths(), reversed);
    QCOMPARE(window.flow_layout->count(), 30);
    for (int i = 0; i < window.cards.size(); ++i) {
        ThumbnailCard* card = window.cards.at(i);
        // The same widget objects in reverse order: the reorder moved cards without creating new
        // ones.
        QCOMPARE(card, before.at(before.size() - 1 - i));
        // Each card's index is renumbered to its new position.
        QCOMPARE(card->index, i);
        QCOMPARE(card->parentWidget(), window.container);
        QCOMPARE(window.flow_layout->itemAt(i)->widget(), card);
    }
    // The layout places them in the new order: the first card is top-left.
    QTRY_COMPARE(window.cards.first()->pos(), window.flow_layout->itemAt(0)->geometry().topLeft());
    // The new first card is not below the second one.
    QVERIFY(window.cards.at(0)->y() <= window.cards.at(1)->y());
}

void TestMainWindow::rebuild_places_staying_cards_in_new_order()
{
    QTemporaryDir dir;
    Quillary window;
    window.resize(800, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window._add_images_bulk(make_images(dir, numbered_names(30)), QString(), std::nullopt);
    // Waits for the initial layout so that the later position check sees a real move.
    QTRY_COMPARE(window.cards.first()->pos(), window.flow_layout->itemAt(0)->geometry().topLeft());
    // Keeps the card that is last now. It should become first after the rebuild.
    ThumbnailCard* last = window.cards.last();

    QStringList reversed = window._card_paths();
    std::reverse(reversed.begin(), reversed.end());
    {
        // Rebuilt before the board's change settles, which would only permute the layout.
        const BoardModel::Batch batch(window.board);
        // The batch stays open across the reorder and the full rebuild and closes at the end of
        // this scope.
        window.board->reorder(reversed);
        window._rebuild_flow_completely();
    }

    // The card that was last now sits at the top-left corner inside the layout's margins.
    QTRY_COMPARE(last->pos(),
                 QPoint(window.flow_layout->contentsMargins().left(),
                        window.flow_layout->contentsMargins().top()));
    QCOMPARE(last->idx_label->text(), QStringLiteral("1"));
    // The card now far below shows its new number once it is scrolled into view.
    ThumbnailCard* first = window.cards.last();
    QScrollBar* bar = window.scroll->verticalScrollBar();
    // Scrolled to the end so that the card's rows exist before its label is read.
    bar->setValue(bar->maximum());
    QCOMPARE(first->index, 29);
    QCOMPARE(first->idx_label->text(), QStringLiteral("30"));
}

void TestMainWindow::sidebar_toggle_and_saved_visibility_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("toggle_text");
    // Without a stored file the sidebar starts hidden and the toggle shows "›". A stored true
    // shows it, with "‹".
    QTest::newRow("defaults hide it") << QByteArray() << false << "›";
    QTest::newRow("stored visible") << QByteArray(R"({"sidebar_visible": true})") << true << "‹";
}

void TestMainWindow::sidebar_toggle_and_saved_visibility()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, visible);
    QFETCH(QString, toggle_text);
    // The defaults row writes nothing, so the file that init removed stays absent.
    if (!settings.isEmpty())
        write_settings(settings);

    Quillary window;
    // The window is never shown, so the explicit hidden flag is compared, not visibility.
    QCOMPARE(!window.sidebar->isHidden(), visible);
    QCOMPARE(window.sidebar_toggle->text(), toggle_text);
    window.sidebar_toggle->click();
    QCOMPARE(!window.sidebar->isHidden(), !visible);
    // One click flips both the sidebar and the arrow on the toggle.
    QCOMPARE(window.sidebar_toggle->text(), visible ? QStringLiteral("›") : QStringLiteral("‹"));
}

// Creates the application object and runs the private slots in the order they are declared.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
