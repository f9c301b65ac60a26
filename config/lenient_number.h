#pragma once

#include <cstdint>
#include <string_view>

namespace orvanta::config {

// A setting text read as a whole number; never fails. Leading blanks, one
// optional sign, hexadecimal after "$", "x" or "0x", digits up to the first
// other character; no digits at all reads as 0. The sign is applied only when
// the digits run to the end of the text.
std::int32_t lenientNumber(std::string_view text);

}  // namespace orvanta::config
