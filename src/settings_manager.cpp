/*
 * Keeps the program's preferences as a JSON object seeded from a fixed table of defaults, reads
 * them from one file and writes them back as indented JSON in pure ASCII. The constructor builds
 * the defaults, loads the file, and then sets up a one-thread writer pool and a single-shot
 * debounce timer. request_save restarts that timer; its timeout serializes the values on the
 * calling thread and writes them on the pool, while save waits for the pool and then writes
 * synchronously. A file that failed to load is flagged and renamed aside before the first write
 * replaces it. Typed reads check each stored value against its table row and fall back to the
 * default.
 */
#include "settings_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <limits>

#include "constants.h"
#include "utils_workers.h"

namespace {

// Each request_save restarts this interval, so a burst of changes less than 500 ms apart ends in a
// single write, 500 ms after the last change.
constexpr int SAVE_DEBOUNCE_MS = 500;
// Our own file is a few hundred bytes; anything this large is not ours.
constexpr qint64 MAX_SETTINGS_FILE_BYTES = 1024 * 1024;
// Appended to the settings file's path to name the copy kept of a file that failed to load.
const QString BROKEN_SUFFIX = QStringLiteral(".broken");
// Upper bound for int keys with no real maximum, and the top of the range is_whole_int accepts.
constexpr int MAX_INT = std::numeric_limits<int>::max();

// The grid page size under the name an older version of the program wrote.
// (That version's include_summary key needs no step of its own: it falls away
// with every other key outside the table.)
const QString LEGACY_PER_PAGE = QStringLiteral("contact_images_per_page");

// A JSON number that is a whole number within the range of int.
bool is_whole_int(const QJsonValue& value)
{
    // Only JSON numbers pass; a string such as "5" or a bool is rejected here.
    if (!value.isDouble())
        return false;
    // 3.0 passes, 3.5 fails the floor test, 3e9 fails the range test, and NaN or infinity fail
    // isfinite before the floor is compared.
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d && d >= std::numeric_limits<int>::min()
        && d <= MAX_INT;
}

// A file-name prefix must not lead the export out of the chosen folder.
bool is_file_name_prefix(const QString& text)
{
    // Only path separators are rejected; an empty prefix passes.
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'));
}

// --- Writing the settings file -------------------------------------------

void append_indent(QByteArray& out, int level)
{
    // Two spaces per nesting level, so level 2 gives four spaces.
    out.append(QByteArray(2 * level, ' '));
}

void append_hex4(QByteArray& out, char16_t unit)
{
    out.append("\\u");
    out.append(QByteArray::number(static_cast<uint>(unit), 16).rightJustified(4, '0'));
}

// A JSON string in pure ASCII: everything beyond ASCII as \u escapes of its
// UTF-16 units, so a character beyond U+FFFF becomes a surrogate pair.
void append_string(QByteArray& out, const QString& text)
{
    out.append('"');
    for (const QChar ch : text) {
        // Iterates UTF-16 code units, not code points, so each half of a surrogate pair is escaped
        // on its own.
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"': out.append("\\\""); break;
        case u'\\': out.append("\\\\"); break;
        case u'\b': out.append("\\b"); break;
        case u'\f': out.append("\\f"); break;
        case u'\n': out.append("\\n"); break;
        case u'\r': out.append("\\r"); break;
        case u'\t': out.append("\\t"); break;
        default:
            if (unit < 0x20 || unit > 0x7f)
                append_hex4(out, unit);
            else
                out.append(static_cast<char>(unit));
        }
    }
    out.append('"');
}

