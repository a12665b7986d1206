#pragma once
// Random version-4 identifiers in registry form.

#include <string>

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case hexadecimal, 38
// characters; empty when no random source is available.
std::string NewGuid();
// The same in the canonical form of RFC 4122: lower case, no braces,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"; empty without a random source.
std::string NewUuid();
