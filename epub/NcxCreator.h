#pragma once
// Writes the book's navigation file (NCX, ANSI/NISO Z39.86-2005): a head
// with a fresh "dtb:uid", title, author and the navMap. Points are
// numbered in call order; play orders count the distinct targets. A point
// of a deeper level nests under the point before it.

#include "epub/Xml.h"

#include <map>
#include <string>
#include <vector>

class NcxCreator {
public:
    NcxCreator(const std::string& title, const std::string& author);
    virtual ~NcxCreator() = default;

    // level 1 is the top; a level deeper than the one before by more than
    // one step counts as one step deeper.
    void AddNavPoint(const std::string& label, const std::string& reference, int level = 1);
    // Writes, then drops the document; false with the reason in failure.
    bool Save(const std::string& path, std::string* failure = nullptr);

private:
    CXml document;
    int nextNavPoint = 1;
    int nextPlayOrder = 1;
    std::map<std::string, int> playOrders;     // target -> its play order
    std::vector<CXmlNodePtr> openPoints;       // the last point of each level so far
    std::size_t deepest = 1;                   // what "dtb:depth" says
};
