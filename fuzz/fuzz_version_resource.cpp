// libFuzzer target: finding the version resource in a PE or ELF file and
// reading every block the reader asks for.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/version/version_blocks.h"
#include "app/version/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    using namespace orvanta::app;
    const std::span<const std::uint8_t> file(data, size);
    // The input both as a whole file and as a bare resource.
    for (const auto& resource : {findVersionResource(file), std::vector<std::uint8_t>(data, data + size)}) {
        if (const auto root = queryVersionValue(resource, "\\"))
            fixedFileInfo(*root);
        if (const auto t = queryVersionValue(resource, "\\VarFileInfo\\Translation"))
            (void)t->size();
        if (const auto s = queryVersionValue(resource, "\\StringFileInfo\\041304E4\\CompanyName"))
            versionString(*s);
    }
    return 0;
}
