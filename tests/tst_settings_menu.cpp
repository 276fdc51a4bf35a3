// The settings pop-up of the toolbar's settings button and the settings reset.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWidgetAction>

#include <algorithm>
#include <functional>

#include "card_test_peer.h"
#include "constants.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"
#include "window_test_peer.h"

using namespace test_support;

namespace {

// Walks every QPushButton under the window and returns the first whose text equals `text` exactly,
// so a button whose caption differs by a space or symbol is not found. It returns nullptr when
// nothing matches.
QPushButton* toolbar_button(Quillary& window, const QString& text)
{
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The pop-up's controls, found by what they show.
struct MenuControls
{
    // The pop-up that the controls below were collected from; it is filled from the argument of
    // controls_of.
    QMenu* menu = nullptr;
    QList<QSlider*> sliders;      // gap, scroll-zone opacity
    QList<QSpinBox*> spins;       // gap, scroll-zone opacity, undo limit
    QList<QPushButton*> toggles;  // auto-reload, index, file name, notes
    // The menu's last plain action that is not a separator; it stays null when the menu holds only
    // widget panels and separators.
    QAction* reset_entry = nullptr;
};

// Sorts the menu's actions into controls, in action order. Each widget action adds its panel's
// sliders, spin boxes and push buttons in findChildren order. The tests rely on that order when
// they index them: sliders[0] and spins[0] are the gap, index 1 is the scroll-zone opacity, and
// spins[2] is the undo limit.
MenuControls controls_of(QMenu* menu)
{
    MenuControls c;
    c.menu = menu;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        // qobject_cast yields null for a plain QAction, so only panels reach this branch.
        if (auto* panel_action = qobject_cast<QWidgetAction*>(action)) {
            QWidget* panel = panel_action->defaultWidget();
            c.sliders += panel->findChildren<QSlider*>();
            c.spins += panel->findChildren<QSpinBox*>();
            c.toggles += panel->findChildren<QPushButton*>();
        } else if (!action->isSeparator()) {
            // Each later plain action overwrites the earlier one, so with several entries the last
            // one is taken as the reset entry.
            c.reset_entry = action;
        }
    }
    return c;
}

// Clicks the settings button and runs `check` on the open pop-up; returns
// once the pop-up has closed (the check closes it, or it is closed after).
bool with_open_menu(Quillary& window, const std::function<void(MenuControls&)>& check)
{
    // Stays false when the timer finds no open pop-up, so the caller can tell that `check` never
    // ran.
    bool ran = false;
    // The zero timer is queued before the click. It fires during the event processing that the
    // click's handling starts, which is while the pop-up is open. Queued after the click, it would
    // run only once the pop-up had already gone.
    QTimer::singleShot(0, &window, [&] {
        // No active pop-up, for example when the settings slot shows nothing, means the check is
        // skipped and `ran` stays false.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        MenuControls controls = controls_of(menu);
        check(controls);
        ran = true;
        // The check may close the pop-up itself, for example by choosing the reset entry. Closing
        // is left out then, so the menu is not closed twice.
        if (menu->isVisible())
            menu->close();
    });
    // The button is found by its gear caption. click() handles the press synchronously, so this
    // returns only after the queued check has run and the pop-up is gone.
    toolbar_button(window, QStringLiteral("⚙"))->click();
    return ran;
}

}  // namespace

class TestSettingsMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pop_up_shows_current_values_below_the_button();
    void without_a_button_nothing_is_shown();
    void numeric_controls_follow_each_other_and_save_data();
    void numeric_controls_follow_each_other_and_save();
    void undo_limit_messages_data();
    void undo_limit_messages();
    void toggles_keep_the_pop_up_open_data();
    void toggles_keep_the_pop_up_open();
    void label_toggle_is_one_layout_pass_and_far_cards_follow();
    void reset_refused_changes_nothing_data();
    void reset_refused_changes_nothing();
    void reset_restores_defaults();
    void reset_from_the_pop_up_entry();

