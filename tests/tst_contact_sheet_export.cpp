// The contact-sheet dialog and the contact-sheet export on the real window:
// layout, ranges, toggles, the collision warning and its debounce; pages,
// names, messages, saved choices, cancel and pages that cannot be written.

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

#include "export_manager.h"
#include "file_fixtures.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"
#include "ui_dialogs.h"
#include "ui_styles.h"
#include "utils_workers.h"
#include "window_test_peer.h"

using namespace test_support;
using namespace file_fixtures;

namespace {

// Expected warning text while the folder field names no existing folder; the dialog shows it both
// when built with a missing folder and before any folder is typed.
const QString INVALID_FOLDER =
    QStringLiteral("⚠  Please select a valid export folder to enable export.");

// Answers that start_contact_export types into the dialog; tests fill it by position (prefix,
// folder, mode, cols, thumb, per_page, accept), so the field order is part of its use.
struct SheetAnswer
{
    QString prefix;
    QString folder;
    // Only "grid" selects the first combo entry; any other text selects the second, the list mode.
    QString mode = QStringLiteral("grid");
    int cols = 5;
    int thumb = 60;
    // Goes into the per-page field of the chosen mode only; the other mode's field keeps its
    // value.
    int per_page = 5;
    // False clicks Cancel instead of Export, so no pages are made and wait_for_contact_export
    // returns at once.
    bool accept = true;
};

// Waits until the contact-sheet export in progress, if any, has written its
// last page or stopped.
void wait_for_contact_export(Quillary& window)
{
    // A QPointer turns null once the pipeline object is destroyed, so an export that never
    // started, or has already ended and been deleted, is not waited for.
    const QPointer<ContactSheetPipeline> pipeline =
        QuillaryTestPeer::contact_export_in_progress(window);
    if (!pipeline)
        return;
    // The spy is connected before waiting, and wait() runs the event loop for up to 60 s until
    // finished is emitted.
    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    QVERIFY(finished.wait(60000));
}

// Starts the export, answering its dialog; the pages are made meanwhile.
void start_contact_export(Quillary& window, const SheetAnswer& answer)
{
    bool answered = false;
    // A zero timer fires only once an event loop runs; here that is while _export_contact_sheet
    // has its modal dialog up. If no modal dialog is active, nothing is answered and the QVERIFY
    // below fails.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ContactSheetDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->prefix_edit->setText(answer.prefix);
        dialog->folder_edit->setText(answer.folder);
        // Index 0 is grid and index 1 is list, the same pairing
        // dialog_mode_switch_keeps_both_pages checks.
        dialog->mode_combo->setCurrentIndex(answer.mode == QLatin1String("grid") ? 0 : 1);
        dialog->cols_spin->setValue(answer.cols);
        dialog->thumb_spin->setValue(answer.thumb);
        (answer.mode == QLatin1String("grid") ? dialog->grid_per_page_spin
                                              : dialog->list_per_page_spin)
            ->setValue(answer.per_page);
        // Calls the refresh at once instead of waiting 400 ms for the debounce timer; without it
        // the Export button can still be disabled after the folder change, and the click would do
        // nothing.
        dialog->_refresh();
        answered = true;
        (answer.accept ? dialog->export_button : dialog->cancel_button)->click();
    });
    // Returns once the dialog is closed; if the answer was Export, the pages are still being made
    // by the pipeline afterwards.
    window._export_contact_sheet();
    // A failing QVERIFY leaves only this helper; the test is marked failed, but the caller goes
    // on.
    QVERIFY(answered);
}

// Runs the export, answering its dialog, until its last page is written.
void run_contact_export(Quillary& window, const SheetAnswer& answer)
{
    start_contact_export(window, answer);
    wait_for_contact_export(window);
}

// A picture with detail in every direction, so that any difference in how
// it is decoded, turned or scaled shows in the pixels.
QImage detailed_picture(QSize size, int seed)
{
    // RGB32 has no alpha, so the comparison later never depends on transparency.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 7 + seed * 40) % 256, (y * 5 + x) % 256, (x * y + seed) % 256));
    }
    return image;
}

// Photos of several formats, sizes and orientations, one turned upright by
// its EXIF tag, one too large not to be reduced while decoding, and a file
// named like an image that no decoder reads. Returns their paths in order.
QStringList mixed_photos(const QTemporaryDir& dir)
{
    // A fixture that cannot be saved ends the run with qFatal, so no later check runs against a
    // missing file.
    const auto save = [&dir](const QString& name, const QImage& image, const char* format) {
        const QString path = dir.filePath(name);
        if (!image.save(path, format))
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    };
    QStringList paths;
    paths << save(QStringLiteral("wide.png"), detailed_picture({80, 60}, 1), "PNG");
    paths << save(QStringLiteral("tall.jpg"), detailed_picture({300, 500}, 2), "JPEG");
    // The JPEG is encoded into memory so that jpeg_with_orientation can add the orientation tag
    // before the bytes are written to disk.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    detailed_picture({400, 200}, 3).save(&buffer, "JPEG");
    paths << dir.filePath(QStringLiteral("turned.jpg"));
    // EXIF orientation 6 asks for a quarter turn clockwise, so the stored 400 x 200 picture is
    // shown as 200 x 400.
    write_bytes(paths.last(), jpeg_with_orientation(jpeg, 6));
    paths << save(QStringLiteral("large.jpg"), detailed_picture({1600, 1200}, 4), "JPEG");
    paths << dir.filePath(QStringLiteral("broken.png"));
    // Plain text behind a .png name; its index (4) in the returned list is where
    // pages_equal_the_page_painter attaches a note.
    write_bytes(paths.last(), "not an image at all");
    paths << save(QStringLiteral("small.bmp"), detailed_picture({30, 20}, 5), "BMP");
    return paths;
}

