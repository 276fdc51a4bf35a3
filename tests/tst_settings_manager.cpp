// The settings store: the exact file format, reading old, partial, broken and
// hand-edited files, the typed reads, the debounced save and a configuration
// folder that cannot be created.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "file_fixtures.h"
#include "settings_manager.h"

namespace {

// Keep test assertions outside a capture: Qt Test prints on standard output too.
using file_fixtures::StdoutCapture;

// If the file cannot be opened it returns an empty array, so a file that does not exist compares
// equal to an empty one.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE inside a void helper return only from the helper. The test is still
    // marked failed, but its caller goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QJsonObject parse_object(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // On a parse error, or when the text's top level is not an object, this gives an empty object,
    // which then fails any comparison with real settings.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// The member keys of a JSON object text in the order they appear in the file.
QStringList keys_in_file_order(const QByteArray& bytes)
{
    QStringList keys;
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        // Relies on one member per line, as the pretty-printed file has. The key is the text
        // between the first quote and the next one, so the line "gap": 10, gives gap.
        if (trimmed.startsWith('"'))
            keys.append(QString::fromUtf8(trimmed.mid(1, trimmed.indexOf('"', 1) - 1)));
    }
    return keys;
}

}  // namespace

// Every test runs against a fresh temporary folder used as XDG_CONFIG_HOME, with the environment
// and working directory put back afterwards.
class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void first_save_writes_the_default_file();
    void loading_merges_the_file_data();
    void loading_merges_the_file();
    void unusable_file_gives_defaults_data();
    void unusable_file_gives_defaults();
    void typed_reads_data();
    void typed_reads();
    void value_forms_in_the_file_data();
    void value_forms_in_the_file();
    void non_ascii_text_round_trips();
    void requests_are_debounced_into_one_write();
    void debounced_write_never_lands_over_a_later_save();
    void pending_save_is_written_at_destruction();
    void uncreatable_config_dir_keeps_running();
    void config_dir_follows_the_environment_data();
    void config_dir_follows_the_environment();
    void update_export_dir_creates_the_folder();
    void changed_tells_each_real_change();

private:
    // The path where the store is expected to keep its file under the configuration home set in
    // init.
    QString settings_path() const
    {
        return QDir(config_home->path())
            .filePath(QStringLiteral("Quillary/quillary_settings.json"));
    }
    void write_settings(const QByteArray& bytes)
    {
        // The folder is created here because no SettingsManager has run yet to create it.
        QVERIFY(QDir().mkpath(QFileInfo(settings_path()).path()));
        write_bytes(settings_path(), bytes);
    }

    // Held by pointer so that init can create a new empty folder for each test and cleanup can
    // delete it.
    std::unique_ptr<QTemporaryDir> config_home;
    // Tests change XDG_CONFIG_HOME, HOME and the working directory, so the original values are
    // saved here and restored in cleanup.
    QByteArray saved_xdg;
    QByteArray saved_home;
    QString saved_cwd;
};

void TestSettingsManager::init()
{
    config_home = std::make_unique<QTemporaryDir>();
    QVERIFY(config_home->isValid());
    saved_xdg = qgetenv("XDG_CONFIG_HOME");
    saved_home = qgetenv("HOME");
    saved_cwd = QDir::currentPath();
    qputenv("XDG_CONFIG_HOME", config_home->path().toLocal8Bit());
}

void TestSettingsManager::cleanup()
{
    // The working directory is restored before the folder is deleted, since one test moves into
    // that folder.
    QDir::setCurrent(saved_cwd);
    qputenv("XDG_CONFIG_HOME", saved_xdg);
    qputenv("HOME", saved_home);
    // Deleting the QTemporaryDir removes the folder and everything the test wrote in it.
    config_home.reset();
}

