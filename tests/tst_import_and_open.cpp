// The import dialog's summary detection and opening files with the system's
// application: the path reaches the application as one exact argument.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include "file_fixtures.h"
#include "settings_manager.h"
#include "test_support.h"
#include "ui_canvas.h"
#include "ui_styles.h"
#include "window_test_peer.h"

using namespace test_support;

// Exercises how imports detect summary text files and how files and folders are handed to the
// desktop opener, using real Quillary windows under QtTest. initTestCase must run first. It moves
// XDG_CONFIG_HOME into a throwaway folder and puts a recording script named xdg-open at the front
// of PATH, so each open writes its arguments to opened.txt instead of starting an application.
// Detection tests call QuillaryTestPeer::find_summary_file with the text file among the chosen
// files, with no chosen files (so the images' folder is probed), or with no images. Later tests
// check the cards an import makes, the wording of load-failure statuses and the card style after
// overlapping reload flashes.
class TestImportAndOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void summary_detection_data();
    void summary_detection();
    void folder_probe_tries_only_first_text_file();
    void chosen_files_are_split();
    void fifo_named_like_a_summary_does_not_block();
    void open_passes_exact_path_data();
    void open_passes_exact_path();
    void open_folder_rejects_a_file();
    void double_click_on_a_card_opens_its_file();
    void import_tells_how_many_images_could_not_be_loaded_data();
    void import_tells_how_many_images_could_not_be_loaded();
    void load_failure_status_names_the_first_files_data();
    void load_failure_status_names_the_first_files();
    void overlapping_flashes_end_in_the_state_style_data();
    void overlapping_flashes_end_in_the_state_style();

private:
    // Lives as long as the test object, so XDG_CONFIG_HOME points at an existing folder for every
    // test function; the folder is deleted together with the object.
    QTemporaryDir config_home;
    // Holds the recording xdg-open script and the opened.txt it writes; both go away with the
    // folder at the end of the run.
    QTemporaryDir fake_bin;
    // Tests remove this file before triggering an open, so its later appearance means that
    // particular open reached the script.
    QString record_path() const { return fake_bin.filePath(QStringLiteral("opened.txt")); }
    // Creates or truncates the file. A failing QVERIFY here returns from this helper only, so the
    // calling test carries on and then fails at its own checks.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

void TestImportAndOpen::initTestCase()
{
    // Set before any Quillary is built, so every window of the run sees the temporary
    // configuration folder.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    // A stand-in for the desktop's opener that records its arguments, one per line.
    const QString opener = fake_bin.filePath(QStringLiteral("xdg-open"));
    // The script prints each argument on its own line into opened.tmp and then renames that file
    // to opened.txt. A rename within one folder replaces the name in one step, so a poll that sees
    // opened.txt never reads a half-written record. Because each argument becomes one line, a path
    // split into several arguments would show up as several lines.
    write(opener,
          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname "
          "\"$0\")/opened.tmp\"\n"
          "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened.txt\"\n");
    // Without the owner execute bit, a PATH lookup would pass over the script.
    QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner);
    // Prepended, so a lookup of xdg-open by name finds the script before any system copy.
    qputenv("PATH", fake_bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
}

// The header must start at byte 0, and the name check ignores case. "header later" has one leading
// space and is rejected; "NOTES.TXT" passes.
void TestImportAndOpen::summary_detection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("is_summary");
    QTest::newRow("summary") << "notes.txt" << QByteArray("QUILLARY_DATA\nrest") << true;
    QTest::newRow("upper-case ending") << "NOTES.TXT" << QByteArray("QUILLARY_DATA v1") << true;
    QTest::newRow("other text") << "readme.txt" << QByteArray("hello") << false;
    QTest::newRow("header later") << "late.txt" << QByteArray(" QUILLARY_DATA") << false;
    // The explicit length 16 covers the 13 header bytes plus the three bytes that are not valid
    // UTF-8. The content therefore does start with the header, yet the row expects rejection.
    QTest::newRow("not utf-8") << "bin.txt" << QByteArray("QUILLARY_DATA\xff\xfe\xfd", 16) << false;
    // An empty file has no header, so it is not a summary.
    QTest::newRow("empty") << "empty.txt" << QByteArray() << false;
}

