#pragma once

// The words of a PDF without structure, counted as the pipeline counts
// those of the documents before and after it: the text of its lines, each
// line and cell apart.

#include "PageText.h"

#include <cstdint>

uint64_t LineWords(const DocumentText& text);