// Whole numbers are written digit for digit as the file gave them: Qt keeps
// a whole number of a file exactly up to 2^63, beyond what a double holds
// exactly (2^53), and a hand-edited value must come back unchanged.
void append_number(QByteArray& out, const QJsonValue& value)
{
    // 2^63 is one above qint64's largest value, so the strict comparison below keeps toInteger
    // within range.
    constexpr double whole_number_limit = 9223372036854775808.0;  // 2^63
    const double d = value.toDouble();
    // Otherwise whole values such as 42.0 are written as 42, while fractions like 0.1 take the
    // shortest form that reads back as the same double.
    if (!std::isfinite(d))
        out.append("null");  // JSON has no infinity or NaN
    else if (std::floor(d) == d && std::fabs(d) < whole_number_limit)
        out.append(QByteArray::number(value.toInteger()));
    else
        out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

// Declared ahead because the item writers passed to append_container call back into append_value.
void append_value(QByteArray& out, const QJsonValue& value, int level);

// Writes the opening bracket, then each item on its own line one level deeper, separated by
// commas, then the closing bracket on a line at the container's level; an empty container stays as
// [] or {}.
template <typename Items, typename WriteItem>
void append_container(QByteArray& out, char open, char close, const Items& items, int level,
                      WriteItem write_item)
{
    out.append(open);
    bool first = true;
    for (auto it = items.begin(); it != items.end(); ++it) {
        out.append(first ? "\n" : ",\n");
        first = false;
        append_indent(out, level + 1);
        write_item(it);
    }
    // first is still true only when no item was written, so an empty container gets no newline
    // before its closing bracket.
    if (!first) {
        out.append('\n');
        append_indent(out, level);
    }
    out.append(close);
}

void append_value(QByteArray& out, const QJsonValue& value, int level)
{
    switch (value.type()) {
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: append_number(out, value); break;
    case QJsonValue::String: append_string(out, value.toString()); break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        append_container(out, '[', ']', array, level,
                         [&out, level](auto it) { append_value(out, *it, level + 1); });
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        append_container(out, '{', '}', object, level, [&out, level](auto it) {
            append_string(out, it.key());
            out.append(": ");
            append_value(out, it.value(), level + 1);
        });
        break;
    }
    // Undefined is written as null too, the only JSON form for an absent value.
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    }
}

}  // namespace

// The initializers rely on declaration order in the class: settings copies _defaults, and
// config_file joins config_dir, both declared before them.
SettingsManager::SettingsManager(const QString& app_name, const QString& config_filename,
                                 QObject* parent)
    : QObject(parent),
      app_name(app_name),
      config_filename(config_filename),
      _defaults(build_defaults()),
      settings(_defaults),
      config_dir(default_config_dir(app_name)),
      config_file(QDir(config_dir).filePath(config_filename))
{
    // Without a configuration directory the program still runs on the values
    // in memory; each save then reports its failure.
    if (!QDir().mkpath(config_dir))
        print_console_line(QStringLiteral("Could not create the configuration directory %1; "
                                          "settings will not be saved")
                               .arg(QDir::toNativeSeparators(config_dir)));
    // Loading only reads the file and falls back to defaults, so it runs before the timer and pool
    // exist.
    load();

    _writer = new QThreadPool(this);
    // A single thread makes queued background writes run one after another, in the order they were
    // started.
    _writer->setMaxThreadCount(1);
    _save_timer = new QTimer(this);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(SAVE_DEBOUNCE_MS);
    connect(_save_timer, &QTimer::timeout, this, &SettingsManager::_save_in_background);
}

// save_now already waits for the pool before writing synchronously; the final waitForDone makes
// sure no background task still runs against this object. Queued _on_written calls are dropped
// along with the object.
SettingsManager::~SettingsManager()
{
    // A change that is still waiting for its debounced save is not lost.
    if (_save_timer->isActive())
        save_now();
    _writer->waitForDone();
}

