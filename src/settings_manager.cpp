#include "settings_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <limits>

#include "constants.h"
#include "utils_workers.h"

namespace {

constexpr int SAVE_DEBOUNCE_MS = 500;
// Our own file is a few hundred bytes; anything this large is not ours.
constexpr qint64 MAX_SETTINGS_FILE_BYTES = 1024 * 1024;
const QString BROKEN_SUFFIX = QStringLiteral(".broken");
constexpr int MAX_INT = std::numeric_limits<int>::max();

// The grid page size under the name an older version of the program wrote.
// (That version's include_summary key needs no step of its own: it falls away
// with every other key outside the table.)
const QString LEGACY_PER_PAGE = QStringLiteral("contact_images_per_page");

struct IntRange {
    int min;
    int max;
};

const QHash<QString, IntRange>& int_ranges()
{
    static const QHash<QString, IntRange> ranges{
        {QStringLiteral("gap"), {0, 100}},
        {QStringLiteral("zoom_pct"), {ZOOM_STEPS.front(), ZOOM_STEPS.back()}},
        {QStringLiteral("contact_cols"), {1, MAX_INT}},
        {QStringLiteral("contact_thumb"), {1, MAX_INT}},
        {QStringLiteral("contact_grid_per_page"), {1, MAX_INT}},
        {QStringLiteral("contact_list_per_page"), {1, MAX_INT}},
        {QStringLiteral("scroll_zone_alpha"), {0, 255}},
        // Qt reads a limit of 0 as no limit at all.
        {QStringLiteral("undo_limit"), {1, MAX_INT}},
    };
    return ranges;
}

// A JSON number that is a whole number within the range of int.
bool is_whole_int(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d && d >= std::numeric_limits<int>::min()
           && d <= MAX_INT;
}

bool is_colour_text(const QString& text)
{
    static const QRegularExpression colour(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    return colour.match(text).hasMatch();
}

// A file-name prefix must not lead the export out of the chosen folder.
bool is_file_name_prefix(const QString& text)
{
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'));
}

bool string_fits(const QString& key, const QString& text)
{
    if (key == QLatin1String("last_export_dir"))
        return !text.isEmpty();
    if (key == QLatin1String("export_prefix") || key == QLatin1String("contact_export_prefix"))
        return is_file_name_prefix(text);
    if (key == QLatin1String("contact_mode"))
        return text == QLatin1String("grid") || text == QLatin1String("list");
    if (key == QLatin1String("custom_color"))
        return is_colour_text(text);
    return true;
}

void print_line(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// --- Writing the settings file -------------------------------------------

void append_indent(QByteArray& out, int level)
{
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
    constexpr double whole_number_limit = 9223372036854775808.0; // 2^63
    const double d = value.toDouble();
    if (!std::isfinite(d))
        out.append("null"); // JSON has no infinity or NaN
    else if (std::floor(d) == d && std::fabs(d) < whole_number_limit)
        out.append(QByteArray::number(value.toInteger()));
    else
        out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void append_value(QByteArray& out, const QJsonValue& value, int level);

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
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    }
}

} // namespace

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
        print_line(QStringLiteral("Could not create the configuration directory %1; "
                                  "settings will not be saved")
                       .arg(QDir::toNativeSeparators(config_dir)));
    load();

    _save_timer = new QTimer(this);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(SAVE_DEBOUNCE_MS);
    connect(_save_timer, &QTimer::timeout, this, [this] { save(); });
}

SettingsManager::~SettingsManager()
{
    // A change that is still waiting for its debounced save is not lost.
    if (_save_timer->isActive())
        save_now();
}

const QStringList& SettingsManager::keys()
{
    static const QStringList ordered{
        QStringLiteral("last_export_dir"),       QStringLiteral("gap"),
        QStringLiteral("zoom_pct"),              QStringLiteral("export_prefix"),
        QStringLiteral("export_mapping_enabled"), QStringLiteral("contact_export_prefix"),
        QStringLiteral("contact_cols"),          QStringLiteral("contact_thumb"),
        QStringLiteral("contact_labels"),        QStringLiteral("contact_notes"),
        QStringLiteral("contact_mode"),          QStringLiteral("contact_grid_per_page"),
        QStringLiteral("contact_list_per_page"), QStringLiteral("contact_show_index"),
        QStringLiteral("auto_reload"),           QStringLiteral("show_index"),
        QStringLiteral("show_filename"),         QStringLiteral("show_notes"),
        QStringLiteral("custom_color"),          QStringLiteral("sidebar_visible"),
        QStringLiteral("stash_visible"),         QStringLiteral("scroll_zone_alpha"),
        QStringLiteral("undo_limit"),
    };
    return ordered;
}

