/*
 * Counts the words that HTML shows and works out from a row of such counts how much text was lost
 * and where. The counter is a state machine that can be fed a document in pieces of any size: what
 * it has read of a tag, reference or value stays in its members until the next piece. Text and
 * decoded references go to words_, while each finished tag goes through EndTag, which decides
 * whether words part, text is hidden or content is skipped. LossOf then multiplies the shares that
 * the steps kept and names the largest losses.
 */
#include "pipeline/TextConservation.h"

#include "html/HtmlSplitter.h"
#include "html/HtmlWriter.h"
#include "base/HtmlEntities.h"
#include "base/PathUtils.h"
#include "base/ToolLines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t kLongestReference = 40;
constexpr std::size_t kTagStartBytes = 64;          // enough to know the outline page's anchor
constexpr std::size_t kLongestValue = 512;          // of an attribute value read in pieces
constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::string_view kBodyStart = "<body";

char Lower(char c)
{
    // Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsReferenceLetter(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '#';
}

// Inside a line an element's tags join the words beside them; elsewhere
// they stand between. Some elements hold no text of the page.
enum class ElementText { Inline, Apart, None };

ElementText TextOfElement(std::string_view name)
{
    const auto any = [name](std::initializer_list<std::string_view> names) {
        for (const std::string_view candidate : names)
            if (candidate == name)
                return true;
        return false;
    };
    bool inLine = false, noText = false;
    // The first letter picks the few names worth comparing, as this runs for every finished tag. A
    // new name must stand under its own letter, and in lower case, as the counter keeps names
    // lowered. A name not listed parts words.
    switch (name.empty() ? '\0' : name[0]) {
    case 'a': inLine = any({"a", "abbr", "acronym"}); break;
    case 'b': inLine = any({"b", "bdi", "bdo", "big"}); break;
    case 'c': inLine = any({"cite", "code"}); break;
    case 'd': inLine = any({"data", "del", "dfn"}); break;
    case 'e': inLine = name == "em"; break;
    case 'f': inLine = name == "font"; break;
    case 'h': noText = name == "head"; break;
    case 'i': inLine = any({"i", "ins"}); break;
    case 'k': inLine = name == "kbd"; break;
    case 'l': inLine = name == "label"; break;
    case 'm': inLine = name == "mark"; break;
    case 'n': inLine = name == "nobr"; break;
    case 'q': inLine = name == "q"; break;
    case 's':
        inLine = any({"s", "samp", "small", "span", "strike", "strong", "sub", "sup"});
        noText = any({"script", "style", "select"});     // a list to choose from shows one choice
        break;
    case 't':
        inLine = any({"time", "tt"});
        noText = any({"title", "template"});
        break;
    case 'u': inLine = name == "u"; break;
    case 'v': inLine = name == "var"; break;
    case 'w': inLine = name == "wbr"; break;
    default: break;
    }
    return inLine ? ElementText::Inline : noText ? ElementText::None : ElementText::Apart;
}

// Case-blind: does text hold word at `at`?
bool StartsWithAt(std::string_view text, std::size_t at, std::string_view word)
{
    // The first test keeps the subtraction from wrapping around.
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (std::size_t index = 0; index < word.size(); ++index)
        if (Lower(text[at + index]) != Lower(word[index]))
            return false;
    return true;
}

