#pragma once

#include <string>

namespace orvanta::tool {

// The check's lines as they come, one per piece checked: its verdict, what
// was checked, and what was found (with what to do about a fault).
class CheckReport {
public:
    void ok(const std::string& what, const std::string& found) { line("OK", what, found); }
    void warning(const std::string& what, const std::string& found)
    {
        ++warnings_;
        line("WARNING", what, found);
    }
    void problem(const std::string& what, const std::string& found)
    {
        ++problems_;
        line("PROBLEM", what, found);
    }
    // Not tried, because a piece it needs failed above.
    void skipped(const std::string& what, const std::string& because) { line("SKIPPED", what, because); }

    // The last line, and the exit code: 0 all OK, 1 warnings only, 2 a problem.
    int finish() const;

private:
    void line(const char* verdict, const std::string& what, const std::string& found) const;

    int warnings_ = 0;
    int problems_ = 0;
};

}  // namespace orvanta::tool
