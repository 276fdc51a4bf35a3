// The image export and the summary import on the real window: names, files
// and messages, the preview dialog, the export menu, cancel, failures, an
// export into the sources' own folder, and notes coming back from a summary.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "export_manager.h"
#include "file_fixtures.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_components.h"
#include "ui_dialogs.h"
#include "ui_styles.h"
#include "window_test_peer.h"

using namespace test_support;

using namespace file_fixtures;

namespace {

// Returns the names beginning with .quillary, which these tests treat as the export's temporary
// files; every check expects none to remain once an export has ended.
QStringList temporary_leftovers(const QString& folder)
{
    return folder_entries(folder).filter(QRegularExpression(QStringLiteral("^\\.quillary")));
}

// These are the answers run_export gives the preview dialog. With accept false it presses Cancel
// instead of Export.
struct DialogAnswer
{
    QString prefix;
    QString folder;
    bool mapping = false;
    bool accept = true;
};

// Runs the export, answering its preview dialog.
void run_export(Quillary& window, const DialogAnswer& answer)
{
    // Stays false if no preview dialog was found, which fails the test after the export returns.
    bool answered = false;
    // The single shot is queued before the export starts. It fires inside the event loop of the
    // modal preview dialog, which is the active modal widget by then.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ExportPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->prefix_edit->setText(answer.prefix);
        dialog->folder_edit->setText(answer.folder);
        dialog->mapping_toggle->setChecked(answer.mapping);
        // The refresh is called at once rather than waiting for the dialog's debounced one, so the
        // Export button's state matches the answers before it is clicked.
        dialog->_refresh();
        answered = true;
        if (!answer.accept)
            dialog->cancel_button->click();
        else if (dialog->export_button->isEnabled())
            dialog->export_button->click();
        else
            dialog
                ->accept();  // as Enter could before the dialog's check caught up; the export refuses too
    });
    // This runs the dialog and the export; every caller checks files and the status as soon as it
    // returns.
    window._export_images();
    QVERIFY(answered);
}

QString status_of(const Quillary& window)
{
    return window.status_label->text();
}

void set_note_and_color(Quillary& window, int index, const QString& note, const QString& color)
{
    // Writes go directly into the window's maps, keyed by the card's path. An empty note or colour
    // adds no entry, but a note of whitespace is stored as given.
    ThumbnailCard* card = window.cards.at(index);
    if (!note.isEmpty())
        window.custom_notes.insert(card->path, note);
    if (!color.isEmpty())
        window.temp_colors.insert(card->path, color);
}

// The header every summary begins with; it is used both for expected files and for summaries
// written to be imported.
const QByteArray SUMMARY_HEAD = "QUILLARY_DATA\n===================================\n\n";

// A summary with an entry for a.png followed by zero bytes up to `size`, as
// a hole that takes no disk space.
void write_sparse_summary(const QString& path, qint64 size)
{
    // The entry for a.png comes first, so a matching image exists and only the size can make the
    // import fail.
    write_bytes(path, SUMMARY_HEAD + "FILE: a.png\nNOTE: x\n--------------------\n");
    QFile file(path);
    QVERIFY(file.resize(size));
}

std::unique_ptr<QMimeData> file_payload(const QStringList& paths)
{
    // Holds local file URLs, the form a dropped file list takes. The drop events only point to
    // this data, so the caller keeps it alive while they are sent.
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

}  // namespace

// Each test gets fresh source and output folders from init and a window from open_window, which
// cleanup destroys. The configuration home stays one temporary folder for the whole run.
class TestImageExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_follow_the_sequence_data();
    void names_follow_the_sequence();
    void extensions_keep_their_case();
    void summary_and_mapping_files_data();
    void summary_and_mapping_files();
    void worked_example_written_byte_for_byte();
    void undecodable_image_leaves_a_gap();
    void source_deleted_during_the_export_is_skipped();
    void notes_the_summary_alters_are_named();
    void cancel_keeps_copies_and_writes_no_files();
    void unreadable_images_interleaved_keep_their_gaps_data();
    void unreadable_images_interleaved_keep_their_gaps();
    void cancel_drops_the_copies_made_ahead();
    void events_are_processed_while_an_image_is_checked();
    void cancelled_dialog_saves_nothing();
    void export_into_the_sources_folder_data();
    void export_into_the_sources_folder();
    void failures_are_reported_data();
    void failures_are_reported();

    void dialog_layout_and_getters();
    void dialog_warnings_and_export_button_data();
    void dialog_warnings_and_export_button();
    void enter_runs_export_only_when_enabled_data();
    void enter_runs_export_only_when_enabled();
    void dialog_refresh_is_debounced();
    void export_menu_entries_and_position();
    void export_menu_needs_a_sending_button();
    void open_last_export_folder_warns_when_missing();
    void empty_sequence_exports_nothing();

    void summary_import_restores_notes_and_colors();
    void summary_import_messages_data();
    void summary_import_messages();
    void summary_import_progress_data();
    void summary_import_progress();
    void round_trip_through_export_and_import();
    void summary_only_drops_and_choices_import_data();
    void summary_only_drops_and_choices_import();

private:
    // A window with the given images of `sources` (in that order).
    void open_window(const QStringList& paths);

    QTemporaryDir config_home;
    std::unique_ptr<QTemporaryDir> sources;
    std::unique_ptr<QTemporaryDir> out;
    std::unique_ptr<Quillary> window;
};

void TestImageExport::initTestCase()
{
    // Points XDG_CONFIG_HOME at a temporary folder before any window exists, so configuration
    // paths resolved from it during the run land there.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
}

void TestImageExport::init()
{
    sources = std::make_unique<QTemporaryDir>();
    out = std::make_unique<QTemporaryDir>();
    QVERIFY(sources->isValid() && out->isValid());
}

void TestImageExport::cleanup()
{
    // The window is destroyed first, before the next init replaces the folders it read from.
    window.reset();
}

void TestImageExport::open_window(const QStringList& paths)
{
    window = std::make_unique<Quillary>();
    window->resize(1000, 700);
    window->_add_images_bulk(paths, QString(), std::nullopt);
    // Each path must become one card, because the tests index cards by their position in paths.
    QCOMPARE(window->cards.size(), paths.size());
}

// --- copies, names and messages ------------------------------------------------

void TestImageExport::names_follow_the_sequence_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // Numbers are padded to the digit count of the total: 9 cards give one digit, 10 give two and
    // 100 give three.
    QTest::newRow("9 cards") << 9 << "prefix1.png"
                             << "prefix9.png";
    QTest::newRow("10 cards") << 10 << "prefix01.png"
                              << "prefix10.png";
    QTest::newRow("100 cards") << 100 << "prefix001.png"
                               << "prefix100.png";
}

