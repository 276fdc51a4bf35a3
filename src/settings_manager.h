#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QThreadPool;
class QTimer;

// A key of the settings table, typed by its value, so that a misspelt key or
// a value of the wrong type does not compile.
template <typename T> struct SettingKey
{
    QLatin1String name;
};

namespace setting {
inline constexpr SettingKey<QString> last_export_dir{QLatin1String("last_export_dir")};
inline constexpr SettingKey<int> gap{QLatin1String("gap")};
inline constexpr SettingKey<int> zoom_pct{QLatin1String("zoom_pct")};
inline constexpr SettingKey<QString> export_prefix{QLatin1String("export_prefix")};
inline constexpr SettingKey<bool> export_mapping_enabled{QLatin1String("export_mapping_enabled")};
inline constexpr SettingKey<QString> contact_export_prefix{QLatin1String("contact_export_prefix")};
inline constexpr SettingKey<int> contact_cols{QLatin1String("contact_cols")};
inline constexpr SettingKey<int> contact_thumb{QLatin1String("contact_thumb")};
inline constexpr SettingKey<bool> contact_labels{QLatin1String("contact_labels")};
inline constexpr SettingKey<bool> contact_notes{QLatin1String("contact_notes")};
inline constexpr SettingKey<QString> contact_mode{QLatin1String("contact_mode")};
inline constexpr SettingKey<int> contact_grid_per_page{QLatin1String("contact_grid_per_page")};
inline constexpr SettingKey<int> contact_list_per_page{QLatin1String("contact_list_per_page")};
inline constexpr SettingKey<bool> contact_show_index{QLatin1String("contact_show_index")};
inline constexpr SettingKey<bool> auto_reload{QLatin1String("auto_reload")};
inline constexpr SettingKey<bool> show_index{QLatin1String("show_index")};
inline constexpr SettingKey<bool> show_filename{QLatin1String("show_filename")};
inline constexpr SettingKey<bool> show_notes{QLatin1String("show_notes")};
inline constexpr SettingKey<QString> custom_color{QLatin1String("custom_color")};
inline constexpr SettingKey<bool> sidebar_visible{QLatin1String("sidebar_visible")};
inline constexpr SettingKey<bool> stash_visible{QLatin1String("stash_visible")};
inline constexpr SettingKey<int> scroll_zone_alpha{QLatin1String("scroll_zone_alpha")};
inline constexpr SettingKey<int> undo_limit{QLatin1String("undo_limit")};
}  // namespace setting

// One row of the settings table: what the store holds, writes, validates on
// reading and restores on a reset.
struct SettingDefinition
{
    QString name;
    QJsonValue default_value;  // its type is the key's type
    int min = 0;               // whole numbers: the accepted range
    int max = 0;
    bool (*text_fits)(const QString&) = nullptr;  // texts: the accepted ones (any when null)
};

// The table, in the order the store holds and writes the keys.
const QList<SettingDefinition>& settings_table();

// The program's preferences: a fixed table of 23 keys held in memory and
// backed by one JSON settings file in the user's configuration directory.
//
// Callers change values freely with set() and ask for a debounced save with
// request_save(); the file is written 500 ms after the last request (or at
// once with save()). The file is written atomically, so an interrupted save
// never leaves a half-written file behind.
//
// get() returns a value exactly as the file gave it. A hand-edited file may
// hold anything, so widgets read through the typed reads, which fall back to
// the key's default whenever the stored value does not fit the key:
//
//   key                      type    accepted values
//   last_export_dir          string  any non-empty text
//   gap                      int     0 .. 100
//   zoom_pct                 int     25 .. 200 (the zoom steps' range)
//   export_prefix            string  any text without '/' or '\' (may be empty)
//   export_mapping_enabled   bool
//   contact_export_prefix    string  any text without '/' or '\' (may be empty)
//   contact_cols             int     >= 1
//   contact_thumb            int     >= 1
//   contact_labels           bool
//   contact_notes            bool
//   contact_mode             string  "grid" or "list"
//   contact_grid_per_page    int     >= 1
//   contact_list_per_page    int     >= 1
//   contact_show_index       bool
//   auto_reload              bool
//   show_index               bool
//   show_filename            bool
//   show_notes               bool
//   custom_color             string  "#rrggbb" (hex digits of either case)
//   sidebar_visible          bool
//   stash_visible            bool
//   scroll_zone_alpha        int     0 .. 255
//   undo_limit               int     >= 1
//
// An int must be a JSON number with no fractional part. Reading a key with the
// wrong typed read (get_int on a bool key) gives the default converted to that
// type (0, false or an empty text); a key outside the table gives the stored
// value when it has the requested type, else 0, false or an empty text.
class SettingsManager : public QObject
{
    Q_OBJECT

public:
    // app_name is joined onto the system's configuration folder; an absolute
    // app_name is used as the configuration directory itself.
    explicit SettingsManager(
        const QString& app_name = QStringLiteral("Quillary"),
        const QString& config_filename = QStringLiteral("quillary_settings.json"),
        QObject* parent = nullptr);
    ~SettingsManager() override;

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // The table's keys in the order the store holds and writes them.
    static const QStringList& keys();

