#pragma once
// The one search layer of the restructuring and the metadata step, over RE2.
// Dialect: "." also matches line ends; leftmost match, lazy repetition,
// alternatives in order. A named group is written "(?<name>.*?)"; its value
// is recovered after the match by searching the pattern text around it.
// Positions and lengths are byte offsets of the UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

enum PatternFlags : uint32_t {
    IgnoreCase = 1,       // ASCII letters of pattern and text compared lower-cased
    DropLineFeeds = 16,   // LFs removed from the text before matching
};

struct SearchPattern {
    std::string text;
    uint32_t flags = 0;
};

struct NamedGroup {
    std::string name;
    std::string leadingText;    // pattern text before the group, first ".*?" and "(.|\n)*?" removed
    std::string trailingText;   // pattern text after the group, the same removed
    std::string value;
};

struct PatternMatch {
    bool found = false;
    std::size_t position = 0;   // from the start of the whole searched text
    std::size_t length = 0;
    std::string text;           // in the letter case of the searched text
    std::vector<NamedGroup> groups;
};

// One cut of the stream: the text since the previous match, and this match.
struct StreamStep {
    std::string precedingText;
    std::string matchedText;
    bool end = false;           // no further match: precedingText holds the rest
};

// Walks a UTF-8 stream in 8192-byte chunks and cuts it at successive
// matches, holding only the text not yet handed out.
class PatternSearcher {
public:
    static constexpr std::size_t kChunkSize = 8192;

    explicit PatternSearcher(std::istream& input);   // the stream stays the caller's
    virtual ~PatternSearcher() = default;

    // Always ignores case. At the end, returns the same end step again and again.
    StreamStep NextMatch(const std::string& pattern);

    static PatternMatch MatchFirst(const SearchPattern& pattern, const std::string& text,
                                   std::size_t start = 0);
    // Matches in order; a match whose text repeats an earlier one is left out.
    static std::vector<PatternMatch> MatchAll(const SearchPattern& pattern, const std::string& text);
    // Value of the first group of that name, or empty.
    static std::string GroupValue(const PatternMatch& match, const std::string& name);

private:
    std::size_t ReadChunk();   // bytes read; 0 at the end of the input

    std::istream& input_;
    std::string window_;       // decoded text not yet handed out
    std::string lowerWindow_;  // window_ with ASCII capitals lowered
    std::size_t consumed_ = 0;
    std::string carry_;        // start of a UTF-8 character cut off the last chunk
    bool inputEnded_ = false;
};

// Pattern as the engine sees it: every named group becomes "(.|\n)*?".
std::string PrepareSearchPattern(const std::string& pattern);
// The named groups of a pattern, values empty.
std::vector<NamedGroup> SplitNamedGroups(const std::string& pattern);
