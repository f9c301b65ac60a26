#pragma once

#include <QString>

namespace orvanta::db {

// True when the 8-bit Windows code page 1252 can hold the character.
bool inWindows1252(char32_t c);

// The byte of code page 1252 for a character, or -1 when it has none.
int windows1252Byte(char32_t c);
// The character of a code page 1252 byte (the five unassigned bytes map to
// the C1 controls of the same value, as Windows reads them).
char32_t windows1252Char(unsigned char byte);

// Text for an 8-bit column: characters code page 1252 lacks become "?", and
// the text is cut to `width` characters (code points), without notice.
QString ansiColumnText(const QString& text, int width);

}  // namespace orvanta::db