// Builds a list of count null pointers, e.g. 12 cards at 5 per page, which the dialog treats as
// three pages when it works out page names.
QList<ThumbnailCard*> no_cards(int count)
{
    return QList<ThumbnailCard*>(count, nullptr);  // the dialog reads only the count
}

}  // namespace

// QTest runs each private slot in declaration order, calling init before and cleanup after each
// one; the *_data slots supply the rows for their namesakes.
class TestContactSheetExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialog_layout_and_defaults();
    void dialog_clamps_initial_values_data();
    void dialog_clamps_initial_values();
    void dialog_mode_switch_keeps_both_pages();
    void dialog_toggles_change_text_and_style_only();
    void dialog_warning_data();
    void dialog_warning();
    void dialog_refuses_a_prefix_with_a_folder_separator();
    void spin_buttons_hold_their_signs_whole();
    void enter_runs_export_only_when_enabled_data();
    void enter_runs_export_only_when_enabled();
    void dialog_refresh_is_debounced();

    void pages_names_and_status_data();
    void pages_names_and_status();
    void choices_are_saved_and_offered_again();
    void cancelled_dialog_saves_nothing();
    void unwritable_pages_are_reported();
    void cancel_between_pages_keeps_earlier_pages();
    void empty_sequence_exports_nothing();

    void pages_equal_the_page_painter_data();
    void pages_equal_the_page_painter();
    void pages_are_written_in_page_order();
    void the_window_goes_on_while_pages_are_made();
    void other_long_operations_wait_for_the_pages();
    void cancel_while_the_first_page_is_made_writes_nothing();

private:
    void open_window(int count);

    // Lives for the whole run, so settings saved by one test function are still there in the next;
    // cancelled_dialog_saves_nothing allows for this.
    QTemporaryDir config_home;
    // Replaced in init for each test function; resetting the unique_ptr deletes the previous
    // temporary folder with its contents, so folder_entries sees only the current test's pages.
    std::unique_ptr<QTemporaryDir> sources;
    std::unique_ptr<QTemporaryDir> out;
    // Created by open_window or by a test directly, and destroyed in cleanup before init replaces
    // the folders.
    std::unique_ptr<Quillary> window;
};

void TestContactSheetExport::initTestCase()
{
    // Set before any window or settings object exists, so the configuration location resolved from
    // XDG_CONFIG_HOME lies inside the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
}

void TestContactSheetExport::init()
{
    sources = std::make_unique<QTemporaryDir>();
    out = std::make_unique<QTemporaryDir>();
}

void TestContactSheetExport::cleanup()
{
    // Destroying the window first ends its use of the source and output folders before they are
    // replaced.
    window.reset();
}

void TestContactSheetExport::open_window(int count)
{
    // Fixed size so that layout-dependent behaviour is the same on every run.
    window = std::make_unique<Quillary>();
    window->resize(1000, 700);
    window->_add_images_bulk(make_images(*sources, numbered_names(count), {80, 60}), QString(),
                             std::nullopt);
    // Confirms that every generated 80 x 60 image became a card before any export runs.
    QCOMPARE(window->cards.size(), count);
}

// --- the dialog ----------------------------------------------------------------------