void TestImageExport::names_follow_the_sequence()
{
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QStringList names;
    // Source names count down, so for 9 cards the first card is src_009.png. The copy numbered 1
    // must hold that card's bytes, not those of the alphabetically first source.
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("src_%1.png").arg(count - i, 3, 10, QLatin1Char('0')));
    const QStringList paths = make_images(*sources, names, {8, 6});
    open_window(paths);

    // The aggregate order is prefix, folder, mapping; accept keeps its default of true.
    run_export(*window, {QStringLiteral("prefix"), out->path(), false});
    const QStringList written = folder_entries(out->path());
    QCOMPARE(written.size(), count);
    QCOMPARE(written.first(), first);
    QCOMPARE(written.last(), last);
    // The copies are the sources' bytes, in sequence order.
    QCOMPARE(read_bytes(out->filePath(first)), read_bytes(paths.first()));
    QCOMPARE(read_bytes(out->filePath(last)), read_bytes(paths.last()));
    QCOMPARE(status_of(*window), QStringLiteral("✓ Export complete."));
    // The progress bar is hidden again once the export completes.
    QVERIFY(window->progress_bar->isHidden());
}

void TestImageExport::extensions_keep_their_case()
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The JPG and BMP files are saved by hand so their extensions keep the case under test.
    QVERIFY(image.save(sources->filePath("b.JPG"), "JPG"));
    QVERIFY(image.save(sources->filePath("c.bmp"), "BMP"));
    const QStringList paths{make_images(*sources, {"a.png"}).first(), sources->filePath("b.JPG"),
                            sources->filePath("c.bmp")};
    open_window(paths);
    run_export(*window, {QStringLiteral("x_"), out->path(), false});
    // Only a number replaces the stem; each extension is kept exactly as written, .JPG included.
    QCOMPARE(folder_entries(out->path()), QStringList({"x_1.png", "x_2.JPG", "x_3.bmp"}));
    QCOMPARE(read_bytes(out->filePath("x_2.JPG")), read_bytes(paths.at(1)));
}

void TestImageExport::summary_and_mapping_files_data()
{
    QTest::addColumn<bool>("with_note");
    QTest::addColumn<bool>("mapping");
    QTest::addColumn<QString>("status");
    // The status names the extra files written: the summary when there is a note, the mapping when
    // the toggle is on, and both joined by & when both apply.
    QTest::newRow("images only") << false << false << "✓ Export complete.";
    QTest::newRow("mapping") << false << true << "✓ Export complete. (Mapping included)";
    QTest::newRow("summary") << true << false << "✓ Export complete. (Summary included)";
    QTest::newRow("both") << true << true << "✓ Export complete. (Summary & Mapping included)";
}

void TestImageExport::summary_and_mapping_files()
{
    QFETCH(bool, with_note);
    QFETCH(bool, mapping);
    QFETCH(QString, status);
    open_window(make_images(*sources, {"a.png", "b.png"}));
    // A note of whitespace only counts as none.
    set_note_and_color(*window, 0, with_note ? QStringLiteral(" keep ") : QStringLiteral("  \n "),
                       QString());
    // An older summary stays when the export writes none.
    write_bytes(out->filePath("s_quillary_data.txt"), "older");

    run_export(*window, {QStringLiteral("s"), out->path(), mapping});
    QCOMPARE(status_of(*window), status);
    const QByteArray summary = read_bytes(out->filePath("s_quillary_data.txt"));
    // With the note, the summary replaces the older file and holds the note trimmed to keep.
    // Without it, the older file is left untouched.
    QCOMPARE(summary,
             with_note ? SUMMARY_HEAD + "FILE: s1.png\nNOTE: keep\n--------------------\n"
                       : QByteArray("older"));
    QCOMPARE(QFile::exists(out->filePath("s_name_mapping.txt")), mapping);
    if (mapping) {
        // The mapping holds two header lines and a blank line, then one line per copy reading new
        // name -> original name.
        QCOMPARE(read_bytes(out->filePath("s_name_mapping.txt")),
                 QByteArray("FILENAME MAPPING (EXPORT <-> ORIGINAL)\n"
                            "========================================\n\n"
                            "s1.png -> a.png\ns2.png -> b.png\n"));
    }
    // The answers of the dialog are kept for the next export.
    QCOMPARE(window->saved_export_prefix, QStringLiteral("s"));
    QCOMPARE(window->last_export_dir, out->path());
    QCOMPARE(window->settings_manager->get_bool(QStringLiteral("export_mapping_enabled")), mapping);
    QCOMPARE(window->settings_manager->get_string(QStringLiteral("export_prefix")),
             QStringLiteral("s"));
}

void TestImageExport::worked_example_written_byte_for_byte()
{
    open_window(make_images(*sources, {"one.png", "two.png", "three.png"}));
    // Card 0 has a colour and a note, card 1 has a note with leading spaces and a trailing
    // newline, and card 2 has nothing.
    set_note_and_color(*window, 0, QStringLiteral("wide view"), QStringLiteral("#2979FF"));
    set_note_and_color(*window, 1, QStringLiteral("  first line\nsecond line\n"), QString());
    run_export(*window, {QStringLiteral("shot_"), out->path(), false});
    // The file name is the prefix plus _quillary_data.txt, hence the double underscore. COLOR
    // comes before NOTE, card 1's note is trimmed at both ends but keeps its inner newline, and
    // card 2 has no entry.
    QCOMPARE(read_bytes(out->filePath("shot__quillary_data.txt")),
             SUMMARY_HEAD
                 + "FILE: shot_1.png\nCOLOR: #2979FF\nNOTE: wide view\n--------------------\n"
                   "FILE: shot_2.png\nNOTE: first line\nsecond line\n--------------------\n");
}

void TestImageExport::undecodable_image_leaves_a_gap()
{
    const QStringList images = make_images(*sources, {"a.png", "c.png"});
    const QString broken = sources->filePath("b.png");
    write_bytes(broken, "not an image at all");
    open_window({images.at(0), broken, images.at(1)});
    // The broken card gets a note and colour to show they are dropped along with it.
    set_note_and_color(*window, 1, QStringLiteral("lost"), QStringLiteral("#ffffff"));
    set_note_and_color(*window, 2, QStringLiteral("kept"), QString());

    StdoutCapture capture;
    run_export(*window, {QStringLiteral("p"), out->path(), true});
    const QString printed = capture.finish();
    // Numbers follow positions, so the broken second card leaves p2.png unused.
    QCOMPARE(folder_entries(out->path()),
             QStringList({"p1.png", "p3.png", "p_name_mapping.txt", "p_quillary_data.txt"}));
    // mid(3) drops the two header lines and the blank line; the last empty piece comes from the
    // final newline.
    QCOMPARE(read_bytes(out->filePath("p_name_mapping.txt")).split('\n').mid(3),
             QList<QByteArray>({"p1.png -> a.png", "p3.png -> c.png", ""}));
    // Only the kept card appears; the skipped image's note and colour are left out.
    QCOMPARE(read_bytes(out->filePath("p_quillary_data.txt")),
             SUMMARY_HEAD + "FILE: p3.png\nNOTE: kept\n--------------------\n");
    // The skip is said, and the console names the image.
    QCOMPARE(status_of(*window),
             QStringLiteral("✓ Export complete. (Summary & Mapping included) — 1 skipped"));
    QVERIFY2(printed.contains(QStringLiteral("Skipped b.png: not a readable image\n")),
             qPrintable(printed));
    QCOMPARE(printed.count(QStringLiteral("Skipped")), 1);
}

