#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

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

// How `replaceDurably` makes the new file.
struct Replacement {
    // The temporary file's name: the target's, this, then six random characters.
    std::string temporaryMark = ".";
    // Runs on the temporary file (made 0600) before its content: owner, mode.
    // What it throws ends the write.
    std::function<void(int fd)> prepare;
    // A file already there stays: the new one is linked into place, which
    // fails when the name exists, instead of renamed over it.
    bool keepExisting = false;
};

// The temporary file beside the target could not be made; code() is the system's reason.
class TemporaryNotMade : public std::system_error {
public:
    using std::system_error::system_error;
};

// Puts `content` at `file` whole or not at all: written into a temporary file
// in the same folder, synced, renamed over `file` (or linked, see
// keepExisting), and the folder synced, so a crash, a full disk or a kill
// leaves the old file or the new one. The temporary file is gone afterwards.
// Returns false only when keepExisting found a file there. Throws
// std::runtime_error with the system's reason (TemporaryNotMade when the
// folder takes no new file).
bool replaceDurably(const std::filesystem::path& file, const std::string& content, const Replacement& how = {});

}  // namespace orvanta::platform
