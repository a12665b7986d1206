#pragma once

#include "HtmlTokens.h"
#include "MobiBook.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Joins the text parts of a book into one HTML document for the PDF renderer:
// links between parts become anchors inside it, resource references become
// the written file names, and the table of contents becomes outline marks
// (CSS bookmark-level and bookmark-label on each entry's target).
class HtmlAssembler {
public:
    // fileNames: libmobi's name of each written style sheet or resource to
    // the name it has beside the document.
    HtmlAssembler(const Book& book, std::map<std::string, std::string> fileNames);
    virtual ~HtmlAssembler() = default;

    std::string Assemble();

private:
    struct Part {
        size_t uid = 0;
        std::vector<HtmlToken> tokens;
        size_t headBegin = 0, headEnd = 0;      // token range of the head's content
        size_t bodyBegin = 0, bodyEnd = 0;      // token range of the body's content
        std::string wrapperId;
        std::string bodyClass, bodyStyle;       // raw, carried to the wrapper
        std::map<std::string, std::string> ids; // the book's id to the id in the document
    };
    struct Target {
        size_t partIndex = 0;
        size_t tokenIndex = SIZE_MAX;           // SIZE_MAX: the part's wrapper
    };
    struct Mark {
        std::string label;
        int depth = 1;
    };

    void ReadParts();
    void AssignIds();
    void RewriteBody(Part& part);
    std::string ResolveReference(const std::string& reference, const Part& part) const;
    std::string RewriteCss(std::string css) const;
    std::string HeadStyles();

    std::vector<Mark> CollectMarks(std::vector<Target>& targets);
    bool FindTarget(size_t partUid, const std::string& bookId, Target& target) const;
    void MarksFromGuide(std::vector<Mark>& marks, std::vector<Target>& targets);
    void MarksFromLinkPage(std::vector<Mark>& marks, std::vector<Target>& targets);
    void LinksAsMarks(const Part& part, size_t first, size_t last, std::vector<Mark>& marks,
                      std::vector<Target>& targets) const;
    void ApplyMarks(const std::vector<Mark>& marks, const std::vector<Target>& targets);

    const Book& book;
    std::map<std::string, std::string> fileNames;
    std::vector<Part> parts;
    std::set<std::string> usedIds;
    // Outline marks that could not go on their element: emitted as empty spans
    // just after the token (inside the element) or at the wrapper's start.
    std::map<std::pair<size_t, size_t>, std::vector<std::string>> extraMarks;
    std::map<size_t, std::string> wrapperStyles;
    bool hasMarks = false;
};
