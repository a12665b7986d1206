#pragma once

// The book's one style sheet beside its pages: the font faces it carries,
// then a class for each distinct set of declarations the pages use; on a
// reader's dark page the classes' colours give way to the reader's.

#include <string>
#include <unordered_map>
#include <vector>

class StyleSheet {
public:
    virtual ~StyleSheet() = default;

    // The class name for these declarations ("c3"); empty for none.
    std::string ClassFor(const std::string& declarations);
    // @font-face rules, written before the classes.
    void SetFontFaces(std::string rules) { fontFaces_ = std::move(rules); }
    bool Empty() const { return classes_.empty() && fontFaces_.empty(); }
    std::string Text() const;

private:
    std::string fontFaces_;
    std::vector<std::string> classes_;      // declarations, by class number - 1
    std::unordered_map<std::string, std::size_t> byDeclarations_;
};
