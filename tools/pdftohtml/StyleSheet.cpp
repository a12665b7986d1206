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

std::string StyleSheet::Text() const
{
    std::string text = "/* The book's own look: its fonts, then one class for each look its pages use. */\n";
    if (!fontFaces_.empty())
        text += fontFaces_ + (fontFaces_.back() == '\n' ? "" : "\n");
    for (std::size_t at = 0; at < classes_.size(); ++at)
        text += ".c" + std::to_string(at + 1) + " { " + classes_[at] + " }\n";
    return text;
}