QJsonObject SettingsManager::build_defaults()
{
    return QJsonObject{
        {QStringLiteral("last_export_dir"), QDir(QDir::currentPath()).filePath(QStringLiteral("exports"))},
        {QStringLiteral("gap"), 10},
        {QStringLiteral("zoom_pct"), 100},
        {QStringLiteral("export_prefix"), QStringLiteral("image_")},
        {QStringLiteral("export_mapping_enabled"), false},
        {QStringLiteral("contact_export_prefix"), QStringLiteral("Sheet_")},
        {QStringLiteral("contact_cols"), 5},
        {QStringLiteral("contact_thumb"), 150},
        {QStringLiteral("contact_labels"), true},
        {QStringLiteral("contact_notes"), true},
        {QStringLiteral("contact_mode"), QStringLiteral("grid")},
        {QStringLiteral("contact_grid_per_page"), 24},
        {QStringLiteral("contact_list_per_page"), 10},
        {QStringLiteral("contact_show_index"), true},
        {QStringLiteral("auto_reload"), true},
        {QStringLiteral("show_index"), true},
        {QStringLiteral("show_filename"), true},
        {QStringLiteral("show_notes"), false},
        {QStringLiteral("custom_color"), QStringLiteral("#ffffff")},
        {QStringLiteral("sidebar_visible"), false},
        {QStringLiteral("stash_visible"), false},
        {QStringLiteral("scroll_zone_alpha"), 80},
        {QStringLiteral("undo_limit"), 50},
    };
}

QString SettingsManager::default_config_dir(const QString& app_name)
{
#if defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (appdata.isEmpty())
        return QDir::currentPath();
    return QDir(appdata).filePath(app_name);
#elif defined(Q_OS_MACOS)
    return QDir(QDir::homePath() + QStringLiteral("/Library/Application Support")).filePath(app_name);
#else
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QDir(xdg).filePath(app_name);
    return QDir(QDir::homePath() + QStringLiteral("/.config")).filePath(app_name);
#endif
}

void SettingsManager::load()
{
    if (!QFileInfo::exists(config_file)) {
        settings = _defaults;
        return;
    }

    QFile file(config_file);
    if (!file.open(QIODevice::ReadOnly)) {
        _fail_loading(file.errorString());
        return;
    }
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
    if (!document.isObject())
        return fail(QStringLiteral("the settings file does not hold a JSON object"));

    apply_file_contents(document.object());
    _keep_unreadable_file = false;
    return true;
}

void SettingsManager::_fail_loading(const QString& reason)
{
    print_line(QStringLiteral("Error loading settings: %1").arg(reason));
    settings = _defaults;
    _keep_unreadable_file = true;
}

void SettingsManager::apply_file_contents(QJsonObject file_values)
{
    if (file_values.contains(LEGACY_PER_PAGE)) {
        file_values.insert(QStringLiteral("contact_grid_per_page"),
                           file_values.take(LEGACY_PER_PAGE));
    }

    settings = _defaults;
    for (const QString& key : keys()) {
        if (file_values.contains(key))
            settings.insert(key, file_values.value(key));
    }
}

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
    if (!_keep_unreadable_file)
        return true;
    const QString kept = config_file + BROKEN_SUFFIX;
    // Moved, not copied: reading the file is what failed.
    if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
        QFile::remove(kept);
    if (QFileInfo::exists(config_file) && !QFile::rename(config_file, kept)) {
        print_line(QStringLiteral("Error saving config: the unreadable settings file could not be "
                                  "kept as %1, so it is not overwritten")
                       .arg(QDir::toNativeSeparators(kept)));
        return false;
    }
    print_line(QStringLiteral("The unreadable settings file was kept as %1")
                   .arg(QDir::toNativeSeparators(kept)));
    _keep_unreadable_file = false;
    return true;
}

bool SettingsManager::save()
{
    if (!_set_unreadable_file_aside())
        return false;
    QString error;
    if (!write_file_atomically(config_file, serialize(settings), &error)) {
        print_line(QStringLiteral("Error saving config: %1").arg(error));
        return false;
    }
    emit saved();
    return true;
}

void SettingsManager::request_save()
{
    _save_timer->start();
}

bool SettingsManager::save_now()
{
    _save_timer->stop();
    return save();
}

QJsonValue SettingsManager::get(const QString& key, const QJsonValue& fallback) const
{
    const auto it = settings.constFind(key);
    return it == settings.constEnd() ? fallback : it.value();
}

void SettingsManager::set(const QString& key, const QJsonValue& value)
{
    // QJsonObject drops a key given an undefined value; every key stays present.
    settings.insert(key, value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
}

void SettingsManager::update_export_dir(const QString& path)
{
    set(QStringLiteral("last_export_dir"), path);
    QDir().mkpath(path);
}

bool SettingsManager::fits(const QString& key, const QJsonValue& value) const
{
    const auto default_value = _defaults.constFind(key);
    if (default_value != _defaults.constEnd() && default_value->type() != value.type())
        return false;
    switch (value.type()) {
    case QJsonValue::Double: {
        if (!is_whole_int(value))
            return false;
        const auto range = int_ranges().constFind(key);
        if (range == int_ranges().constEnd())
            return true;
        const int v = value.toInt();
        return v >= range->min && v <= range->max;
    }
    case QJsonValue::String: return string_fits(key, value.toString());
    case QJsonValue::Bool: return true;
    default: return false;
    }
}

int SettingsManager::get_int(const QString& key) const
{
    const QJsonValue value = get(key);
    if (value.isDouble() && fits(key, value))
        return value.toInt();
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
