#pragma once

// The words of a Tagged PDF's text, counted as the pipeline counts those of
// the documents before and after it, so that what this tool drops shows.

#include "MarkedContentReader.h"
#include "StructureReader.h"

#include <cstdint>
#include <vector>

// A Tagged PDF: the text of every marked-content sequence of its pages,
// also of one its structure tree does not reach, joined as the tree joins
// it (blocks stand apart, inline elements run on). A list's own labels are
// left out (the pages document's lists number their items themselves),
// the terms of a description list are not.
uint64_t StructureWords(const DocumentStructure& structure, const std::vector<MarkedPage>& pages);
