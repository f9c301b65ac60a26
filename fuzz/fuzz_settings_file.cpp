// libFuzzer target: the settings file reader and load, then capture and the
// text written back, which must read again without error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings_map.h"
#include "config/settings_store.h"

namespace {

const std::string& path()
{
    // TMPDIR may point at a memory file system: two writes and two reads per run.
    static const std::string p =
        (std::filesystem::temp_directory_path() / ("orvanta-fuzz-settings-" + std::to_string(getpid()) + ".xml"))
            .string();
    return p;
}

void write(const std::string& bytes)
{
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const orvanta::config::PasswordProtector protector([] {
        orvanta::config::PasswordProtector::Key k;
        k.fill(1);
        return k;
    }());
    write(std::string(reinterpret_cast<const char*>(data), size));
    std::string written;
    try {
        orvanta::config::SettingsStore store(path(), protector);
        orvanta::config::SettingsMap controls;
        store.load(controls);
        store.capture(controls);
        written = store.serialize();
    } catch (const orvanta::config::SettingsFileError&) {
        return 0;
    }
    // What we write must be a file we can read.
    write(written);
    try {
        orvanta::config::SettingsStore again(path(), protector);
        orvanta::config::SettingsMap controls;
        again.load(controls);
    } catch (const orvanta::config::SettingsFileError&) {
        std::abort();
    }
    return 0;
}
