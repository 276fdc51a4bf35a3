// The colour sidebar: tagging the selection, selecting by colour with the
// right mouse button, clearing, and the custom colour with its dialog.

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>

#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"

using namespace test_support;

// Runs the whole main window with its colour sidebar shown and four images loaded, then clicks the
// sidebar buttons and checks the colours on the cards, the undo stack, the selection and the saved
// custom colour.
class TestColorSidebar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void palette_is_exact();
    void left_click_tags_selection_undoably();
    void left_click_without_selection_does_nothing();
    void right_click_selects_exact_colour_text();
    void shift_right_click_adds();
    void clear_button_and_key_b();
    void custom_colour_dialog_data();
    void custom_colour_dialog();
    void buttons_have_their_sizes();
    void sidebar_sheet_stays_on_the_sidebar();

private:
    // The config directory the settings file is read from and written to, one per test run.
    QTemporaryDir config_home;
    QTemporaryDir images;
    // Built again in init for each test function and destroyed in cleanup.
    std::unique_ptr<Quillary> window;
    // A right click as the windowing system delivers it: the button press and
    // release, then the context-menu request.
    static void right_click(QWidget* button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint pos = button->rect().center();
        QTest::mouseClick(button, Qt::RightButton, modifiers, pos);
        // The context-menu event is sent by hand because QTest::mouseClick does not produce it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, button->mapToGlobal(pos), modifiers);
        QApplication::sendEvent(button, &event);
    }
    QPushButton* palette_button(const QString& color) const
    {
        // Finds a palette button by the exact colour string, so the case of the hex digits
        // matters.
        return window->sidebar->palette_buttons.at(window->sidebar->palette.indexOf(color));
    }
};

void TestColorSidebar::init()
{
    // Points the settings at the temporary directory, and removes any saved settings so each test
    // starts from the defaults.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    QFile::remove(config_home.filePath(QStringLiteral("Quillary/quillary_settings.json")));
    window = std::make_unique<Quillary>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The sidebar is toggled once here; the test then requires it visible.
    window->_toggle_sidebar();
    QVERIFY(window->sidebar->isVisible());
    // Four images, so cards 0 to 3 exist for every test.
    window->_add_images_bulk(make_images(images, numbered_names(4)), QString(), std::nullopt);
}

void TestColorSidebar::cleanup()
{
    window.reset();
}