// The static table is built on the first call and lives for the rest of the program, so the
// pointers _definition keeps into it stay valid.
const QList<SettingDefinition>& settings_table()
{
    using namespace setting;
    auto any = [](auto key, auto value) { return SettingDefinition{key.name, value}; };
    auto whole = [](SettingKey<int> key, int value, int min, int max) {
        return SettingDefinition{key.name, value, min, max};
    };
    auto text = [](SettingKey<QString> key, const QString& value, bool (*fits)(const QString&)) {
        return SettingDefinition{key.name, value, 0, 0, fits};
    };
    static const QList<SettingDefinition> table{
        // The default export folder is made from the working folder when the store is built.
        text(last_export_dir, QString(), [](const QString& t) { return !t.isEmpty(); }),
        whole(gap, 10, 0, 100),
        whole(zoom_pct, 100, ZOOM_STEPS.front(), ZOOM_STEPS.back()),
        text(export_prefix, QStringLiteral("image_"), is_file_name_prefix),
        any(export_mapping_enabled, false),
        text(contact_export_prefix, QStringLiteral("Sheet_"), is_file_name_prefix),
        whole(contact_cols, 5, 1, MAX_INT),
        whole(contact_thumb, 150, 1, MAX_INT),
        any(contact_labels, true),
        any(contact_notes, true),
        text(contact_mode, QStringLiteral("grid"),
             [](const QString& t) {
                 return t == QLatin1String("grid") || t == QLatin1String("list");
             }),
        whole(contact_grid_per_page, 24, 1, MAX_INT),
        whole(contact_list_per_page, 10, 1, MAX_INT),
        any(contact_show_index, true),
        any(auto_reload, true),
        any(show_index, true),
        any(show_filename, true),
        any(show_notes, false),
        text(custom_color, QStringLiteral("#ffffff"), is_color_tag),
        any(sidebar_visible, false),
        any(stash_visible, false),
        whole(scroll_zone_alpha, 80, 0, 255),
        // Qt reads a limit of 0 as no limit at all.
        whole(undo_limit, 50, 1, MAX_INT),
    };
    return table;
}

// Built once from the table, so serialize writes keys, and apply_file_contents copies them, in the
// table's order.
const QStringList& SettingsManager::keys()
{
    static const QStringList ordered = [] {
        QStringList names;
        for (const SettingDefinition& definition : settings_table())
            names.append(definition.name);
        return names;
    }();
    return ordered;
}

const SettingDefinition* SettingsManager::_definition(const QString& key)
{
    // Built once, holding pointers into the static table for lookup by name.
    static const QHash<QString, const SettingDefinition*> by_name = [] {
        QHash<QString, const SettingDefinition*> index;
        for (const SettingDefinition& definition : settings_table())
            index.insert(definition.name, &definition);
        return index;
    }();
    // Null for a name outside the table; fits then skips the range and text checks.
    return by_name.value(key);
}

QJsonObject SettingsManager::build_defaults()
{
    QJsonObject defaults;
    for (const SettingDefinition& definition : settings_table())
        defaults.insert(definition.name, definition.default_value);
    // The export folder default is "exports" under the working directory at the moment the store
    // is built.
    defaults.insert(setting::last_export_dir.name,
                    QDir(QDir::currentPath()).filePath(QStringLiteral("exports")));
    return defaults;
}

// On Windows, APPDATA joined with app_name, or the working directory itself when APPDATA is unset;
// on macOS, under Library/Application Support; elsewhere, XDG_CONFIG_HOME joined with app_name, or
// .config in the home directory.
QString SettingsManager::default_config_dir(const QString& app_name)
{
#if defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (appdata.isEmpty())
        return QDir::currentPath();
    return QDir(appdata).filePath(app_name);
#elif defined(Q_OS_MACOS)
    return QDir(QDir::homePath() + QStringLiteral("/Library/Application Support"))
        .filePath(app_name);
#else
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QDir(xdg).filePath(app_name);
    return QDir(QDir::homePath() + QStringLiteral("/.config")).filePath(app_name);
#endif
}

void SettingsManager::load()
{
    // A missing file is not a failure: defaults apply and no .broken copy is made.
    if (!QFileInfo::exists(config_file)) {
        settings = _defaults;
        return;
    }

    QFile file(config_file);
    if (!file.open(QIODevice::ReadOnly)) {
        _fail_loading(file.errorString());
        return;
    }
    // Reads one byte past the limit so load_contents can tell a file of exactly 1 MiB from a
    // larger one.
    load_contents(file.read(MAX_SETTINGS_FILE_BYTES + 1));
}

