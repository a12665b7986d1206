#pragma once
// Where a page too large for a part of its own is cut: between the
// elements at its top, so that no entry, paragraph or row is ever split;
// a division, table or list larger than a part is parted into copies of
// itself, each holding some of its children.

#include <cstdint>
#include <string>
#include <vector>

// UTF-16 code units of UTF-8 text: one per lead byte, two for four-byte characters.
int64_t Utf16Units(const std::string& text);

// The page's markup in pieces of at most `mostUnits` UTF-16 units, cut only
// after an element that closes at the page's top level. An element larger
// than that is a piece of its own, or, when it only holds blocks that may
// part (div, section, article, aside, blockquote, table, tbody, ul, dl),
// copies of its start tag (the id only on the first) and end tag around its
// children cut the same way. One piece when there is nowhere to cut.
std::vector<std::string> CutBetweenElements(const std::string& page, int64_t mostUnits);
