// The toolbar's settings and About buttons, its fit to narrow windows, its
// pop-up menus, and the status line with the progress display that takes the
// message's place without widening the window.

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "constants.h"
#include "quillary.h"
#include "ui_components.h"
#include "ui_styles.h"
#include "ui_toolbar.h"

class TestToolbar : public QObject
{
    Q_OBJECT

private slots:
    void settings_and_about_buttons_in_place();
    void progress_display_fits_data();
    void progress_display_fits();
    void every_control_reachable_data();
    void every_control_reachable();
    void status_message_shows_whole_at_default_size();
    void cancel_leaves_the_keyboard_on_the_grid();
    void menus_open_under_the_button_that_sent_the_click_data();
    void menus_open_under_the_button_that_sent_the_click();
};

void TestToolbar::settings_and_about_buttons_in_place()
{
    Quillary window;
    window.resize(1400, 750);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* settings = nullptr;
    QPushButton* about = nullptr;
    QPushButton* to_end = nullptr;
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == QStringLiteral("⚙"))
            settings = button;
        else if (button->text() == QStringLiteral("ℹ"))
            about = button;
        else if (button->text() == QStringLiteral("|⇢"))
            to_end = button;
    }
    QVERIFY(settings && about && to_end);
    QCOMPARE(settings->styleSheet(), STYLE_TB_UTIL);
    QCOMPARE(about->styleSheet(), STYLE_TB_UTIL);
    QCOMPARE(about->toolTip(), QStringLiteral("About Quillary"));
    // Settings follows the move buttons; About stands at the right edge,
    // after the status group.
    QVERIFY(settings->x() > to_end->geometry().right());
    QVERIFY(settings->geometry().right() < window.count_label->x());
    QVERIFY(about->x() > window.zoom_box->geometry().right());
    QCOMPARE(about->geometry().right(),
             window.width() - 1 - window.layout()->contentsMargins().right());
}

void TestToolbar::progress_display_fits_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("small screen") << 1000;
    QTest::newRow("default width") << 1200;
    QTest::newRow("wide window") << 1500;
}

// The progress bar and Cancel take the status message's place in the status
// line at their full size; the window keeps its width and the toolbar its counter.
void TestToolbar::progress_display_fits()
{
    QFETCH(int, width);
    Quillary window;
    window.resize(width, 750);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), width);
    window.show_status(QStringLiteral("Imported: 3 notes, 2 colors"));
    window._start_progress(10);
    QCoreApplication::processEvents();
    QCOMPARE(window.width(), width);
    QVERIFY(window.progress_bar->isVisible());
    QVERIFY(window.cancel_btn->isVisible());
    QVERIFY(!window.status_label->isVisible());
    QVERIFY(window.count_label->isVisible());
    QCOMPARE(window.progress_bar->width(), 150);
    QCOMPARE(window.progress_bar->height(), 16);
    window._stop_progress();
    QCoreApplication::processEvents();
    QVERIFY(!window.progress_bar->isVisible());
    QVERIFY(!window.cancel_btn->isVisible());
    QVERIFY(window.status_label->isVisible());
}

void TestToolbar::every_control_reachable_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1000 px: symbols alone") << 1000 << true;
    QTest::newRow("1024 px: symbols alone") << 1024 << true;
    QTest::newRow("default 1200 px: every word") << 1200 << false;
    QTest::newRow("1500 px: every word") << 1500 << false;
}

// On a small screen the window is as narrow as asked and every control of the
// toolbar lies whole inside it, none over another; the worded buttons draw
// their symbols alone there and keep their text, sheet and tool tip.
void TestToolbar::every_control_reachable()
{
    QFETCH(int, width);
    QFETCH(bool, compact);
    Quillary window;
    window.resize(width, 750);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), width);
    QCoreApplication::processEvents();

    QList<QWidget*> controls{window.count_label, window.zoom_box};
    for (QPushButton* button :
         window.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isVisible() && button->y() < window.zoom_box->geometry().bottom())
            controls.append(button);
    }
    QCOMPARE(controls.size(), 2 + 12);  // the counter, the zoom box and twelve tool buttons
    for (QWidget* control : std::as_const(controls)) {
        QVERIFY2(window.rect().contains(control->geometry()),
                 qPrintable(control->property("text").toString()));
        for (QWidget* other : std::as_const(controls)) {
            if (other != control)
                QVERIFY(!control->geometry().intersects(other->geometry()));
        }
    }

    const QList<ToolbarButton*> worded = window.findChildren<ToolbarButton*>();
    QStringList texts;
    for (ToolbarButton* button : worded) {
        QCOMPARE(button->is_compact(), compact);
        QCOMPARE(button->shown_text() == button->text(), !compact);
        texts.append(button->text());
    }
    QCOMPARE(texts, QStringList({"＋ Import", "✕ Remove", "↓ Export ▾", "⇅ Sort ▾"}));
    QCOMPARE(worded.first()->styleSheet(), STYLE_TB_ADD);
}

