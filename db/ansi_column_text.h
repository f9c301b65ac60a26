#pragma once

#include <QString>

namespace orvanta::db {

// Text for an 8-bit column: characters code page 1252 lacks become "?", and
// the text is cut to `width` characters (code points), without notice.
QString ansiColumnText(const QString& text, int width);

}  // namespace orvanta::db