bool SettingsManager::load_contents(const QByteArray& contents)
{
    const auto fail = [this](const QString& reason) {
        _fail_loading(reason);
        return false;
    };
    if (contents.size() > MAX_SETTINGS_FILE_BYTES)
        return fail(QStringLiteral("the settings file is larger than 1 MiB"));

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1 at offset %2")
                        .arg(parse_error.errorString())
                        .arg(parse_error.offset));
    // Valid JSON that is an array or a scalar is rejected too; only an object maps onto keys.
    if (!document.isObject())
        return fail(QStringLiteral("the settings file does not hold a JSON object"));

    apply_file_contents(document.object());
    // Clears a flag left by an earlier failed load, so the next save overwrites the file instead
    // of moving it aside.
    _keep_unreadable_file = false;
    return true;
}

// Sets the flag that makes the next save rename the existing file instead of overwriting it.
void SettingsManager::_fail_loading(const QString& reason)
{
    print_console_line(QStringLiteral("Error loading settings: %1").arg(reason));
    settings = _defaults;
    _keep_unreadable_file = true;
}

void SettingsManager::apply_file_contents(QJsonObject file_values)
{
    // The old key's value moves to contact_grid_per_page; when the file holds both names, the old
    // one wins because insert overwrites.
    if (file_values.contains(LEGACY_PER_PAGE)) {
        file_values.insert(QStringLiteral("contact_grid_per_page"),
                           file_values.take(LEGACY_PER_PAGE));
    }

    // Starting from the defaults keeps them for keys the file lacks; keys outside the table are
    // dropped, and values are copied unchecked because the typed reads validate them.
    settings = _defaults;
    for (const QString& key : keys()) {
        if (file_values.contains(key))
            settings.insert(key, file_values.value(key));
    }
}

// Writes only the table's keys that are present in values, in table order, each at indent level 1;
// other keys are dropped, and an object holding none of them gives "{}".
QByteArray SettingsManager::serialize(const QJsonObject& values)
{
    QByteArray out("{");
    bool first = true;
    for (const QString& key : keys()) {
        if (!values.contains(key))
            continue;
        out.append(first ? "\n" : ",\n");
        first = false;
        append_indent(out, 1);
        append_string(out, key);
        out.append(": ");
        append_value(out, values.value(key), 1);
    }
    out.append(first ? "}" : "\n}");
    return out;
}

bool SettingsManager::_set_unreadable_file_aside()
{
    // Nothing to move unless the last load failed.
    if (!_keep_unreadable_file)
        return true;
    // An older .broken copy, or a symlink by that name even when it dangles, is removed first so
    // the rename can succeed.
    const QString kept = config_file + BROKEN_SUFFIX;
    // Moved, not copied: reading the file is what failed.
    if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
        QFile::remove(kept);
    // When the rename fails, the write is abandoned so the unreadable file survives; the flag
    // stays set, so the next save tries again.
    if (QFileInfo::exists(config_file) && !QFile::rename(config_file, kept)) {
        print_console_line(
            QStringLiteral("Error saving config: the unreadable settings file could not be "
                           "kept as %1, so it is not overwritten")
                .arg(QDir::toNativeSeparators(kept)));
        return false;
    }
    print_console_line(QStringLiteral("The unreadable settings file was kept as %1")
                           .arg(QDir::toNativeSeparators(kept)));
    _keep_unreadable_file = false;
    return true;
}

bool SettingsManager::save()
{
    // A write still under way holds older values: it must not land after this one.
    _writer->waitForDone();
    // Waiting first makes sure a background write cannot rename or replace the file while this
    // call handles it.
    if (!_set_unreadable_file_aside())
        return false;
    QString error;
    // Runs on the calling thread, so on success saved is emitted before save returns.
    const bool ok = write_file_atomically(config_file, serialize(settings), &error);
    _on_written(ok, error);
    return ok;
}