void TestImageExport::source_deleted_during_the_export_is_skipped()
{
    const QStringList paths = make_images(*sources, {"a.png", "b.png", "c.png"});
    open_window(paths);
    // Deleted while the second image is under way.
    connect(window->progress_bar, &QProgressBar::valueChanged, window.get(), [&paths](int value) {
        if (value == 2)
            QFile::remove(paths.at(2));
    });
    StdoutCapture capture;
    run_export(*window, {QStringLiteral("p"), out->path(), false});
    const QString printed = capture.finish();
    // The third copy is skipped, and neither a summary nor a mapping is written, since no card has
    // a note and the toggle is off.
    QCOMPARE(folder_entries(out->path()), QStringList({"p1.png", "p2.png"}));
    QCOMPARE(status_of(*window), QStringLiteral("✓ Export complete. — 1 skipped"));
    QVERIFY2(printed.contains(QStringLiteral("Skipped c.png: the file no longer exists\n")),
             qPrintable(printed));
    QCOMPARE(printed.count(QStringLiteral("Skipped")), 1);
}

void TestImageExport::notes_the_summary_alters_are_named()
{
    open_window(make_images(*sources, {"a.png", "b.png", "c.png", "d.png"}));
    // Three of these notes hold text that the summary will not read back as typed; the plain note
    // on card 2 is the control.
    set_note_and_color(*window, 0, QStringLiteral("points:\n- one\n- two"), QString());
    set_note_and_color(*window, 1, QStringLiteral("as in FILE: x.png"), QStringLiteral("#2979FF"));
    set_note_and_color(*window, 2, QStringLiteral("plain note"), QString());
    set_note_and_color(*window, 3, QStringLiteral("COLOR: #123456 sky"), QString());

    StdoutCapture capture;
    run_export(*window, {QStringLiteral("n"), out->path(), false});
    const QString printed = capture.finish();
    QCOMPARE(
        status_of(*window),
        QStringLiteral("✓ Export complete. (Summary included) — 3 note(s) won't reimport as is"));
    const QString line = QStringLiteral(
        "Note of %1 will not come back as typed when the summary file is imported\n");
    // The three lines come out one after another, in card order.
    QVERIFY2(printed.contains(line.arg("a.png") + line.arg("b.png") + line.arg("d.png")),
             qPrintable(printed));
    QVERIFY(!printed.contains(line.arg("c.png")));
    // The summary file itself holds the notes as typed.
    QVERIFY(
        read_bytes(out->filePath("n_quillary_data.txt")).contains("NOTE: points:\n- one\n- two\n"));
}

void TestImageExport::cancel_keeps_copies_and_writes_no_files()
{
    open_window(make_images(*sources, numbered_names(5)));
    set_note_and_color(*window, 0, QStringLiteral("note"), QString());
    // Cancel while the third image is under way: it is still finished.
    connect(window->progress_bar, &QProgressBar::valueChanged, window.get(), [this](int value) {
        if (value == 3)
            window->cancel_btn->click();
    });
    run_export(*window, {QStringLiteral("c"), out->path(), true});
    // The three finished copies stay and the rest are never made. Neither the summary nor the
    // mapping is written, although card 0 has a note and the toggle is on.
    QCOMPARE(folder_entries(out->path()), QStringList({"c1.png", "c2.png", "c3.png"}));
    QCOMPARE(status_of(*window), QStringLiteral("✓ Export cancelled"));
    QVERIFY(window->progress_bar->isHidden());
    QVERIFY(window->cancel_btn->isHidden());
}

void TestImageExport::unreadable_images_interleaved_keep_their_gaps_data()
{
    // One letter per card: r a readable image, u an unreadable file, m a
    // readable image whose file is missing by the time of the export.
    QTest::addColumn<QString>("cards");
    QTest::newRow("one gap") << "rur";
    QTest::newRow("gaps at both ends") << "urrru";
    QTest::newRow("runs of gaps between images") << "ruurmrru";
    // Ten cards switch the names to two digits, k01 to k10.
    QTest::newRow("ten cards, two digits") << "rurrmrurru";
}

