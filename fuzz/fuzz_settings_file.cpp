// libFuzzer target: the settings file reader and load, then capture and the
// text written back. What is written must read again without error, give the
// same values, and be written again byte for byte the same: whatever a file
// holds, the runs after the first change nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings_catalog.h"
#include "config/settings_map.h"
#include "config/settings_store.h"

namespace {

using orvanta::config::SettingKind;
using orvanta::config::SettingsMap;
using orvanta::config::SettingsStore;

const std::string& path()
{
    // TMPDIR may point at a memory file system: two writes and two reads per run.
    static const std::string p = (std::filesystem::temp_directory_path()
                                  / ("orvanta-fuzz-settings-" + std::to_string(getpid()) + ".xml"))
                                     .string();
    return p;
}

void write(const std::string& bytes)
{
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
}

const orvanta::config::PasswordProtector& protector()
{
    static const orvanta::config::PasswordProtector p([] {
        orvanta::config::PasswordProtector::Key k;
        k.fill(1);
        return k;
    }());
    return p;
}

// One start and one confirmed close over the file as it is: the values loaded
// and the text written.
std::string run(SettingsMap& controls)
{
    SettingsStore store(path(), protector());
    store.load(controls);
    store.capture(controls);
    return store.serialize();
}

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    write(std::string(reinterpret_cast<const char*>(data), size));
    SettingsMap first;
    std::string written;
    try {
        written = run(first);
    } catch (const orvanta::config::SettingsFileError&) {
        return 0;
    }
    write(written);
    SettingsMap second;
    std::string again;
    try {
        again = run(second);
    } catch (const orvanta::config::SettingsFileError& e) {
        fail("what was written does not read", e.what());
    }
    for (const auto& info : orvanta::config::settingsCatalog()) {
        const std::string_view name = info.name;
        bool same = true;
        switch (info.kind) {
        case SettingKind::Lines: same = first.lines(name) == second.lines(name); break;
        case SettingKind::Check: same = first.checked(name) == second.checked(name); break;
        case SettingKind::Choice: same = first.choice(name) == second.choice(name); break;
        default: same = first.text(name) == second.text(name);
        }
        if (!same)
            fail("a value did not survive", std::string(name));
    }
    if (again != written)
        fail("written again, the text changed", written + "\n----\n" + again);
    return 0;
}
