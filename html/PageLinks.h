#pragma once
// Links inside the pages name the pages document, which the EPUB does not
// hold: once every part is written, they are pointed at the part files.
// Only links to the book's own anchors and to http, https and mailto
// addresses stay; any other link (a local file, a path of the converting
// machine, an anchor no page has) is removed and its text kept.

#include "html/OutlineToc.h"

#include <functional>
#include <string>
#include <vector>

// Rewrites href="<pagesName>#anchor" to the part that holds the anchor, and
// removes the links that lead out of the book; returns whether anything changed.
bool RelinkText(std::string& text, const std::string& pagesName, const AnchorMap& anchors);

// Reads each part whole, lets edit change it (returning whether it did), and
// writes a changed part beside it and renames it into place, so a part is
// never left half rewritten. False, with the reason in failure, when a part
// cannot be read or written again.
using PartEdit = std::function<bool(const std::string& partName, std::string& text)>;
bool RewriteParts(const std::string& outputFolder, const std::vector<std::string>& partNames, const PartEdit& edit,
                  std::string* failure = nullptr);
