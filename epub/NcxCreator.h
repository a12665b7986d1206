#pragma once
// Writes the book's navigation file (NCX, ANSI/NISO Z39.86-2005): a head
// with a fresh "dtb:uid", title, author and "dtb:depth" the depth of the
// points, and the navMap. Points are numbered in call order, each nested
// under the last point one level up; play orders count the distinct targets.

#include "epub/Xml.h"

#include <map>
#include <string>
#include <vector>

class NcxCreator {
public:
    NcxCreator(const std::string& title, const std::string& author);
    virtual ~NcxCreator() = default;

    // depth 1 is the top; a point deeper than one below the last point goes right below it.
    void AddNavPoint(const std::string& label, const std::string& reference, int depth = 1);
    // Writes, then drops the document; false with the reason in failure.
    bool Save(const std::string& path, std::string* failure = nullptr);

private:
    CXml document;
    int nextNavPoint = 1;
    int nextPlayOrder = 1;
    std::map<std::string, int> playOrders;     // target -> its play order
    std::vector<CXmlNodePtr> openPoints;        // the last point of each level, top first
    int deepest = 1;
};