void TestImportAndOpen::summary_detection()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, is_summary);

    // A fresh folder for each row, so the folder probe below finds this row's text file and
    // nothing else.
    QTemporaryDir dir;
    const QStringList images = make_images(dir, {"a.png"});
    const QString text = dir.filePath(name);
    write(text, content);

    // With the text file among the chosen files, the result is its path for a summary and an empty
    // string otherwise.
    QCOMPARE(QuillaryTestPeer::find_summary_file(images, {text}), is_summary ? text : QString());
    // The same file found by probing the images' folder.
    QCOMPARE(QuillaryTestPeer::find_summary_file(images, {}), is_summary ? text : QString());
    // A summary chosen alone is still recognised.
    QCOMPARE(QuillaryTestPeer::find_summary_file({}, {text}), is_summary ? text : QString());
}

// QDir::Unsorted yields entries in the file system's own order, which varies, so the test first
// finds which .txt comes first in that order. A summary is expected only when that first file is
// two.txt or three.txt. When it is one.txt, the answer must be empty even though two later files
// start with the header; that shows the probe reads a single text file.
void TestImportAndOpen::folder_probe_tries_only_first_text_file()
{
    QTemporaryDir dir;
    const QStringList images = make_images(dir, {"a.png"});
    write(dir.filePath(QStringLiteral("one.txt")), "plain");
    write(dir.filePath(QStringLiteral("two.txt")), "QUILLARY_DATA");
    write(dir.filePath(QStringLiteral("three.txt")), "QUILLARY_DATA");
    QString first_text;
    for (const QString& entry : QDir(dir.path()).entryList(QDir::Files, QDir::Unsorted)) {
        if (entry.endsWith(QLatin1String(".txt"))) {
            first_text = dir.filePath(entry);
            break;
        }
    }
    // For example, a listing of three.txt, one.txt, two.txt expects three.txt, while one.txt,
    // two.txt, three.txt expects an empty string.
    const bool first_is_summary = !first_text.endsWith(QLatin1String("one.txt"));
    QCOMPARE(QuillaryTestPeer::find_summary_file(images, {}),
             first_is_summary ? first_text : QString());
}

// b.png is chosen first and a.JPG second, with notes.txt and x.doc mixed in; x.doc is never
// created on disk. The result "b a" shows that cards follow the chosen order and an upper-case
// extension counts as an image. It also shows that neither the text file nor the .doc path becomes
// a card.
void TestImportAndOpen::chosen_files_are_split()
{
    QTemporaryDir dir;
    const QStringList images = make_images(dir, {"b.png", "a.JPG"});
    // Overwrites the picture that make_images wrote, leaving a zero-byte file.
    write(dir.filePath(QStringLiteral("a.JPG")),
          QByteArray());  // an empty file still becomes a card
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    write(text, "plain");
    Quillary window;
    // The text file sits between the two images in the chosen list.
    QuillaryTestPeer::import_chosen_files(
        window, {images.at(0), text, images.at(1), dir.filePath(QStringLiteral("x.doc"))});
    QCOMPARE(sequence_of(window), QStringLiteral("b a"));
}

// A FIFO has no writer here: opening it for a blocking read would never return.
void TestImportAndOpen::fifo_named_like_a_summary_does_not_block()
{
    // The pipe carries the name notes.txt, so it is a candidate both as a chosen summary and for
    // the folder probe.
    QTemporaryDir dir;
    const QStringList images = make_images(dir, {"a.png"});
    const QString fifo = dir.filePath(QStringLiteral("notes.txt"));
    // mkfifo returns 0 on success; mode 0600 lets only the owner read and write.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Must answer without waiting for data from the pipe.
    QVERIFY(!starts_with_summary_header(fifo));
    QCOMPARE(QuillaryTestPeer::find_summary_file(images, {fifo}), QString());
    QCOMPARE(QuillaryTestPeer::find_summary_file(images, {}), QString());
    Quillary window;
    // Importing the image with the pipe next to it still yields exactly one card.
    QuillaryTestPeer::import_chosen_files(window, {images.first(), fifo});
    QCOMPARE(sequence_of(window), QStringLiteral("a"));
    // The import leaves the pipe on disk.
    QVERIFY(QFileInfo(fifo).exists());
}

