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

// What a replacement of `file` keeps of the file it replaces: the owner and
// group where the process may give them (else the group alone, else
// neither), then the mode; a file not there yet gets the mode the umask
// leaves. Windows: the rights the folder gives every new file, as before.
struct KeptRights {
    bool existed = false;
    std::function<void(int fd)> prepare;  // for Replacement::prepare; throws when the mode cannot be set
};
KeptRights rightsToKeep(const std::filesystem::path& file);

// Gives the open file the mode the umask leaves of 0666 (Windows: nothing).
void modeAsUmaskLeaves(int fd);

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
