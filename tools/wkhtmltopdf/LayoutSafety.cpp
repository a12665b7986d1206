#include "LayoutSafety.h"

#include "HtmlTokens.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Elements whose content is text up to their own end tag.
constexpr std::string_view kRawTextElements[] = {"script",   "style",    "xmp",    "iframe", "noembed",
                                                 "noframes", "textarea", "title", "plaintext"};
constexpr std::string_view kVoidElements[] = {"area",  "base",    "basefont", "bgsound", "br",   "col",
                                              "embed", "frame",   "hr",       "img",     "input", "keygen",
                                              "link",  "meta",    "param",    "source",  "track", "wbr"};
// A start tag of one of these ends an open <p>.
constexpr std::string_view kClosesParagraph[] = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog",  "dir",  "div",
    "dl",      "fieldset", "figcaption", "figure", "footer", "form",   "h1",      "h2",   "h3",
    "h4",      "h5",      "h6",     "header",     "hgroup", "hr",      "li",      "dd",   "dt",
    "listing", "main",    "menu",   "nav",        "ol",     "p",       "plaintext", "pre", "section",
    "summary", "table",   "ul",     "xmp"};
// Where the search for an element to close implicitly stops.
constexpr std::string_view kScopeEnds[] = {"html", "table", "td", "th", "caption", "button", "object", "applet",
                                           "marquee", "template"};

constexpr std::string_view kBreak = "<wbr>";

bool OneOf(std::string_view name, const auto& names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Letters that never join a neighbour or carry a mark of the next code
// point: a piece may end before or after one. Scripts that shape across
// letters (Arabic, the Indic ones) have none here, so a long run of them is
// cut only when nothing else is left (see CutLongWord).
bool StandsAlone(uint32_t code)
{
    struct Range { uint32_t first, last; };
    static constexpr Range kRanges[] = {
        {0x21, 0x7E},        // ASCII
        {0xA1, 0x24F},       // Latin-1 and Latin Extended
        {0x370, 0x3FF},      // Greek
        {0x400, 0x482},      // Cyrillic, before its marks
        {0x48A, 0x52F},
        {0xE01, 0xE30},      // Thai consonants and vowels written after them
        {0xE32, 0xE33},
        {0xE3F, 0xE46},
        {0xE4F, 0xE5B},
        {0x3041, 0x3096},    // kana, without the sound marks
        {0x30A0, 0x30FF},
        {0x3400, 0x4DBF},    // Han, Hangul syllables
        {0x4E00, 0x9FFF},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},
        {0x20000, 0x3FFFF},
    };
    for (const Range& range : kRanges)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

// The code point at `at` and its length in bytes; a stray byte stands for itself.
uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size())
        length = 1;
    if (length == 1)
        return lead;
    uint32_t code = lead & (0x3F >> (length - 1));
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return lead;
        }
        code = code << 6 | (next & 0x3F);
    }
    return code;
}

class SafetyPass {
public:
    explicit SafetyPass(std::string_view html) : html(html) { out.reserve(html.size() + html.size() / 64); }

    std::string Run()
    {
        while (at < html.size()) {
            if (html[at] != '<' || !Markup())
                Text();
        }
        return std::move(out);
    }

private:
    // Text up to the next '<' that opens markup, its long words cut.
    void Text()
    {
        std::size_t end = at + 1;
        while (end < html.size() && !(html[end] == '<' && OpensMarkup(end)))
            ++end;
        std::size_t from = at;
        while (from < end) {
            std::size_t wordEnd = from;
            while (wordEnd < end && !IsBlank(html[wordEnd]))
                ++wordEnd;
            // A word runs on through a '<' that is text, and from one text run to the next.
            const std::size_t length = wordEnd - from + (from == at ? wordCarry : 0);
            if (length > kLongWordBytes)
                CutLongWord(from, wordEnd, from == at ? wordCarry : 0);
            else
                out.append(html, from, wordEnd - from);
            wordCarry = wordEnd == end ? length : 0;
            from = wordEnd;
            while (from < end && IsBlank(html[from]))
                out += html[from++];
        }
        at = end;
    }