void TestSettingsManager::first_save_writes_the_default_file()
{
    // The default export folder comes from the working directory.
    QVERIFY(QDir::setCurrent(config_home->path()));
    // The expected text is built from the path as QDir reports it, since that is the working
    // directory the store sees.
    const QString cwd = QDir::currentPath();

    SettingsManager store;
    QCOMPARE(store.config_dir, QDir(config_home->path()).filePath("Quillary"));
    // The configuration folder is created when the store is built, but the file itself only
    // appears with the first save.
    QVERIFY(QFileInfo(store.config_dir).isDir());
    QVERIFY(!QFile::exists(settings_path()));
    QCOMPARE(store.settings, store._defaults);

    QVERIFY(store.save());

    // The exact bytes: two-space indent, the keys in a fixed order, and no newline after the
    // closing brace.
    const QByteArray expected = "{\n"
                                "  \"last_export_dir\": \""
        + cwd.toUtf8()
        + "/exports\",\n"
          "  \"gap\": 10,\n"
          "  \"zoom_pct\": 100,\n"
          "  \"export_prefix\": \"image_\",\n"
          "  \"export_mapping_enabled\": false,\n"
          "  \"contact_export_prefix\": \"Sheet_\",\n"
          "  \"contact_cols\": 5,\n"
          "  \"contact_thumb\": 150,\n"
          "  \"contact_labels\": true,\n"
          "  \"contact_notes\": true,\n"
          "  \"contact_mode\": \"grid\",\n"
          "  \"contact_grid_per_page\": 24,\n"
          "  \"contact_list_per_page\": 10,\n"
          "  \"contact_show_index\": true,\n"
          "  \"auto_reload\": true,\n"
          "  \"show_index\": true,\n"
          "  \"show_filename\": true,\n"
          "  \"show_notes\": false,\n"
          "  \"custom_color\": \"#ffffff\",\n"
          "  \"sidebar_visible\": false,\n"
          "  \"stash_visible\": false,\n"
          "  \"scroll_zone_alpha\": 80,\n"
          "  \"undo_limit\": 50\n"
          "}";
    QCOMPARE(read_bytes(settings_path()), expected);
}

void TestSettingsManager::loading_merges_the_file_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QJsonObject>("expected_changes");
    QTest::addColumn<QStringList>("dropped_keys");

    QTest::newRow("unknown key dropped") << QByteArray(R"({"gap": 12, "colour_theme": "pink"})")
                                         << QJsonObject{{"gap", 12}} << QStringList{"colour_theme"};
    // The old per-page key wins even when the grid key is also present: 30 replaces 12, and the
    // old key is not written back.
    QTest::newRow("legacy per-page count replaces the grid count")
        << QByteArray(R"({"contact_images_per_page": 30, "contact_grid_per_page": 12})")
        << QJsonObject{{"contact_grid_per_page", 30}} << QStringList{"contact_images_per_page"};
    QTest::newRow("legacy per-page count alone")
        << QByteArray(R"({"contact_images_per_page": 7})")
        << QJsonObject{{"contact_grid_per_page", 7}} << QStringList{"contact_images_per_page"};
    QTest::newRow("legacy include_summary dropped")
        << QByteArray(R"({"include_summary": true, "show_notes": true})")
        << QJsonObject{{"show_notes", true}} << QStringList{"include_summary"};
    // Keys may come in any order and may be missing. The ones given replace their defaults and the
    // rest keep them.
    QTest::newRow("partial file in another order")
        << QByteArray(R"({"undo_limit": 7, "custom_color": "#AbCdEf", "zoom_pct": 150})")
        << QJsonObject{{"undo_limit", 7}, {"custom_color", "#AbCdEf"}, {"zoom_pct", 150}}
        << QStringList();
    QTest::newRow("empty object") << QByteArray("{}") << QJsonObject() << QStringList();
}