void TestToolbar::status_message_shows_whole_at_default_size()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), 1200);
    auto* status = qobject_cast<ElidingLabel*>(window.status_label);
    QVERIFY(status);

    // Sixty of the widest letters and the export's longest report show whole.
    for (const QString& message :
         {QString(60, QLatin1Char('W')),
          QStringLiteral("Export complete. (Summary & Mapping included) — 12 skipped")}) {
        window.show_status(message);
        QCoreApplication::processEvents();
        QCOMPARE(status->shown_text(), QStringLiteral("✓ ") + message);
    }

    // A longer one is elided, its whole text in the tool tip.
    const QString long_message = QString(300, QLatin1Char('x'));
    window.show_status(long_message);
    QCoreApplication::processEvents();
    QVERIFY(status->shown_text().endsWith(QStringLiteral("…")));
    QCOMPARE(status->text(), QStringLiteral("✓ ") + long_message);
    const QPoint inside = status->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, status->mapToGlobal(inside));
    QApplication::sendEvent(status, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("✓ ") + long_message);
    QToolTip::hideText();
}

// Clicking Cancel leaves the keyboard where it was: after the operation the
// grid's keys act on the grid, not on the zoom box.
void TestToolbar::cancel_leaves_the_keyboard_on_the_grid()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.container->setFocus();
    QTRY_VERIFY(window.container->hasFocus());
    window._start_progress(5);
    QCoreApplication::processEvents();
    QTest::mouseClick(window.cancel_btn, Qt::LeftButton);
    QVERIFY(window._cancelled);
    window._stop_progress();
    QCoreApplication::processEvents();
    QVERIFY(window.container->hasFocus());
    const int zoom = window.zoom_box->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(window.zoom_box->currentIndex(), zoom);
}

void TestToolbar::menus_open_under_the_button_that_sent_the_click_data()
{
    QTest::addColumn<QString>("menu");
    QTest::newRow("sort") << QStringLiteral("sort");
    QTest::newRow("export") << QStringLiteral("export");
    QTest::newRow("settings") << QStringLiteral("settings");
}

// Each menu slot can be connected to any button's click and opens at that
// button's bottom-left corner; called without a click it shows nothing.
void TestToolbar::menus_open_under_the_button_that_sent_the_click()
{
    QFETCH(QString, menu);
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto slot = menu == QLatin1String("sort") ? &Quillary::_show_sort_menu
        : menu == QLatin1String("export")           ? &Quillary::_show_export_menu
                                                    : &Quillary::_show_settings_menu;
    auto* button = new QPushButton(QStringLiteral("probe"), &window);
    button->setGeometry(300, 200, 80, 30);
    button->show();
    QObject::connect(button, &QPushButton::clicked, &window, slot);

    QPoint opened_at;
    QPoint button_corner;
    bool popped_up = false;
    const auto close_popup = [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popped_up = true;
            opened_at = popup->pos();
            // The sort menu takes the button's last pixel row as its corner,
            // the other two the row below the button.
            button_corner =
                button->mapToGlobal(menu == QLatin1String("sort") ? button->rect().bottomLeft()
                                                                  : QPoint(0, button->height()));
            popup->close();
        }
    };
    QTimer::singleShot(0, &window, close_popup);
    button->click();
    QVERIFY(popped_up);
    QCOMPARE(opened_at, button_corner);

    popped_up = false;
    QTimer::singleShot(0, &window, close_popup);
    (window.*slot)();
    QCoreApplication::processEvents();
    QVERIFY(!popped_up);
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
