#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/write_lock.h"
#include "shell/link_files.h"
#include "tools/orvanta-tool/check_steps.h"

namespace orvanta::tool {
namespace {

// Whether this user can write into `folder`, or make it where it is not yet
// (as the link makes its folders): the folder or its nearest existing parent.
// Empty when it can; else why not. Root passes `access` on any folder, but
// not a path through a file.
std::string whyNotWritable(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    if (!std::filesystem::is_directory(existing, ec))
        return existing.string() + " is not a folder, so " + folder.string() + " can never be made";
    if (::access(existing.c_str(), W_OK | X_OK) != 0)
        return existing.string() + " cannot be written by user " + currentUser() + " (" + std::strerror(errno) + ")";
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
    for (const Folder& f : folders) {
        std::error_code ec;
        if (!f.madeWhenMissing && !std::filesystem::is_directory(f.path, ec))
            report.warning(f.what, f.path.string()
                                       + " is not there and the link does not make it: its lock files cannot be "
                                         "used, so only the database's lock guards the writing; make it as the "
                                         "package does (systemd-tmpfiles --create)");
        else if (const std::string why = whyNotWritable(f.path); !why.empty())
            report.problem(f.what, why + "; give user " + currentUser() + " a folder it can write there");
        else
            report.ok(f.what, f.path.string() + " can be written by user " + currentUser());
    }
}

}  // namespace orvanta::tool
