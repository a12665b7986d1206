#pragma once
// The book's text parts as one HTML document for the PDF renderer, its
// outline as the renderer's bookmarks.

#include "HtmlTokens.h"
#include "MobiBook.h"
#include "OutlineChooser.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// An outline mark's place in the outline, beside bookmark-level and bookmark-label.
inline constexpr std::string_view kOutlineOrderProperty = "-paginor-outline-order";

// Joins the text parts of a book into one HTML document for the PDF renderer:
// links between parts become anchors inside it, resource references become
// the written file names, and the table of contents becomes outline marks
// (CSS bookmark-level and bookmark-label on each entry's target), from
// the best outline source the book has. The book's facts go into the head
// as meta elements, and its cover picture, when the text does not open
// with it, onto a page of its own in front.
class HtmlAssembler {
public:
    // fileNames: libmobi's name of each written style sheet or resource to
    // the name it has beside the document.
    HtmlAssembler(const Book& book, std::map<std::string, std::string> fileNames);
    virtual ~HtmlAssembler() = default;

    std::string Assemble();
    OutlineSource ChosenOutline() const { return outlineSource; }

private:
    // The cover record's picture as written beside the document; empty: none.
    std::string CoverFile() const;
    // Whether the first part shows this picture before any text.
    bool OpensWithPicture(const std::string& fileName) const;
    void ReadParts();
    void AssignIds();
    void RewriteBody(DocumentPart& part);
    std::string ResolveReference(const std::string& reference, const DocumentPart& part) const;
    std::string RewriteCss(std::string css) const;
    std::string BookStyles();
    void ApplyMarks(const std::vector<OutlineEntry>& entries);

    const Book& book;
    std::map<std::string, std::string> fileNames;
    std::vector<DocumentPart> parts;
    std::set<std::string> usedIds;
    // Outline marks that could not go on their element: emitted as empty spans
    // just after the token (inside the element) or at the wrapper's start.
    std::map<std::pair<size_t, size_t>, std::vector<std::string>> extraMarks;
    std::map<size_t, std::string> wrapperStyles;
    bool hasMarks = false;
    OutlineSource outlineSource = OutlineSource::None;
};