void TestContactSheetExport::dialog_layout_and_defaults()
{
    // Only the card count is given, so every other value is the dialog's default.
    ContactSheetDialog dialog(no_cards(3));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Contact Sheet"));
    QCOMPARE(dialog.width(), 500);
    QCOMPARE(dialog.get_prefix(), QStringLiteral("Sheet_"));
    QCOMPARE(dialog.get_mode(), QStringLiteral("grid"));
    QCOMPARE(dialog.get_cols(), 5);
    QCOMPARE(dialog.get_thumb_size(), 150);
    QCOMPARE(dialog.get_grid_per_page(), 20);
    QCOMPARE(dialog.get_list_per_page(), 10);
    QVERIFY(dialog.get_labels_enabled() && dialog.get_notes_enabled()
            && dialog.get_index_enabled());
    QCOMPARE(dialog.mode_combo->itemText(0), QStringLiteral("Grid (Contact Sheet)"));
    QCOMPARE(dialog.mode_combo->itemText(1), QStringLiteral("List (Storyboard)"));
    QCOMPARE(dialog.mode_stack->height(), 72);
    QCOMPARE(dialog.mode_stack->currentIndex(), 0);
    QCOMPARE(dialog.prefix_edit->styleSheet(), STYLE_CONTACT_PREFIX_EDIT);
    QCOMPARE(dialog.thumb_spin->buttonSymbols(), QAbstractSpinBox::PlusMinus);
    QCOMPARE(dialog.export_button->styleSheet(), STYLE_BUTTON_PRIMARY);
    QCOMPARE(dialog.cancel_button->styleSheet(), STYLE_BUTTON_DEFAULT);

    // Fields of indented and plain rows start at the same x.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // mapTo gives the field's left edge in dialog coordinates, whatever rows or indents lie in
    // between.
    const int plain = dialog.thumb_spin->mapTo(&dialog, QPoint()).x();
    QCOMPARE(dialog.cols_spin->mapTo(&dialog, QPoint()).x(), plain);
    QCOMPARE(dialog.prefix_edit->mapTo(&dialog, QPoint()).x(), plain);
}

void TestContactSheetExport::dialog_clamps_initial_values_data()
{
    QTest::addColumn<int>("thumb");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<int>("expected_thumb");
    QTest::addColumn<int>("expected_cols");
    QTest::addColumn<int>("expected_per_page");
    // Out-of-range starting values are clamped to the range limits: thumb 600→512 and 20→40,
    // columns 30→20 and 0→1, per page 900→500 and 0→1. Values inside pass through unchanged.
    QTest::newRow("too large") << 600 << 30 << 900 << 512 << 20 << 500;
    QTest::newRow("too small") << 20 << 0 << 0 << 40 << 1 << 1;
    QTest::newRow("inside") << 200 << 7 << 33 << 200 << 7 << 33;
}

void TestContactSheetExport::dialog_clamps_initial_values()
{
    QFETCH(int, thumb);
    QFETCH(int, cols);
    QFETCH(int, per_page);
    // The same per_page goes to both the grid and the list argument, so one expected value checks
    // both fields.
    ContactSheetDialog dialog(no_cards(1), nullptr, QStringLiteral("p"), cols, thumb, true, true,
                              true, QStringLiteral("grid"), per_page, per_page);
    QTEST(dialog.get_thumb_size(), "expected_thumb");
    QTEST(dialog.get_cols(), "expected_cols");
    QTEST(dialog.get_grid_per_page(), "expected_per_page");
    QTEST(dialog.get_list_per_page(), "expected_per_page");
}

void TestContactSheetExport::dialog_mode_switch_keeps_both_pages()
{
    // "storyboard" is not "grid" and opens on the list page; the grid and list per-page values are
    // 12 and 7.
    ContactSheetDialog dialog(no_cards(1), nullptr, QStringLiteral("p"), 5, 150, true, true, true,
                              QStringLiteral("storyboard"), 12, 7);
    QCOMPARE(dialog.get_mode(), QStringLiteral("list"));
    QCOMPARE(dialog.mode_stack->currentIndex(), 1);
    dialog.mode_combo->setCurrentIndex(0);
    QCOMPARE(dialog.mode_stack->currentIndex(), 0);
    QCOMPARE(dialog.get_mode(), QStringLiteral("grid"));
    // Switching mode shows the other stacked page without resetting either page's per-page value.
    QCOMPARE(dialog.get_grid_per_page(), 12);
    QCOMPARE(dialog.get_list_per_page(), 7);
}

void TestContactSheetExport::dialog_toggles_change_text_and_style_only()
{
    // The first flag after the thumb size is the file-name toggle: passing false here leaves "Show
    // filenames" unchecked while notes and index stay on.
    ContactSheetDialog dialog(no_cards(1), nullptr, QStringLiteral("p"), 5, 150, false, true, true);
    QCOMPARE(dialog.index_toggle->text(), QStringLiteral("☑  Show index number"));
    QCOMPARE(dialog.labels_toggle->text(), QStringLiteral("☐  Show filenames"));
    QCOMPARE(dialog.labels_toggle->styleSheet(), STYLE_TOGGLE_INACTIVE);
    QCOMPARE(dialog.notes_toggle->text(), QStringLiteral("☑  Show notes"));
    QCOMPARE(dialog.notes_toggle->styleSheet(), STYLE_TOGGLE_ACTIVE);

    // Each click flips the check glyph in the button text and swaps between the active and
    // inactive styles.
    dialog.notes_toggle->click();
    dialog.labels_toggle->click();
    QCOMPARE(dialog.notes_toggle->text(), QStringLiteral("☐  Show notes"));
    QCOMPARE(dialog.notes_toggle->styleSheet(), STYLE_TOGGLE_INACTIVE);
    QCOMPARE(dialog.labels_toggle->text(), QStringLiteral("☑  Show filenames"));
    QVERIFY(!dialog.get_notes_enabled());
    QVERIFY(dialog.get_labels_enabled());
    // The toggles do not start the debounce timer, unlike the fields that page names depend on.
    QVERIFY(!dialog._refresh_timer->isActive());
}