void TestSettingsManager::loading_merges_the_file()
{
    QFETCH(QByteArray, file);
    QFETCH(QJsonObject, expected_changes);
    QFETCH(QStringList, dropped_keys);

    write_settings(file);
    SettingsManager store;

    // The expected settings are the defaults with the row's changes laid over them.
    QJsonObject expected = store._defaults;
    for (auto it = expected_changes.constBegin(); it != expected_changes.constEnd(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(store.settings, expected);

    // A key set at run time outside the table stays in memory but is never written.
    store.set("runtime_only", 1);
    QCOMPARE(store.get("runtime_only"), QJsonValue(1));
    QVERIFY(store.save());

    const QByteArray written = read_bytes(settings_path());
    // The saved file lists the table's keys in the table's order, whatever order the loaded file
    // used.
    QCOMPARE(keys_in_file_order(written), SettingsManager::keys());
    QCOMPARE(parse_object(written), expected);
    // Dropped keys must not appear anywhere in the bytes written.
    for (const QString& key : std::as_const(dropped_keys))
        QVERIFY2(!written.contains(key.toUtf8()), qPrintable(key));
    QVERIFY(!written.contains("runtime_only"));

    // The same bytes handed over in memory give the same settings.
    store.set(QStringLiteral("gap"), 99);
    QVERIFY(store.load_contents(file));
    QCOMPARE(store.settings, expected);
}

void TestSettingsManager::unusable_file_gives_defaults_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("invalid JSON") << QByteArray("{\"gap\": 12,, }");
    // Each row is text that does not give a JSON object the store accepts. An empty file, an array
    // or a bare number fails as surely as broken syntax.
    QTest::newRow("truncated") << QByteArray("{\n  \"gap\": 12,\n  \"zoom_pct\": 1");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("top level array") << QByteArray("[{\"gap\": 12}]");
    QTest::newRow("top level number") << QByteArray("42");
    QTest::newRow("a hand edit with one missing comma")
        << QByteArray("{\n  \"gap\": 14\n  \"zoom_pct\": 150\n}");
    // This text parses, one mebibyte of spaces between two members, yet it is refused for its
    // size.
    QTest::newRow("valid but over 1 MiB") << QByteArray("{\"gap\": 14,")
            + QByteArray(1024 * 1024, ' ') + QByteArray("\"zoom_pct\": 50}");
}

void TestSettingsManager::unusable_file_gives_defaults()
{
    QFETCH(QByteArray, file);
    write_settings(file);

    StdoutCapture capture;
    auto store = std::make_unique<SettingsManager>();
    const QString output = capture.finish();

    // The message starts with a fixed prefix and then gives some reason, which the length check
    // below requires to be non-empty.
    QVERIFY2(output.startsWith("Error loading settings: "), qPrintable(output));
    QVERIFY(output.length() > QString("Error loading settings: \n").length());
    QCOMPARE(store->settings, store->_defaults);
    // Loading a bad file leaves it untouched on disk.
    QCOMPARE(read_bytes(settings_path()), file);

    // An older copy is replaced; the file that failed is kept beside the new one.
    const QString kept = settings_path() + QStringLiteral(".broken");
    // An earlier .broken file exists beforehand, so the test shows it is overwritten rather than
    // kept.
    write_bytes(kept, "an older copy");
    StdoutCapture save_capture;
    const bool saved = store->save();
    const QString save_output = save_capture.finish();
    QVERIFY(saved);
    // The first save reports where the unreadable file was moved, then writes the defaults to the
    // normal path.
    QCOMPARE(save_output,
             QStringLiteral("The unreadable settings file was kept as %1\n").arg(kept));
    QCOMPARE(read_bytes(kept), file);
    QCOMPARE(parse_object(read_bytes(settings_path())), store->_defaults);

    // Only the first save sets it aside.
    store->set(QStringLiteral("gap"), 20);
    StdoutCapture second_capture;
    QVERIFY(store->save_now());
    // A later save prints nothing and leaves the .broken copy as it was.
    QCOMPARE(second_capture.finish(), QString());
    QCOMPARE(read_bytes(kept), file);
    QCOMPARE(parse_object(read_bytes(settings_path())).value(QStringLiteral("gap")).toInt(), 20);

    // The same bytes handed over in memory are refused the same way.
    StdoutCapture memory_capture;
    // Bytes handed over in memory fail the same way: false is returned, the error is printed and
    // the settings go back to the defaults, which drops the gap of 20.
    QVERIFY(!store->load_contents(file));
    QVERIFY(memory_capture.finish().startsWith(QStringLiteral("Error loading settings: ")));
    QCOMPARE(store->settings, store->_defaults);
}

// Every row is a one-key file. get() returns what the file holds, the file
// keeps it after a save, and the typed read gives it only where it fits.
void TestSettingsManager::typed_reads_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QVariant>("expected");

    // Each row is one key with its raw JSON text, and the value a typed read should return. The
    // variant's type chooses which typed read is checked.
    const auto row = [](const char* name, const char* key, const char* raw, const QVariant& want) {
        QTest::newRow(name) << QString::fromLatin1(key) << QByteArray(raw) << want;
    };
    // Values that fit are read as stored.
    row("gap lower bound", "gap", "0", 0);
    row("gap upper bound", "gap", "100", 100);
    // A whole number written as 12.0 still counts as the integer 12.
    row("gap written as a float", "gap", "12.0", 12);
    row("zoom lowest step", "zoom_pct", "25", 25);
    row("zoom highest step", "zoom_pct", "200", 200);
    row("zoom inside the steps' range but no step", "zoom_pct", "110", 110);
    row("alpha upper bound", "scroll_zone_alpha", "255", 255);
    row("undo limit one", "undo_limit", "1", 1);
    row("colour in upper case", "custom_color", "\"#A1B2C3\"", QStringLiteral("#A1B2C3"));
    row("list mode", "contact_mode", "\"list\"", QStringLiteral("list"));
    row("empty prefix", "export_prefix", "\"\"", QString());
    row("bool false", "contact_labels", "false", false);
    // Values that do not fit give the key's default.
    row("gap as text", "gap", "\"wide\"", 10);
    row("gap above range", "gap", "101", 10);
    row("gap negative", "gap", "-1", 10);
    row("gap fractional", "gap", "2.5", 10);
    row("gap null", "gap", "null", 10);
    row("gap as bool", "gap", "true", 10);
    row("zoom negative", "zoom_pct", "-50", 100);
    row("zoom zero", "zoom_pct", "0", 100);
    row("zoom above range", "zoom_pct", "1001", 100);
    row("zoom of 2000 px cards", "zoom_pct", "1000", 100);
    row("zoom just above the steps", "zoom_pct", "201", 100);
    row("zoom just below the steps", "zoom_pct", "24", 100);
    // Zero is refused for undo_limit, which falls back to its default of 50.
    row("undo limit zero means no limit to Qt", "undo_limit", "0", 50);
    row("zoom huge", "zoom_pct", "1e300", 100);
    // Kept digit for digit by the save, though no double holds it exactly.
    row("undo limit beyond 2^53", "undo_limit", "50333333333333333", 50);
    row("alpha above range", "scroll_zone_alpha", "256", 80);
    row("undo limit negative", "undo_limit", "-3", 50);
    row("columns zero", "contact_cols", "0", 5);
    // A value of the wrong JSON type falls back too. For contact_thumb that default is 150, so the
    // result matches the number in the array.
    row("thumb as array", "contact_thumb", "[150]", 150);
    row("per page as object", "contact_list_per_page", "{\"n\": 3}", 10);
    row("show notes null", "show_notes", "null", false);
    row("show index as text", "show_index", "\"yes\"", true);
    row("sidebar as number", "sidebar_visible", "1", false);
    row("colour name", "custom_color", "\"red\"", QStringLiteral("#ffffff"));
    row("colour too short", "custom_color", "\"#fff\"", QStringLiteral("#ffffff"));
    row("colour with trailing text", "custom_color", "\"#ffffff; x\"", QStringLiteral("#ffffff"));
    row("unknown mode", "contact_mode", "\"poster\"", QStringLiteral("grid"));
    row("prefix as number", "export_prefix", "5", QStringLiteral("image_"));
    // A prefix that would lead out of the export folder is refused.
    row("prefix leaving the folder", "contact_export_prefix", "\"../up_\"",
        QStringLiteral("Sheet_"));
    row("empty export folder", "last_export_dir", "\"\"", QString());
}