void TestColorSidebar::palette_is_exact()
{
    // The strings are compared as written, upper and lower case hex mixed.
    const QStringList expected{"#ff0000", "#00ff33", "#2979FF", "#FFFF00", "#f032e6",
                               "#FF9100", "#00ffff", "#996600", "#999999", "#FFFFFF"};
    QCOMPARE(window->sidebar->palette, expected);
    QCOMPARE(window->sidebar->palette_buttons.size(), 10);
    QCOMPARE(window->sidebar->width(), 50);
    QVERIFY(palette_button("#2979FF")->toolTip().startsWith(
        QStringLiteral("Blue\nLeft click — apply to selected\n")));
    // With a custom context menu policy a right click emits customContextMenuRequested instead of
    // opening a menu.
    QCOMPARE(palette_button("#2979FF")->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestColorSidebar::left_click_tags_selection_undoably()
{
    window->cards.at(0)->set_selected(true);
    window->cards.at(2)->set_selected(true);
    const int before = window->undo_stack->count();
    QTest::mouseClick(palette_button("#2979FF"), Qt::LeftButton);

    // Tagging both selected cards is a single undo command.
    QCOMPARE(window->undo_stack->count(), before + 1);
    // The colour is kept in temp_colors under the card's path and also on the card.
    QCOMPARE(window->temp_colors.value(window->cards.at(0)->path), QStringLiteral("#2979FF"));
    QCOMPARE(window->cards.at(2)->_color, QStringLiteral("#2979FF"));
    QVERIFY(!window->temp_colors.contains(window->cards.at(1)->path));
    window->undo_stack->undo();
    // One undo removes the colour from both cards.
    QVERIFY(window->temp_colors.isEmpty());
}

void TestColorSidebar::left_click_without_selection_does_nothing()
{
    const int before = window->undo_stack->count();
    QTest::mouseClick(palette_button("#ff0000"), Qt::LeftButton);
    // With nothing selected, a palette button and the custom colour button both leave the undo
    // stack and colours as they were.
    QTest::mouseClick(window->sidebar->custom_color_btn, Qt::LeftButton);
    QCOMPARE(window->undo_stack->count(), before);
    QVERIFY(window->temp_colors.isEmpty());
}

void TestColorSidebar::right_click_selects_exact_colour_text()
{
    window->temp_colors.insert(window->cards.at(0)->path, QStringLiteral("#2979FF"));
    window->temp_colors.insert(window->cards.at(1)->path,
                               QStringLiteral("#2979ff"));  // hand-edited
    window->temp_colors.insert(window->cards.at(2)->path, QStringLiteral("#FFFFFF"));
    window->cards.at(3)->set_selected(true);
    QSignalSpy menu_requests(palette_button("#2979FF"), &QWidget::customContextMenuRequested);

    right_click(palette_button("#2979FF"));
    QCOMPARE(menu_requests.count(), 1);
    QVERIFY(!QApplication::activePopupWidget());
    // A right click replaces the selection: card 3 is deselected, and only card 0 with the exact
    // "#2979FF" is selected; card 1's "#2979ff" does not match.
    QCOMPARE(selected_positions(*window), QList<int>{0});
    QCOMPARE(window->count_label->text(), QStringLiteral("4 images · 1 selected"));

    // The custom colour "#ffffff" is not the palette's White "#FFFFFF".
    QCOMPARE(window->sidebar->_current_custom_color, QStringLiteral("#ffffff"));
    // Card 2 carries "#FFFFFF", which does not match the custom "#ffffff", so no card is selected.
    right_click(window->sidebar->custom_color_btn);
    QCOMPARE(selected_positions(*window), QList<int>{});
}

void TestColorSidebar::shift_right_click_adds()
{
    window->temp_colors.insert(window->cards.at(1)->path, QStringLiteral("#ff0000"));
    window->cards.at(3)->set_selected(true);
    right_click(palette_button("#ff0000"), Qt::ShiftModifier);
    // Shift adds card 1, which carries the colour, to the selected card 3.
    QCOMPARE(selected_positions(*window), (QList<int>{1, 3}));
    // A colour that no card carries leaves the selection as it was.
    right_click(palette_button("#996600"), Qt::ShiftModifier);
    QCOMPARE(selected_positions(*window), (QList<int>{1, 3}));
}

void TestColorSidebar::clear_button_and_key_b()
{
    window->cards.at(0)->set_selected(true);
    QTest::mouseClick(palette_button("#00ffff"), Qt::LeftButton);
    QTest::mouseClick(window->sidebar->clear_btn, Qt::LeftButton);
    QVERIFY(window->temp_colors.isEmpty());
    // Clear removes the colour from the one tagged card and reports the count.
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Cleared colors from 1 cards"));

    // Key B reaches the window only once it is active and holds focus.
    window->activateWindow();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_B);
    QVERIFY(window->sidebar->isHidden());
    // B hides the sidebar, and the toggle shows the arrow to open it again.
    QCOMPARE(window->sidebar_toggle->text(), QStringLiteral("›"));
}

void TestColorSidebar::custom_colour_dialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("picked") << true;
    QTest::newRow("cancelled") << false;
}

