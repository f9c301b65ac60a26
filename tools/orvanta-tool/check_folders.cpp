#include "db/write_lock.h"
#include "platform/user_account.h"
#include "shell/link_files.h"
#include "tools/orvanta-tool/check_steps.h"

namespace orvanta::tool {
namespace {

// Whether this user can write into `folder`, or make it where it is not yet
// (as the link makes its folders): the folder or its nearest existing parent.
// Empty when it can; else why not. Root can write any folder, but not a
// path through a file.
std::string whyNotWritable(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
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
    };
    std::vector<Folder> folders;
    if (files.healthFile)
        folders.push_back({"health folder", files.healthFile->parent_path()});
    else
        report.warning("health folder", "there is no state folder for this user (no HOME or XDG_STATE_HOME): "
                                        "the link keeps no health, so orvanta-tool status cannot judge it");
    folders.push_back({"log folder", files.logFolder});
    folders.push_back({"lock folder", db::WriteLock::lockFolder()});
    for (const Folder& f : folders) {
        if (const std::string why = whyNotWritable(f.path); !why.empty())
            report.problem(f.what, why + "; give user " + currentUser() + " a folder it can write there");
        else
            report.ok(f.what, f.path.string() + " can be written by user " + currentUser());
    }
}

}  // namespace orvanta::tool
