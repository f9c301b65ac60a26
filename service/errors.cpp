/*
 * Fills the placeholders in one pass from left to right, so inserted text is not scanned again.
 */
#include "service/errors.h"

namespace orvanta::service {

std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 64);
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, placeholders stay as written: "%s (%d)" with only "a" gives
        // "a (%d)".
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')
            && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace orvanta::service
