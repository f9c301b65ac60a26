/*
 * Asks the environment anew at each call; a number of zero or below gives 60000.
 */
#include "shell/minute_length.h"

#include <cstdlib>

#include "config/lenient_number.h"

namespace orvanta::shell {

int minuteLengthMs()
{
    const char* v = std::getenv("ORVANTA_MINUTE_MS");
    const int ms = v ? config::lenientNumber(v) : 0;
    return ms > 0 ? ms : 60000;
}

}  // namespace orvanta::shell