void TestSettingsManager::typed_reads()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, raw);
    QFETCH(QVariant, expected);

    // Builds a one-key file, for example {"gap": 12.0}.
    write_settings("{\"" + key.toUtf8() + "\": " + raw + "}");
    StdoutCapture capture;
    SettingsManager store;
    const QString output = capture.finish();
    // Values that do not fit still load without any error message.
    QCOMPARE(output, QString());

    // Wrapping the raw text in an object gives the JSON value Qt reads from it. get() must return
    // that value unchanged, even when it does not fit.
    const QJsonValue stored = parse_object("{\"v\": " + raw + "}").value("v");
    QCOMPARE(store.get(key), stored);

    switch (expected.typeId()) {
    case QMetaType::Int: QCOMPARE(store.get_int(key), expected.toInt()); break;
    case QMetaType::Bool: QCOMPARE(store.get_bool(key), expected.toBool()); break;
    default: {
        // An empty expectation for last_export_dir means: its default.
        const QString want = key == "last_export_dir" && expected.toString().isEmpty()
            ? store._defaults.value(key).toString()
            : expected.toString();
        QCOMPARE(store.get_string(key), want);
    }
    }

    QVERIFY(store.save());
    // A save keeps what the file held rather than the typed fallback, so a value that does not fit
    // is not lost.
    QCOMPARE(parse_object(read_bytes(settings_path())).value(key), stored);
}