private:
    // Holds the temporary config directory that init points XDG_CONFIG_HOME at, so no test touches
    // the user's real settings.
    QTemporaryDir config_home;
    QTemporaryDir images;
    // The settings file as the window writes it under XDG_CONFIG_HOME, in an application subfolder
    // of config_home.
    QString settings_path() const
    {
        return config_home.filePath(QStringLiteral("Quillary/quillary_settings.json"));
    }
    // Reads the whole file, or returns an empty array when it is missing. A test can compare this
    // snapshot before and after an action.
    QByteArray settings_file() const
    {
        QFile file(settings_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Prepares a window that differs from the defaults in every way a reset undoes.
    void make_everything_non_default(Quillary& window);
};

// Runs before each test. It removes the file the previous test saved, so every window starts from
// defaults, and it sets XDG_CONFIG_HOME before any window is constructed.
void TestSettingsMenu::init()
{
    QVERIFY(config_home.isValid());
    QVERIFY(images.isValid());
    QFile::remove(settings_path());
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
}

void TestSettingsMenu::pop_up_shows_current_values_below_the_button()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Sets the gap on the window directly rather than through the settings. The pop-up must read
    // the window's live value: 17 is expected on the gap slider.
    window.current_spacing = 17;
    window.settings_manager->set(QStringLiteral("scroll_zone_alpha"), 120);
    window.settings_manager->set(QStringLiteral("undo_limit"), 70);
    window.settings_manager->set(QStringLiteral("auto_reload"), false);
    window.settings_manager->set(QStringLiteral("show_filename"), false);
    QPushButton* button = toolbar_button(window, QStringLiteral("⚙"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Settings"));
    QCOMPARE(button->styleSheet(), STYLE_TB_UTIL);

    // All checks run while the pop-up is open; `ran` proves the lambda was reached.
    const bool ran = with_open_menu(window, [&](MenuControls& c) {
        QCOMPARE(c.menu->styleSheet(), MENU_STYLE);
        // Below the button's left corner, moved left only as far as the screen needs.
        const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
        const QRect screen = button->screen()->availableGeometry();
        // The x is clamped so the menu's right edge stays on screen. For example, with the corner
        // at x 1800, screen.right() 1919 and a 300 px menu, x becomes min(1800, 1920 - 300) =
        // 1620; y never moves.
        QCOMPARE(c.menu->pos(),
                 QPoint(std::min(corner.x(), screen.right() + 1 - c.menu->width()), corner.y()));
        QCOMPARE(c.sliders.size(), 2);
        QCOMPARE(c.spins.size(), 3);
        // The gap slider runs to 100 and shows the 17 set above. The opacity slider runs to 255
        // and shows the stored 120.
        QCOMPARE(c.sliders[0]->maximum(), 100);
        QCOMPARE(c.sliders[0]->value(), 17);
        QCOMPARE(c.sliders[1]->maximum(), 255);
        QCOMPARE(c.sliders[1]->value(), 120);
        // The undo-limit spin box is bounded to 5..1000 and reflects the 70 stored before opening.
        QCOMPARE(c.spins[2]->minimum(), 5);
        QCOMPARE(c.spins[2]->maximum(), 1000);
        QCOMPARE(c.spins[2]->value(), 70);
        QCOMPARE(c.spins[0]->buttonSymbols(), QAbstractSpinBox::PlusMinus);
        QStringList texts;
        for (const QPushButton* toggle : std::as_const(c.toggles))
            texts.append(toggle->text());
        // The toggle captions encode their state: auto-reload is off, so it carries no trailing
        // mark. Index is on (☑) while file name and notes are off (☐).
        QCOMPARE(
            texts,
            (QStringList{QStringLiteral("↻  Auto-reload images "), QStringLiteral("☑ Show Index"),
                         QStringLiteral("☐ Show Filename"), QStringLiteral("☐ Show Notes")}));
        // Inactive and active toggles differ only in their style sheet, checked here for
        // auto-reload (off) and index (on).
        QCOMPARE(c.toggles[0]->styleSheet(), STYLE_TOGGLE_INACTIVE);
        QCOMPARE(c.toggles[1]->styleSheet(), STYLE_TOGGLE_ACTIVE);
        QVERIFY(c.reset_entry);
        QCOMPARE(c.reset_entry->text(), QStringLiteral(" ~  Reset all settings to defaults"));
        // The reset entry must be the menu's final action, below all the panels.
        QCOMPARE(c.menu->actions().last(), c.reset_entry);
        // Captions and spin boxes stand in one column each, with or without a slider.
        const int undo_spin_x = c.spins[2]->mapTo(c.menu, QPoint()).x();
        QCOMPARE(c.spins[0]->mapTo(c.menu, QPoint()).x(), undo_spin_x);
        QCOMPARE(c.spins[1]->mapTo(c.menu, QPoint()).x(), undo_spin_x);
    });
    QVERIFY(ran);
    // Closed without a change: nothing to save.
    QVERIFY(!window.settings_manager->_save_timer->isActive());
    // The pop-up leaves no QMenu child behind once closed, so repeated openings do not pile up
    // menus on the window.
    QVERIFY(window.findChildren<QMenu*>().isEmpty());
}

void TestSettingsMenu::without_a_button_nothing_is_shown()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Calls the slot directly instead of through the button's click. The slot then shows no pop-up
    // and creates no menu.
    window._show_settings_menu();
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(window.findChildren<QMenu*>().isEmpty());
}

void TestSettingsMenu::numeric_controls_follow_each_other_and_save_data()
{
    // `row` indexes both the slider and spin lists. `by_slider` is set on the slider first, then
    // `by_spin` on the spin box.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("by_slider");
    QTest::addColumn<int>("by_spin");

    QTest::newRow("gap") << 0 << "gap" << 25 << 40;
    // Setting the opacity spin box to 0 checks that the bottom of the range also reaches the
    // slider and the stored setting.
    QTest::newRow("scroll-zone opacity") << 1 << "scroll_zone_alpha" << 200 << 0;
}

void TestSettingsMenu::numeric_controls_follow_each_other_and_save()
{
    QFETCH(int, row);
    QFETCH(QString, key);
    QFETCH(int, by_slider);
    QFETCH(int, by_spin);

    Quillary window;
    // Four images at 900 x 600 guarantee at least two cards side by side, whose distance measures
    // the gap.
    show_with_images(window, images, 4, QSize(900, 600));
    QSignalSpy saved(window.settings_manager, &SettingsManager::saved);
    // The horizontal step from card 0 to card 1 is the card width plus the gap in force.
    const int step_before = window.cards.at(1)->x() - window.cards.at(0)->x();
    const bool is_gap = key == QLatin1String("gap");

    QVERIFY(with_open_menu(window, [&](MenuControls& c) {
        // Each control must mirror the other: slider → spin, then spin → slider. The setting
        // stores the last value, `by_spin`.
        c.sliders[row]->setValue(by_slider);
        QCOMPARE(c.spins[row]->value(), by_slider);
        c.spins[row]->setValue(by_spin);
        QCOMPARE(c.sliders[row]->value(), by_spin);
        QCOMPARE(window.settings_manager->get_int(key), by_spin);
        QVERIFY(c.menu->isVisible());
        if (is_gap) {
            QCOMPARE(window.current_spacing, by_spin);
            QCOMPARE(window.flow_layout->spacing(), by_spin);
            // The cards move apart while the control is used.
            QTRY_COMPARE(window.cards.at(1)->x() - window.cards.at(0)->x(),
                         step_before + by_spin - 10);
        }
    }));
    // No save happens while the pop-up is open. One save then follows within two seconds, although
    // two values were changed, so the writes are batched by a timer.
    QCOMPARE(saved.count(), 0);
    QVERIFY(saved.wait(2000));
    QCOMPARE(saved.count(), 1);
    // Builds the member text as it appears in the saved JSON, for example "gap": 40, with the
    // comma that follows it in the file.
    const QByteArray member = QStringLiteral("\"%1\": %2,").arg(key).arg(by_spin).toUtf8();
    QVERIFY2(settings_file().contains(member), member.constData());
}

void TestSettingsMenu::undo_limit_messages_data()
{
    // `with_history` imports images so the undo stack holds one entry. `during_progress` starts a
    // progress display that hides the status label. `running_limit` is the limit in force
    // afterwards.
    QTest::addColumn<bool>("with_history");
    QTest::addColumn<bool>("during_progress");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("running_limit");

    // With an empty history the new limit of 300 is applied at once. After an action the running
    // stack keeps 50 and the message says a restart is needed.
    QTest::newRow("empty history: applied") << false << false << "✓ New Undo limit applied" << 300;
    QTest::newRow("after an action: at the next start")
        << true << false << "✓ Undo limit changed, requires restart" << 50;
    QTest::newRow("during a long operation: status shown again")
        << false << true << "✓ New Undo limit applied" << 300;
}

void TestSettingsMenu::undo_limit_messages()
{
    QFETCH(bool, with_history);
    QFETCH(bool, during_progress);
    QFETCH(QString, message);
    QFETCH(int, running_limit);

    Quillary window;
    // show_with_images leaves exactly one undo entry, the import; a plain show leaves none.
    if (with_history)
        show_with_images(window, images, 2, QSize(900, 600));
    else
        window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.undo_stack->count(), with_history ? 1 : 0);
    if (during_progress)
        window._start_progress(10);
    QVERIFY(window.status_label->isHidden() == during_progress);

    QSignalSpy saved(window.settings_manager, &SettingsManager::saved);
    QVERIFY(with_open_menu(window, [&](MenuControls& c) {
        // spins[2] is the undo-limit spin box; its change must give feedback while the pop-up
        // stays open.
        c.spins[2]->setValue(300);
        QVERIFY(!window.status_label->isHidden());
        QCOMPARE(window.status_label->text(), message);
        QVERIFY(c.menu->isVisible());
    }));
    // Checked after the pop-up closed: only an empty history lets the running stack take the new
    // limit.
    QCOMPARE(window.undo_stack->undoLimit(), running_limit);
    QVERIFY(saved.wait(2000));
    // The saved file must carry the new limit even when it is not yet in force; the match includes
    // the line break after the value.
    QVERIFY(settings_file().contains("\"undo_limit\": 300\n"));
}