// The checks run ahead of the copies, but the folder, the mapping and
// summary files and the console come out as a plain loop over the sequence
// writes them: numbers by position, gaps where images were skipped.
void TestImageExport::unreadable_images_interleaved_keep_their_gaps()
{
    QFETCH(QString, cards);
    QStringList paths;
    for (int i = 0; i < cards.size(); ++i) {
        const QString name = QStringLiteral("src%1.png").arg(i);
        if (cards.at(i) == QLatin1Char('u')) {
            paths.append(sources->filePath(name));
            write_bytes(paths.last(), "not an image");
        } else {
            // Each readable image has its own width, so its bytes differ from every other source
            // and a copy of the wrong source would be caught.
            paths.append(make_images(*sources, {name}, {6 + i, 4}).first());
        }
    }
    open_window(paths);
    for (int i = 0; i < cards.size(); ++i)
        set_note_and_color(*window, i, QStringLiteral("note %1").arg(i),
                           i % 2 ? QStringLiteral("#00FF00") : QString());
    for (int i = 0; i < cards.size(); ++i) {
        // These files are removed only after the window has its cards, so the card exists but its
        // file is gone by export time.
        if (cards.at(i) == QLatin1Char('m'))
            QVERIFY(QFile::remove(paths.at(i)));
    }

    QStringList copies;
    QByteArray mapping =
        "FILENAME MAPPING (EXPORT <-> ORIGINAL)\n========================================\n\n";
    QByteArray summary = SUMMARY_HEAD;
    QString console;
    // names.at(i) is the name position i gets; skipped positions have names too, so their numbers
    // stay unused.
    const QStringList names = export_file_names(QStringLiteral("k"), paths);
    for (int i = 0; i < cards.size(); ++i) {
        const QString source = QFileInfo(paths.at(i)).fileName();
        // A skipped card adds only its console line, in sequence order, and writes no copy,
        // mapping line or summary entry.
        if (cards.at(i) != QLatin1Char('r')) {
            console += QStringLiteral("Skipped %1: %2\n")
                           .arg(source,
                                cards.at(i) == QLatin1Char('u')
                                    ? QStringLiteral("not a readable image")
                                    : QStringLiteral("the file no longer exists"));
            continue;
        }
        copies.append(names.at(i));
        mapping += (names.at(i) + " -> " + source + "\n").toUtf8();
        summary += ("FILE: " + names.at(i) + "\n").toUtf8();
        if (i % 2)
            summary += "COLOR: #00FF00\n";
        summary += QStringLiteral("NOTE: note %1\n--------------------\n").arg(i).toUtf8();
    }

    StdoutCapture capture;
    run_export(*window, {QStringLiteral("k"), out->path(), true});
    // The export's own lines, in the order printed (thumbnail loads print too).
    const QStringList printed =
        capture.finish()
            .split(QLatin1Char('\n'))
            .filter(QRegularExpression(QStringLiteral("^(Skipped|Error exporting|Note of) ")));
    // The expected text ends in a newline; SkipEmptyParts drops the empty piece after it, so both
    // lists hold only the lines.
    QCOMPARE(printed, console.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    QCOMPARE(folder_entries(out->path()),
             copies + QStringList({"k_name_mapping.txt", "k_quillary_data.txt"}));
    for (const QString& copy : std::as_const(copies))
        QCOMPARE(read_bytes(out->filePath(copy)), read_bytes(paths.at(names.indexOf(copy))));
    QCOMPARE(read_bytes(out->filePath("k_name_mapping.txt")), mapping);
    QCOMPARE(read_bytes(out->filePath("k_quillary_data.txt")), summary);
    QCOMPARE(status_of(*window),
             QStringLiteral("✓ Export complete. (Summary & Mapping included) — %1 skipped")
                 .arg(cards.size() - copies.size()));
    // Progress counts every card, skipped ones included.
    QCOMPARE(window->progress_bar->value(), cards.size());
}

// Copies checked and made ahead of the cancel never appear: the folder holds
// the committed copies and nothing else, not even a hidden temporary file.
void TestImageExport::cancel_drops_the_copies_made_ahead()
{
    open_window(make_images(*sources, numbered_names(8), {64, 48}));
    bool ahead_seen = false;
    connect(window->progress_bar, &QProgressBar::valueChanged, window.get(), [&](int value) {
        // The slot acts only once, when the progress value reaches 2.
        if (value != 2)
            return;
        // The copies of the images after the second are staged by now, or soon.
        QTRY_VERIFY_WITH_TIMEOUT(!temporary_leftovers(out->path()).isEmpty(), 10000);
        ahead_seen = true;
        // Cancel is pressed only after a staged temporary file has been seen in the output folder.
        window->cancel_btn->click();
    });
    run_export(*window, {QStringLiteral("c"), out->path(), true});
    // This proves the slot ran and saw a staged copy, so the checks below cover copies made ahead.
    QVERIFY(ahead_seen);
    // Only the two committed copies remain: the staged temporaries are gone, and no mapping is
    // written although the toggle is on.
    QCOMPARE(folder_entries(out->path()), QStringList({"c1.png", "c2.png"}));
    QCOMPARE(status_of(*window), QStringLiteral("✓ Export cancelled"));
    QVERIFY(window->progress_bar->isHidden());
}

// The window keeps handling events while an image is checked: here a file
// that is no image, which the check tries again and again over about a second.
void TestImageExport::events_are_processed_while_an_image_is_checked()
{
    const QStringList images = make_images(*sources, {"a.png", "c.png"});
    const QString broken = sources->filePath("b.png");
    write_bytes(broken, "not an image at all");
    open_window({images.at(0), broken, images.at(1)});

    // Ticks counted by the progress value they saw: a loop that processes
    // events only between images sees one or two per value.
    QHash<int, int> ticks;
    QTimer timer;
    connect(&timer, &QTimer::timeout, window.get(),
            [&] { ++ticks[window->progress_bar->value()]; });
    // The start is queued like the dialog's answer, so it runs in the dialog's event loop just
    // before the export begins.
    QTimer::singleShot(0, window.get(), [&] { timer.start(5); });
    run_export(*window, {QStringLiteral("e"), out->path(), false});
    timer.stop();
    QCOMPARE(folder_entries(out->path()), QStringList({"e1.png", "e3.png"}));
    // This finds the largest number of ticks at one progress value; the check of b.png holds one
    // value for about a second, time for many 5 ms ticks.
    int most = 0;
    for (const int count : std::as_const(ticks))
        most = std::max(most, count);
    QVERIFY2(most >= 10,
             qPrintable(QStringLiteral("at most %1 ticks at one progress value").arg(most)));
}

void TestImageExport::cancelled_dialog_saves_nothing()
{
    open_window(make_images(*sources, {"a.png"}));
    // These values come from before the dialog, and the cancelled dialog must not overwrite them.
    window->saved_export_prefix = QStringLiteral("before");
    window->settings_manager->set(QStringLiteral("export_mapping_enabled"), false);
    // The dialog is filled with a new prefix and the mapping on, then cancelled.
    run_export(*window, {QStringLiteral("after"), out->path(), true, false});
    QCOMPARE(window->saved_export_prefix, QStringLiteral("before"));
    QVERIFY(!window->settings_manager->get_bool(QStringLiteral("export_mapping_enabled")));
    QVERIFY(folder_entries(out->path()).isEmpty());
}

void TestImageExport::export_into_the_sources_folder_data()
{
    // Files of the sources' folder; "name=target" is a symbolic link,
    // "name#target" a hard link. The sequence lists some of them.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("sequence");
    // With prefix img and three cards the new names are img1, img2 and img3. Each of them is also
    // a source name, read before or after it is overwritten.
    QTest::newRow("new names hit later sources")
        << QStringList{"img1.png", "img01.png", "img2.png"}
        << QStringList{"img1.png", "img01.png", "img2.png"};
    QTest::newRow("new names hit earlier sources")
        << QStringList{"img1.png", "img01.png", "img2.png"}
        << QStringList{"img2.png", "img1.png", "img01.png"};
    // In the rotation img1 gets img3's bytes, img2 gets img1's and img3 gets img2's, so each new
    // name overwrites a source that another copy still needs.
    QTest::newRow("rotation") << QStringList{"img1.png", "img2.png", "img3.png"}
                              << QStringList{"img3.png", "img1.png", "img2.png"};
    // alias.png links to img1.png: img2.png gets alias's content, the old img1, while img1.png
    // itself is replaced by img2's image.
    QTest::newRow("a link and its target share one file")
        << QStringList{"img1.png", "img2.png", "alias.png=img1.png"}
        << QStringList{"img2.png", "alias.png", "img1.png"};
    // img1.png is a link into keep. Giving img1.png new content must replace the link and leave
    // keep/a.png as it was.
    QTest::newRow("a link whose target is replaced")
        << QStringList{"keep/a.png", "img2.png", "img1.png=keep/a.png"}
        << QStringList{"img2.png", "img1.png"};
    // hard.png shares img1.png's file. Replacing img1.png must not change hard.png, which no new
    // name covers.
    QTest::newRow("hard links") << QStringList{"img1.png", "img2.png", "hard.png#img1.png"}
                                << QStringList{"img2.png", "hard.png", "img1.png"};
}

void TestImageExport::export_into_the_sources_folder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, sequence);
    QDir folder(sources->path());
    QVERIFY(folder.mkpath("keep"));
    // Each plain image gets its own width and hue, so every source has different bytes.
    int hue = 0;
    for (const QString& file : files) {
        if (file.contains('=')) {
            // QFile::link makes a symbolic link named by the part before = that points at the part
            // after it.
            QVERIFY(QFile::link(folder.filePath(file.section('=', 1)),
                                folder.filePath(file.section('=', 0, 0))));
        } else if (file.contains('#')) {
            // ::link makes a hard link, a second name for the same file, and returns 0 on success.
            QCOMPARE(
                ::link(QFile::encodeName(folder.filePath(file.section('#', 1))).constData(),
                       QFile::encodeName(folder.filePath(file.section('#', 0, 0))).constData()),
                0);
        } else {
            QImage image(12 + hue, 9, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(hue * 40, 200, 200));
            QVERIFY(image.save(folder.filePath(file)));
            ++hue;
        }
    }
    QHash<QString, QByteArray> original;  // every file of the folder, read through links
    for (const QString& name : folder_entries(folder.path()))
        original.insert(name, read_bytes(folder.filePath(name)));
    // keep/a.png is added by its relative path, so the final check covers it too.
    original.insert("keep/a.png", read_bytes(folder.filePath("keep/a.png")));
    QStringList paths;
    for (const QString& name : sequence)
        paths.append(folder.filePath(name));
    open_window(paths);

    // The export folder is the sources' own folder.
    run_export(*window, {QStringLiteral("img"), folder.path(), false});
    QCOMPARE(status_of(*window), QStringLiteral("✓ Export complete."));
    const QStringList new_names = export_file_names(QStringLiteral("img"), paths);
    for (int i = 0; i < sequence.size(); ++i) {
        // Each new name must hold the bytes its source had before the export began, read through
        // any link.
        QVERIFY2(read_bytes(folder.filePath(new_names.at(i))) == original.value(sequence.at(i)),
                 qPrintable(new_names.at(i) + " does not hold " + sequence.at(i)));
        // A new name may stay a symbolic link only where it is also its source's own name;
        // otherwise the copy must be a real file.
        QVERIFY(!QFileInfo(folder.filePath(new_names.at(i))).isSymLink()
                || new_names.at(i) == sequence.at(i));
    }
    // Files that no new name replaced are as they were.
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QFileInfo info(folder.filePath(it.key()));
        // Files now holding new content are skipped, and so are links whose target's file name is
        // a new name, since reading them shows that new content.
        if (new_names.contains(it.key())
            || (info.isSymLink() && new_names.contains(info.symLinkTarget().section('/', -1))))
            continue;
        QVERIFY2(read_bytes(info.filePath()) == it.value(), qPrintable(it.key() + " changed"));
    }
    QVERIFY(temporary_leftovers(folder.path()).isEmpty());
}