void TestContactSheetExport::dialog_warning_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("valid_folder");
    QTest::addColumn<QString>("warning");  // empty: hidden
    // With 12 cards at 5 per page the names are p_grid_01 to 03, so two existing pages collide.
    // List mode looks only for p_list_ names, "other.png" never counts, a P_ prefix does not match
    // p_, and "gone" is never created.
    QTest::newRow("two grid pages exist")
        << QStringList{"p_grid_01.png", "p_grid_02.png"} << "grid" << true
        << "⚠  2 file(s) will be overwritten: p_grid_01.png, p_grid_02.png";
    QTest::newRow("list mode ignores grid pages")
        << QStringList{"p_grid_01.png", "p_grid_02.png"} << "list" << true << "";
    QTest::newRow("list pages named") << QStringList{"p_list_02.png", "other.png"} << "list" << true
                                      << "⚠  1 file(s) will be overwritten: p_list_02.png";
    QTest::newRow("case matters") << QStringList{"P_grid_01.png"} << "grid" << true << "";
    QTest::newRow("missing folder") << QStringList{} << "grid" << false << INVALID_FOLDER;
}

// The plus and minus buttons of the number fields are large enough for
// their signs, inside the field.
void TestContactSheetExport::spin_buttons_hold_their_signs_whole()
{
    ContactSheetDialog dialog(no_cards(3));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QSpinBox* spin : {dialog.cols_spin, dialog.grid_per_page_spin, dialog.thumb_spin}) {
        // Fills the style option as a spin box would for painting, so the style reports the same
        // button rectangles it draws.
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.rect = spin->rect();
        option.subControls = QStyle::SC_All;
        option.frame = true;
        option.buttonSymbols = spin->buttonSymbols();
        for (QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect rect =
                spin->style()->subControlRect(QStyle::CC_SpinBox, &option, button, spin);
            // Each button must lie inside the widget and be at least 16 x 16 px; the failure
            // message gives the measured size.
            QVERIFY(spin->rect().contains(rect));
            QVERIFY2(rect.height() >= 16 && rect.width() >= 16,
                     qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
        }
    }
}

void TestContactSheetExport::dialog_refuses_a_prefix_with_a_folder_separator()
{
    // The folder is valid, so the only thing wrong is the '/' in the prefix, and the dialog
    // refuses it as soon as it is built.
    ContactSheetDialog dialog(no_cards(3), nullptr, QStringLiteral("sheets/p"), 5, 150, true, true,
                              true, QStringLiteral("grid"), 20, 10, out->path());
    QVERIFY(!dialog.warning_label->isHidden());
    QCOMPARE(dialog.warning_label->text(),
             QStringLiteral("⚠  The filename prefix cannot contain / or \\."));
    QVERIFY(!dialog.export_button->isEnabled());
    dialog.prefix_edit->setText(QStringLiteral("sheets_p"));
    // QTRY polls because the new prefix is only re-checked when the 400 ms debounce timer fires.
    QTRY_VERIFY(dialog.export_button->isEnabled());
    QVERIFY(dialog.warning_label->isHidden());
}

void TestContactSheetExport::enter_runs_export_only_when_enabled_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid_folder");
    // Each row pairs a field with whether a valid folder was given; only a valid folder enables
    // Export.
    QTest::newRow("columns, folder chosen") << "cols" << true;
    QTest::newRow("columns, no folder") << "cols" << false;
    QTest::newRow("thumb size, folder chosen") << "thumb" << true;
    QTest::newRow("thumb size, no folder") << "thumb" << false;
    QTest::newRow("prefix, no folder") << "prefix" << false;
}

// Enter never toggles "Show index number" or another option: it runs the
// export, and only while the Export button is enabled.
void TestContactSheetExport::enter_runs_export_only_when_enabled()
{
    QFETCH(QString, field);
    QFETCH(bool, valid_folder);
    ContactSheetDialog dialog(no_cards(3), nullptr, QStringLiteral("p"), 5, 150, true, true, true,
                              QStringLiteral("grid"), 20, 10,
                              valid_folder ? out->path() : QString());
    dialog.show();
    // The dialog must be the active window, or the Return key would not reach the focused field.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* target = field == QLatin1String("cols") ? static_cast<QWidget*>(dialog.cols_spin)
        : field == QLatin1String("thumb")            ? static_cast<QWidget*>(dialog.thumb_spin)
                                                     : static_cast<QWidget*>(dialog.prefix_edit);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Return);
    // Return must not flip any toggle, whichever field has focus.
    QVERIFY(dialog.get_index_enabled() && dialog.get_labels_enabled()
            && dialog.get_notes_enabled());
    // The dialog accepts and hides only when Export was enabled; otherwise it stays open and is
    // not accepted.
    QCOMPARE(dialog.result() == QDialog::Accepted, valid_folder);
    QCOMPARE(dialog.isVisible(), !valid_folder);
}

