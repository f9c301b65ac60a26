#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvanta::app {

// Where the version resource of an executable lives: in a Windows (PE) file
// its RT_VERSION resource; in our own ELF executables the section below,
// which the build fills from the project's version.
inline constexpr const char* kVersionSectionName = "orvanta_version";

// The version resource found in a file's bytes; empty when there is none or
// the file is not a PE or ELF file we can read.
std::vector<std::uint8_t> findVersionResource(std::span<const std::uint8_t> file);

// GetFileVersionInfoSizeW and GetFileVersionInfoW for this platform.
std::uint32_t GetFileVersionInfoSizeW(const std::string& fileName);
bool GetFileVersionInfoW(const std::string& fileName, std::uint32_t size, std::vector<std::uint8_t>& buffer);

}  // namespace orvanta::app
