// The settings loader: the bytes of a settings file in, the typed values the
// window reads out. Whatever the file holds, every typed read stays in its
// key's range, and what the store then writes loads back unchanged.

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtGlobal>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "fuzz_check.h"
#include "settings_manager.h"

namespace {

struct IntRange
{
    int min;
    int max;
};

// The accepted ranges of the whole-number keys, as the store documents them.
const QHash<QString, IntRange>& int_keys()
{
    static const QHash<QString, IntRange> ranges{
        {QStringLiteral("gap"), {0, 100}},
        {QStringLiteral("zoom_pct"), {25, 200}},
        {QStringLiteral("contact_cols"), {1, INT_MAX}},
        {QStringLiteral("contact_thumb"), {1, INT_MAX}},
        {QStringLiteral("contact_grid_per_page"), {1, INT_MAX}},
        {QStringLiteral("contact_list_per_page"), {1, INT_MAX}},
        {QStringLiteral("scroll_zone_alpha"), {0, 255}},
        {QStringLiteral("undo_limit"), {1, INT_MAX}},
    };
    return ranges;
}

std::unique_ptr<QTemporaryDir> config_home;
SettingsManager* store = nullptr;

void check_typed_reads(const SettingsManager& settings)
{
    FUZZ_CHECK(settings.settings.keys().size() == SettingsManager::keys().size());
    for (auto it = int_keys().cbegin(); it != int_keys().cend(); ++it) {
        const int value = settings.get_int(it.key());
        FUZZ_CHECK(value >= it->min && value <= it->max);
    }
    static const QRegularExpression colour(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    FUZZ_CHECK(colour.match(settings.get_string(QStringLiteral("custom_color"))).hasMatch());
    const QString mode = settings.get_string(QStringLiteral("contact_mode"));
    FUZZ_CHECK(mode == QLatin1String("grid") || mode == QLatin1String("list"));
    FUZZ_CHECK(!settings.get_string(QStringLiteral("last_export_dir")).isEmpty());
    for (const QString& key :
         {QStringLiteral("export_prefix"), QStringLiteral("contact_export_prefix")}) {
        const QString prefix = settings.get_string(key);
        FUZZ_CHECK(!prefix.contains(QLatin1Char('/')) && !prefix.contains(QLatin1Char('\\')));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    config_home = std::make_unique<QTemporaryDir>();
    // An absolute name is the configuration folder itself; no file is there,
    // so construction loads the defaults and the inputs come in through memory.
    store = new SettingsManager(config_home->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool loaded = store->load_contents(bytes);
    if (!loaded)
        FUZZ_CHECK(store->settings == store->_defaults);
    check_typed_reads(*store);

    // What the store writes is what it loads.
    const QJsonObject values = store->settings;
    FUZZ_CHECK(store->load_contents(SettingsManager::serialize(values)));
    FUZZ_CHECK(store->settings == values);
    return 0;
}