// Elements that hold nothing and have no end tag.
bool IsVoidElement(std::string_view name)
{
    static constexpr std::string_view kVoid[] = {"area", "base", "br",   "col",   "embed", "hr",    "img",
                                                 "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// A style attribute that hides the element: "display:none", any case and blanks.
bool SaysDisplayNone(std::string_view value)
{
    // Goes on after a "display" with another value, so "display:block; DISPLAY : none" is still
    // found.
    for (std::size_t at = 0; at + 7 <= value.size(); ++at) {
        if (!StartsWithAt(value, at, "display"))
            continue;
        std::size_t next = at + 7;
        while (next < value.size() && IsSpace(value[next]))
            ++next;
        if (next >= value.size() || value[next] != ':')
            continue;
        ++next;
        while (next < value.size() && IsSpace(value[next]))
            ++next;
        if (StartsWithAt(value, next, "none"))
            return true;
    }
    return false;
}

// The outline page's marker, lower case, up to the end of its anchor's tag.
const std::string& OutlineAnchor()
{
    static const std::string anchor = [] {
        // Built once and lowered, because KeepTagBytes lowers what it keeps and EndTag compares
        // the two byte for byte. A marker without ">" would give an empty string, which no kept
        // tag equals, since each starts with "<a".
        std::string marker = HtmlSplitter::kOutlineMarker;
        for (char& c : marker)
            c = Lower(c);
        return marker.substr(0, marker.find('>') + 1);
    }();
    return anchor;
}

} // namespace

void HtmlWordCounter::EndReference(bool withSemicolon)
{
    if (hiddenDepth_ > 0) {
        reference_.clear();
        return;
    }
    // The semicolon is always added for decoding, so "&nbsp" is tried as "&nbsp;". If decoding
    // changes nothing, the text counts as it was written: in "AT&T" the "&T" goes back without the
    // added semicolon, and the word stays whole.
    const std::string whole = reference_ + ";";
    const std::string decoded = DecodeCharacterReferences(whole);
    words_.Add(decoded != whole ? std::string_view(decoded) : withSemicolon ? std::string_view(whole)
                                                                               : std::string_view(reference_));
    reference_.clear();
}

void HtmlWordCounter::KeepTagBytes(std::string_view bytes)
{
    if (!keepTag_)
        return;
    for (std::size_t index = 0; index < bytes.size() && tagStart_.size() < kTagStartBytes; ++index)
        tagStart_ += Lower(bytes[index]);
}

void HtmlWordCounter::EndTag()
{
    // Has to come first: the marker's own tag must neither part words nor change the state again,
    // and nothing after it is counted.
    if (keepTag_ && tagStart_ == OutlineAnchor()) {
        state_ = State::Done;
        return;
    }
    // Start and end tags are treated alike: "a<b>b</b>c" stays one word, while "<p>a</p><p>b</p>"
    // gives two.
    const ElementText text = TextOfElement(Name());
    if (text == ElementText::Apart)
        words_.Break();
    state_ = State::Text;
    // An element its own style hides (display: none) shows none of its text;
    // the same element inside it nests, and a block closes a paragraph.
    if (hiddenDepth_ > 0) {
        // Only the name of the hidden element is counted in the depth. In a hidden div holding
        // "a<div>b</div>c", the depth goes 1, 2, 1 and back to 0 at the outer end tag, and other
        // tags leave it alone.
        if (!endTag_ && hiddenName_ == "p" && text == ElementText::Apart && !IsVoidElement(Name()))
            hiddenDepth_ = 0;
        else if (Name() == hiddenName_)
            hiddenDepth_ += endTag_ ? -1 : 1;
    }
    // Comes after the block above, so that a paragraph that ends a hidden one can itself be
    // hidden. A void element has no end tag to bring the depth back to 0, so it never hides what
    // follows.
    if (hiddenDepth_ == 0 && hidesContent_ && !endTag_ && !IsVoidElement(Name())) {
        hiddenName_ = Name();
        hiddenDepth_ = 1;
    }
    if (!endTag_ && text == ElementText::None) {
        // Name() must stay untouched while content is skipped, because the Skipped state asks it
        // whether this is the head.
        skipTo_ = "</";
        skipTo_ += Name();
        matched_ = 0;
        bodyMatched_ = 0;
        state_ = State::Skipped;
    }
}

void HtmlWordCounter::Add(std::string_view html)
{
    std::size_t at = 0;
    const std::size_t size = html.size();
    // A character that a state passes on to Text is read again there.
    while (at < size) {
        const char c = html[at];
        switch (state_) {
        case State::Done:
            return;
        case State::Text: {
            std::size_t end = at;
            // Hidden text is stepped over to the same two characters, so that tags are still seen
            // and the depth can come back to 0.
            if (hiddenDepth_ == 0) {
                end += words_.AddUntil(html.substr(at), '<', '&');
            } else {
                while (end < size && html[end] != '<' && html[end] != '&')
                    ++end;
            }
            at = end;
            if (at < size) {
                state_ = html[at] == '<' ? State::Open : State::Reference;
                // The "&" is kept with the name so that the whole can be decoded, or counted as
                // plain text when it is no reference.
                reference_ = html[at] == '&' ? "&" : "";
                ++at;
            }
            continue;
        }
        case State::Reference:
            if (c == ';') {
                EndReference(true);
                state_ = State::Text;
                ++at;
            } else if (IsReferenceLetter(c) && reference_.size() < kLongestReference) {
                reference_ += c;
                ++at;
            } else {
                // Without its ";" a reference still counts where the browser takes it ("&nbsp ").
                EndReference(false);
                state_ = State::Text;
            }
            continue;
        case State::Open:
            // Set for every "<", so the later states can tell a start tag from an end tag.
            endTag_ = c == '/';
            if (c == '!') {
                state_ = State::Bang;
                dashes_ = 0;
                ++at;
            } else if (c == '?') {
                state_ = State::Markup;
                ++at;
            } else if (c == '/') {
                // "</" and a letter ends an element; anything else there is a bogus comment.
                state_ = State::Name;
                nameLength_ = 0;
                ++at;
            } else if (IsAsciiLetter(c)) {
                // The letter is not consumed: the Name state reads it as the first of the name.
                // The flag is cleared here so that one tag's hiding style does not carry over to
                // the next.
                state_ = State::Name;
                nameLength_ = 0;
                hidesContent_ = false;
            } else {
                // In "a < b" the sign is text of the page, and the blank after it is read again as
                // text.
                words_.Add("<");
                state_ = State::Text;
            }
            continue;
        case State::Bang:
            // Two dashes right after "<!" open a comment, where a lone ">" ends nothing; anything
            // else, such as a doctype, runs to the next ">".
            if (c == '-' && dashes_ < 2) {
                ++dashes_;
                ++at;
                if (dashes_ == 2) {
                    state_ = State::Comment;
                    dashes_ = 0;
                }
            } else {
                state_ = State::Markup;
            }
            continue;
        case State::Comment: {
            // The dashes must stand directly before the ">", since any other character sets their
            // count back to 0. More than two will do as well.
            if (c == '>' && dashes_ >= 2)
                state_ = State::Text;
            dashes_ = c == '-' ? dashes_ + 1 : 0;
            ++at;
            continue;
        }
        case State::Markup: {
            const auto close = html.find('>', at);
            // Without a ">" the rest of this piece is dropped, and the state waits for the next
            // one.
            if (close == std::string_view::npos)
                return;
            at = close + 1;
            state_ = State::Text;
            continue;
        }
        case State::Name: {
            if (nameLength_ == 0 && !IsAsciiLetter(c) && !IsSpace(c) && c != '/' && c != '>') {
                state_ = State::Markup;     // "</" then no letter
                continue;
            }
            std::size_t end = at;
            // A name may be split between pieces: "<di" and then "v>" still give "div", because
            // nameLength_ keeps its value. Letters beyond the size of name_ are read but not
            // stored.
            while (end < size && !IsSpace(html[end]) && html[end] != '/' && html[end] != '>') {
                if (nameLength_ < sizeof name_)
                    name_[nameLength_++] = Lower(html[end]);
                ++end;
            }
            at = end;
            if (at < size) {
                // Catches "</>" and "</ ", which name no element.
                if (nameLength_ == 0 && endTag_) {
                    state_ = State::Markup;
                    continue;
                }
                state_ = State::Tag;
                // Only an anchor can open the outline page: only its tag is kept to look at.
                keepTag_ = untilOutline_ && !endTag_ && Name() == "a";
                if (keepTag_)
                    tagStart_ = "<a";
            }
            continue;
        }
        case State::Tag: {
            std::size_t end = at;
            // Stops at "=" as well as ">", because a quoted value may hold a ">" that does not end
            // the tag. The character it stops at is kept too, so that tagStart_ matches the marker
            // in full.
            while (end < size && html[end] != '>' && html[end] != '=')
                ++end;
            KeepTagBytes(html.substr(at, std::min(size, end + 1) - at));
            at = end;
            if (at < size) {
                ++at;
                if (html[at - 1] == '>')
                    EndTag();
                else
                    state_ = State::Value;
            }
            continue;
        }
        case State::Value:
            if (IsSpace(c)) {
                KeepTagBytes(html.substr(at, 1));
                ++at;
            } else if (c == '"' || c == '\'') {
                KeepTagBytes(html.substr(at, 1));
                quote_ = c;
                state_ = State::Quoted;
                ++at;
            } else {
                // A value without quotes is read on as part of the tag, where the next ">" ends
                // it.
                state_ = State::Tag;
            }
            continue;
        case State::Quoted: {
            const auto close = html.find(quote_, at);
            const std::size_t end = close == std::string_view::npos ? size : close + 1;
            KeepTagBytes(html.substr(at, end - at));
            // A value that comes in pieces is put together (its start is enough to tell).
            const std::string_view piece = html.substr(at, (close == std::string_view::npos ? size : close) - at);
            // A value that lies whole in one piece is looked at in place, without a copy. If
            // "displ" ends one piece and "ay:none" starts the next, value_ joins them to
            // "display:none". Once it holds kLongestValue bytes the inner subtraction gives 0, and
            // nothing more is added.
            if (close == std::string_view::npos || !value_.empty())
                value_.append(piece.substr(0, std::min(piece.size(), kLongestValue - std::min(kLongestValue, value_.size()))));
            if (close != std::string_view::npos) {
                if (!endTag_ && SaysDisplayNone(value_.empty() ? piece : std::string_view(value_)))
                    hidesContent_ = true;
                value_.clear();
            }
            at = end;
            if (close != std::string_view::npos)
                state_ = State::Tag;
            continue;
        }
        case State::Skipped: {
            const char lower = Lower(c);
            ++at;
            // On a mismatch the match starts again at 1 if the character is "<", so "<</script" is
            // still found. Falling back to 1 or 0 is enough, as "<" occurs only at the start of
            // what is looked for.
            matched_ = lower == skipTo_[matched_] ? matched_ + 1 : lower == '<' ? 1 : 0;
            if (Name() == "head")
                bodyMatched_ = lower == kBodyStart[bodyMatched_] ? bodyMatched_ + 1 : lower == '<' ? 1 : 0;
            if (matched_ == skipTo_.size()) {
                // What is left of the end tag, up to its ">", holds no text.
                state_ = State::Markup;
            } else if (Name() == "head" && bodyMatched_ == kBodyStart.size()) {
                // A head left open ends where the body starts.
                nameLength_ = 4;
                std::copy_n("body", 4, name_);
                endTag_ = false;
                keepTag_ = false;
                state_ = State::Tag;
            }
            continue;
        }
        }
    }
}

uint64_t CountHtmlWords(std::string_view html, bool untilOutline)
{
    HtmlWordCounter counter(untilOutline);
    // The whole document is one piece here, so no state has to last from one call to the next.
    counter.Add(html);
    return counter.Words();
}

bool CountHtmlFileWords(const std::string& path, uint64_t& words, bool untilOutline)
{
    std::ifstream file(PathOf(path), std::ios::binary);
    if (!file)
        return false;
    HtmlWordCounter counter(untilOutline);
    std::string chunk(kReadChunk, '\0');
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually falls short and ends the stream, but the bytes it brought still
        // count, so they are added before the loop looks at the stream again.
        counter.Add(std::string_view(chunk.data(), static_cast<std::size_t>(file.gcount())));
    }
    // Reaching the end also sets the fail state, so only bad() tells a real read error. The
    // caller's number stays as it was then.
    if (file.bad())
        return false;
    words = counter.Words();
    return true;
}

