#include "StyleSheet.h"

std::string StyleSheet::ClassFor(const std::string& declarations)
{
    if (declarations.empty())
        return {};
    auto found = byDeclarations_.find(declarations);
    if (found == byDeclarations_.end()) {
        classes_.push_back(declarations);
        found = byDeclarations_.emplace(declarations, classes_.size()).first;
    }
    return "c" + std::to_string(found->second);
}

namespace {

// Whether the declarations set a colour of the text or of what stands behind it.
bool SetsColour(const std::string& declarations)
{
    for (std::size_t at = 0; at < declarations.size();) {
        std::size_t end = declarations.find("; ", at);
        if (end == std::string::npos)
            end = declarations.size();
        const std::string declaration = declarations.substr(at, end - at);
        if (declaration.rfind("color: ", 0) == 0 || declaration.rfind("background-color: ", 0) == 0)
            return true;
        at = end + 2;
    }
    return false;
}

} // namespace

std::string StyleSheet::Text() const
{
    std::string text = "/* The book's own look: its fonts, then one class for each look its pages use. */\n";
    if (!fontFaces_.empty())
        text += fontFaces_ + (fontFaces_.back() == '\n' ? "" : "\n");
    std::string coloured;
    for (std::size_t at = 0; at < classes_.size(); ++at) {
        const std::string name = ".c" + std::to_string(at + 1);
        text += name + " { " + classes_[at] + " }\n";
        if (SetsColour(classes_[at]))
            coloured += (coloured.empty() ? "" : ", ") + name;
    }
    // A reader's dark page keeps the reader's own colours: the book's were chosen for a light one.
    if (!coloured.empty())
        text += "@media (prefers-color-scheme: dark) {\n    " + coloured +
                " { color: inherit; background-color: transparent }\n}\n";
    return text;
}