void TestSettingsMenu::toggles_keep_the_pop_up_open_data()
{
    QTest::addColumn<int>("toggle");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("off_text");
    QTest::addColumn<QString>("on_text");

    // The auto-reload caption keeps a trailing space when off and gains a check mark when on. The
    // three label toggles switch between ☐ and ☑.
    QTest::newRow("auto-reload") << 0 << "auto_reload"
                                 << "↻  Auto-reload images "
                                 << "↻  Auto-reload images ✓";
    QTest::newRow("index") << 1 << "show_index"
                           << "☐ Show Index"
                           << "☑ Show Index";
    QTest::newRow("file name") << 2 << "show_filename"
                               << "☐ Show Filename"
                               << "☑ Show Filename";
    QTest::newRow("notes") << 3 << "show_notes"
                           << "☐ Show Notes"
                           << "☑ Show Notes";
}

void TestSettingsMenu::toggles_keep_the_pop_up_open()
{
    QFETCH(int, toggle);
    QFETCH(QString, key);
    QFETCH(QString, off_text);
    QFETCH(QString, on_text);

    Quillary window;
    show_with_images(window, images, 3, QSize(900, 600));
    ThumbnailCard* card = window.cards.first();
    // The starting state is read from the settings rather than assumed, so the rows hold whatever
    // the defaults are.
    const bool initially = window.settings_manager->get_bool(key);
    QSignalSpy saved(window.settings_manager, &SettingsManager::saved);

    QVERIFY(with_open_menu(window, [&](MenuControls& c) {
        QPushButton* button = c.toggles.at(toggle);
        // Two clicks flip the toggle away from its start and back. After each, the pop-up must
        // still be the active pop-up, the caption and style must match, and the setting must
        // match.
        for (const bool expected : {!initially, initially}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(QApplication::activePopupWidget(), c.menu);
            QCOMPARE(button->text(), expected ? on_text : off_text);
            QCOMPARE(button->styleSheet(), expected ? STYLE_TOGGLE_ACTIVE : STYLE_TOGGLE_INACTIVE);
            // The setting changes on each click, not when the pop-up closes.
            QCOMPARE(window.settings_manager->get_bool(key), expected);
            // The card in view follows at once.
            if (key == QLatin1String("show_index"))
                QCOMPARE(card->idx_label->isVisible(), expected);
            else if (key == QLatin1String("show_filename"))
                QCOMPARE(card->name_label->isVisible(), expected);
            else if (key == QLatin1String("show_notes"))
                QCOMPARE(card->toggle_btn->isVisible(), expected);
        }
        // Left switched away from where it started, for the saved file.
        QTest::mouseClick(button, Qt::LeftButton);
    }));
    // The toggle ends one click away from its start, so the saved member must hold the opposite of
    // `initially`.
    QVERIFY(saved.wait(2000));
    const QByteArray member =
        QStringLiteral("\"%1\": %2").arg(key, !initially ? "true" : "false").toUtf8();
    QVERIFY2(settings_file().contains(member), member.constData());
}