// The values are serialized now, on the caller's thread, and captured by value together with the
// path, so the worker reads no member state.
void SettingsManager::_save_in_background()
{
    if (!_set_unreadable_file_aside())
        return;
    // With one pool thread, two debounced saves never write at the same time.
    _writer->start([this, file = config_file, bytes = serialize(settings)] {
        QString error;
        const bool ok = write_file_atomically(file, bytes, &error);
        // Dropped with the store if it is gone by then; it waits for this
        // thread before it goes, so `this` is still whole here.
        QMetaObject::invokeMethod(
            this, [this, ok, error] { _on_written(ok, error); }, Qt::QueuedConnection);
    });
}

void SettingsManager::_on_written(bool ok, const QString& error)
{
    if (!ok) {
        print_console_line(QStringLiteral("Error saving config: %1").arg(error));
        return;
    }
    emit saved();
}

void SettingsManager::request_save()
{
    // Restarting an active single-shot timer resets its countdown instead of adding a second
    // expiry.
    _save_timer->start();
}

bool SettingsManager::save_now()
{
    // Stopping the timer first cancels the pending debounced save, so the file is not written
    // twice.
    _save_timer->stop();
    return save();
}

QJsonValue SettingsManager::get(const QString& key, const QJsonValue& fallback) const
{
    const auto it = settings.constFind(key);
    // The raw value, not checked against the table.
    return it == settings.constEnd() ? fallback : it.value();
}

void SettingsManager::set(const QString& key, const QJsonValue& value)
{
    // QJsonObject drops a key given an undefined value; every key stays present.
    const QJsonValue stored = value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
    const auto found = settings.constFind(key);
    // Setting an equal value emits nothing; a key outside the table is stored and reported like
    // any other.
    if (found != settings.constEnd() && QJsonValue(found.value()) == stored)
        return;
    settings.insert(key, stored);
    emit changed(key);
}

void SettingsManager::reset_to_defaults()
{
    // Goes through set, so only keys whose value actually changes emit changed.
    for (const QString& key : keys())
        set(key, _defaults.value(key));
}

void SettingsManager::update_export_dir(const QString& path)
{
    set(setting::last_export_dir, path);
    // The result of mkpath is discarded.
    QDir().mkpath(path);
}

// Checks in order: the type must match the default's type for a table key; a number must be a
// whole int within the row's min and max; a string must pass text_fits when one is given; a bool
// always fits. Null, arrays and objects never fit; gap stored as 150 fails the 0..100 range.
bool SettingsManager::fits(const QString& key, const QJsonValue& value) const
{
    const auto default_value = _defaults.constFind(key);
    if (default_value != _defaults.constEnd() && default_value->type() != value.type())
        return false;
    const SettingDefinition* definition = _definition(key);
    switch (value.type()) {
    case QJsonValue::Double: {
        if (!is_whole_int(value))
            return false;
        const int v = value.toInt();
        // A key outside the table accepts any whole int.
        return !definition || (v >= definition->min && v <= definition->max);
    }
    case QJsonValue::String:
        return !definition || !definition->text_fits || definition->text_fits(value.toString());
    case QJsonValue::Bool: return true;
    default: return false;
    }
}

int SettingsManager::get_int(const QString& key) const
{
    const QJsonValue value = get(key);
    if (value.isDouble() && fits(key, value))
        return value.toInt();
    // gap stored as 12.5 fails is_whole_int, so this returns the default 10; for a key outside the
    // table the missing default converts to 0.
    return _defaults.value(key).toInt();
}

bool SettingsManager::get_bool(const QString& key) const
{
    const QJsonValue value = get(key);
    if (value.isBool() && fits(key, value))
        return value.toBool();
    return _defaults.value(key).toBool();
}

QString SettingsManager::get_string(const QString& key) const
{
    const QJsonValue value = get(key);
    if (value.isString() && fits(key, value))
        return value.toString();
    return _defaults.value(key).toString();
}
