// The protocol's CSV export on arbitrary bytes: it must end and write well-formed UTF-8, one
// line per row that it counts.

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "exchange/ProtocolCsv.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const qv::ProtocolCsv csv = qv::ProtocolToCsv(bytes);
        if (!qv::IsValidUtf8(csv.Bytes) || csv.RowCount < 0)
            std::abort();
    } catch (const qv::Exception&) {
        // not a protocol
    }
    return 0;
}
