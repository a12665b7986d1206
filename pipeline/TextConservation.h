#pragma once
// Whether a book's text came through the conversion whole. The words are
// counted at each step (MOBI to HTML's document, the PDF's text, the pages
// document, the EPUB's part files) and each count is compared with the one
// before; what the book's own damage cost comes from MOBI to HTML. A step
// may add words of its own (a contents page, "[image]"), never take any.

#include "base/WordCount.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The words of an HTML document's text as a browser shows it: markup,
// comments, the head, scripts, style sheets, a select's choices and an
// element its own style attribute hides (display: none) are no text; character
// references are their characters; a tag of a block or a line break stands
// between words, one of an inline element (b, i, span, a, ...) does not.
// A tag's quoted attribute values may hold ">" (the tag goes on). With
// untilOutline, the text ends at the pages document's outline page. The
// document comes in pieces of any size, so a large one is never held whole.
class HtmlWordCounter {
public:
    explicit HtmlWordCounter(bool untilOutline = false) : untilOutline_(untilOutline) {}
    virtual ~HtmlWordCounter() = default;

    void Add(std::string_view html);
    uint64_t Words() const { return words_.Words(); }

private:
    enum class State { Text, Reference, Open, Bang, Comment, Markup, Name, Tag, Value, Quoted, Skipped, Done };

    void EndTag();
    void EndReference(bool withSemicolon);
    void KeepTagBytes(std::string_view bytes);


    bool untilOutline_;
    WordCounter words_;
    State state_ = State::Text;
    std::string reference_;     // "&amp" so far
    std::string_view Name() const { return {name_, nameLength_}; }

    char name_[16] = {};        // the tag's name, lower case (its first 16 letters)
    std::size_t nameLength_ = 0;
    std::string tagStart_;      // its first bytes, lower case, when kept
    bool keepTag_ = false;      // the tag's bytes are kept in tagStart_
    bool hidesContent_ = false; // the start tag being read hides its element (display: none)
    std::string hiddenName_;    // the hidden element, while its content goes by
    int hiddenDepth_ = 0;
    bool endTag_ = false;
    char quote_ = 0;
    std::string value_;         // a quoted value that came in pieces, so far
    int dashes_ = 0;            // '-' in a row, in a comment or after "<!"
    std::string skipTo_;        // the end tag of an element without text: "</style"
    std::size_t matched_ = 0;   // of skipTo_ (or of "<body", in the head)
    std::size_t bodyMatched_ = 0;
};

uint64_t CountHtmlWords(std::string_view html, bool untilOutline = false);
// The same of a file; false when it cannot be read.
bool CountHtmlFileWords(const std::string& path, uint64_t& words, bool untilOutline = false);
// The words of the EPUB's text: its part files (part0.xhtml, ...) in the
// folder; false when none can be read.
bool CountPartFilesWords(const std::string& folder, uint64_t& words);

// Below this share lost, a book's text counts as whole.
inline constexpr double kSmallestLoss = 0.01;

struct StepWords {
    std::string step;        // the step that made the text: "HTML to PDF"
    uint64_t words = 0;
};

// What a book's text came through.
struct TextTrail {
    double damaged = 0;                 // the share of the book's text that its damage kept from decoding
    std::vector<StepWords> counts;      // the words after each step, in order; the first is MOBI to HTML's
};

struct TextLoss {
    double lost = 0;         // the share of the text lost, 0 to 1
    // "12 % of the text was lost: the book is damaged"; empty below kSmallestLoss.
    std::string reason;
};
TextLoss LossOf(const TextTrail& trail);

// What MOBI to HTML's line "mobi2html: text: <bytes> bytes, <lost> lost to
// damage" says the damage cost, as a share; 0 without such a line.
double DamagedShareFromToolOutput(const std::string& output);
// The count of pdftohtml's line "pdftohtml: the PDF's text holds <n>
// words"; false without one.
bool PdfWordsFromToolOutput(const std::string& output, uint64_t& words);