void TestImageExport::failures_are_reported_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("in_the_way");  // a folder of this name stands in the export folder
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("console");
    // %1 and %2 in the console text stand for the first and second source paths, which the test
    // fills in.
    QTest::newRow("a copy meets a folder")
        << "p"
        << "p2.png"
        << "✓ ⚠ Export incomplete: 1 of 3 images not copied. (Summary & Mapping included)"
        << "Error exporting %2: ";
    QTest::newRow("the summary meets a folder")
        << "p"
        << "p_quillary_data.txt"
        << "✓ ⚠ Export incomplete: summary file not written. (Mapping included)"
        << "Error creating summary file: ";
    QTest::newRow("the mapping meets a folder")
        << "p"
        << "p_name_mapping.txt"
        << "✓ ⚠ Export incomplete: mapping file not written. (Summary included)"
        << "Error creating mapping file: ";
    // The dialog itself refuses a prefix with /, so run_export accepts the dialog directly and the
    // export has to refuse every name on its own.
    QTest::newRow("a prefix that leaves the folder")
        << "../p"
        << ""
        << "✓ ⚠ Export incomplete: 3 of 3 images not copied, mapping file not written."
        << "Error exporting %1: ../p1.png is not a plain file name";
}

void TestImageExport::failures_are_reported()
{
    QFETCH(QString, prefix);
    QFETCH(QString, in_the_way);
    QFETCH(QString, status);
    QFETCH(QString, console);
    const QStringList paths = make_images(*sources, {"a.png", "b.png", "c.png"});
    open_window(paths);
    // A note makes a summary due, so the summary row has a file that can fail.
    set_note_and_color(*window, 0, QStringLiteral("note"), QString());
    QVERIFY(QDir(out->path()).mkpath("export"));
    const QString folder = out->filePath("export");
    // A folder with the name of one output file stands where that file would be written.
    if (!in_the_way.isEmpty())
        QVERIFY(QDir(folder).mkdir(in_the_way));

    StdoutCapture capture;
    run_export(*window, {prefix, folder, true});
    const QString printed = capture.finish();
    QCOMPARE(status_of(*window), status);
    // Puts the source paths of cards 0 and 1 into the expected console text.
    console.replace(QStringLiteral("%1"), paths.at(0)).replace(QStringLiteral("%2"), paths.at(1));
    QVERIFY2(printed.contains(console), qPrintable(printed));
    QVERIFY(temporary_leftovers(folder).isEmpty());
    // Nothing was written beside the export folder.
    QCOMPARE(folder_entries(out->path()), QStringList({"export"}));
}

// --- the preview dialog and the menu -------------------------------------------

