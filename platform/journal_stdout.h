#pragma once

#include <cstdio>
#include <string>

namespace orvanta::platform {

// Log lines on standard output for a service. Under systemd (JOURNAL_STREAM
// names the stream that stdout is) each line carries its priority as "<3>"
// (error), "<4>" (warning) or "<6>" (information), so `journalctl -p err`
// finds the errors; elsewhere the line is written as it is.
class JournalStdout {
public:
    // Asks the environment whether `out` is the journal: JOURNAL_STREAM holds
    // "device:inode" of the stream systemd connected, and a service's child
    // whose output was redirected (to a file, a pipe) inherits it too.
    explicit JournalStdout(std::FILE* out = stdout);
    JournalStdout(std::FILE* out, bool journal) : out_(out), journal_(journal) {}

    // One line, flushed at once (a service's stdout is a pipe, fully buffered).
    void write(const std::string& line, bool error = false) const { write(line, error ? 3 : 6); }
    // With a syslog priority: 3 error, 4 warning, 6 information.
    void write(const std::string& line, int priority) const;
    bool journal() const { return journal_; }

private:
    std::FILE* out_;
    bool journal_;
};

// A line the program says about itself on standard error. Under systemd
// stderr is the journal's stream too: the line then carries its priority as
// JournalStdout's do, so that `journalctl -p err` shows the errors.
void stderrLine(const std::string& line, bool error = true);

}  // namespace orvanta::platform
