// libFuzzer target: checking a date-time text; a value that fails keeps the previous one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/date_time_value.h"
#include "service/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    orvanta::service::DateTimeValue value("2009-12-04T14:30:00");
    try {
        value.setText(std::string_view(reinterpret_cast<const char*>(data), size));
        if (value.text().size() != size)
            std::abort();
    } catch (const orvanta::service::ConversionError&) {
        if (value.text() != "2009-12-04T14:30:00" || value.hour() != 14)
            std::abort();
    }
    return 0;
}