    // Copies the word with a break every kWordPieceBytes or so, between two
    // letters that stand alone, never inside a character reference; where
    // there are none for four pieces, at the next code point. MuPDF 1.21.1
    // takes a word as one piece: drawing it matches every character against
    // every glyph, and overflow-wrap: break-word measures all the rest of it
    // again at each line it breaks; both grow with the square of its length.
    void CutLongWord(std::size_t from, std::size_t end, std::size_t carried)
    {
        std::size_t piece = carried % kWordPieceBytes;
        bool lastStandsAlone = false;
        while (from < end) {
            std::size_t length = 1;
            bool standsAlone = false;
            if (html[from] == '&') {
                while (from + length < end && length < 32 && html[from + length] != ';' && html[from + length] != '&')
                    ++length;
                if (from + length < end && html[from + length] == ';')
                    ++length;
            } else {
                standsAlone = StandsAlone(CodePointAt(html, from, length));
            }
            if ((piece >= kWordPieceBytes && lastStandsAlone && standsAlone) || piece >= 4 * kWordPieceBytes) {
                out += kBreak;
                piece = 0;
            }
            out.append(html, from, length);
            piece += length;
            from += length;
            lastStandsAlone = standsAlone;
        }
    }

    // True when the '<' at `where` starts a tag, a comment or the like.
    bool OpensMarkup(std::size_t where) const
    {
        if (where + 1 >= html.size())
            return false;
        const char next = html[where + 1];
        return IsAsciiLetter(next) || next == '!' || next == '?' || next == '/';
    }

    // Handles the markup at `at`; false when the '<' is text.
    bool Markup()
    {
        if (!OpensMarkup(at))
            return false;
        const char next = html[at + 1];
        if (next == '!' && html.compare(at, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", at + 4);
            CopyTo(close == std::string_view::npos ? html.size() : close + 3);
            return true;
        }
        if (next == '!' || next == '?') {
            const std::size_t close = html.find('>', at);
            CopyTo(close == std::string_view::npos ? html.size() : close + 1);
            return true;
        }
        if (next == '/') {
            // MuPDF 1.21.1 crashes building its tree when a "</>" (which an
            // HTML reader drops) comes before an element it does not know.
            if (at + 2 < html.size() && html[at + 2] == '>') {
                at += 3;
                return true;
            }
            if (at + 2 >= html.size() || !IsAsciiLetter(html[at + 2])) {
                const std::size_t close = html.find('>', at);
                CopyTo(close == std::string_view::npos ? html.size() : close + 1);
                return true;
            }
            EndTag();
            return true;
        }
        StartTag();
        return true;
    }

    void CopyTo(std::size_t end)
    {
        out.append(html, at, end - at);
        at = end;
    }

    // The tag's name (lower case) and the position after its '>'.
    std::size_t TagEnd(std::size_t nameStart, std::string& name, bool& selfClosing) const
    {
        std::size_t position = nameStart;
        while (position < html.size() && !IsBlank(html[position]) && html[position] != '>' && html[position] != '/')
            name += LowerAsciiChar(html[position++]);
        char previous = ' ';
        while (position < html.size() && html[position] != '>') {
            const char c = html[position];
            if ((c == '"' || c == '\'') && previous == '=') {
                const std::size_t close = html.find(c, position + 1);
                position = close == std::string_view::npos ? html.size() : close + 1;
                previous = c;
                continue;
            }
            if (!IsBlank(c))
                previous = c;
            ++position;
        }
        selfClosing = position < html.size() && previous == '/';
        return std::min(position + 1, html.size());
    }

    void StartTag()
    {
        std::string name;
        bool selfClosing = false;
        const std::size_t end = TagEnd(at + 1, name, selfClosing);
        wordCarry = 0;
        const bool isVoid = OneOf(name, kVoidElements);
        // In SVG and MathML "/>" closes an element; in HTML it does not.
        const bool opens = !isVoid && !(selfClosing && foreignDepth > 0);
        if (opens) {
            CloseImplicitly(name);
            // MuPDF 1.21.1 walks its tree recursively: some tens of thousands
            // of levels overflow its stack, and each level costs time at every
            // element below it. Text-only elements go one level deeper at most.
            if (stack.size() >= kMostNesting && !OneOf(name, kRawTextElements)) {
                ++dropped[name];
                at = end;
                return;
            }
            Push(name);
        }
        CopyTo(end);
        if (opens)
            CopyRawText(name);
    }

    void EndTag()
    {
        std::string name;
        bool selfClosing = false;
        const std::size_t end = TagEnd(at + 2, name, selfClosing);
        wordCarry = 0;
        // Tags left out at the cap were the innermost: their end tags come first.
        if (dropped[name] > 0) {
            --dropped[name];
            at = end;
            return;
        }
        if (open[name] > 0) {
            while (!stack.empty()) {
                const std::string top = stack.back();
                Pop();
                if (top == name)
                    break;
            }
        }
        CopyTo(end);
    }

    // The content of a raw text element goes as it is, up to its end tag.
    void CopyRawText(const std::string& name)
    {
        if (!OneOf(name, kRawTextElements))
            return;
        CopyTo(RawTextEnd(name));
    }

    std::size_t RawTextEnd(const std::string& name) const
    {
        if (name == "plaintext")
            return html.size();
        for (std::size_t from = at; (from = html.find("</", from)) != std::string_view::npos; from += 2) {
            std::size_t index = 0;
            while (index < name.size() && from + 2 + index < html.size() &&
                   LowerAsciiChar(html[from + 2 + index]) == name[index])
                ++index;
            const std::size_t after = from + 2 + index;
            if (index == name.size() && (after >= html.size() || IsBlank(html[after]) || html[after] == '>' ||
                                         html[after] == '/'))
                return from;
        }
        return html.size();
    }

    // What an HTML reader closes by itself when this start tag comes.
    void CloseImplicitly(const std::string& name)
    {
        if (OneOf(name, kClosesParagraph))
            CloseOpen("p", {});
        if (name == "li")
            CloseOpen("li", {"ol", "ul"});
        if (name == "dd" || name == "dt") {
            CloseOpen("dd", {"dl"});
            CloseOpen("dt", {"dl"});
        }
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !stack.empty() &&
            stack.back().size() == 2 && stack.back()[0] == 'h' && stack.back()[1] >= '1' && stack.back()[1] <= '6')
            Pop();
        const bool section = name == "tbody" || name == "thead" || name == "tfoot";
        if (name == "td" || name == "th" || name == "tr" || section) {
            CloseOpen("td", {"tr"});
            CloseOpen("th", {"tr"});
        }
        if (name == "tr" || section)
            CloseOpen("tr", {"tbody", "thead", "tfoot"});
        if (section)
            for (const char* open : {"tbody", "thead", "tfoot"})
                CloseOpen(open, {});
        if ((name == "option" || name == "optgroup") && !stack.empty() && stack.back() == "option")
            Pop();
    }