void TestColorSidebar::custom_colour_dialog()
{
    QFETCH(bool, accept);

    // The click below opens a modal dialog and does not return until it closes, so this timer runs
    // inside the dialog's event loop to set a colour and close it.
    QTimer::singleShot(0, this, [accept] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Custom Color"));
        // The dialog opens on the current custom colour, white by default.
        QCOMPARE(dialog->currentColor(), QColor(Qt::white));
        dialog->setCurrentColor(QColor(0x12, 0xAB, 0xEF));
        accept ? dialog->accept() : dialog->reject();
    });
    QTest::mouseClick(window->sidebar->open_picker_btn, Qt::LeftButton);

    // The picked colour is stored as a lower case name; a cancel keeps "#ffffff".
    const QString expected = accept ? QStringLiteral("#12abef") : QStringLiteral("#ffffff");
    QCOMPARE(window->sidebar->_current_custom_color, expected);
    QCOMPARE(window->custom_color, expected);
    QCOMPARE(window->settings_manager->get(QStringLiteral("custom_color")).toString(), expected);
    QVERIFY(window->sidebar->custom_color_btn->toolTip().startsWith(QStringLiteral("Custom color: ")
                                                                    + expected + '\n'));
    // The save timer is started only when a colour was picked.
    QCOMPARE(window->settings_manager->_save_timer->isActive(), accept);
    // A picked colour is not applied to anything by itself.
    QVERIFY(window->temp_colors.isEmpty());

    // The next start shows the same colour.
    window->close();
    window = std::make_unique<Quillary>();
    QCOMPARE(window->sidebar->_current_custom_color, expected);
}

void TestColorSidebar::buttons_have_their_sizes()
{
    // Shown in the window and polished by it, after a restyle of the window too.
    const auto check = [this] {
        for (QPushButton* button : std::as_const(window->sidebar->palette_buttons))
            QCOMPARE(button->size(), QSize(32, 32));
        QCOMPARE(window->sidebar->custom_color_btn->size(), QSize(32, 32));
        QCOMPARE(window->sidebar->open_picker_btn->size(), QSize(32, 20));
        QCOMPARE(window->sidebar->clear_btn->size(), QSize(32, 32));
    };
    check();
    // Appending a line break changes the window's style sheet and so restyles every child;
    // processEvents lets the repolish run before the sizes are checked again.
    window->setStyleSheet(window->styleSheet() + QStringLiteral("\n"));
    QCoreApplication::processEvents();
    check();
}

void TestColorSidebar::sidebar_sheet_stays_on_the_sidebar()
{
    // The dark background the sidebar's own style sheet paints.
    const QColor sidebar_background(0x14, 0x14, 0x14);
    // The custom colour dialog is the sidebar's child.
    QColorDialog dialog(window->sidebar);
    dialog.ensurePolished();
    // The dialog does not take on the sidebar background, even as its child.
    QVERIFY(dialog.palette().color(QPalette::Window) != sidebar_background);
    // So is any tool tip of its buttons.
    QPushButton* button = palette_button("#ff0000");
    QToolTip::showText(button->mapToGlobal(button->rect().center()), button->toolTip(), button);
    QWidget* tip = nullptr;
    // The tool tip is a top-level QTipLabel shown through the event loop, so the search is retried
    // until it appears.
    QTRY_VERIFY((tip = [] {
        const QList<QWidget*> tops = QApplication::topLevelWidgets();
        for (QWidget* top : tops) {
            if (top->inherits("QTipLabel") && top->isVisible())
                return top;
        }
        return static_cast<QWidget*>(nullptr);
    }()));
    tip->ensurePolished();
    QVERIFY(tip->palette().color(QPalette::Window) != sidebar_background);
    QToolTip::hideText();
    // The sidebar itself keeps its own look.
    QVERIFY(window->sidebar->styleSheet().startsWith(QStringLiteral("ColorSidebar{")));
    // A pixel near the bottom of the sidebar, below the buttons, has the sidebar background.
    QCOMPARE(window->sidebar->grab().toImage().pixelColor(25, window->sidebar->height() - 5),
             sidebar_background);
}

QTEST_MAIN(TestColorSidebar)
#include "tst_color_sidebar.moc"
