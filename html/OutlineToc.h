#pragma once
// Turns the outline page of the pages document into the NCX table of
// contents, each link's target resolved to the part file holding its anchor.

#include <string>
#include <unordered_map>
#include <vector>

// Page anchor name -> "partN.html#name".
using AnchorMap = std::unordered_map<std::string, std::string>;

// One entry of the outline page: its link's title, target and level.
struct ContentsEntry {
    std::string title;      // as the page writes it, character references decoded
    std::string href;
    int depth = 1;          // 1 for the top level: the lists around it
};

// The outline page's entries in order, each at the depth of its list; an
// entry without a link is left out, its own entries keep their depth.
std::vector<ContentsEntry> ReadContentsEntries(const std::string& outlinePage);

// Writes outputFolder + "/oebps.ncx" with the entries nested as the outline
// nests them; entries without a title and links to anchors no page holds
// are left out. False, with the reason in failure, when the file cannot be
// written.
bool BuildContents(const std::string& outlinePage, const AnchorMap& anchors, const std::string& outputFolder,
                   std::string* failure = nullptr);

// The part file and anchor for "file#name" or "#name" when the anchor is known, else the href.
std::string ResolveTarget(const std::string& href, const AnchorMap& anchors);
