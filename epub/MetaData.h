#pragma once
// Title, author and date of the book, and the facts it carries beside them,
// as the PDF-to-HTML tool left them in its information document: exactly
// the captured text, references and all.

#include <string>

class MetaData {
public:
    MetaData() = default;
    virtual ~MetaData() = default;

    void Load(const std::string& path);     // the information document
    void Parse(const std::string& text);

    std::string title;
    std::string author;         // every author, "; " between them
    std::string date;
    std::string language;       // the PDF's /Lang
    std::string publisher;
    std::string description;    // the PDF's Subject
    std::string keywords;       // the subjects, "; " between them
    std::string publishDate;
    std::string isbn;
    std::string asin;
    std::string coverPage;      // the page whose first picture is the cover
    std::string writingMode;    // how the book's lines run: "horizontal-rl", "vertical-rl", ...
    std::string pageProgression;    // which way its pages turn: "rtl" or "ltr"
};
