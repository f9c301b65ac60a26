#include "db/write_lock.h"
#include "platform/user_account.h"
#include "shell/link_files.h"
#include "tools/check/check_steps.h"

namespace orvanta::tool {
namespace {

// Whether this user can write into `folder`, or make it where it is not yet
// (as the link makes its folders): the folder or its nearest existing parent.
// Empty when it can; else why not. Root can write any folder, but not a
// path through a file.
// Below this, a day's log line, a health state or a journal page may soon
// not fit. Below the 5 MB of a stock /run/lock, which its lock files never fill.
constexpr std::uintmax_t kLeastFreeBytes = 2ull << 20;

// The folder, or its nearest parent that exists.
std::filesystem::path existingPart(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    return existing;
}

std::string whyNotWritable(const std::filesystem::path& folder)
{
    const std::filesystem::path existing = existingPart(folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(existing, ec))
        return existing.string() + " is not a folder, so " + folder.string() + " can never be made";
    if (const std::string why = platform::whyFolderNotWritable(existing); !why.empty())
        return existing.string() + " cannot be written by user " + currentUser() + " (" + why + ")";
    return {};
}

}  // namespace

void checkFolders(const CheckedLink& link, CheckReport& report)
{
    const shell::LinkFiles files = shell::linkFiles(link.settingsFile);
    struct Folder {
        const char* what;
        std::filesystem::path path;
        bool madeWhenMissing = true;  // the link makes it when it is not there
    };
    std::vector<Folder> folders;
    if (files.healthFile)
        folders.push_back({"health folder", files.healthFile->parent_path()});
    else
        report.warning("health folder", "there is no state folder for this user (no HOME or XDG_STATE_HOME): "
                                        "the link keeps no health, so orvanta-tool status cannot judge it");
    folders.push_back({"log folder", files.logFolder});
    // The lock files' folder is the package's: a link makes its lock files there, not the folder.
    folders.push_back({"lock folder", db::WriteLock::lockFolder(), false});
    if (!link.databaseFolder.empty())
        folders.push_back({"database folder", link.databaseFolder});
    for (const Folder& f : folders) {
        std::error_code spaceError;
        const std::filesystem::space_info space = std::filesystem::space(existingPart(f.path), spaceError);
        std::error_code ec;
        if (!f.madeWhenMissing && !std::filesystem::is_directory(f.path, ec))
            report.warning(f.what, f.path.string()
                                       + " is not there and the link does not make it: its lock files cannot be "
                                         "used, so only the database's lock guards the writing; make it as the "
                                         "package does (systemd-tmpfiles --create)");
        else if (const std::string why = whyNotWritable(f.path); !why.empty())
            report.problem(f.what, why + "; give user " + currentUser() + " a folder it can write there");
        else if (!spaceError && space.available < kLeastFreeBytes)
            report.warning(f.what, f.path.string() + " has only " + std::to_string(space.available / 1024)
                                       + " KB free: lines of the day's log, the health state or the database's "
                                         "writes may be lost; free space on that file system");
        else
            report.ok(f.what, f.path.string() + " can be written by user " + currentUser());
    }
}

}  // namespace orvanta::tool
