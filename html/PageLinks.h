#pragma once
// Links inside the pages name the pages document, which the EPUB does not
// hold: once every part is written, they are pointed at the part files.
// Only links to the book's own anchors and to http, https and mailto
// addresses stay; any other link (a local file, a path of the converting
// machine, an anchor no page has) is removed and its text kept.

#include "html/OutlineToc.h"

#include <string>
#include <vector>

// Rewrites href="<pagesName>#anchor" in each part file to the part that
// holds the anchor, and removes the links that lead out of the book.
void RelinkParts(const std::string& outputFolder, const std::vector<std::string>& partNames,
                 const std::string& pagesName, const AnchorMap& anchors);

// The same rewrite over one text; returns whether anything changed.
bool RelinkText(std::string& text, const std::string& pagesName, const AnchorMap& anchors);