void TestSettingsMenu::label_toggle_is_one_layout_pass_and_far_cards_follow()
{
    Quillary window;
    // Sixty images in a 700 x 500 window put the last card far below the view, where its content
    // is not yet built.
    show_with_images(window, images, 60, QSize(700, 500));
    ThumbnailCard* near = window.cards.first();
    ThumbnailCard* far = window.cards.last();
    const int far_height_before = far->height();
    QVERIFY(!far->_settings_notes_visible);

    // Counts the layout passes the canvas container goes through from here on.
    LayoutPassCounter passes(window.container);
    window.settings_manager->set(QStringLiteral("show_notes"), true);
    window._apply_label_settings();
    // Several rounds of posted-event delivery let any deferred or chained layout request run
    // before the count is read.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
    // Showing the notes row on all sixty cards must cost exactly one layout pass, not one per
    // card.
    QCOMPARE(passes.passes, 1);

    // The far card has the height of the new labels at once, so the canvas
    // has its true length; its rows follow when it comes near.
    QVERIFY(near->toggle_btn->isVisible());
    QVERIFY(far->height() > far_height_before);
    QCOMPARE(far->height(), near->height());
    QVERIFY(far->_settings_notes_visible);

    // Scrolling to the bottom brings the far card near; QTRY waits for its content to be built
    // with the notes button shown.
    window.scroll->verticalScrollBar()->setValue(window.scroll->verticalScrollBar()->maximum());
    QTRY_VERIFY(ThumbnailCardTestPeer::has_body(far) && far->toggle_btn->isVisible());
    QCOMPARE(far->height(), near->height());

    // A gap change is one pass as well.
    passes.passes = 0;
    // The counter is reset first so that only the spacing change is counted.
    window.flow_layout->setSpacing(30);
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(passes.passes, 1);
}

