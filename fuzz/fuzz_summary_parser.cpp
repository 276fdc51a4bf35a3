// The summary reader on a whole file: bytes are decoded as the import decodes
// them, tested for the header and parsed into entries.

#include <QByteArray>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

#include "export_manager.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SummaryText decoded = summary_text_from_bytes(bytes, QStringLiteral("input"));
    if (!decoded.ok) {
        FUZZ_CHECK(!decoded.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!decoded.text.contains(QLatin1Char('\r')));

    // A file the import accepts also passes the quick test on its first bytes.
    if (has_summary_header(decoded.text))
        FUZZ_CHECK(head_has_summary_header(bytes.left(SUMMARY_PROBE_CHARS * 4)));

    static const QRegularExpression colour_tag(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    const SummaryData data_read = parse_summary(decoded.text);
    // Names: what follows a label up to its line end, trimmed, never empty,
    // never longer than a file name can be.
    const auto check_name = [](const QString& name) {
        FUZZ_CHECK(!name.isEmpty() && name.size() <= MAX_SUMMARY_NAME_CHARS);
        FUZZ_CHECK(name == name.trimmed() && !name.contains(QLatin1Char('\n')));
    };
    for (auto it = data_read.colors.cbegin(); it != data_read.colors.cend(); ++it) {
        check_name(it.key());
        FUZZ_CHECK(colour_tag.match(it.value()).hasMatch());
    }
    for (auto it = data_read.notes.cbegin(); it != data_read.notes.cend(); ++it) {
        check_name(it.key());
        FUZZ_CHECK(!it.value().isEmpty());
        FUZZ_CHECK(it.value() == it.value().trimmed());
    }
    return 0;
}
