// The header test that picks a summary file among candidates by its first bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "export_manager.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool passes = head_has_summary_header(head);
    // The header is plain ASCII at the very first byte: nothing else passes.
    FUZZ_CHECK(!passes || head.startsWith(SUMMARY_HEADER.toLatin1()));
    // What the test reads is decided by its first characters only.
    if (passes)
        FUZZ_CHECK(head_has_summary_header(head.left(SUMMARY_HEADER.size())));
    return 0;
}