// Each name holds characters a shell treats specially, or characters that need encoding; the
// opener must still get the path as one argument, byte for byte. The path is absolute, so even
// "--help.png" reaches the script starting with a slash.
void TestImportAndOpen::open_passes_exact_path_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "my shot 01.png";
    QTest::newRow("quotes and semicolon") << "a'b\";rm -rf x.png";
    QTest::newRow("leading dashes") << "--help.png";
    QTest::newRow("non-ascii") << "Szene_ä_日本.png";
    QTest::newRow("dollar and backticks") << "$(touch pwned)`id`.png";
}

void TestImportAndOpen::open_passes_exact_path()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    const QString path = make_images(dir, {name}).first();
    // Removes the record left by an earlier row, so the wait below sees only this open.
    QFile::remove(record_path());
    Quillary window;
    window._open_image(path);

    // Polls with QTRY's default timeout, because the record is written by the script running as
    // its own process.
    QTRY_VERIFY(QFile::exists(record_path()));
    QFile record(record_path());
    QVERIFY(record.open(QIODevice::ReadOnly));
    // A single line equal to the path shows that one argument carried the whole path unchanged;
    // decoding as UTF-8 covers the non-ASCII row.
    QCOMPARE(QString::fromUtf8(record.readAll()), path + QLatin1Char('\n'));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    QVERIFY(QFile::exists(path));
}

// QMessageBox runs its own event loop. The zero-delay timer queued before _open_folder therefore
// fires inside that loop, reads the box's title and text, and accepts it; without the timer,
// _open_folder would not return.
void TestImportAndOpen::open_folder_rejects_a_file()
{
    QTemporaryDir dir;
    const QString file = make_images(dir, {"a.png"}).first();
    QFile::remove(record_path());
    Quillary window;
    QString title;
    QString text;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    window._open_folder(file);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Path is not a directory:\n") + file);
    // The rejected path never reached the opener.
    QVERIFY(!QFile::exists(record_path()));

    // A real directory is handed on, and the script writes its record.
    window._open_folder(dir.path());
    QTRY_VERIFY(QFile::exists(record_path()));
}

void TestImportAndOpen::double_click_on_a_card_opens_its_file()
{
    QTemporaryDir dir;
    const QString path = make_images(dir, {"shot 1.png"}).first();
    QFile::remove(record_path());
    Quillary window;
    // Imports the single image so that its card exists in window.cards.
    window._add_images_bulk({path});
    ThumbnailCard* card = window.cards.first();
    QSignalSpy requests(card, &ThumbnailCard::open_requested);
    // The double click lands on the card's image label, which is enough to make the card ask for
    // an open.
    QTest::mouseDClick(card->img_label, Qt::LeftButton);
    // Exactly one request for one double click.
    QCOMPARE(requests.size(), 1);
    QTRY_VERIFY(QFile::exists(record_path()));
    QFile record(record_path());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()), path + QLatin1Char('\n'));
}

// Each bad file holds text under a .jpg name. The expected status begins with "✓ " and then
// follows load_failure_status: at most three file names, then "+N more" for the rest. Five bad
// files therefore read "bad0.jpg, bad1.jpg, bad2.jpg +2 more".
void TestImportAndOpen::import_tells_how_many_images_could_not_be_loaded_data()
{
    QTest::addColumn<int>("bad");
    QTest::addColumn<QString>("status");
    QTest::newRow("one") << 1 << QStringLiteral("✓ ⚠ 1 image could not be loaded: bad0.jpg");
    QTest::newRow("three") << 3
                           << QStringLiteral(
                                  "✓ ⚠ 3 images could not be loaded: bad0.jpg, bad1.jpg, bad2.jpg");
    QTest::newRow("five")
        << 5
        << QStringLiteral("✓ ⚠ 5 images could not be loaded: bad0.jpg, bad1.jpg, bad2.jpg +2 more");
}

