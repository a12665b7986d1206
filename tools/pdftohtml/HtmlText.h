#pragma once

// Text and addresses as the pages document writes them.

#include <string>

// "&", "<" and ">" escaped; control characters but the tab left out.
std::string EscapeText(const std::string& text);
// A URI as an attribute value: what a URI cannot hold percent-encoded, "&" escaped.
std::string UriAttribute(const std::string& address);