    // Closes the nearest open element of that name, unless a scope end or
    // one of the further ends comes first.
    void CloseOpen(const std::string& name, std::initializer_list<std::string_view> furtherEnds)
    {
        if (open[name] == 0)
            return;
        std::size_t depth = stack.size();
        while (depth > 0) {
            const std::string& element = stack[depth - 1];
            if (element == name)
                break;
            if (OneOf(element, kScopeEnds) || std::find(furtherEnds.begin(), furtherEnds.end(), element) != furtherEnds.end())
                return;
            --depth;
        }
        while (stack.size() >= depth && depth > 0)
            Pop();
    }

    void Push(const std::string& name)
    {
        stack.push_back(name);
        ++open[name];
        if (name == "svg" || name == "math")
            ++foreignDepth;
    }

    void Pop()
    {
        const std::string& name = stack.back();
        --open[name];
        if (name == "svg" || name == "math")
            --foreignDepth;
        stack.pop_back();
    }

    std::string_view html;
    std::size_t at = 0;
    std::string out;
    std::size_t wordCarry = 0;                      // bytes of the word the last text run ended in
    std::vector<std::string> stack;                 // open elements, as far as they can be told
    std::unordered_map<std::string, std::size_t> open;       // how many of each name are open
    std::unordered_map<std::string, std::size_t> dropped;    // start tags left out, by name
    int foreignDepth = 0;
};

} // namespace

std::string MakeSafeForLayout(std::string_view html)
{
    return SafetyPass(html).Run();
}
