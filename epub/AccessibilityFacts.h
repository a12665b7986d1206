#pragma once
// The schema.org accessibility facts of the package document, declared
// from what the book holds and nothing more: its access modes, the
// features a reader can rely on, its hazards and a short summary.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AccessibilityFacts {
    int32_t pictures = 0;              // in the parts and on the title page
    int32_t picturesWithoutText = 0;   // of those, without a text alternative
    int32_t headings = 0;              // in the parts
    int32_t contentsEntries = 0;       // navigation points of the NCX
};

// The entries as (property, value), in order:
// "schema:accessMode", "schema:accessModeSufficient",
// "schema:accessibilityFeature", "schema:accessibilityHazard" (one
// element per value) and "schema:accessibilitySummary".
std::vector<std::pair<std::string, std::string>> AccessibilityMetas(const AccessibilityFacts& facts);
// A few English sentences on navigation and pictures.
std::string AccessibilitySummary(const AccessibilityFacts& facts);
// Replaces the package document's "schema:" meta elements by these, in
// the form of its version (EPUB 2: name and content; EPUB 3: property and
// text); false, with the reason in failure, when it cannot be read or written.
bool WriteAccessibilityFacts(const std::string& contentFolder, const AccessibilityFacts& facts,
                             std::string* failure = nullptr);
