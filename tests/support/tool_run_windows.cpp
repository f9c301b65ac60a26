#include "tests/support/tool_run.h"

#include "tests/support/child_process.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {

ToolRun runTool(const std::vector<std::string>& args, const std::optional<std::string>& input,
                const std::vector<std::string>& environment)
{
    TempDir dir;
    writeFile(dir.file("in"), input.value_or(""));
    ChildSpec spec;
    spec.args = {localPath(ORVANTA_TOOL_PATH).string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    for (const auto& e : environment) {
        const std::size_t eq = e.find('=');
        spec.environment.emplace_back(e.substr(0, eq), e.substr(eq + 1));
    }
    if (input)
        spec.input = dir.file("in");
    spec.output = dir.file("out");
    spec.errors = dir.file("err");
    int code = -1;
    {
        Child tool(spec);
        code = tool.wait(std::chrono::minutes(5)).value_or(-1);
    }
    return {code, readFile(dir.file("out")), readFile(dir.file("err"))};
}

}  // namespace orvanta::test
