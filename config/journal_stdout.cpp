#include "config/journal_stdout.h"

#include <cstdlib>

namespace orvanta::config {

JournalStdout::JournalStdout(std::FILE* out) : JournalStdout(out, std::getenv("JOURNAL_STREAM") != nullptr) {}

void JournalStdout::write(const std::string& line, bool error) const
{
    std::string text;
    if (journal_) {
        // The journal makes an entry of every line: each needs the prefix, or
        // the rest of an error message would be filed as information.
        const char* prefix = error ? "<3>" : "<6>";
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

}  // namespace orvanta::config
