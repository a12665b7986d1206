#pragma once
// Page steps and the part writer: rewrites a page's markup into the form
// the XHTML parts need, and packs processed pages into part0.xhtml,
// part1.xhtml, ... each a complete XHTML document in UTF-8.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct NormalisedPage {
    std::string page;
    std::vector<std::string> anchorNames;   // in page order, as the page names them
    std::vector<std::string> elementIds;    // the ids of its elements, page anchors left out
    int32_t pictures = 0;
    int32_t picturesWithoutText = 0;        // had no alt: the placeholder stands in
};

class HtmlWriter {
public:
    // Opens part0.html at once.
    HtmlWriter(const std::string& outputFolder, const std::string& header, const std::string& footer,
               int32_t partSizeLimit);
    virtual ~HtmlWriter() = default;

    void StartPart();                          // finishes the open part, opens the next
    void WritePage(const std::string& page);
    void FinishPart();                         // footer, then close

    bool HasOpenPart() const { return partOpen_; }
    // Why a part could not be written whole (the system's words); empty while all went well.
    const std::string& Failure() const { return failure_; }
    const std::string& PartName() const { return partName_; }
    // The name of the part of that number: "part0.xhtml", "part1.xhtml", ...
    static std::string PartFileName(int32_t number);
    int64_t ByteCount() const { return byteCount_; }
    int32_t PartSizeLimit() const { return partSizeLimit_; }

    // "<A "/"<IMG " lowered, anchors turned into ids, text and attribute
    // values made well-formed XML; a picture keeps the book's alt (an empty
    // one marks it decorative), one without gets kPictureWithoutText.
    static NormalisedPage NormaliseMarkup(const std::string& page);
    // The alt of a picture that has no text alternative; the picture is
    // marked English, the word's language, whatever the book's is.
    static const std::string kPictureWithoutText;
    // The id written for a page anchor's name: "12" gives "p12".
    static std::string AnchorId(const std::string& name);
    // Every line ended by "<br/>"; a page that ends with a block element
    // (or holds nothing but page anchors) gets none.
    static std::string NormaliseLineBreaks(const std::string& page);
    // EPUB 2 knows neither the book's epub:type semantics nor the ARIA roles
    // that go with them ("doc-footnote"): the page without those attributes.
    static std::string WithoutEpubSemantics(const std::string& page);
    static bool EndsWithBlock(const std::string& page);

private:
    void NoteFailure(const char* doing);

    std::string outputFolder_;
    std::string header_;
    std::string footer_;
    int32_t partCounter_ = 0;
    std::ofstream part_;
    bool partOpen_ = false;
    int64_t byteCount_ = 0;                    // bytes written into the open part, header included
    int32_t partSizeLimit_;
    std::string partName_;
    std::string failure_;
};