// good.png comes first in the list, followed by the bad files in numbered order, which fixes the
// order of names in the status.
void TestImportAndOpen::import_tells_how_many_images_could_not_be_loaded()
{
    QFETCH(int, bad);
    QFETCH(QString, status);
    QTemporaryDir dir;
    QStringList paths = make_images(dir, {"good.png"});
    QStringList bad_paths;
    for (int i = 0; i < bad; ++i) {
        const QString path = dir.filePath(QStringLiteral("bad%1.jpg").arg(i));
        // Text bytes under an image extension, so loading fails when decoding.
        write(path, "not a picture");
        bad_paths.append(path);
    }
    paths += bad_paths;
    Quillary window;
    // Collects what the window prints to standard output until finish() is called.
    file_fixtures::StdoutCapture capture;
    window._add_images_bulk(paths, QString(), std::nullopt);
    // Waits up to 8 s, since the status is expected only after loading has finished.
    QTRY_COMPARE_WITH_TIMEOUT(window.status_label->text(), status, 8000);
    const QString printed = capture.finish();
    // A file that cannot be loaded still gets a card; only the first, good card carries an image.
    QCOMPARE(window.cards.size(), bad + 1);
    QVERIFY(window.cards.first()->has_image());
    // The console lists every file that could not be loaded, once.
    for (const QString& path : std::as_const(bad_paths))
        QCOMPARE(printed.count(QStringLiteral("Could not load image: %1\n").arg(path)), 1);
    // The good file is never reported.
    QVERIFY(!printed.contains(QStringLiteral("good.png")));
}

// An empty list gives an empty string, and one name takes the singular "image". Up to three names
// are joined by ", " and kept as given, spaces included. Past three, the rest are only counted, so
// ten names show three and add "+7 more".
void TestImportAndOpen::load_failure_status_names_the_first_files_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("status");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList{"a.png"} << "⚠ 1 image could not be loaded: a.png";
    QTest::newRow("three, all named") << QStringList{"a.png", "b.jpg", "c d.gif"}
                                      << "⚠ 3 images could not be loaded: a.png, b.jpg, c d.gif";
    // Three named files plus seven more make up the ten of the last row.
    QStringList ten{"a.png", "b.jpg", "c.gif"};
    for (int i = 0; i < 7; ++i)
        ten.append(QStringLiteral("x%1.bmp").arg(i));
    QTest::newRow("ten, three named")
        << ten << "⚠ 10 images could not be loaded: a.png, b.jpg, c.gif +7 more";
}

void TestImportAndOpen::load_failure_status_names_the_first_files()
{
    QFETCH(QStringList, names);
    QFETCH(QString, status);
    QCOMPARE(load_failure_status(names), status);
}

// Each row overwrites the watched file a few times, 250 ms apart; one row also selects the card
// while it flashes. Every row must end in the card's plain state style.
void TestImportAndOpen::overlapping_flashes_end_in_the_state_style_data()
{
    QTest::addColumn<int>("overwrites");
    QTest::addColumn<bool>("select_during_flash");
    QTest::newRow("two overwrites") << 2 << false;
    QTest::newRow("three overwrites") << 3 << false;
    QTest::newRow("selected while flashing") << 2 << true;
}

void TestImportAndOpen::overlapping_flashes_end_in_the_state_style()
{
    QFETCH(int, overwrites);
    QFETCH(bool, select_during_flash);

    QTemporaryDir dir;
    const QString path = make_images(dir, {"shot.png"}).first();
    // The original bytes are kept so that each overwrite writes the same valid image.
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    Quillary window;
    // Reloading on change is switched on before the import, so the overwrites start flashes.
    window.settings_manager->set(QStringLiteral("auto_reload"), true);
    window._add_images_bulk({path}, QString(), std::nullopt);
    ThumbnailCard* card = window.cards.first();
    // Before any change, the card shows the default style.
    QCOMPARE(card->styleSheet(), STYLE_CARD_DEFAULT);

    // Overwritten in place, as cp does, a few times within one flash.
    for (int i = 0; i < overwrites; ++i) {
        // The content never changes; what is exercised is the file being rewritten in place.
        write(path, bytes);
        QTest::qWait(250);
    }
    // The colour #e8872a appears in the style sheet while a flash is on.
    QTRY_VERIFY(card->styleSheet().contains(QStringLiteral("#e8872a")));
    if (select_during_flash)
        card->set_selected(true);
    // A card selected during the flash must end in the selected style rather than the default.
    const QString& expected = select_during_flash ? STYLE_CARD_SELECTED : STYLE_CARD_DEFAULT;
    // Within 3 s, the flash ends and the style sheet equals the whole state style, with no trace
    // of the flash colour.
    QTRY_COMPARE_WITH_TIMEOUT(card->styleSheet(), expected, 3000);
    // Nothing flashes on after the last flash ended.
    QTest::qWait(800);
    QCOMPARE(card->styleSheet(), expected);
}

QTEST_MAIN(TestImportAndOpen)
#include "tst_import_and_open.moc"