    // The configuration directory for app_name on this operating system.
    static QString default_config_dir(const QString& app_name);

    // Fills settings from config_file, or from the defaults when the file is
    // missing or cannot be read or parsed (or is over 1 MiB). A file that
    // failed to load is kept as "<file>.broken" at the next save.
    void load();
    // What load() does with the bytes of the file: true when they held a
    // settings object, else false with the defaults in effect.
    bool load_contents(const QByteArray& contents);
    // Writes the table's keys to config_file at once; false (and a line on
    // standard output) when the file cannot be written.
    bool save();
    // (Re)starts the 500 ms debounce. When it expires the file is written as
    // save() writes it, on the store's writer thread: a disk kept busy (an
    // export) must not hold the window up.
    void request_save();
    // Writes the file at once in place of a pending debounced save.
    bool save_now();

    // The stored value, or fallback when the key is absent.
    QJsonValue get(const QString& key, const QJsonValue& fallback = QJsonValue()) const;
    // Stores the value in memory only; nothing is written until the next save.
    void set(const QString& key, const QJsonValue& value);
    // Sets last_export_dir and creates that folder; a failure to create it is
    // ignored. Does not save.
    void update_export_dir(const QString& path);

    // Typed reads: the stored value when it fits the key, else the default.
    int get_int(const QString& key) const;
    bool get_bool(const QString& key) const;
    QString get_string(const QString& key) const;

    // The same reads and writes by typed key.
    int value(SettingKey<int> key) const { return get_int(key.name); }
    bool value(SettingKey<bool> key) const { return get_bool(key.name); }
    QString value(SettingKey<QString> key) const { return get_string(key.name); }
    void set(SettingKey<int> key, int value) { set(QString(key.name), QJsonValue(value)); }
    void set(SettingKey<bool> key, bool value) { set(QString(key.name), QJsonValue(value)); }
    void set(SettingKey<QString> key, const QString& value)
    {
        set(QString(key.name), QJsonValue(value));
    }

    // Every key back to its default, each change told by `changed`.
    void reset_to_defaults();

    // The file as save() writes it for the given values.
    static QByteArray serialize(const QJsonObject& values);

    QString app_name;
    QString config_filename;
    QJsonObject _defaults;
    QJsonObject settings;
    QString config_dir;
    QString config_file;
    QTimer* _save_timer = nullptr;

signals:
    // Emitted after every successful write of the file.
    void saved();
    // A key's stored value changed (by set or by the reset).
    void changed(const QString& key);

private:
    static QJsonObject build_defaults();
    static const SettingDefinition* _definition(const QString& key);
    // Moves a settings file that could not be loaded to "<file>.broken" before
    // the first save replaces it; false when it could not be moved.
    bool _set_unreadable_file_aside();
    bool fits(const QString& key, const QJsonValue& value) const;
    void apply_file_contents(QJsonObject file_values);
    // Prints the reason and falls back to the defaults.
    void _fail_loading(const QString& reason);
    // The debounced save: the values taken now, written on _writer.
    void _save_in_background();
    void _on_written(bool ok, const QString& error);

    // One thread: writes land in the order they were asked for, and save()
    // waits for any still under way before it writes.
    QThreadPool* _writer = nullptr;

    bool _keep_unreadable_file = false;  // the file failed to load and is still in place
};
