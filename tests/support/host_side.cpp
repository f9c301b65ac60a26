#include "tests/support/host_side.h"

#include "platform/user_account.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::test {

void registerOdbcConfig(const std::string&, const std::string&) {}

bool onWindows()
{
    return false;
}

bool underWine()
{
    return false;
}

std::string hostPath(const std::filesystem::path& file)
{
    return file.string();
}

std::filesystem::path localPath(const std::string& hostFile)
{
    return hostFile;
}

std::optional<OdbcHome> odbcHome(const std::filesystem::path& own)
{
    platform::setEnvironment("ODBCSYSINI", own.string());
    platform::setEnvironment("ODBCINI", (own / "user-odbc.ini").string());
    return OdbcHome{own, false};
}

const char* keyFolderVariable()
{
    return "XDG_CONFIG_HOME";
}

const char* stateFolderVariable()
{
    return "XDG_STATE_HOME";
}

int freeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

std::string hostPython()
{
    return "python3";
}

HostProgram::HostProgram(ChildSpec spec, const std::filesystem::path&) : child_(std::make_unique<Child>(spec))
{}

HostProgram::~HostProgram()
{
    child_->requestStop();
    child_->wait(std::chrono::seconds(30));
}

bool HostProgram::ended()
{
    return child_->wait(std::chrono::milliseconds(0)).has_value();
}

}  // namespace orvanta::test
