#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// "check [--settings FILE | --instance NAME | --service] [--service-host HOST] [--endpoint URL]
// [--ca-file FILE] [--statement-limit SECONDS]": the link's whole configuration read as the
// link reads it and tried piece by piece, one line each, changing nothing. Returns 0 when all
// is well, 1 for warnings only, 2 when something would stop the link; throws cli::UsageError.
int runCheck(const std::vector<std::string>& args);

}  // namespace orvanta::tool
