#pragma once

namespace orvanta::platform {

// The 8-bit Windows code page 1252: the dispatch databases' column text and
// the settings file's bytes.

// True when the code page can hold the character as text (not a C1 control).
bool inWindows1252(char32_t c);

// The byte of code page 1252 for a character, or -1 when it has none.
int windows1252Byte(char32_t c);
// The character of a code page 1252 byte (the five unassigned bytes map to
// the C1 controls of the same value, as Windows reads them).
char32_t windows1252Char(unsigned char byte);

}  // namespace orvanta::platform
