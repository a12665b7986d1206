#pragma once
// Turns the outline page of the pages document into the book's table of
// contents, each link's target resolved to the part file holding its
// element or anchor, nested as the outline nests it.

#include "html/Contents.h"

#include <string>
#include <unordered_map>
#include <vector>

// Element id or page anchor name -> "partN.xhtml#id".
using AnchorMap = std::unordered_map<std::string, std::string>;

// One link of the outline page: its title, target and level.
struct OutlineLink {
    std::string title;      // as the page writes it, tags removed, character references decoded
    std::string href;
    int depth = 1;          // 1 for the top level: the lists around it
};

// The outline page's links in order, each at the depth of its list; an
// entry without a link is left out, its own entries keep their depth.
std::vector<OutlineLink> ReadOutlineLinks(const std::string& outlinePage);

// Every entry of the outline, in its order, at its level, repeated labels
// and bare numbers too; only entries without a title and links to targets
// no page holds are left out.
Contents BuildContents(const std::string& outlinePage, const AnchorMap& anchors);

// The part file and anchor for "file#name" or "#name" when the anchor is known, else the href.
std::string ResolveTarget(const std::string& href, const AnchorMap& anchors);
