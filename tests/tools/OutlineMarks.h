#pragma once
// Reads the outline marks (CSS bookmark-level and bookmark-label in style
// attributes) back out of a document written by mobi2html.

#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace outline {

// Values of one attribute over all tags that have it, in document order.
inline std::vector<std::string> AttributeValues(const std::string& html, const std::string& attribute)
{
    std::vector<std::string> values;
    const std::regex pattern("\\s" + attribute + "\\s*=\\s*(\"([^\"]*)\"|'([^']*)')", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[2].matched ? (*it)[2].str() : (*it)[3].str());
    }
    return values;
}

struct Mark {
    int level;
    std::string label;
    bool operator==(const Mark&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Mark& mark)
{
    return out << mark.level << " \"" << mark.label << "\"";
}

// The mark of one style attribute's value; level 0 when it sets none.
inline Mark MarkOfStyle(const std::string& style)
{
    static const std::regex pattern(R"(bookmark-level:\s*(\d+);\s*bookmark-label:\s*"((?:[^"\\]|\\.)*)\")");
    std::string decoded = std::regex_replace(style, std::regex("&quot;"), "\"");
    decoded = std::regex_replace(decoded, std::regex("&#39;"), "'");
    decoded = std::regex_replace(decoded, std::regex("&amp;"), "&");
    std::smatch match;
    if (!std::regex_search(decoded, match, pattern)) {
        return {0, {}};
    }
    return {std::stoi(match[1]), std::regex_replace(match[2].str(), std::regex(R"(\\(.))"), "$1")};
}

// The outline marks of the document, in document order.
inline std::vector<Mark> Marks(const std::string& html)
{
    std::vector<Mark> marks;
    for (const std::string& style : AttributeValues(html, "style")) {
        if (const Mark mark = MarkOfStyle(style); mark.level > 0) {
            marks.push_back(mark);
        }
    }
    return marks;
}

// The id of each start tag that carries a mark, in document order ("" for
// a tag without id).
inline std::vector<std::string> MarkedIds(const std::string& html)
{
    std::vector<std::string> ids;
    static const std::regex tag(R"(<[A-Za-z][^>]*\sstyle\s*=\s*('[^']*'|"[^"]*")[^>]*>)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::vector<std::string> styles = AttributeValues(it->str(), "style");
        if (!styles.empty() && MarkOfStyle(styles.front()).level > 0) {
            const std::vector<std::string> id = AttributeValues(it->str(), "id");
            ids.push_back(id.empty() ? std::string() : id.front());
        }
    }
    return ids;
}

}  // namespace outline