bool CountPartFilesWords(const std::string& folder, uint64_t& words)
{
    // The splitter's part files are numbered from 0 without a gap.
    words = 0;
    int32_t parts = 0;
    // The first number that cannot be counted ends the row; without a single part the result is
    // false.
    for (uint64_t partWords = 0; CountHtmlFileWords(folder + "/" + HtmlWriter::PartFileName(parts), partWords); ++parts)
        words += partWords;
    return parts > 0;
}

namespace {

std::string Percent(double share)
{
    // What is said is never "0 %": a loss worth saying is at least 1 %.
    const long rounded = std::max(1L, std::lround(share * 100));
    return std::to_string(std::min(100L, rounded)) + " %";
}

} // namespace

TextLoss LossOf(const TextTrail& trail)
{
    struct Cause {
        std::string what;
        double share;
    };
    std::vector<Cause> causes;
    // The share still there after each cause. With 0.1 damaged and counts of 1000, 800 and 400, it
    // goes 0.9, 0.72, 0.36.
    double kept = 1 - std::clamp(trail.damaged, 0.0, 1.0);
    if (trail.damaged > 0)
        causes.push_back({"the book is damaged", trail.damaged});
    for (std::size_t index = 1; index < trail.counts.size(); ++index) {
        const uint64_t before = trail.counts[index - 1].words, after = trail.counts[index].words;
        // A count of 0 would also divide by zero below.
        if (before == 0 || after >= before)
            continue;     // words added are no loss, and they make up for none
        const double stepKept = static_cast<double>(after) / static_cast<double>(before);
        // Each share is measured against the whole book, not against what reached the step, so the
        // shares add up to the loss: in the example 0.1, 0.18 and 0.36 make 0.64.
        causes.push_back({trail.counts[index].step, kept * (1 - stepKept)});
        kept *= stepKept;
    }
    TextLoss loss;
    loss.lost = 1 - kept;
    // A loss this small is still returned as a number, but no reason is put together for it.
    if (loss.lost < kSmallestLoss)
        return loss;
    // The causes worth naming, the largest first.
    std::stable_sort(causes.begin(), causes.end(), [](const Cause& a, const Cause& b) { return a.share > b.share; });
    std::vector<Cause> named;
    for (const Cause& cause : causes)
        if (cause.share >= kSmallestLoss / 2 || named.empty())
            named.push_back(cause);
    loss.reason = Percent(loss.lost) + " of the text was lost: ";
    if (named.size() == 1) {
        loss.reason += named[0].what == "the book is damaged" ? named[0].what : named[0].what + " dropped it";
        return loss;
    }
    for (std::size_t index = 0; index < named.size(); ++index) {
        const Cause& cause = named[index];
        // If all three causes of the example are named, the text is 64 % lost: 36 % in the second
        // step, 18 % in the first, 10 % to the book's damage.
        loss.reason += (index == 0 ? "" : ", ") + Percent(cause.share) +
                       (cause.what == "the book is damaged" ? " to the book's damage" : " in " + cause.what);
    }
    return loss;
}

double DamagedShareFromToolOutput(const std::string& output)
{
    std::uint64_t bytes = 0, lost = 0;
    // Output without the line, or with a total of 0 bytes, counts as no damage, which also avoids
    // the division by zero. With 50 of 200 bytes lost the share is 0.25.
    if (!ReadDamagedTextLine(output, bytes, lost) || bytes == 0)
        return 0;
    return std::min(1.0, static_cast<double>(lost) / static_cast<double>(bytes));
}

bool PdfWordsFromToolOutput(const std::string& output, uint64_t& words)
{
    return ReadPdfWordsLine(output, words);
}
