#pragma once

#include <QString>

namespace orvanta::db {

// True when the 8-bit Windows code page 1252 can hold the character.
bool inWindows1252(char32_t c);

// Text for an 8-bit column: characters code page 1252 lacks become "?", and
// the text is cut to `width` characters (code points), without notice.
QString ansiColumnText(const QString& text, int width);

}  // namespace orvanta::db
