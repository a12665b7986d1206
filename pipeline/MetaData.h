#pragma once
// Title, author and date of the book, as the PDF-to-HTML tool left them in
// its information document: exactly the captured text, references and all.

#include <string>

class MetaData {
public:
    MetaData() = default;
    virtual ~MetaData() = default;

    void Load(const std::string& path);     // the information document
    void Parse(const std::string& text);

    std::string title;
    std::string author;
    std::string date;
};
