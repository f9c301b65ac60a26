// status where the health state is no file a link writes: a pipe, a device,
// a link to one, an oversized file (POSIX kinds of file).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/link_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace std::chrono_literals;
using orvanta::test::runTool;
using orvanta::test::TempDir;

// What no link writes, where its health state should be: a reader that
// opened it whole would wait for ever (a pipe) or fill the memory (a device,
// a file grown without end). status answers at once, in a few short lines.
TEST(StatusCommandState, APipeADeviceOrAnOversizedFileIsUnknownAtOnce)
{
    TempDir dir;
    const auto settings = dir.file("Klant.xml");
    const auto file = dir.path() / "orvanta" / "health" / orvanta::shell::linkName(settings);
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"a device", [&] { std::filesystem::create_symlink("/dev/null", file); }, "not a regular file"},
        {"200 MB of one line",
         [&] {
             orvanta::test::writeFile(file, "intake.last_run=");
             std::filesystem::resize_file(file, 200u << 20);  // sparse: nothing written
         },
         "more than a health state holds"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        c.make();
        const auto started = std::chrono::steady_clock::now();
        const auto r = runTool({"status", "--settings", settings.string()}, std::nullopt,
                               {"XDG_STATE_HOME=" + dir.path().string()});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
        EXPECT_EQ(r.exitCode, 3) << c.name;
        EXPECT_EQ(r.out.rfind("UNKNOWN - ", 0), 0u) << c.name << r.out.substr(0, 200);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << r.out.substr(0, 200);
        EXPECT_LT(r.out.size() + r.err.size(), 1000u) << c.name;
    }
}
