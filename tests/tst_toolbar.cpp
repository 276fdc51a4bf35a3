// The toolbar's settings and About buttons, and the progress display that
// takes the status line's place without widening the window.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "constants.h"
#include "quillary.h"

class TestToolbar : public QObject
{
    Q_OBJECT

private slots:
    void settings_and_about_buttons_in_place();
    void progress_display_fits_data();
    void progress_display_fits();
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
    QCOMPARE(about->geometry().right(), window.width() - 1 - window.layout()->contentsMargins().right());
}

void TestToolbar::progress_display_fits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("full_bar");
    QTest::newRow("default width: the bar yields") << 1200 << false;
    QTest::newRow("wide window: the full bar") << 1500 << true;
}

void TestToolbar::progress_display_fits()
{
    QFETCH(int, width);
    QFETCH(bool, full_bar);
    Quillary window;
    window.resize(width, 750);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window._start_progress(10);
    QCoreApplication::processEvents();
    QCOMPARE(window.width(), width);
    QVERIFY(window.progress_bar->isVisible());
    QVERIFY(window.progress_bar->width() >= 100);
    QCOMPARE(window.progress_bar->width() == 150, full_bar);
    QCOMPARE(window.progress_bar->height(), 16);
    window._stop_progress();
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