void TestSettingsMenu::reset_refused_changes_nothing_data()
{
    QTest::addColumn<int>("key");
    // N answers "No" and Escape dismisses the box; both must leave everything as it was.
    QTest::newRow("No") << int(Qt::Key_N);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestSettingsMenu::reset_refused_changes_nothing()
{
    QFETCH(int, key);
    Quillary window;
    show_with_images(window, images, 4, QSize(900, 600));
    make_everything_non_default(window);
    // Snapshots of the settings in memory and on disk, compared after the refusal.
    const QJsonObject settings_before = window.settings_manager->settings;
    const QByteArray file_before = settings_file();

    BoxAnswer box;
    // Arms the answer before _reset_settings opens its box. BoxAnswer records the title, text,
    // buttons and default that the box showed.
    answer_next_box(this, box, key);
    window._reset_settings();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Reset settings"));
    // The question names everything that no undo brings back.
    QCOMPARE(box.text,
             QStringLiteral("Reset all settings to defaults?\n\nNote: This will also clear the "
                            "undo/redo history.\nAll notes and colour tags will be cleared too.\n"
                            "Are you sure you want to continue?"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // "No" is the default button, so pressing Enter alone does not reset.
    QCOMPARE(box.default_button, QMessageBox::No);

    QCOMPARE(window.settings_manager->settings, settings_before);
    QCOMPARE(settings_file(), file_before);
    // These values are those set by make_everything_non_default: a 30 px gap, 150% zoom, a shown
    // sidebar, one colour tag, one note and a non-empty history.
    QCOMPARE(window.current_spacing, 30);
    QCOMPARE(window.zoom_box->currentText(), QStringLiteral("150%"));
    QVERIFY(window.sidebar->isVisible());
    QCOMPARE(window.temp_colors.size(), 1);
    QCOMPARE(window.custom_notes.size(), 1);
    QVERIFY(window.undo_stack->count() > 0);
}

// Builds the state that every reset check compares against. Settings that reach the file are saved
// at the end, so the disk also differs from a first start.
void TestSettingsMenu::make_everything_non_default(Quillary& window)
{
    SettingsManager& s = *window.settings_manager;
    // Set while the history is empty, so that the limit is in force.
    window.undo_stack->clear();
    QuillaryTestPeer::set_undo_limit(window, 20);
    QCOMPARE(window.undo_stack->undoLimit(), 20);

    QuillaryTestPeer::set_gap(window, 30);
    // Selects the zoom entry whose item data is 150, not the one at index 150.
    window.zoom_box->setCurrentIndex(window.zoom_box->findData(150));
    QuillaryTestPeer::set_sidebar_visible(window, true);
    window.sidebar->_current_custom_color = QStringLiteral("#123456");
    window.custom_color = QStringLiteral("#123456");
    window.sidebar->_update_custom_color_btn_style();
    for (const char* key : {"show_index", "auto_reload"})
        s.set(QLatin1String(key), false);
    s.set(QStringLiteral("show_notes"), true);
    s.set(QStringLiteral("contact_mode"), QStringLiteral("list"));
    s.set(QStringLiteral("export_mapping_enabled"), true);
    window.saved_export_prefix = QStringLiteral("shot_");
    window.saved_contact_cols = 9;
    window.last_export_dir = images.filePath(QStringLiteral("out"));
    // Makes the cards follow the label settings just stored, so both the settings and the cards
    // differ from defaults.
    window._apply_label_settings();

    // Tags card 1 through the selection and notes card 2. Each fills one entry of temp_colors or
    // custom_notes, which the reset must clear.
    window.cards.at(1)->set_selected(true);
    window._apply_color_to_selection(QStringLiteral("#ff0000"));
    window.cards.at(2)->set_note_text(QStringLiteral("hero enters\nfrom the left"));
    window._save_settings();
    // The pending timed save is stopped and replaced by a direct save. The file is then complete
    // before the caller takes its snapshot, and no later timed write changes it.
    s._save_timer->stop();
    QVERIFY(s.save());
}

void TestSettingsMenu::reset_restores_defaults()
{
    Quillary window;
    show_with_images(window, images, 6, QSize(900, 600));
    make_everything_non_default(window);
    // The sequence order and the selection are recorded, because the reset must leave both as they
    // are.
    const QString order_before = sequence_of(window);
    const QList<int> selection_before = selected_positions(window);
    QCOMPARE(window.cards.at(1)->_color, QStringLiteral("#ff0000"));
    QVERIFY(window.undo_stack->count() > 0);
    // Changed since the last save: the stored value is still the default.
    const bool stash_shown = window.stash_zone->is_expanded();
    // Toggling the stash here is not saved: the stored stash_visible still holds the earlier
    // state.
    window._toggle_stash();
    QCOMPARE(window.settings_manager->value(setting::stash_visible), stash_shown);

    BoxAnswer box;
    answer_next_box(this, box, Qt::Key_Y);
    window._reset_settings();
    QVERIFY(box.seen);
    // After the reset the stash takes the stored default again, which is the state it had before
    // the toggle.
    QCOMPARE(window.stash_zone->is_expanded(), stash_shown);

    // The file holds exactly what a first start writes.
    QTemporaryDir fresh_dir;
    // A settings manager on an empty directory writes what a first start writes. The reset file
    // must equal those bytes exactly.
    SettingsManager fresh(fresh_dir.path());
    QVERIFY(fresh.save());
    QFile first_save(fresh.config_file);
    QVERIFY(first_save.open(QIODevice::ReadOnly));
    QCOMPARE(settings_file(), first_save.readAll());
    // The reset writes at once and leaves no timed save pending, and the in-memory settings equal
    // the defaults.
    QVERIFY(!window.settings_manager->_save_timer->isActive());
    QCOMPARE(window.settings_manager->settings, window.settings_manager->_defaults);

    // Defaults reached through the window: hidden sidebar, 100% zoom, 200 px icons, 10 px gap, the
    // "image_" prefix, 5 contact columns and white custom colour.
    QVERIFY(window.sidebar->isHidden());
    QCOMPARE(window.sidebar_toggle->text(), QStringLiteral("›"));
    QCOMPARE(window.zoom_box->currentText(), QStringLiteral("100%"));
    QCOMPARE(window.icon_size, 200);
    QCOMPARE(window.current_spacing, 10);
    QCOMPARE(window.flow_layout->spacing(), 10);
    QCOMPARE(window.saved_export_prefix, QStringLiteral("image_"));
    QCOMPARE(window.saved_contact_cols, 5);
    QCOMPARE(
        window.last_export_dir,
        window.settings_manager->_defaults.value(QStringLiteral("last_export_dir")).toString());
    QCOMPARE(window.custom_color, QStringLiteral("#ffffff"));
    QCOMPARE(window.sidebar->_current_custom_color, QStringLiteral("#ffffff"));
    QVERIFY(window.sidebar->custom_color_btn->toolTip().startsWith(
        QStringLiteral("Custom color: #ffffff\n")));
    // The reset empties the history and restores the default limit of 50, since the history is
    // then empty.
    QCOMPARE(window.undo_stack->count(), 0);
    QCOMPARE(window.undo_stack->undoLimit(), 50);
    QVERIFY(window.custom_notes.isEmpty());
    QVERIFY(window.temp_colors.isEmpty());

    // Every card is reset to size 200 with no tag and no note. Only cards with built content have
    // a colour bar and note button to check.
    for (const ThumbnailCard* card : std::as_const(window.cards)) {
        QCOMPARE(card->_size, 200);
        QVERIFY(card->_color.isEmpty());
        QVERIFY(card->note_text().isEmpty());
        if (ThumbnailCardTestPeer::has_body(card)) {
            QCOMPARE(card->color_bar->styleSheet(), STYLE_COLOR_BAR_EMPTY);
            QCOMPARE(card->toggle_btn->text(), ThumbnailCardTestPeer::add_note_text());
        }
    }
    // Waits for the lazy-building timer to finish, so the first card's labels reflect the
    // defaults: index and name shown, notes hidden.
    QTRY_VERIFY(!window._lazy_timer->isActive());
    const ThumbnailCard* first = window.cards.first();
    QVERIFY(first->idx_label->isVisible());
    QVERIFY(first->name_label->isVisible());
    QVERIFY(!first->toggle_btn->isVisible());
    // Neighbouring cards sit one card width plus the default 10 px gap apart.
    QCOMPARE(window.cards.at(1)->x() - first->x(), first->width() + 10);

    // The sequence and the selection are left alone.
    QCOMPARE(sequence_of(window), order_before);
    QCOMPARE(selected_positions(window), selection_before);
}

void TestSettingsMenu::reset_from_the_pop_up_entry()
{
    Quillary window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A 44 px gap gives the reset entry something visible to undo.
    QuillaryTestPeer::set_gap(window, 44);

    BoxAnswer box;
    QVERIFY(with_open_menu(window, [&](MenuControls& c) {
        // The box opens once the pop-up has closed.
        QTimer::singleShot(0, this, [&] { answer_next_box(this, box, Qt::Key_Y); });
        // Clicks the centre of the reset entry's own rectangle in the menu, as a user choosing it
        // would.
        QTest::mouseClick(c.menu, Qt::LeftButton, {},
                          c.menu->actionGeometry(c.reset_entry).center());
    }));
    QVERIFY(box.seen);
    // Both the live gap and the stored gap are back at the default 10.
    QCOMPARE(window.current_spacing, 10);
    QCOMPARE(window.settings_manager->get_int(QStringLiteral("gap")), 10);
}

// Runs every private slot as a test case, with a QApplication the widgets need.
QTEST_MAIN(TestSettingsMenu)
#include "tst_settings_menu.moc"