void TestImageExport::dialog_layout_and_getters()
{
    open_window(make_images(*sources, {"a.png", "b.JPG"}));
    // The arguments after the parent are the prefix, mapping on, and a folder padded with spaces.
    ExportPreviewDialog dialog(window->cards, window.get(), QStringLiteral(" pre "), true,
                               QStringLiteral("  ") + out->path() + QStringLiteral(" "));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Images"));
    QCOMPARE(dialog.width(), 500);
    // The prefix keeps its spaces, while the folder comes back trimmed.
    QCOMPARE(dialog.get_prefix(), QStringLiteral(" pre "));
    QCOMPARE(dialog.get_folder(), out->path());
    QVERIFY(dialog.get_mapping_enabled());
    QCOMPARE(dialog.mapping_toggle->text(), QStringLiteral("☑  Include filename mapping (.txt)"));
    QCOMPARE(dialog.mapping_toggle->styleSheet(), STYLE_TOGGLE_ACTIVE);
    dialog.mapping_toggle->click();
    QVERIFY(!dialog.get_mapping_enabled());
    QCOMPARE(dialog.mapping_toggle->text(), QStringLiteral("☐  Include filename mapping (.txt)"));
    QCOMPARE(dialog.mapping_toggle->styleSheet(), STYLE_TOGGLE_INACTIVE);

    QCOMPARE(dialog.info_label->text(),
             QStringLiteral("2 images will be exported with these names:"));
    QCOMPARE(dialog.table->rowCount(), 2);
    QCOMPARE(dialog.table->horizontalHeaderItem(0)->text(), QStringLiteral("New name"));
    QCOMPARE(dialog.table->horizontalHeaderItem(1)->text(), QStringLiteral("Original file"));
    // The second card's preview name is the prefix, its number and the source's own extension,
    // spaces included.
    QCOMPARE(dialog.table->item(1, 0)->text(), QStringLiteral(" pre 2.JPG"));
    QCOMPARE(dialog.table->item(1, 1)->text(), QStringLiteral("b.JPG"));
    QVERIFY(dialog.table->verticalHeader()->isHidden());
    QCOMPARE(dialog.table->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QCOMPARE(dialog.table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    QCOMPARE(dialog.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(dialog.folder_edit->placeholderText(), QStringLiteral("Choose export folder…"));
    QCOMPARE(dialog.choose_button->text(), QStringLiteral("Choose Folder"));
    QCOMPARE(dialog.export_button->styleSheet(), STYLE_BUTTON_PRIMARY);
    QCOMPARE(dialog.cancel_button->styleSheet(), STYLE_BUTTON_DEFAULT);
}

void TestImageExport::dialog_warnings_and_export_button_data()
{
    QTest::addColumn<int>("existing");    // colliding files p1.png … in the folder
    QTest::addColumn<QString>("folder");  // "out" for the real folder
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("enabled");
    const QString p = QStringLiteral("p");
    const QString bad_prefix = QStringLiteral("⚠  The filename prefix cannot contain / or \\.");
    QTest::newRow("no folder") << 0 << "" << p
                               << "⚠  Please select a valid export folder to enable export."
                               << false;
    QTest::newRow("missing folder")
        << 0 << "/no/such/folder" << p << "⚠  Please select a valid export folder to enable export."
        << false;
    QTest::newRow("clean folder") << 0 << "out" << p << "" << true;
    QTest::newRow("two collisions")
        << 2 << "out" << p << "⚠  2 file(s) will be overwritten: p1.png, p2.png" << true;
    // With seven collisions the first five names are listed and the remaining two are counted.
    QTest::newRow("seven collisions")
        << 7 << "out" << p
        << "⚠  7 file(s) will be overwritten: p1.png, p2.png, p3.png, p4.png, p5.png … (+2 more)"
        << true;
    QTest::newRow("prefix with a slash") << 0 << "out"
                                         << "shots/p" << bad_prefix << false;
    QTest::newRow("prefix with a backslash") << 0 << "out"
                                             << "shots\\p" << bad_prefix << false;
    QTest::newRow("prefix naming the parent") << 0 << "out"
                                              << "../p" << bad_prefix << false;
    // The prefix warning takes precedence over the missing folder.
    QTest::newRow("bad prefix before a missing folder") << 0 << ""
                                                        << "a/" << bad_prefix << false;
    // A prefix of two dots has no slash, so it is accepted.
    QTest::newRow("dots alone are a plain prefix") << 0 << "out"
                                                   << ".."
                                                   << "" << true;
}

void TestImageExport::dialog_warnings_and_export_button()
{
    QFETCH(int, existing);
    QFETCH(QString, folder);
    QFETCH(QString, prefix);
    QFETCH(QString, warning);
    QFETCH(bool, enabled);
    open_window(make_images(*sources, numbered_names(8)));
    for (int i = 1; i <= existing; ++i)
        write_bytes(out->filePath(QStringLiteral("p%1.png").arg(i)), "old");
    write_bytes(out->filePath("P8.png"), "other case");  // names compare case-sensitively

    // The fourth argument starts the mapping toggle unchecked; "out" stands for the test's output
    // folder.
    ExportPreviewDialog dialog(window->cards, window.get(), prefix, false,
                               folder == QLatin1String("out") ? out->path() : folder);
    // The warning label is shown exactly when a warning is expected.
    QCOMPARE(dialog.warning_label->isHidden(), warning.isEmpty());
    if (!warning.isEmpty()) {
        QCOMPARE(dialog.warning_label->text(), warning);
        QCOMPARE(dialog.warning_label->styleSheet(), STYLE_COLLISION_WARN);
        QVERIFY(dialog.warning_label->wordWrap());
    }
    QCOMPARE(dialog.export_button->isEnabled(), enabled);
}

void TestImageExport::enter_runs_export_only_when_enabled_data()
{
    QTest::addColumn<QString>("field");  // where Enter is pressed
    QTest::addColumn<bool>("valid_folder");
    QTest::newRow("prefix, folder chosen") << "prefix" << true;
    QTest::newRow("prefix, no folder") << "prefix" << false;
    QTest::newRow("folder field, folder chosen") << "folder" << true;
    QTest::newRow("mapping toggle focused, no folder") << "toggle" << false;
}

// Enter never flips the mapping toggle: it runs the export, and only while
// the Export button is enabled.
void TestImageExport::enter_runs_export_only_when_enabled()
{
    QFETCH(QString, field);
    QFETCH(bool, valid_folder);
    open_window(make_images(*sources, {"a.png"}));
    // Rows without a valid folder leave it empty, which keeps the Export button disabled.
    ExportPreviewDialog dialog(window->cards, window.get(), QStringLiteral("p"), false,
                               valid_folder ? out->path() : QString());
    dialog.show();
    // Key events need the dialog to be active and the target focused before Enter is sent.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* target = field == QLatin1String("prefix") ? static_cast<QWidget*>(dialog.prefix_edit)
        : field == QLatin1String("folder")             ? static_cast<QWidget*>(dialog.folder_edit)
                                           : static_cast<QWidget*>(dialog.mapping_toggle);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Return);
    // Enter leaves the toggle off, even when the toggle has focus.
    QVERIFY(!dialog.get_mapping_enabled());
    // With a folder the dialog is accepted and closed; without one it stays open and its result is
    // not Accepted.
    QCOMPARE(dialog.result() == QDialog::Accepted, valid_folder);
    QCOMPARE(dialog.isVisible(), !valid_folder);
}

void TestImageExport::dialog_refresh_is_debounced()
{
    open_window(make_images(*sources, {"a.png"}));
    // The defaults are prefix image_ and no folder, so Export starts disabled.
    ExportPreviewDialog dialog(window->cards, window.get());
    QCOMPARE(dialog.get_prefix(), QStringLiteral("image_"));
    QCOMPARE(dialog.table->item(0, 0)->text(), QStringLiteral("image_1.png"));
    QVERIFY(!dialog.export_button->isEnabled());

    dialog.mapping_toggle->click();
    QVERIFY(!dialog._refresh_timer->isActive());  // the toggle changes no name
    dialog.prefix_edit->setText(QStringLiteral("n_"));
    dialog.folder_edit->setText(out->path());
    // Text changes start the 400 ms timer instead of refreshing at once.
    QVERIFY(dialog._refresh_timer->isActive());
    QCOMPARE(dialog._refresh_timer->interval(), 400);
    // Until the timer fires, the table and the button keep their old state.
    QCOMPARE(dialog.table->item(0, 0)->text(), QStringLiteral("image_1.png"));
    QVERIFY(!dialog.export_button->isEnabled());
    // QTRY polls until the timer has fired and the table shows the new prefix.
    QTRY_COMPARE(dialog.table->item(0, 0)->text(), QStringLiteral("n_1.png"));
    QVERIFY(dialog.export_button->isEnabled());
    QVERIFY(dialog.warning_label->isHidden());
}

void TestImageExport::export_menu_entries_and_position()
{
    open_window(make_images(*sources, {"a.png"}));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QPushButton* button = nullptr;
    // The export button is found by its label.
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == QStringLiteral("↓ Export ▾"))
            button = candidate;
    }
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Export images or contact sheet"));
    QCOMPARE(button->styleSheet(), STYLE_TB_EXPORT);

    QStringList texts;
    QPoint shown_at;
    QString sheet;
    // The menu runs its own event loop, where this single shot records the actions, the position
    // and the style sheet before closing it.
    QTimer::singleShot(0, window.get(), [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (const QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        shown_at = menu->pos();
        sheet = menu->styleSheet();
        menu->close();
    });
    // The click opens the menu; the checks below read what the single shot recorded.
    button->click();
    QCOMPARE(texts,
             QStringList({"🖼 Export images…", "📄 Export contact sheet…", "|",
                          "📂 Open last export folder"}));
    // The menu opens at the button's lower left corner, in global coordinates.
    QCOMPARE(shown_at, button->mapToGlobal(QPoint(0, button->height())));
    QCOMPARE(sheet, MENU_STYLE);
}

void TestImageExport::export_menu_needs_a_sending_button()
{
    open_window(make_images(*sources, {"a.png"}));
    bool popped_up = false;
    QTimer::singleShot(0, window.get(), [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popped_up = true;
            popup->close();
        }
    });
    // The menu is called directly rather than from a button's click, so no button sends it and no
    // menu may pop up.
    window->_show_export_menu();
    // Lets the queued single shot run; it would record and close any popup.
    QCoreApplication::processEvents();
    QVERIFY(!popped_up);
}