// How a value appears on its line of the file.
void TestSettingsManager::value_forms_in_the_file_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("expected_line");

    // A double with no fraction is written without a decimal point.
    QTest::newRow("whole float as integer") << QJsonValue(12.0) << QByteArray("12,");
    QTest::newRow("negative integer") << QJsonValue(-3) << QByteArray("-3,");
    QTest::newRow("whole number beyond 2^53")
        << QJsonValue(qint64(50333333333333333)) << QByteArray("50333333333333333,");
    // A whole number too large for a 64-bit integer is written in exponent form.
    QTest::newRow("whole float beyond 2^63") << QJsonValue(1e19) << QByteArray("1e+19,");
    QTest::newRow("fraction") << QJsonValue(2.5) << QByteArray("2.5,");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray("null,");
    QTest::newRow("quote and backslash")
        << QJsonValue(R"(say "hi" C:\x)") << QByteArray(R"("say \"hi\" C:\\x",)");
    QTest::newRow("control characters") << QJsonValue(QStringLiteral("a\tb\nc\rd\u0001e\u001f"))
                                        << QByteArray(R"("a\tb\nc\rd\u0001e\u001f",)");
    // A forward slash is written as it is, not escaped.
    QTest::newRow("slash kept") << QJsonValue("a/b") << QByteArray(R"("a/b",)");
    QTest::newRow("latin letter") << QJsonValue(QStringLiteral("caf\u00e9"))
                                  << QByteArray(R"("caf\u00e9",)");
    QTest::newRow("upper hex digits written lower case")
        << QJsonValue(QStringLiteral("\u00C9\u20AC")) << QByteArray(R"("\u00c9\u20ac",)");
    QTest::newRow("beyond U+FFFF as surrogate pair")
        << QJsonValue(QString::fromUtf8("\xF0\x9F\x8E\xAC")) << QByteArray(R"("\ud83c\udfac",)");
    // A nested array is indented four spaces deeper, and its closing bracket lines up with the
    // member.
    QTest::newRow("nested array") << QJsonValue(QJsonArray{1, "x"})
                                  << QByteArray("[\n    1,\n    \"x\"\n  ],");
}

void TestSettingsManager::value_forms_in_the_file()
{
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, expected_line);

    SettingsManager store;
    // export_prefix serves as a carrier key, since any JSON value set on it is written to the
    // file.
    store.set("export_prefix", value);
    QVERIFY(store.save());

    const QByteArray written = read_bytes(settings_path());
    // The line has the two-space indent and a trailing comma, since export_prefix is not the last
    // key.
    QVERIFY2(written.contains("\n  \"export_prefix\": " + expected_line + "\n"),
             written.constData());
    for (const char byte : written)
        QVERIFY(static_cast<unsigned char>(byte) < 0x80);

    // The next run reads the same value back.
    SettingsManager reread;
    QCOMPARE(reread.get("export_prefix"), value);
}

void TestSettingsManager::non_ascii_text_round_trips()
{
    const QString folder = QString::fromUtf8("/srv/Vid\xC3\xA9o \xF0\x9F\x8E\xAC/exports");
    {
        SettingsManager store;
        store.set("last_export_dir", folder);
        QVERIFY(store.save());
    }
    const QByteArray written = read_bytes(settings_path());
    // The non-ASCII folder name appears in the file only as escapes, and is read back as the
    // original text.
    QVERIFY(written.contains(R"("last_export_dir": "/srv/Vid\u00e9o \ud83c\udfac/exports",)"));

    SettingsManager reread;
    QCOMPARE(reread.get_string("last_export_dir"), folder);
}

