#pragma once

#include <string>
#include <string_view>

namespace orvanta::config {

// The settings file's text forms.

// File bytes to UTF-8: UTF-8 after its byte-order mark, UTF-16LE after its
// mark, anything else as code page 1252; the declaration is not consulted.
std::string decodeSettingsFile(std::string_view bytes);

// A value as the file holds it: the five named entities and "&#n;" / "&#xh;"
// decoded; a reference that gives no number above 0 stays as written, as does
// any other "&".
std::string decodeSettingsValue(std::string_view raw);

// UTF-8 to the file's 8-bit text with its escaping: & < > " ' as named
// entities, U+20AC..U+FFFF and every character code page 1252 cannot hold as
// "&#xHEX;", a carriage return as "&#xD;" (a reader would turn it into a line
// feed), other characters as code page 1252 bytes; a NUL, which no XML file
// can hold, as "?".
std::string encodeSettingsText(std::string_view utf8);

// A comment's text to the file's 8-bit text. A comment has no escaping: it is
// written as it was read, each character as its code page 1252 byte ("?" for
// what it cannot hold).
std::string encodeSettingsComment(std::string_view utf8);

// Line ends as an XML reader gives them: CR LF and a lone CR become LF.
std::string normalizeLineEnds(std::string_view text);

}  // namespace orvanta::config
