#pragma once

#include <filesystem>
#include <string>

namespace orvanta::platform {

// The few steps every file the link must not lose is written with.

// A folder only the user can enter, made when missing (one that exists keeps its mode).
void makePrivateFolder(const std::filesystem::path& folder);

// Makes a rename or link in the folder survive a power cut; best effort.
void syncFolder(const std::filesystem::path& folder);

// Writes all of `content` from the start of `fd`, cuts the file there, syncs
// and closes it. Throws std::runtime_error with the system's reason; `fd` is
// closed in every case.
void writeDurably(int fd, const std::string& content);

}  // namespace orvanta::platform