void TestContactSheetExport::dialog_warning()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, mode);
    QFETCH(bool, valid_folder);
    QFETCH(QString, warning);
    // Only the names matter for the collision check, so each file holds a single byte.
    for (const QString& name : existing)
        write_bytes(out->filePath(name), "x");
    // A valid folder is given with surrounding spaces, and get_folder must return it trimmed; an
    // invalid one points at a subfolder that does not exist.
    const QString folder =
        valid_folder ? QStringLiteral("  %1  ").arg(out->path()) : out->filePath("gone");
    // 12 cards at 5 per page: three pages in either mode.
    ContactSheetDialog dialog(no_cards(12), nullptr, QStringLiteral("p"), 5, 150, true, true, true,
                              mode, 5, 5, folder);
    // An empty expected text means the label must be hidden.
    QCOMPARE(dialog.warning_label->isHidden(), warning.isEmpty());
    if (!warning.isEmpty()) {
        QCOMPARE(dialog.warning_label->text(), warning);
        QCOMPARE(dialog.warning_label->styleSheet(), STYLE_COLLISION_WARN);
    }
    QCOMPARE(dialog.export_button->isEnabled(), valid_folder);
    QCOMPARE(dialog.get_folder(), folder.trimmed());
}

void TestContactSheetExport::dialog_refresh_is_debounced()
{
    // Creates p_grid_01 to 07, one for each page that 70 cards at 10 per page produce.
    for (int page = 1; page <= 7; ++page)
        write_bytes(out->filePath(
                        contact_sheet_page_name(QStringLiteral("p"), QStringLiteral("grid"), page)),
                    "x");
    ContactSheetDialog dialog(no_cards(70), nullptr, QStringLiteral("p"), 5, 150, true, true, true,
                              QStringLiteral("grid"), 10, 10);
    // No folder is given yet, so the dialog starts with the invalid-folder warning.
    QCOMPARE(dialog.warning_label->text(), INVALID_FOLDER);
    QVERIFY(!dialog.export_button->isEnabled());

    // Typing a folder only starts the 400 ms timer; Export stays disabled until the timer fires
    // and the refresh runs.
    dialog.folder_edit->setText(out->path());
    QVERIFY(dialog._refresh_timer->isActive());
    QCOMPARE(dialog._refresh_timer->interval(), 400);
    QVERIFY(!dialog.export_button->isEnabled());
    QTRY_VERIFY(dialog.export_button->isEnabled());
    // Seven collisions are listed as the first five names plus "… (+2 more)".
    QCOMPARE(dialog.warning_label->text(),
             QStringLiteral("⚠  7 file(s) will be overwritten: p_grid_01.png, p_grid_02.png, "
                            "p_grid_03.png, p_grid_04.png, p_grid_05.png … (+2 more)"));

    // Each value the names depend on restarts the timer.
    const QList<std::function<void()>> edits{
        [&] { dialog.prefix_edit->setText(QStringLiteral("q")); },
        [&] { dialog.cols_spin->setValue(3); },
        [&] { dialog.grid_per_page_spin->setValue(35); },
        [&] { dialog.list_per_page_spin->setValue(3); },
        [&] { dialog.thumb_spin->setValue(90); },
        [&] { dialog.mode_combo->setCurrentIndex(1); }};
    // Stopping the timer before each edit means the timer being active afterwards was caused by
    // that edit alone.
    for (const auto& edit : edits) {
        dialog._refresh_timer->stop();
        edit();
        QVERIFY(dialog._refresh_timer->isActive());
    }
    // After the edits the prefix is q and the mode is list, which none of the p_grid files match,
    // so the warning disappears.
    QTRY_VERIFY(dialog.warning_label->isHidden());
}

// --- the export ----------------------------------------------------------------------

void TestContactSheetExport::pages_names_and_status_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QList<QSize>>("sizes");
    // Grid: 5 columns of 60 px; texts on, so only the widths are fixed.
    QTest::newRow("grid, 12 at 5")
        << "grid" << 5 << QStringList{"s_grid_01.png", "s_grid_02.png", "s_grid_03.png"}
        << QList<QSize>{{5 * 70 + 10, 0}, {360, 0}, {360, 0}};
    QTest::newRow("list, 12 at 10") << "list" << 10 << QStringList{"s_list_01.png", "s_list_02.png"}
                                    << QList<QSize>{{60 + 610, 10 + 10 * 70}, {670, 10 + 2 * 70}};
}

