#pragma once

#include <cstdint>
#include <string>

namespace orvanta::platform {

// Where the link's lock files are: $ORVANTA_LOCK_DIR, else /run/lock/orvanta
// (made by the package: root's, group orvanta, 1770), else the user's
// runtime folder, else the temporary folder. Windows: $ORVANTA_LOCK_DIR,
// else the installer's %ProgramData%\orvanta\lock (only the link's users may
// write there), else the user's own state folder.
std::string lockFolder();

// A lock file: held by the one open file that has the lock, let go when it
// is closed (also when the process ends), so a crash leaves nothing held.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens the lock file, made when missing, never through a link and never
    // waiting; false (and `why` said) when it cannot be opened or may not be
    // trusted: in the links' own folder any regular file of one name (only they make
    // files there); elsewhere only a regular file of this user that no other
    // user can open (one another user planted, or could open, could be held
    // by anyone for ever).
    bool open(const std::string& path, std::string& why);
    // Takes the lock if nobody holds it; never waits.
    bool tryLock();
    void close();
    bool isOpen() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

}  // namespace orvanta::platform
