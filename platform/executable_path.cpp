#include "platform/executable_path.h"

namespace orvanta::platform {

std::string executablePath()
{
    return "/proc/self/exe";
}

}  // namespace orvanta::platform