void TestContactSheetExport::pages_names_and_status()
{
    QFETCH(QString, mode);
    QFETCH(int, per_page);
    QFETCH(QStringList, pages);
    QFETCH(QList<QSize>, sizes);
    open_window(12);
    // Five columns at a 60 px thumbnail, with the row's mode and per-page count and the prefix s.
    run_contact_export(*window, {QStringLiteral("s"), out->path(), mode, 5, 60, per_page});
    // The folder holds exactly the expected page files and nothing else.
    QCOMPARE(folder_entries(out->path()), pages);
    for (int i = 0; i < pages.size(); ++i) {
        QImageReader reader(out->filePath(pages.at(i)));
        // QImageReader checks the content, so this confirms real PNG data and not just a .png
        // name.
        QCOMPARE(reader.format(), QByteArray("png"));
        const QSize size = reader.size();
        QCOMPARE(size.width(), sizes.at(i).width());
        if (sizes.at(i).height() > 0)
            QCOMPARE(size.height(), sizes.at(i).height());
    }
    // The message counts images and sheets, e.g. 12 images in 3 grid sheets.
    QCOMPARE(window->status_label->text(),
             QStringLiteral("✓ Exported 12 images in %1 sheet(s)").arg(pages.size()));
    QVERIFY(window->progress_bar->isHidden());
    // The export folder is remembered on the window after success.
    QCOMPARE(window->last_export_dir, out->path());
}

void TestContactSheetExport::choices_are_saved_and_offered_again()
{
    open_window(3);
    // Three images in list mode at 2 per page give two pages; the saved values are then read back
    // from the window and from the settings store.
    run_contact_export(*window,
                       {QStringLiteral("board"), out->path(), QStringLiteral("list"), 4, 90, 2});
    QCOMPARE(window->saved_contact_prefix, QStringLiteral("board"));
    QCOMPARE(window->saved_contact_thumb, 90);
    QCOMPARE(window->saved_contact_list_per_page, 2);
    QCOMPARE(window->settings_manager->get_string(QStringLiteral("contact_mode")),
             QStringLiteral("list"));
    QCOMPARE(window->settings_manager->get_string(QStringLiteral("contact_export_prefix")),
             QStringLiteral("board"));
    QCOMPARE(window->settings_manager->get_int(QStringLiteral("contact_list_per_page")), 2);

    ContactSheetDialog* seen = nullptr;
    QString mode;
    int thumb = 0;
    // Opens the dialog a second time, reads the values it offers, then cancels, so nothing is
    // exported.
    QTimer::singleShot(0, window.get(), [&] {
        seen = qobject_cast<ContactSheetDialog*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        mode = seen->get_mode();
        thumb = seen->get_thumb_size();
        seen->cancel_button->click();
    });
    window->_export_contact_sheet();
    QVERIFY(seen);
    QCOMPARE(mode, QStringLiteral("list"));
    QCOMPARE(thumb, 90);
}

void TestContactSheetExport::cancelled_dialog_saves_nothing()
{
    open_window(2);
    // Settings persist from earlier tests, so the current mode could be either; the opposite mode
    // is chosen so that a wrongly saved choice would show.
    const QString prefix_before = window->saved_contact_prefix;
    const QString mode_before =
        window->settings_manager->get_string(QStringLiteral("contact_mode"));
    const QString mode =
        mode_before == QLatin1String("grid") ? QStringLiteral("list") : QStringLiteral("grid");
    run_contact_export(*window, {QStringLiteral("never"), out->path(), mode, 3, 70, 1, false});
    QCOMPARE(window->saved_contact_prefix, prefix_before);
    // Guards against the prefix already being "never", which would make the first check prove
    // nothing.
    QVERIFY(prefix_before != QLatin1String("never"));
    QCOMPARE(window->settings_manager->get_string(QStringLiteral("contact_mode")), mode_before);
    // Cancel writes no page.
    QVERIFY(folder_entries(out->path()).isEmpty());
}

void TestContactSheetExport::unwritable_pages_are_reported()
{
    open_window(4);
    // A folder where the second page's name is taken by a folder: that page fails.
    QVERIFY(QDir(out->path()).mkdir(QStringLiteral("u_grid_02.png")));
    run_contact_export(*window,
                       {QStringLiteral("u"), out->path(), QStringLiteral("grid"), 2, 50, 2});
    QCOMPARE(window->status_label->text(),
             QStringLiteral("✓ 1 of 2 sheet(s) could not be written"));
    // The first page is written and the blocking folder is left in place.
    QVERIFY(QFileInfo(out->filePath("u_grid_01.png")).isFile());
    QVERIFY(QFileInfo(out->filePath("u_grid_02.png")).isDir());
}

void TestContactSheetExport::cancel_between_pages_keeps_earlier_pages()
{
    open_window(6);
    // The cancel button is clicked while the second page's progress lets events through.
    connect(window->progress_bar, &QProgressBar::valueChanged, window.get(), [this](int value) {
        // The click is queued from the progress signal, so it is handled the next time events are
        // processed, after the second page's progress has been reported.
        if (value == 2)
            QTimer::singleShot(0, window.get(), [this] { window->cancel_btn->click(); });
    });
    run_contact_export(*window,
                       {QStringLiteral("c"), out->path(), QStringLiteral("grid"), 2, 50, 2});
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Export cancelled"));
    // Only the page finished before the cancel remains.
    QCOMPARE(folder_entries(out->path()), QStringList{QStringLiteral("c_grid_01.png")});
    QVERIFY(window->progress_bar->isHidden());
}

