#pragma once
// Writes the book's navigation file (NCX, ANSI/NISO Z39.86-2005): a head
// with a fresh "dtb:uid", title, author and one flat navMap.

#include "epub/Xml.h"

#include <string>

class NcxCreator {
public:
    NcxCreator(const std::string& title, const std::string& author);
    virtual ~NcxCreator() = default;

    void AddNavPoint(const std::string& label, const std::string& reference);
    // Writes, then drops the document; false with the reason in failure.
    bool Save(const std::string& path, std::string* failure = nullptr);

private:
    CXml document;
    int nextPlayOrder = 1;
};
