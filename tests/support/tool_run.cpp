#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace orvanta::test {
namespace {

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::optional<std::string>& input,
                const std::vector<std::string>& environment)
{
    TempDir dir;
    writeFile(dir.file("in"), input.value_or(""));
    // In the sanitizer build the leak check is the unit tests' job: the ODBC
    // drivers the tool loads keep memory until exit.
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 ";
    for (const auto& e : environment) {
        const std::size_t eq = e.find('=');
        cmd += e.substr(0, eq) + "=" + quoted(e.substr(eq + 1)) + " ";  // a quoted name is no assignment
    }
    cmd += quoted(ORVANTA_TOOL_PATH);
    for (const auto& a : args)
        cmd += " " + quoted(a);
    cmd += " <" + quoted(input ? dir.file("in").string() : "/dev/null") + " >" + quoted(dir.file("out").string())
         + " 2>" + quoted(dir.file("err").string());
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir.file("out")), readFile(dir.file("err"))};
}

}  // namespace orvanta::test
