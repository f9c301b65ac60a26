#include "platform/journal_stdout.h"

#include <sys/stat.h>

#include <cstdlib>

namespace orvanta::platform {

namespace {

bool isJournal(std::FILE* out)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!stream || ::fstat(::fileno(out), &st) != 0)
        return false;
    return std::string(stream) == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

JournalStdout::JournalStdout(std::FILE* out) : JournalStdout(out, isJournal(out))
{}

void JournalStdout::write(const std::string& line, int priority) const
{
    std::string text;
    if (journal_) {
        // The journal makes an entry of every line: each needs the prefix, or
        // the rest of an error message would be filed as information.
        std::string prefix(1, '<');
        prefix += std::to_string(priority);
        prefix += '>';
        text = prefix;
        for (char c : line) {
            text += c;
            if (c == '\n')
                text += prefix;
        }
    } else {
        text = line;
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void stderrLine(const std::string& line, bool error)
{
    // Asked each time: cheap, and a line here is rare.
    JournalStdout(stderr).write(line, error);
}

}  // namespace orvanta::platform