void TestContactSheetExport::empty_sequence_exports_nothing()
{
    // A window with no images, so there is nothing to export.
    window = std::make_unique<Quillary>();
    bool dialog_seen = false;
    // If a modal dialog ever appears, the timer records it and closes it, so the test cannot hang.
    QTimer::singleShot(0, window.get(), [&] {
        if (QApplication::activeModalWidget()) {
            dialog_seen = true;
            QApplication::activeModalWidget()->close();
        }
    });
    window->_export_contact_sheet();
    // Lets the zero timer fire even though no event loop ran while _export_contact_sheet was
    // called.
    QCoreApplication::processEvents();
    QVERIFY(!dialog_seen);
}

void TestContactSheetExport::pages_equal_the_page_painter_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("thumb");
    QTest::newRow("grid") << "grid" << 90;
    QTest::newRow("list") << "list" << 60;
}

// The pages made on worker threads are, pixel for pixel, what the page
// painter draws on the GUI thread from the same images, texts and options.
void TestContactSheetExport::pages_equal_the_page_painter()
{
    QFETCH(QString, mode);
    QFETCH(int, thumb);
    // Six files in order: wide, tall, turned, large, broken, small.
    const QStringList paths = mixed_photos(*sources);
    window = std::make_unique<Quillary>();
    window->_add_images_bulk(paths, QString(), std::nullopt);
    QCOMPARE(window->cards.size(), paths.size());
    // Notes go on the first image, the unreadable one (with padding spaces) and the small one (a
    // long run of one letter), so the pages depend on how notes are drawn.
    window->custom_notes.insert(paths.at(0), QStringLiteral("Wide shot, the hills at dusk"));
    window->custom_notes.insert(paths.at(4), QStringLiteral("  this one cannot be read  "));
    window->custom_notes.insert(paths.at(5), QString(40, QLatin1Char('n')));

    // 6 images at 4 per page give two pages of 4 and 2.
    const int per_page = 4;
    run_contact_export(*window, {QStringLiteral("m"), out->path(), mode, 3, thumb, per_page});
    const QStringList pages =
        contact_sheet_page_names(QStringLiteral("m"), mode, int(paths.size()), per_page);
    QCOMPARE(folder_entries(out->path()), pages);
    // Every image counts, the one that cannot be read too.
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Exported 6 images in 2 sheet(s)"));

    // The layout options use the window's saved toggles, which this export left unchanged, and the
    // same columns and thumbnail size as the export; global_offset is set per page below.
    ContactSheetOptions options{3,
                                thumb,
                                window->saved_contact_labels,
                                window->saved_contact_notes,
                                window->saved_contact_index,
                                CONTACT_PAD,
                                contact_sheet_font(),
                                contact_sheet_bold_font(),
                                CONTACT_NOTE_LIMIT,
                                0};
    const ContactSheetLoader load = [](const QString& path, int box) {
        return load_image_safely(path, 3, box);
    };
    for (int k = 0; k < pages.size(); ++k) {
        // Page k starts at image k*per_page; for page 1 the offset is 4, and mid() yields only the
        // two images left.
        options.global_offset = k * per_page;
        QList<ContactSheetItem> chunk;
        for (const QString& path : paths.mid(options.global_offset, per_page))
            chunk.append({path, window->custom_notes.value(path)});
        const QImage expected = mode == QLatin1String("grid")
            ? render_grid_sheet(chunk, options, load)
            : render_list_sheet(chunk, options, load);
        const QImage written(out->filePath(pages.at(k)));
        // Sizes are compared first so that a mismatch reports the dimensions before the pixel
        // check; the pixel check names the page on failure.
        QCOMPARE(written.size(), expected.size());
        QVERIFY2(written == expected, qPrintable(pages.at(k)));
    }
}

// Each page is on disk before the progress moves on to the next, and no
// later page is written before it.
void TestContactSheetExport::pages_are_written_in_page_order()
{
    open_window(10);
    // 10 images at 2 per page give five page names, o_grid_01 to 05.
    const QStringList pages =
        contact_sheet_page_names(QStringLiteral("o"), QStringLiteral("grid"), 10, 2);
    // If a value were reported twice, insert would keep the latest snapshot.
    QMap<int, QStringList> seen;  // progress value -> pages on disk then
    connect(window->progress_bar, &QProgressBar::valueChanged, window.get(),
            [&](int value) { seen.insert(value, folder_entries(out->path())); });
    run_contact_export(*window,
                       {QStringLiteral("o"), out->path(), QStringLiteral("grid"), 2, 50, 2});
    QCOMPARE(folder_entries(out->path()), pages);
    // When progress first shows 1, no page is on disk yet.
    QCOMPARE(seen.value(1), QStringList());
    for (int value = 2; value <= pages.size(); ++value)
        QCOMPARE(seen.value(value), pages.mid(0, value - 1));
}

