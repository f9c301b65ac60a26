// Log lines on standard output, with the journal's priority prefix under systemd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "eventlog/daily_log_file.h"
#include "platform/journal_stdout.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

using orvanta::platform::JournalStdout;

namespace {

// A pipe read while its writer is still open: only what was flushed is there.
class Pipe {
public:
    Pipe()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        read_ = fds[0];
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        write_ = ::fdopen(fds[1], "w");
        std::setvbuf(write_, nullptr, _IOFBF, 4096);  // as stdout on a pipe: fully buffered
    }
    ~Pipe()
    {
        std::fclose(write_);
        ::close(read_);
    }
    std::FILE* file() const { return write_; }
    std::string available() const
    {
        std::string out;
        char buf[512];
        for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
        return out;
    }

private:
    int read_;
    std::FILE* write_;
};

struct SinkCase {
    const char* name;
    bool journal;
    bool error;
    const char* line;
    const char* expected;
};

class JournalStdoutLines : public testing::TestWithParam<SinkCase> {};

}  // namespace

TEST_P(JournalStdoutLines, WritesOneFlushedLine)
{
    const SinkCase& c = GetParam();
    Pipe pipe;
    JournalStdout(pipe.file(), c.journal).write(c.line, c.error);
    EXPECT_EQ(pipe.available(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalStdoutLines,
    testing::Values(SinkCase{"JournalInfo", true, false, "16-12-2026 10:00:00 - Rit 5 geboekt",
                             "<6>16-12-2026 10:00:00 - Rit 5 geboekt\n"},
                    SinkCase{"JournalError", true, true, "16-12-2026 10:00:00 - Operation aborted",
                             "<3>16-12-2026 10:00:00 - Operation aborted\n"},
                    // Every line of a message becomes its own journal entry and keeps the priority.
                    SinkCase{"JournalErrorOfTwoLines", true, true, "fout:\ndetail", "<3>fout:\n<3>detail\n"},
                    SinkCase{"PlainInfo", false, false, "Zoë € regel", "Zoë € regel\n"},
                    SinkCase{"PlainError", false, true, "fout:\ndetail", "fout:\ndetail\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalStdout, JournalOnlyWhenJournalStreamNamesThisStream)
{
    const char* saved = std::getenv("JOURNAL_STREAM");
    const std::string keep = saved ? saved : "";
    Pipe pipe;
    struct stat st {};
    ASSERT_EQ(fstat(fileno(pipe.file()), &st), 0);
    const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::vector<std::pair<const char*, bool>> cases = {
        {self.c_str(), true},
        {"8:123456", false},  // inherited by a child whose output went elsewhere
        {"", false},
        {nullptr, false},
    };
    for (const auto& [value, journal] : cases) {
        value ? setenv("JOURNAL_STREAM", value, 1) : unsetenv("JOURNAL_STREAM");
        const JournalStdout sink(pipe.file());
        EXPECT_EQ(sink.journal(), journal) << (value ? value : "unset");
        sink.write("regel", true);
        EXPECT_EQ(pipe.available(), journal ? "<3>regel\n" : "regel\n");
    }
    saved ? setenv("JOURNAL_STREAM", keep.c_str(), 1) : unsetenv("JOURNAL_STREAM");
}

namespace {

// Standard error pointed at a pipe for the life of this object, with
// JOURNAL_STREAM as systemd sets it: naming that pipe, another stream, or unset.
class StderrToPipe {
public:
    enum class Stream { ThisPipe, Other, Unset };
    explicit StderrToPipe(Stream stream)
    {
        if (const char* s = std::getenv("JOURNAL_STREAM"))
            saved_ = s;
        std::fflush(stderr);
        savedFd_ = ::dup(2);
        ::dup2(::fileno(pipe_.file()), 2);
        struct stat st {};
        ::fstat(2, &st);
        switch (stream) {
        case Stream::ThisPipe:
            setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
            break;
        case Stream::Other: setenv("JOURNAL_STREAM", "8:123456", 1); break;
        case Stream::Unset: unsetenv("JOURNAL_STREAM"); break;
        }
    }
    ~StderrToPipe()
    {
        std::fflush(stderr);
        ::dup2(savedFd_, 2);
        ::close(savedFd_);
        saved_ ? setenv("JOURNAL_STREAM", saved_->c_str(), 1) : unsetenv("JOURNAL_STREAM");
    }
    std::string available() const { return pipe_.available(); }

private:
    Pipe pipe_;
    int savedFd_;
    std::optional<std::string> saved_;
};

struct StderrCase {
    const char* name;
    StderrToPipe::Stream stream;
    const char* error;  // the prefix of an error line
    const char* info;   // and of an information line
};

class JournalStderr : public testing::TestWithParam<StderrCase> {};

}  // namespace

// What the program itself says on standard error (here: the log file that
// cannot be written, then can again) carries its priority under the journal,
// so `journalctl -p err` shows the errors.
TEST_P(JournalStderr, ErrorLinesCarryTheErrorPriority)
{
    const StderrCase& c = GetParam();
    orvanta::test::TempDir dir;
    orvanta::test::writeFile(dir.file("plain"), "");
    const auto folder = dir.file("plain") / "log";
    const auto t = orvanta::test::localClock(2026, 12, 16, 9, 0, 0);
    std::string said;
    {
        const StderrToPipe err(c.stream);
        orvanta::eventlog::DailyLogFile log(folder, [t] { return t; });  // says it on standard error
        log.append("eerste");
        std::filesystem::remove(dir.file("plain"));
        log.append("tweede");
        said = err.available();
    }
    EXPECT_EQ(said, std::string(c.error) + "orvanta: the log cannot be written to " + folder.string()
                        + ": Not a directory\n" + c.info + "orvanta: the log can be written to "
                        + (folder / "orvanta-2026-12-16.log").string() + " again\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalStderr,
                         testing::Values(StderrCase{"Journal", StderrToPipe::Stream::ThisPipe, "<3>", "<6>"},
                                         StderrCase{"OtherStream", StderrToPipe::Stream::Other, "", ""},
                                         StderrCase{"NoJournal", StderrToPipe::Stream::Unset, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });
