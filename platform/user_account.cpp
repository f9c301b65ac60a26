#include "platform/user_account.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvanta::platform {

std::string currentUserName()
{
    const passwd* user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "uid " + std::to_string(::geteuid());
}

std::string whyFolderNotWritable(const std::filesystem::path& folder)
{
    // Root passes on any folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}

void restrictNewFiles()
{
    ::umask(0027);
}

void setEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironment(const std::string& name)
{
    ::unsetenv(name.c_str());
}

bool othersMayRead(const std::filesystem::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::optional<std::string> ownerOtherThanRoot(const std::filesystem::path& file)
{
    struct stat st {};
    if (::geteuid() != 0 || ::stat(file.c_str(), &st) != 0 || st.st_uid == 0)
        return std::nullopt;
    const passwd* owner = ::getpwuid(st.st_uid);
    return owner ? owner->pw_name : std::to_string(st.st_uid);
}

}  // namespace orvanta::platform
