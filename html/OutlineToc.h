#pragma once
// Turns the outline page of the pages document into the NCX table of
// contents, each link's target resolved to the part file holding its anchor.

#include <string>
#include <unordered_map>

// Page anchor name -> "partN.html#name".
using AnchorMap = std::unordered_map<std::string, std::string>;

// Writes outputFolder + "/oebps.ncx"; links with mostly non-textual titles,
// and links to anchors no page holds, are left out. False, with the reason
// in failure, when the file cannot be written.
bool BuildContents(const std::string& outlinePage, const AnchorMap& anchors, const std::string& outputFolder,
                   std::string* failure = nullptr);

// More than half of the title's UTF-16 units are ASCII letters or common punctuation.
bool IsTextualTitle(const std::string& title);

// The part file and anchor for "file#name" or "#name" when the anchor is known, else the href.
std::string ResolveTarget(const std::string& href, const AnchorMap& anchors);