void TestSettingsManager::requests_are_debounced_into_one_write()
{
    SettingsManager store;
    QSignalSpy saved(&store, &SettingsManager::saved);

    // Ten requests 60 ms apart span more than one interval: a timer that was not
    // restarted by each request would already have written by the last one.
    for (int i = 1; i <= 10; ++i) {
        store.set("gap", i);
        store.request_save();
        QTest::qWait(60);
    }
    // While the requests keep coming, nothing is written and no saved signal is sent.
    QCOMPARE(saved.count(), 0);
    QVERIFY(!QFile::exists(settings_path()));

    // A single write follows after the last request, holding the last value, 10.
    QVERIFY(saved.wait(3000));
    QCOMPARE(parse_object(read_bytes(settings_path())).value("gap"), QJsonValue(10));

    // No second write follows.
    QTest::qWait(700);
    QCOMPARE(saved.count(), 1);
}

void TestSettingsManager::debounced_write_never_lands_over_a_later_save()
{
    SettingsManager store;
    QSignalSpy saved(&store, &SettingsManager::saved);
    // Each round lets a debounced write go and saves a newer value at once,
    // while that write may still be under way: the newer value stays.
    for (int round = 1; round <= 20; ++round) {
        store.set("gap", round);
        store.request_save();
        // Changing the interval of the running timer restarts it at zero, so the debounced write
        // fires at the next event loop turn.
        store._save_timer->setInterval(0);
        // Waits until the timer has fired, so the debounced write has begun, before the direct
        // save runs.
        QTRY_VERIFY(!store._save_timer->isActive());
        store.set("gap", 100 + round);
        QVERIFY(store.save());
        QCOMPARE(parse_object(read_bytes(settings_path())).value("gap"), QJsonValue(100 + round));
    }
    // Forty signals: one from each of the 20 debounced writes and one from each of the 20 direct
    // saves.
    QTRY_COMPARE(saved.count(), 40);
    // The last direct save, 100 + 20, is what the file holds at the end.
    QCOMPARE(parse_object(read_bytes(settings_path())).value("gap"), QJsonValue(120));
}

void TestSettingsManager::pending_save_is_written_at_destruction()
{
    {
        SettingsManager store;
        store.set("zoom_pct", 175);
        // The store is destroyed with a save still pending, and its destructor writes the value
        // anyway.
        store.request_save();
    }
    QCOMPARE(parse_object(read_bytes(settings_path())).value("zoom_pct"), QJsonValue(175));
}

void TestSettingsManager::uncreatable_config_dir_keeps_running()
{
    // A regular file where a parent folder should be: no user, root included,
    // can create the configuration directory below it.
    const QString blocker = QDir(config_home->path()).filePath("not_a_folder");
    write_bytes(blocker, "x");
    // XDG_CONFIG_HOME is pointed below a regular file, so the folder can never be made.
    qputenv("XDG_CONFIG_HOME", QDir(blocker).filePath("sub").toLocal8Bit());

    StdoutCapture capture;
    auto store = std::make_unique<SettingsManager>();
    const QString construction_output = capture.finish();

    QVERIFY2(construction_output.contains("configuration directory"),
             qPrintable(construction_output));
    // The store still starts, with its defaults, and reports the folder problem instead of
    // stopping.
    QCOMPARE(store->settings, store->_defaults);

    store->set("gap", 33);
    QSignalSpy saved(store.get(), &SettingsManager::saved);
    StdoutCapture save_capture;
    const bool ok = store->save();
    const QString save_output = save_capture.finish();

    // The save fails with a message and no saved signal, and the value stays in memory. The
    // blocking file is left as it was.
    QVERIFY(!ok);
    QVERIFY2(save_output.startsWith("Error saving config: "), qPrintable(save_output));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(store->get_int("gap"), 33);
    QCOMPARE(read_bytes(blocker), QByteArray("x"));
}

void TestSettingsManager::config_dir_follows_the_environment_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("app_name");
    QTest::addColumn<QString>("expected_below_temp");

    // The app name passed to the store chooses the folder name. With XDG_CONFIG_HOME empty, the
    // folder falls back to .config under HOME.
    QTest::newRow("XDG_CONFIG_HOME set") << QByteArray("xdg") << "Quillary"
                                         << "xdg/Quillary";
    QTest::newRow("XDG_CONFIG_HOME empty") << QByteArray() << "Quillary"
                                           << "home/.config/Quillary";
    QTest::newRow("other directory name") << QByteArray("xdg") << "Other"
                                          << "xdg/Other";
}

