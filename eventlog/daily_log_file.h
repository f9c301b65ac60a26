#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace orvanta::eventlog {

// The event log on disk, so that what an unattended link said survives a
// restart: one file per local day, "orvanta-YYYY-MM-DD.log", each line
// written through at once, whole or not at all. A month of files is kept.
class DailyLogFile {
public:
    using Clock = platform::Clock;
    static constexpr int kKeepDays = 31;

    // $XDG_STATE_HOME/orvanta/log, or ~/.local/state/orvanta/log when that is
    // unset; ./orvanta/log when neither that nor HOME is set.
    static std::filesystem::path defaultFolder();

    // `clock` dates a line that does not start with "dd-mm-yyyy". A failure
    // to write is said once, until a line is written again, which is said
    // too: on `errors` when given, else on standard error (stderrLine, an
    // error line under the journal).
    explicit DailyLogFile(std::filesystem::path folder = defaultFolder(), Clock clock = platform::systemClock(),
                          std::ostream* errors = nullptr);
    ~DailyLogFile();
    DailyLogFile(const DailyLogFile&) = delete;
    DailyLogFile& operator=(const DailyLogFile&) = delete;

    // Appends one line as formatted by logLine; the file is chosen by the
    // line's own date. Never throws: the log must not end a job.
    void append(const std::string& line) noexcept;

    const std::filesystem::path& folder() const { return folder_; }
    // Whether the last line could not be written (a full disk, a folder it may not write).
    bool failing() const;
    // The file of a day: folder/orvanta-YYYY-MM-DD.log.
    std::filesystem::path fileOf(std::chrono::year_month_day day) const;

private:
    bool openDay(std::chrono::year_month_day day);
    void removeOldFiles(std::chrono::year_month_day opened);
    void failed(const std::string& what, int err);
    void say(const std::string& line, bool error);

    std::filesystem::path folder_;
    Clock clock_;
    std::ostream* errors_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::chrono::year_month_day day_{};
    bool failing_ = false;  // since the last failure no line was written
    bool cut_ = false;      // the file ends in part of a line that could not be taken back
};

}  // namespace orvanta::eventlog