// The export returns to the event loop while its pages are made: input is
// handled before the first page is written, and a second export is not
// started over the first.
void TestContactSheetExport::the_window_goes_on_while_pages_are_made()
{
    open_window(8);
    // Counts 10 ms ticks while the pages are made; the count is only reported, not checked.
    QTimer pulse;
    int ticks = 0;
    connect(&pulse, &QTimer::timeout, window.get(), [&ticks] { ++ticks; });
    pulse.start(10);
    start_contact_export(*window,
                         {QStringLiteral("g"), out->path(), QStringLiteral("grid"), 2, 60, 2});
    const QPointer<ContactSheetPipeline> pipeline =
        QuillaryTestPeer::contact_export_in_progress(*window);
    QVERIFY(pipeline);
    // start_contact_export has returned while the pipeline is still working: progress is shown and
    // nothing is written yet.
    QVERIFY(!window->progress_bar->isHidden());
    QVERIFY(folder_entries(out->path()).isEmpty());

    bool handled = false;
    QStringList written_then;
    QTimer::singleShot(0, window.get(), [&] {
        handled = true;
        written_then = folder_entries(out->path());
    });
    // A second export request while the first is running must open no dialog.
    QVERIFY(!opens_modal_dialog(window.get(), [&] { window->_export_contact_sheet(); }));

    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    QVERIFY(finished.wait(60000));
    QVERIFY(handled);
    // The queued call ran while the folder was still empty, so input was handled before the first
    // page was written.
    QVERIFY(written_then.isEmpty());
    // The first argument of finished is false after an uncancelled run and true after Cancel, as
    // the last test shows.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(folder_entries(out->path()).size(), 4);
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Exported 8 images in 4 sheet(s)"));
    qInfo("the window's 10 ms timer ticked %d times while the pages were made", ticks);
}

// The pages share the progress display and its Cancel button with the other
// long operations: while they are made, an import or an image export is
// refused with a message, and nothing of theirs resets or ends the pages.
void TestContactSheetExport::other_long_operations_wait_for_the_pages()
{
    open_window(6);
    start_contact_export(*window,
                         {QStringLiteral("w"), out->path(), QStringLiteral("grid"), 2, 60, 2});
    const QPointer<ContactSheetPipeline> pipeline =
        QuillaryTestPeer::contact_export_in_progress(*window);
    QVERIFY(pipeline);
    // Message expected whenever another long operation is refused.
    const QString busy = QStringLiteral("✓ Wait until the current operation has finished");

    QTemporaryDir more;
    // An import during the export adds no cards and shows the busy message.
    window->_add_images_bulk(make_images(more, numbered_names(3), {80, 60}), QString(),
                             std::nullopt);
    QCOMPARE(window->cards.size(), 6);
    QCOMPARE(window->status_label->text(), busy);
    // The window itself is never shown here, so visibility is required only if it is.
    QVERIFY(window->status_label->isVisible() || !window->isVisible());
    QVERIFY(!window->progress_bar->isHidden());

    // Clearing the label first means the next check sees a fresh message, not the earlier one.
    window->status_label->clear();
    QVERIFY(!opens_modal_dialog(window.get(), [&] { window->_export_images(); }));
    QCOMPARE(window->status_label->text(), busy);

    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), false);
    // 6 images at 2 per page give three pages, none lost to the refused operations.
    QCOMPARE(folder_entries(out->path()).size(), 3);
    QVERIFY(window->progress_bar->isHidden());

    // Once the pages are written, imports work again.
    window->_add_images_bulk(make_images(more, numbered_names(3), {80, 60}), QString(),
                             std::nullopt);
    QCOMPARE(window->cards.size(), 9);
}

// Cancel ends the export at once, also while a page is being made: nothing
// is written, and the workers stop and give their threads back.
void TestContactSheetExport::cancel_while_the_first_page_is_made_writes_nothing()
{
    open_window(6);
    start_contact_export(*window,
                         {QStringLiteral("x"), out->path(), QStringLiteral("grid"), 2, 60, 2});
    const QPointer<ContactSheetPipeline> pipeline =
        QuillaryTestPeer::contact_export_in_progress(*window);
    QVERIFY(pipeline);
    QSignalSpy finished(pipeline.data(), &ContactSheetPipeline::finished);
    // The cancel comes straight after the start, before the first page is written.
    window->cancel_btn->click();
    // Only 5 s are allowed here, against 60 s elsewhere, so the cancel must end the export
    // promptly and not after the pages are made.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(window->status_label->text(), QStringLiteral("✓ Export cancelled"));
    QVERIFY(window->progress_bar->isHidden());
    // The pipeline object goes away only after finished is emitted, so this polls until the
    // QPointer turns null.
    QTRY_VERIFY(pipeline.isNull());
    QVERIFY(folder_entries(out->path()).isEmpty());
    QVERIFY(!QuillaryTestPeer::contact_export_in_progress(*window));
}

// Creates the QApplication and runs the slots; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestContactSheetExport)
#include "tst_contact_sheet_export.moc"
