#pragma once
// Writes the book's navigation file (NCX, ANSI/NISO Z39.86-2005): a head
// with a fresh "dtb:uid", title, author and one flat navMap. Points are
// numbered in call order; play orders count the distinct targets.

#include "epub/Xml.h"

#include <map>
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
    int nextNavPoint = 1;
    int nextPlayOrder = 1;
    std::map<std::string, int> playOrders;     // target -> its play order
};
