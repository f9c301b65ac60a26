#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::app {

// The version resource (VS_VERSIONINFO): a tree of blocks, each with a
// UTF-16 key, an optional value and child blocks, every part 32-bit aligned.

// VerQueryValueW: the value of the block at a path such as "\",
// "\VarFileInfo\Translation" or "\StringFileInfo\041304E4\CompanyName"
// (keys compared without regard to case). Empty when there is no such block
// or it carries no value.
std::optional<std::span<const std::uint8_t>> queryVersionValue(std::span<const std::uint8_t> resource,
                                                               const std::string& path);

// A string value (UTF-16, up to its terminator) as UTF-8.
std::string versionString(std::span<const std::uint8_t> value);

// The fixed file information (VS_FIXEDFILEINFO), as the root's value holds it.
struct FixedFileInfo {
    std::uint32_t signature = 0xFEEF04BD, structVersion = 0x00010000;
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    std::uint32_t fileDateMS = 0, fileDateLS = 0;
};
std::optional<FixedFileInfo> fixedFileInfo(std::span<const std::uint8_t> value);

// Builds a version resource, for our own executable and for tests.
struct VersionResourceSpec {
    std::optional<FixedFileInfo> fixed;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
    std::string stringTableKey;                                         // e.g. "041304E4"; empty: no StringFileInfo
    std::vector<std::pair<std::string, std::string>> strings;           // name, value (UTF-8)
};
std::vector<std::uint8_t> buildVersionResource(const VersionResourceSpec& spec);

}  // namespace orvanta::app
