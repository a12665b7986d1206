/*
 * Measures how finely a text is cut into blocks, and compares a book with the EPUB made from it.
 * Pieces turns HTML into lists of words, one list for each stretch between block tags, using
 * Decoded for the entities and AddWords for the splitting. Judge takes two such results and
 * computes block sizes, recall and foreign words. The functions share no state, so both sides must
 * simply be split by the same rules for the comparison to mean anything.
 */
#pragma once

// How a book reads: the size of the block a typical word sits in. The
// text is split at every block tag and line break, each piece's words
// counted, and the mean taken weighted by words (sum of squares over sum).

#include <map>
#include <string>
#include <vector>

namespace judge {

using Words = std::vector<std::vector<std::string>>;   // the words of each piece

// Compares exactly, so the name must already be in lower case, as Pieces delivers it.
inline bool IsBlockTag(const std::string& name)
{
    for (const char* tag : {"p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "td", "tr", "blockquote", "pre",
                            "dt", "dd", "br", "hr"})
        if (name == tag)
            return true;
    return false;
}

// Letters and digits; the blanks, dashes, quotes and bullets of U+2000 to U+206F and U+00A0 part words.
inline void AddWords(const std::string& text, std::vector<std::string>& words)
{
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        // Single bytes below 0x80 are judged here; the underscore counts as part of a word.
        bool letter = std::isalnum(c) || c == '_';
        if (c >= 0xC0) {
            // The lead byte tells the length of a UTF-8 character: 0xC3 starts two bytes, 0xE2
            // three, 0xF0 four.
            length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            const bool nbsp = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
            // After 0xE2, a second byte of 0x80 or 0x81 covers U+2000 to U+207F, and 0x94 upwards
            // covers U+2500 to U+2FFF, where bullets such as U+25A0 lie.
            const bool punctuation = c == 0xE2 && i + 1 < text.size() &&
                                     (static_cast<unsigned char>(text[i + 1]) == 0x80 ||
                                      static_cast<unsigned char>(text[i + 1]) == 0x81 ||
                                      static_cast<unsigned char>(text[i + 1]) >= 0x94);
            // Other characters beyond ASCII count as letters, so "café" stays one word.
            letter = !nbsp && !punctuation;
        }
        if (letter) {
            word += text.substr(i, length);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
        // Steps over the remaining bytes of the character; the loop adds the last step.
        i += length - 1;
    }
    // A word that reaches the end of the text has no separator behind it to push it.
    if (!word.empty())
        words.push_back(word);
}

inline std::string Decoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const auto end = text.find(';', i);
        // At most nine characters may stand between the ampersand and the semicolon. Beyond that
        // the ampersand is taken as plain text.
        if (end == std::string::npos || end - i > 10) {
            out += '&';
            continue;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        long code = -1;
        if (name == "amp") code = '&';
        else if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name == "nbsp") code = 0xA0;
        else if (name.size() > 1 && name[0] == '#')
            code = name[1] == 'x' || name[1] == 'X' ? std::strtol(name.c_str() + 2, nullptr, 16)
                                                    : std::strtol(name.c_str() + 1, nullptr, 10);
        // An unknown name keeps its ampersand, and the loop goes on with the next character, so
        // the whole entity stays as written.
        if (code < 0) {
            out += '&';
            continue;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // For 0xA0 this gives 0xC2 0xA0, the very pair AddWords treats as a blank.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // For 0x2019 this gives 0xE2 0x80 0x99, which AddWords treats as punctuation.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i = end;
    }
    return out;
}

// The pieces of an HTML document's body, head, scripts and styles left out.
inline Words Pieces(const std::string& html)
{
    // Starts with one empty piece, so text before the first block tag has a place and back() is
    // valid.
    Words pieces(1);
    std::string text;
    // Text gathers across inline tags until a block tag comes, so "<b>W</b>ord" is one word.
    // Entities are decoded after the tags are found; a written "&lt;p&gt;" therefore splits
    // nothing.
    const auto flush = [&] {
        AddWords(Decoded(text), pieces.back());
        text.clear();
    };
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            const auto next = html.find('<', i);
            text += html.substr(i, next == std::string::npos ? std::string::npos : next - i);
            i = next == std::string::npos ? html.size() : next;
            continue;
        }
        const auto close = html.find('>', i);
        if (close == std::string::npos)
            break;
        std::size_t at = i + 1 + (html[i + 1] == '/' ? 1 : 0);
        std::string name;
        while (at < close && std::isalnum(static_cast<unsigned char>(html[at])))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at++])));
        // Jumps from the opening tag to behind the closing one, so that a "<" in a script is not
        // taken for a tag. Without a closing tag the rest of the document is left out.
        if (html[i + 1] != '/' && (name == "head" || name == "script" || name == "style")) {
            const auto end = html.find("</" + name, close);
            i = end == std::string::npos ? html.size() : html.find('>', end) + 1;
            continue;
        }
        // Opening and closing tags both split, which leaves empty pieces between blocks. They add
        // nothing to either sum in BlockSize.
        if (IsBlockTag(name)) {
            flush();
            pieces.emplace_back();
        }
        i = close + 1;
    }
    flush();
    return pieces;
}

// Pieces of 10 and 30 words give (100 + 900) / 40 = 25, where the plain mean would be 20: long
// blocks weigh more because more words sit in them. Without words the size is 0.
inline double BlockSize(const Words& pieces)
{
    double squares = 0, words = 0;
    for (const auto& piece : pieces) {
        squares += static_cast<double>(piece.size()) * static_cast<double>(piece.size());
        words += static_cast<double>(piece.size());
    }
    return words > 0 ? squares / words : 0;
}

struct Verdict {
    double bookSize = 0, epubSize = 0;
    double recall = 0;                      // the book's words found in the EPUB, counted with repeats
    std::vector<std::string> foreign;       // words of the EPUB the book does not have
};

// Counts words without regard to their order. A book with "the" five times and an EPUB with it
// three times gives three found; extra copies in the EPUB add nothing. A book without words has a
// recall of 1, and each foreign word is listed once, in sorted order.
inline Verdict Judge(const Words& book, const Words& epub)
{
    std::map<std::string, long> bookWords, epubWords;
    long total = 0, found = 0;
    for (const auto& piece : book)
        for (const auto& word : piece)
            ++bookWords[word], ++total;
    for (const auto& piece : epub)
        for (const auto& word : piece)
            ++epubWords[word];
    Verdict verdict{BlockSize(book), BlockSize(epub), 0, {}};
    for (const auto& [word, count] : bookWords) {
        const auto there = epubWords.find(word);
        found += there == epubWords.end() ? 0 : std::min(count, there->second);
    }
    for (const auto& [word, count] : epubWords)
        if (!bookWords.count(word))
            verdict.foreign.push_back(word);
    verdict.recall = total > 0 ? static_cast<double>(found) / static_cast<double>(total) : 1;
    return verdict;
}

} // namespace judge
