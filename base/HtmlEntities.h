#pragma once
// HTML character references to characters, for text that leaves HTML and
// becomes XML text (the XML writer escapes it again); and the escaping for
// text written into XML by hand.

#include <string>

// Decodes "&name;" (the HTML 4 set and "&apos;"), "&#NNN;" and "&#xHH;"
// into UTF-8. Unknown or malformed references stay as they are.
std::string DecodeCharacterReferences(const std::string& text);

// "&", "<", ">" and the double quote as references, for XML text and
// attribute values.
std::string EscapeXmlText(const std::string& text);
