// Log lines on standard output, with the journal's priority prefix under systemd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "config/journal_stdout.h"

using orvanta::config::JournalStdout;

namespace {

// A pipe read while its writer is still open: only what was flushed is there.
class Pipe {
public:
    // The read end is non-blocking so that available() can return while the write end is still
    // open. With a blocking read it would wait for more bytes once the pipe was empty.
    Pipe()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        read_ = fds[0];
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        // fdopen hands fds[1] to the FILE, so the fclose in the destructor closes that descriptor
        // too and only read_ needs its own close.
        write_ = ::fdopen(fds[1], "w");
        std::setvbuf(write_, nullptr, _IOFBF, 4096);  // as stdout on a pipe: fully buffered
    }
    ~Pipe()
    {
        std::fclose(write_);
        ::close(read_);
    }
    std::FILE* file() const { return write_; }
    // Takes the bytes out of the pipe: a second call returns just what was flushed since the
    // first. The loop ends when read gives -1 on an empty pipe or 0 at its end.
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

// journal and error go straight to the sink; expected holds the exact bytes, line end included.
struct SinkCase {
    const char* name;
    bool journal;
    bool error;
    const char* line;
    const char* expected;
};

class JournalStdoutLines : public testing::TestWithParam<SinkCase> {};

}  // namespace

// The pipe's writer is still open when the bytes are compared, so a line that write() left in the
// buffer would fail here.
TEST_P(JournalStdoutLines, WritesOneFlushedLine)
{
    const SinkCase& c = GetParam();
    Pipe pipe;
    JournalStdout(pipe.file(), c.journal).write(c.line, c.error);
    EXPECT_EQ(pipe.available(), c.expected);
}

// Under the journal an error gets <3> and other lines get <6>; without it, error makes no
// difference to the output.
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
    // Copied into a string because a later setenv may overwrite the storage that getenv points to.
    const std::string keep = saved ? saved : "";
    Pipe pipe;
    struct stat st {};
    ASSERT_EQ(fstat(fileno(pipe.file()), &st), 0);
    // systemd sets JOURNAL_STREAM to device:inode of the stream, so the pipe's own pair makes it
    // look like the journal.
    const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::vector<std::pair<const char*, bool>> cases = {
        {self.c_str(), true},
        {"8:123456", false},  // inherited by a child whose output went elsewhere
        {"", false},
        {nullptr, false},
    };
    for (const auto& [value, journal] : cases) {
        value ? setenv("JOURNAL_STREAM", value, 1) : unsetenv("JOURNAL_STREAM");
        // Built after the variable is set, as this constructor decides from the environment.
        const JournalStdout sink(pipe.file());
        EXPECT_EQ(sink.journal(), journal) << (value ? value : "unset");
        sink.write("regel", true);
        EXPECT_EQ(pipe.available(), journal ? "<3>regel\n" : "regel\n");
    }
    // Puts the variable back, unset if it was unset, so that later tests in this process see what
    // they would have seen.
    saved ? setenv("JOURNAL_STREAM", keep.c_str(), 1) : unsetenv("JOURNAL_STREAM");
}