void TestImageExport::open_last_export_folder_warns_when_missing()
{
    open_window(make_images(*sources, {"a.png"}));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Points the last export folder at a path that does not exist.
    window->last_export_dir = out->filePath("gone");
    QString warning;
    QTimer::singleShot(0, window.get(), [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // This is queued before the action opens its message box, whose event loop then runs it to
        // record and accept the warning.
        QTimer::singleShot(0, window.get(), [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warning = box->windowTitle() + ": " + box->text();
                box->accept();
            }
        });
        // The last entry is Open last export folder.
        menu->actions().last()->trigger();
        menu->close();
    });
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == QStringLiteral("↓ Export ▾"))
            candidate->click();
    }
    QCOMPARE(warning, QStringLiteral("Error: Path is not a directory:\n") + out->filePath("gone"));
}

void TestImageExport::empty_sequence_exports_nothing()
{
    open_window({});
    bool dialog_opened = false;
    QTimer::singleShot(0, window.get(), [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialog_opened = true;
            modal->close();
        }
    });
    // With nothing to export, no modal dialog opens and no status is set.
    window->_export_images();
    // Lets the queued single shot run, which would catch any dialog.
    QCoreApplication::processEvents();
    QVERIFY(!dialog_opened);
    QVERIFY(window->status_label->text().isEmpty());
}

// --- summary import ------------------------------------------------------------

void TestImageExport::summary_import_restores_notes_and_colors()
{
    QDir other(out->path());
    QVERIFY(other.mkdir("other"));
    const QStringList paths = make_images(*sources, {"a.png", "b.png", "c.png"});
    const QString twin = make_images(*out, {"other/a.png"}).first();  // same name, other folder
    open_window(paths + QStringList{twin});
    set_note_and_color(*window, 2, QStringLiteral("stays"), QStringLiteral("#010101"));
    // Card 2's shown note is set too, so its card matches the note that must survive the import.
    window->cards.at(2)->set_note_text(QStringLiteral("stays"));

    const QString summary = out->filePath("s.txt");
    // The file uses CRLF line endings; b.png has only a colour in mixed case, and C.png differs
    // from c.png only in case.
    write_bytes(
        summary,
        SUMMARY_HEAD
            + "FILE: a.png\r\nCOLOR: #2979FF\r\nNOTE: two\r\nlines\r\n--------------------\r\n"
              "FILE: b.png\r\nCOLOR: #aBcDeF\r\n--------------------\r\n"
              "FILE: C.png\r\nNOTE: wrong case\r\n--------------------\r\n");
    window->import_notes_from_summary(summary);
    // Notes land on a.png and its twin, and colours also on b.png, giving 2 notes and 3 colours.
    // Entries match by file name in any folder, and the match is case-sensitive.
    QCOMPARE(status_of(*window), QStringLiteral("✓ Imported: 2 notes, 3 colors"));
    for (const QString& path : {paths.at(0), twin}) {
        QCOMPARE(window->custom_notes.value(path), QStringLiteral("two\nlines"));
        QCOMPARE(window->temp_colors.value(path), QStringLiteral("#2979FF"));
    }
    // The card's display follows the imported note and colour.
    QCOMPARE(window->cards.at(0)->note_text(), QStringLiteral("two\nlines"));
    QCOMPARE(window->cards.at(0)->_color, QStringLiteral("#2979FF"));
    // The colour is stored as written, mixed case included.
    QCOMPARE(window->temp_colors.value(paths.at(1)), QStringLiteral("#aBcDeF"));
    QVERIFY(!window->custom_notes.contains(paths.at(1)));
    // C.png matched nothing, so card 2 keeps its own note and colour.
    QCOMPARE(window->custom_notes.value(paths.at(2)), QStringLiteral("stays"));
    QCOMPARE(window->temp_colors.value(paths.at(2)), QStringLiteral("#010101"));
    QCOMPARE(window->undo_stack->count(), 1);  // only the addition
}

