/*
 * Rebuilds paragraphs, headings, lists, tables and code from placed lines and writes them as HTML.
 * Measure first derives the body size, margins and heading sizes from the whole book; KindOf and
 * Continues judge lines by these. Pages works in three passes: it gathers lines and pictures into
 * blocks, notes which pages begin with text carried over from an earlier one, then emits the
 * blocks in order. Emit appends to out_ and shares section_ and listOpen_ with OpenSection, which
 * closes lists and writes the page anchors. Links get their address through AnchorPage, so the
 * second pass must be done before any block is emitted.
 */
#include "Reflow.h"

#include "HtmlText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Text this much larger than the body is a heading.
constexpr float kHeadingRatio = 1.15f;
constexpr int kHeadingLevels = 4;
// The blank between two lines of one block, in letter sizes; a paragraph's margin is larger.
constexpr float kLineGap = 0.6f;
constexpr float kSpaceWidth = 0.25f;
constexpr float kMonoAdvance = 0.6f;
// Places closer than this (points) are the same.
constexpr float kSame = 2.0f;

// Steps of half a point, so nearly equal sizes or left edges count as one: 11.9 and 12.1 both give
// 12.
float RoundHalf(float value) { return std::round(value * 2) / 2; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "• ", "1. ", "12) ", "a. ": the marker of a list item.
bool StartsWithMarker(const std::string& text)
{
    for (const char* bullet : {"\u2022", "\u25E6", "\u25AA", "\u25A0", "\u25CB", "\u25CF", "\u2023", "\u2013", "*", "-"}) {
        if (StartsWith(text, bullet)) {
            const std::size_t after = std::string(bullet).size();
            return after < text.size() && (text[after] == ' ' || StartsWith(text.substr(after), "\u00A0"));
        }
    }
    // At most three digits, so a line that starts with a year such as "1999. " is not an item. One
    // letter from a to z counts the same way. A blank must follow, which is why KindOf adds one to
    // a marker standing alone in its cell.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
        digits = 1;
    return digits > 0 && digits + 1 < text.size() && (text[digits] == '.' || text[digits] == ')') &&
           (text[digits + 1] == ' ' || StartsWith(text.substr(digits + 1), "\u00A0"));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsLetterByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

TextMeasure Measure(const DocumentText& text)
{
    TextMeasure measure;
    // The body's size is the one most plain (not bold) letters have.
    std::map<float, std::size_t> sizes, plainSizes;
    for (const PageText& page : text.pages)
        for (const TextLine& line : page.lines)
            if (!line.mono) {
                sizes[RoundHalf(line.size)] += LineText(line).size();
                for (const TextRun& run : line.runs)
                    plainSizes[RoundHalf(line.size)] += run.bold ? 0 : run.text.size();
            }
    if (sizes.empty())
        return measure;
    // Bold letters count only when the book has no plain ones. Of sizes with equally many letters
    // max_element returns the first, which is the smallest, as the map is sorted.
    const auto& counted = std::any_of(plainSizes.begin(), plainSizes.end(), [](const auto& size) { return size.second > 0; })
                              ? plainSizes : sizes;
    measure.bodySize = std::max_element(counted.begin(), counted.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    std::map<float, std::size_t> lefts;
    std::vector<float> rights;
    for (const PageText& page : text.pages)
        for (const TextLine& line : page.lines)
            if (!line.mono && RoundHalf(line.size) == measure.bodySize && !IsRow(line)) {
                lefts[RoundHalf(line.x0)] += 1;
                rights.push_back(line.x1);
            }
    if (!lefts.empty()) {
        measure.left = std::max_element(lefts.begin(), lefts.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        std::sort(rights.begin(), rights.end());
        // Passes over the few lines that reach furthest right: of 200 sorted edges it takes index
        // 194.
        measure.right = rights[rights.size() * 97 / 100];
    }
    // The renderer's margins are the same on both sides: a book of short lines still has its right margin.
    if (!text.pages.empty() && text.pages.front().width > 2 * measure.left)
        measure.right = std::max(measure.right, text.pages.front().width - measure.left);
    for (const auto& [size, count] : sizes)
        if (size >= measure.bodySize * kHeadingRatio)
            measure.headingSizes.push_back(size);
    // Largest first, since KindOf turns the position into the level.
    std::sort(measure.headingSizes.rbegin(), measure.headingSizes.rend());
    return measure;
}

Reflow::Reflow(const DocumentText& text, std::string pagesName)
    : text_(text), pagesName_(std::move(pagesName)), measure_(Measure(text)),
      continuedFrom_(text.pages.size(), -1), continuedUntil_(text.pages.size(), 0)
{
}

Reflow::Kind Reflow::KindOf(const TextLine& line, int* level) const
{
    *level = 0;
    if (line.mono)
        return Kind::Pre;
    // A marker in a cell of its own, with the text in the next, is a list item and not a table.
    // The blank is added because reading a line strips the one behind a cell's text.
    if (IsRow(line) && !(line.runs.size() >= 2 && line.runs[1].cellStart && StartsWithMarker(line.runs[0].text + " ")))
        return Kind::Table;
    const float size = RoundHalf(line.size);
    if (size >= measure_.bodySize * kHeadingRatio) {
        // The size is in the list, as Measure collected the same rounded sizes from these lines:
        // with 24, 18 and 14 there, 18 gives level 2. Sizes past the fourth share level 4.
        const auto found = std::find(measure_.headingSizes.begin(), measure_.headingSizes.end(), size);
        *level = std::min(kHeadingLevels, static_cast<int>(found - measure_.headingSizes.begin()) + 1);
        return Kind::Heading;
    }
    const std::string plain = LineText(line);
    if (StartsWithMarker(plain) || (line.runs.size() >= 2 && line.runs[1].cellStart && StartsWithMarker(line.runs[0].text + " ")))
        return Kind::Item;
    return Kind::Paragraph;
}

bool Reflow::Wrapped(const TextLine& line, const TextLine& next) const
{
    // True when the next line's first word would not have fitted here, so the break only comes
    // from the margin. With right 528 and size 10, a line ending at 500 and a word of 30 give
    // 532.5, over 526; ending at 490 they give 522.5, and the break is kept.
    return line.x1 + kSpaceWidth * line.size + next.firstWordWidth > measure_.right - kSame;
}

bool Reflow::Centred(const TextLine& line) const
{
    const float middle = (measure_.left + measure_.right) / 2;
    // The middle alone is not enough: a full line from margin to margin has it too, hence the
    // indent of more than one letter size.
    return line.x0 > measure_.left + line.size && std::fabs((line.x0 + line.x1) / 2 - middle) < kSame * 1.5f;
}

bool Reflow::Continues(Block& block, const Placed& next) const
{
    const Placed& last = block.lines.back();
    const TextLine& line = *last.line;
    const TextLine& nextLine = *next.line;
    const bool samePage = last.page == next.page;
    if (!samePage && next.page != last.page + 1)
        return false;
    // Heights on different pages cannot be compared, so the gap there counts as 0 and the line
    // passes as close.
    const float gap = samePage ? nextLine.top - line.bottom : 0;
    const bool close = gap < kLineGap * line.size;
    int level = 0;
    const Kind kind = KindOf(nextLine, &level);
    switch (block.kind) {
    case Kind::Picture:
        return false;
    case Kind::Heading:
        return kind == Kind::Heading && level == block.level && samePage && close;
    case Kind::Pre:
        return kind == Kind::Pre && (!samePage || gap < 4.0f * line.size);
    case Kind::Table:
        return kind == Kind::Table && (!samePage || gap < 1.2f * line.size);
    case Kind::Item:
        if (kind != Kind::Paragraph || !close || !Wrapped(line, nextLine))
            return false;
        // A hanging indent: for an item at 72 with size 10, the next line must start between 73
        // and 112.
        if (nextLine.x0 > block.lines.front().line->x0 + 1 && nextLine.x0 < block.lines.front().line->x0 + 4 * line.size)
            return true;
        // No hanging indent: a paragraph that starts with a number.
        if (std::fabs(nextLine.x0 - block.lines.front().line->x0) < kSame) {
            // This is why the block is not const: an item may turn out to be a paragraph, and
            // later lines then follow the paragraph's rules.
            block.kind = Kind::Paragraph;
            return true;
        }
        return false;
    case Kind::Paragraph:
        if (kind != Kind::Paragraph || std::fabs(nextLine.size - line.size) > 0.6f || !close)
            return false;
        // The second line may start further left than the first, because of a first-line indent;
        // from then on lines must be level. With lines at 90 and 72, a third at 90 starts a new
        // paragraph.
        if (Wrapped(line, nextLine) && !block.centred)
            return nextLine.x0 <= line.x0 + kSame &&
                   (block.lines.size() < 2 || std::fabs(nextLine.x0 - line.x0) < kSame);
        // A short line keeps its break; the next one starts level with it.
        if (!samePage)
            return false;
        if (block.centred)
            return Centred(nextLine);
        return std::fabs(nextLine.x0 - line.x0) < kSame && !Centred(nextLine);
    }
    return false;
}

void Reflow::OpenSection(int page)
{
    // Writes one anchor for each page passed, even where no block starts: from section 0 to page 2
    // it writes anchors 2 and 3. An open list is closed first, so the page break does not fall
    // inside it.
    while (section_ < page) {
        if (listOpen_) {
            out_ += "</ul>\n";
            listOpen_ = false;
        }
        ++section_;
        out_ += "<hr/>\n<a name=" + std::to_string(section_ + 1) + "></a>";
    }
}

std::string Reflow::Href(const TextLink& link) const
{
    if (!link.uri.empty())
        return UriAttribute(link.uri);
    return pagesName_ + "#" + std::to_string(AnchorPage(link.page, link.y) + 1);
}

int Reflow::AnchorPage(int page, float y) const
{
    if (page < 0 || page >= static_cast<int>(continuedFrom_.size()))
        return page;
    // A block is written whole in the section of its first page. If one from page 3 has its last
    // line on page 4 with its bottom at 110, a target at height 80 on page 4 leads to page 3, and
    // one at 200 to page 4. Pages fills both tables; before that the page itself is returned.
    if (continuedFrom_[static_cast<std::size_t>(page)] >= 0 && y < continuedUntil_[static_cast<std::size_t>(page)])
        return continuedFrom_[static_cast<std::size_t>(page)];
    return page;
}

std::string Reflow::Inline(const std::vector<TextRun>& runs, bool dropBold) const
{
    std::string out;
    for (std::size_t at = 0; at < runs.size();) {
        const TextRun& run = runs[at];
        std::string text = run.text;
        std::size_t next = at + 1;
        // Neighbours with the same link and look share one element. cellStart is not compared, so
        // a table's cells have to be split before the call.
        while (next < runs.size() && runs[next].link == run.link && runs[next].bold == run.bold &&
               runs[next].italic == run.italic && runs[next].mono == run.mono)
            text += runs[next++].text;
        const bool bold = run.bold && !dropBold;
        std::string open, close;
        if (run.link >= 0 && static_cast<std::size_t>(run.link) < text_.links.size()) {
            open += "<a href=\"" + Href(text_.links[static_cast<std::size_t>(run.link)]) + "\">";
            close = "</a>" + close;
        }
        if (bold) {
            open += "<b>";
            close = "</b>" + close;
        }
        if (run.italic) {
            open += "<i>";
            close = "</i>" + close;
        }
        if (run.mono) {
            open += "<code>";
            close = "</code>" + close;
        }
        // Blanks at a run's edges stand outside its elements.
        const std::size_t lead = text.find_first_not_of(' ');
        if (lead == std::string::npos) {
            out += text;
        } else {
            const std::size_t trail = text.find_last_not_of(' ');
            out += text.substr(0, lead) + open + EscapeText(text.substr(lead, trail + 1 - lead)) + close +
                   text.substr(trail + 1);
        }
        at = next;
    }
    return out;
}

// The runs of a block's lines as one: a wrapped line joins the next with a
// blank (or with nothing after a hyphen that splits a word), a short line
// keeps its break as a "\n" run.
std::string Reflow::JoinedRuns(const Block& block, bool keepBreaks) const
{
    std::vector<TextRun> runs;
    for (std::size_t k = 0; k < block.lines.size(); ++k) {
        const TextLine& line = *block.lines[k].line;
        if (k > 0) {
            const TextLine& before = *block.lines[k - 1].line;
            std::string& tail = runs.back().text;
            const std::string first = LineText(line);
            const bool lowerNext = !first.empty() && first[0] >= 'a' && first[0] <= 'z';
            if (keepBreaks && !Wrapped(before, line)) {
                runs.push_back({"\n", false, false, false, false, -1});
            } else if (EndsWith(tail, "\u00AD") && lowerNext) {
                // The soft hyphen takes two bytes in UTF-8 and disappears, as the word is whole
                // again.
                tail.resize(tail.size() - 2);
            } else if ((EndsWith(tail, "-") || EndsWith(tail, "\u2010")) && lowerNext && tail.size() >= 2 &&
                       IsLetterByte(tail[tail.size() - (EndsWith(tail, "-") ? 2 : 4)])) {
                // a word that holds its hyphen: "well-" "known"
            } else {
                tail += ' ';
            }
        }
        runs.insert(runs.end(), line.runs.begin(), line.runs.end());
    }
    std::string html;
    std::vector<TextRun> piece;
    for (TextRun& run : runs) {
        if (run.text == "\n") {
            // Inline is called for each piece, so its elements are closed before the break and
            // opened again after it.
            html += Inline(piece, block.kind == Kind::Heading) + "<br/>";
            piece.clear();
        } else {
            piece.push_back(std::move(run));
        }
    }
    return html + Inline(piece, block.kind == Kind::Heading);
}

void Reflow::Emit(const Block& block)
{
    // Blocks come in page order, so sections only move forward. This runs before the list check,
    // because it may close the list itself.
    OpenSection(block.startPage);
    if (block.kind != Kind::Item && listOpen_) {
        out_ += "</ul>\n";
        listOpen_ = false;
    }
    if (block.kind == Kind::Picture) {
        out_ += "<p class=\"picture\"><img src=\"" + block.picture + "\"/></p>\n";
        return;
    }
    const TextLine& first = *block.lines.front().line;
    switch (block.kind) {
    case Kind::Picture:
        return;
    case Kind::Heading:
        out_ += "<h" + std::to_string(block.level) + ">" + JoinedRuns(block, false) + "</h" +
                std::to_string(block.level) + ">\n";
        return;
    case Kind::Pre: {
        float left = first.x0;
        for (const Placed& placed : block.lines)
            left = std::min(left, placed.line->x0);
        out_ += "<pre>";
        for (std::size_t k = 0; k < block.lines.size(); ++k) {
            const TextLine& line = *block.lines[k].line;
            if (k > 0) {
                const TextLine& before = *block.lines[k - 1].line;
                out_ += "<br/>";
                if (block.lines[k].page == block.lines[k - 1].page) {
                    // Lines are taken to be 1.2 sizes apart: at size 10, tops 24 apart give 24 /
                    // 12 - 1 = 1 blank line. Larger gaps still give only one.
                    const float pitch = std::max(1.0f, 1.2f * before.size);
                    const int blanks = static_cast<int>(std::lround((line.top - before.top) / pitch)) - 1;
                    for (int blank = 0; blank < blanks && blank < 1; ++blank)
                        out_ += "<br/>";
                }
            }
            // monoText starts at the line's first letter, so the indent is added here, measured
            // from the block's leftmost line: 24 points at size 10 is 4 blanks.
            const int indent = static_cast<int>(std::lround((line.x0 - left) / (kMonoAdvance * line.size)));
            out_ += std::string(static_cast<std::size_t>(std::max(0, indent)), ' ') + EscapeText(line.monoText);
        }
        out_ += "</pre>\n";
        return;
    }
    case Kind::Table:
        out_ += "<table>";
        for (const Placed& placed : block.lines) {
            out_ += "<tr><td>";
            std::vector<TextRun> cell;
            for (const TextRun& run : placed.line->runs) {
                if (run.cellStart) {
                    out_ += Inline(cell, false) + "</td><td>";
                    cell.clear();
                }
                cell.push_back(run);
            }
            out_ += Inline(cell, false) + "</td></tr>";
        }
        out_ += "</table>\n";
        return;
    case Kind::Item:
        if (!listOpen_)
            out_ += "<ul class=\"items\">";
        listOpen_ = true;
        out_ += "<li>" + JoinedRuns(block, false) + "</li>\n";
        return;
    case Kind::Paragraph: {
        std::string attributes;
        // The leftmost line decides, so a first-line indent gives no margin to a paragraph whose
        // other lines start at the left. At body size 10, 6 points are ignored and 20 give 2em.
        float left = first.x0;
        for (const Placed& placed : block.lines)
            left = std::min(left, placed.line->x0);
        if (block.centred)
            attributes = " class=\"center\"";
        else if (left - measure_.left > 0.8f * measure_.bodySize)
            attributes = " style=\"margin-left: " +
                         std::to_string(static_cast<int>(std::lround((left - measure_.left) / measure_.bodySize))) +
                         "em\"";
        out_ += "<p" + attributes + ">" + JoinedRuns(block, true) + "</p>\n";
        return;
    }
    }
}

std::string Reflow::Pages()
{
    // Every block first, so a link knows where the text it leads to is written.
    std::vector<Block> blocks;
    Block block;
    bool open = false;
    for (std::size_t number = 0; number < text_.pages.size(); ++number) {
        const PageText& page = text_.pages[number];
        const int pageNumber = static_cast<int>(number);
        std::size_t picture = 0;
        // Runs once past the last line, so pictures below all the text are written too.
        for (std::size_t at = 0; at <= page.lines.size(); ++at) {
            // Pictures that stand above this line come first.
            while (picture < page.pictures.size() &&
                   (at == page.lines.size() || page.pictures[picture].top <= page.lines[at].top)) {
                if (open)
                    blocks.push_back(std::move(block));
                block = Block{};
                block.kind = Kind::Picture;
                block.startPage = pageNumber;
                block.picture = page.pictures[picture].name;
                blocks.push_back(std::move(block));
                // The block was moved from, so it must not be read until the next line fills it
                // anew.
                open = false;
                ++picture;
            }
            if (at == page.lines.size())
                break;
            const Placed placed{&page.lines[at], pageNumber};
            if (open && Continues(block, placed)) {
                block.lines.push_back(placed);
                continue;
            }
            if (open)
                blocks.push_back(std::move(block));
            block = Block{};
            block.kind = KindOf(*placed.line, &block.level);
            block.centred = block.kind == Kind::Paragraph && Centred(*placed.line);
            block.startPage = pageNumber;
            block.lines = {placed};
            open = true;
        }
    }
    if (open)
        blocks.push_back(std::move(block));
    for (const Block& each : blocks)
        for (const Placed& placed : each.lines)
            if (placed.page != each.startPage) {
                continuedFrom_[static_cast<std::size_t>(placed.page)] = each.startPage;
                // Later lines overwrite earlier ones, which leaves the bottom of the block's last
                // line on that page.
                continuedUntil_[static_cast<std::size_t>(placed.page)] = placed.line->bottom;
            }
    out_ = "<a name=1></a>";
    section_ = 0;
    for (const Block& each : blocks)
        Emit(each);
    // Gives anchors to the last pages when no block starts on them, as links may lead there.
    OpenSection(static_cast<int>(text_.pages.size()) - 1);
    if (listOpen_)
        out_ += "</ul>\n";
    listOpen_ = false;
    out_ += "<hr/>\n";
    return out_;
}
