#pragma once
// Counts the words of a text the same way at every step of a conversion,
// so that two steps' counts can be compared. A word is a run of letters,
// marks and digits of a script that sets blanks between its words; in a
// script that does not (Chinese, Japanese, Thai, Lao, Khmer), each letter
// counts as one. Blanks, punctuation and symbols stand between words; soft
// hyphens, joiners and the like stand for nothing. Uses nothing of ours,
// so the tools count with it too.

#include <cstddef>
#include <cstdint>
#include <string_view>

class WordCounter {
public:
    virtual ~WordCounter() = default;

    // UTF-8 text; a piece may end inside a word or a letter, the next goes
    // on with it. Bytes that are no UTF-8 stand between words.
    void Add(std::string_view utf8);
    // The text up to the first of two ASCII stop characters (markup, say);
    // the bytes taken, the whole size when neither comes.
    std::size_t AddUntil(std::string_view utf8, char stop, char otherStop);
    void Add(char32_t letter);
    // What comes next starts a new word (a line or a block ended).
    void Break();
    uint64_t Words() const { return words_; }

private:
    std::size_t Read(std::string_view utf8, int stop, int otherStop);     // -1: no stop
    void AddCodePoint(char32_t letter);

    uint64_t words_ = 0;
    bool inWord_ = false;
    char32_t partial_ = 0;          // a letter whose bytes went across two pieces
    int partialLeft_ = 0;           // its bytes still to come
    char32_t partialLeast_ = 0;     // the least code point of its length
};

// How a character counts.
enum class LetterKind {
    Word,       // part of a word
    Alone,      // a word by itself (an ideograph, a Thai letter)
    Between,    // stands between words
    Nothing,    // neither (a soft hyphen, a joiner, a vowel mark of an unspaced script)
};
LetterKind KindOfLetter(char32_t letter);

uint64_t CountWords(std::string_view utf8);