void TestImageExport::summary_import_messages_data()
{
    QTest::addColumn<QString>("name");
    // "<folder>" makes a folder, "<none>" nothing, "<huge>" a summary of 256 MiB
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("console");
    // Only the missing file gets its own status, and it prints no console line.
    QTest::newRow("missing") << "none.txt" << QByteArray("<none>") << "✓ File not found!" << false;
    QTest::newRow("folder") << "dir.txt" << QByteArray("<folder>") << "✓ Import failed" << true;
    QTest::newRow("invalid UTF-8")
        << "bad.txt" << QByteArray("QUILLARY_DATA\n\xff\n") << "✓ Import failed" << true;
    // When the header is not the first bytes, as with a byte-order mark before it, nothing is
    // imported and no status or console message appears.
    QTest::newRow("byte-order mark")
        << "bom.txt" << QByteArray("\xEF\xBB\xBFQUILLARY_DATA\nFILE: a.png\nNOTE: x\n-\n") << ""
        << false;
    QTest::newRow("no header") << "plain.txt" << QByteArray("FILE: a.png\nNOTE: x\n-\n") << ""
                               << false;
    QTest::newRow("no match") << "s.txt" << SUMMARY_HEAD + "FILE: z.png\nNOTE: x\n-\n"
                              << "✓ No matching images found" << false;
    // The console names a 16 MiB limit, and this file is 256 MiB.
    QTest::newRow("larger than any summary")
        << "huge.txt" << QByteArray("<huge>") << "✓ Import failed" << true;
}

void TestImageExport::summary_import_messages()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    QFETCH(bool, console);
    open_window(make_images(*sources, {"a.png"}));
    const QString path = out->filePath(name);
    if (content == "<folder>")
        QVERIFY(QDir(out->path()).mkdir(name));
    else if (content == "<huge>")
        write_sparse_summary(path, qint64(256) << 20);
    else if (content != "<none>")
        write_bytes(path, content);

    StdoutCapture capture;
    window->import_notes_from_summary(path);
    const QString printed = capture.finish();
    QCOMPARE(status_of(*window), status);
    // A console line starting with Import Error: appears exactly in the rows marked true.
    QCOMPARE(printed.startsWith(QStringLiteral("Import Error: ")), console);
    if (content == "<huge>")
        QVERIFY2(printed.contains(QStringLiteral("larger than 16 MiB")), qPrintable(printed));
    // No row imports a note.
    QVERIFY(window->custom_notes.isEmpty());
}

void TestImageExport::summary_import_progress_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("progress");
    // Up to 20 cards the import shows no progress; at 21 it does, ending at the card count.
    QTest::newRow("20 cards") << 20 << false;
    QTest::newRow("21 cards") << 21 << true;
}

void TestImageExport::summary_import_progress()
{
    QFETCH(int, count);
    QFETCH(bool, progress);
    open_window(make_images(*sources, numbered_names(count), {4, 4}));
    const QString summary = out->filePath("s.txt");
    write_bytes(summary, SUMMARY_HEAD + "FILE: 01.png\nNOTE: hello\n--------------------\n");
    // The spy records every value the progress bar takes during the import.
    QSignalSpy steps(window->progress_bar, &QProgressBar::valueChanged);
    window->import_notes_from_summary(summary);
    QCOMPARE(steps.isEmpty(), !progress);
    if (progress)
        QCOMPARE(steps.last().first().toInt(), count);
    // The bar is hidden again afterwards in both rows.
    QVERIFY(window->progress_bar->isHidden());
    QCOMPARE(status_of(*window), QStringLiteral("✓ Imported: 1 notes, 0 colors"));
}

void TestImageExport::round_trip_through_export_and_import()
{
    open_window(make_images(*sources, {"a.png", "b.png", "c.png"}));
    set_note_and_color(*window, 0, QStringLiteral("first\nsecond"), QStringLiteral("#00ff00"));
    set_note_and_color(*window, 2, QString(), QStringLiteral("#FF0000"));
    run_export(*window, {QStringLiteral("r_"), out->path(), true});

    // The copies, chosen in the import dialog with the summary, get the notes back.
    window = std::make_unique<Quillary>();
    const QStringList copies{out->filePath("r_1.png"), out->filePath("r_2.png"),
                             out->filePath("r_3.png")};
    // The mapping and summary files are chosen together with the copies; prefix r_ plus _ gives
    // their double underscores.
    QuillaryTestPeer::import_chosen_files(*window,
                                          copies
                                              + QStringList{out->filePath("r__name_mapping.txt"),
                                                            out->filePath("r__quillary_data.txt")});
    // Only the three images become cards; the two text files do not.
    QCOMPARE(window->cards.size(), 3);
    QCOMPARE(window->custom_notes.value(copies.at(0)), QStringLiteral("first\nsecond"));
    QCOMPARE(window->temp_colors.value(copies.at(0)), QStringLiteral("#00ff00"));
    QCOMPARE(window->temp_colors.value(copies.at(2)), QStringLiteral("#FF0000"));
    // Card 0's note and colour plus card 2's colour give 1 note and 2 colours; card 1 had nothing.
    QCOMPARE(status_of(*window), QStringLiteral("✓ Imported: 1 notes, 2 colors"));
}

void TestImageExport::summary_only_drops_and_choices_import_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("import dialog") << "dialog";
    QTest::newRow("drop on the canvas") << "canvas";
    QTest::newRow("drop on the scroll area") << "scroll";
}

void TestImageExport::summary_only_drops_and_choices_import()
{
    QFETCH(QString, way);
    const QStringList paths = make_images(*sources, {"a.png"});
    open_window(paths);
    const QString summary = out->filePath("s.txt");
    write_bytes(summary, SUMMARY_HEAD + "FILE: a.png\nNOTE: restored\n--------------------\n");
    if (way == QLatin1String("dialog")) {
        // Only the summary is chosen in the import dialog.
        QuillaryTestPeer::import_chosen_files(*window, {summary});
    } else {
        QWidget* target = way == QLatin1String("canvas") ? static_cast<QWidget*>(window->container)
                                                         : static_cast<QWidget*>(window->scroll);
        const auto mime = file_payload({summary});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton,
                              Qt::NoModifier);
        // The enter and drop events are sent straight to the target, as a drag over it would
        // deliver them.
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Both targets must accept the drop.
        QVERIFY(drop.isAccepted());
    }
    QCOMPARE(window->custom_notes.value(paths.first()), QStringLiteral("restored"));
    // The summary adds no card.
    QCOMPARE(window->cards.size(), 1);
}

QTEST_MAIN(TestImageExport)
#include "tst_image_export.moc"