void TestSettingsManager::config_dir_follows_the_environment()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // On Windows and macOS the configuration lives elsewhere, so this test is skipped there.
    QSKIP("XDG_CONFIG_HOME locates the configuration only on other systems");
#endif
    QFETCH(QByteArray, xdg);
    QFETCH(QString, app_name);
    QFETCH(QString, expected_below_temp);

    const QDir temp(config_home->path());
    qputenv("HOME", temp.filePath("home").toLocal8Bit());
    // An empty row sets XDG_CONFIG_HOME to an empty value, which the XDG rules treat as unset.
    qputenv("XDG_CONFIG_HOME", xdg.isEmpty() ? QByteArray() : temp.filePath(xdg).toLocal8Bit());

    SettingsManager store(app_name);
    const QString expected = temp.filePath(expected_below_temp);
    QCOMPARE(store.config_dir, expected);
    // The file name stays quillary_settings.json whatever the app name.
    QCOMPARE(store.config_file, QDir(expected).filePath("quillary_settings.json"));
    // The folder is created even though the fake home folder did not exist beforehand.
    QVERIFY(QFileInfo(expected).isDir());
    QVERIFY(store.save());
    QVERIFY(QFile::exists(store.config_file));
}

void TestSettingsManager::update_export_dir_creates_the_folder()
{
    SettingsManager store;
    QSignalSpy saved(&store, &SettingsManager::saved);

    const QString nested = QDir(config_home->path()).filePath("out/a/b");
    store.update_export_dir(nested);
    // All missing parent folders of the nested path are created.
    QVERIFY(QFileInfo(nested).isDir());
    QCOMPARE(store.get_string("last_export_dir"), nested);

    // A folder that cannot be created is ignored; the setting still changes.
    const QString blocker = QDir(config_home->path()).filePath("file");
    write_bytes(blocker, "x");
    const QString impossible = QDir(blocker).filePath("exports");
    store.update_export_dir(impossible);
    QCOMPARE(store.get_string("last_export_dir"), impossible);
    // The folder that cannot be made is skipped quietly, while the setting still takes the new
    // path.
    QVERIFY(!QFileInfo::exists(impossible));

    // Checked at once: update_export_dir writes nothing on its own.
    QCOMPARE(saved.count(), 0);
    QVERIFY(!QFile::exists(settings_path()));
}

void TestSettingsManager::changed_tells_each_real_change()
{
    write_settings(R"({"gap": 30, "show_notes": true, "custom_color": "#123456"})");
    SettingsManager store;
    QSignalSpy changed(&store, &SettingsManager::changed);

    // Setting a value equal to the stored one sends no signal. gap is already 30 and show_notes
    // already true from the file.
    store.set(setting::gap, 30);  // as stored already
    store.set(QStringLiteral("show_notes"), true);
    QCOMPARE(changed.count(), 0);

    store.set(setting::gap, 31);
    store.set(setting::contact_mode, QStringLiteral("list"));
    QCOMPARE(changed.count(), 2);
    // The signal's first argument is the key name, and the signals come in the order of the calls.
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("gap"));
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("contact_mode"));
    QCOMPARE(store.value(setting::gap), 31);
    QCOMPARE(store.get_string(QStringLiteral("contact_mode")), QStringLiteral("list"));

    // The reset tells the keys whose value it changes, and only those.
    changed.clear();
    // Four keys differ from their defaults: gap 31 against 10, show_notes true against false,
    // custom_color #123456 against #ffffff, and contact_mode list against grid. Only those four
    // are signalled.
    store.reset_to_defaults();
    QStringList told;
    for (const QList<QVariant>& arguments : std::as_const(changed))
        told.append(arguments.at(0).toString());
    // Sorted because the test does not fix the order in which the reset signals the keys.
    told.sort();
    QCOMPARE(told,
             QStringList({QStringLiteral("contact_mode"), QStringLiteral("custom_color"),
                          QStringLiteral("gap"), QStringLiteral("show_notes")}));
    QCOMPARE(store.settings, store._defaults);
    QCOMPARE(store.value(setting::custom_color), QStringLiteral("#ffffff"));
}

// QTEST_MAIN supplies a main() that creates the application object, which the store's timer and
// signals rely on, and runs every test slot.
QTEST_MAIN(TestSettingsManager)
#include "tst_settings_manager.moc"
