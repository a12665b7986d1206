#pragma once
// Turns the outline page of the pages document into the book's table of
// contents, each link's target resolved to the part file holding its anchor.

#include "epub/Contents.h"

#include <string>
#include <unordered_map>

// Page anchor name -> "partN.xhtml#name".
using AnchorMap = std::unordered_map<std::string, std::string>;

// The entries of the outline's links, in their order, labels decoded; links
// with mostly non-textual titles, and links to anchors no page holds, are
// left out.
Contents BuildContents(const std::string& outlinePage, const AnchorMap& anchors);

// More than half of the title's UTF-16 units are letters (of any script) or
// common punctuation: not a bare page number.
bool IsTextualTitle(const std::string& title);

// The part file and anchor for "file#name" or "#name" when the anchor is known, else the href.
std::string ResolveTarget(const std::string& href, const AnchorMap& anchors);
