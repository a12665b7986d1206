#include "html/HtmlWriter.h"

#include "html/PatternSearcher.h"
#include "base/DebugLog.h"
#include "base/HtmlEntities.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <cerrno>
#include <cstring>

namespace {

const std::string kAnchorPattern = "<a name=(?<href>.*?)>";
const std::string kAnchorStart = "<a name=";
constexpr uint32_t kCaseSensitive = 2;
const std::string kLineBreak = "<br/>";
// The language of HtmlWriter::kPictureWithoutText, whatever the book's.
const std::string kPlaceholderLanguage = "en";
// Page anchors are numbers, and an XML name cannot start with a digit.
const std::string kAnchorIdPrefix = "p";

// Same-length replacement in place.
void ReplaceInPlace(std::string& text, const std::string& from, const std::string& to)
{
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, found + from.size()))
        text.replace(found, from.size(), to);
}

// One pair of surrounding double quotes is not part of the name.
std::string Unquoted(const std::string& name)
{
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

bool IsXmlNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c >= 0x80;
}

// Anchors become ids. Ids are unique in a part, so a later anchor tag
// identical to an earlier one keeps no name.
std::string RewriteAnchors(std::string page, std::vector<std::string>& anchorNames)
{
    const auto matches = PatternSearcher::MatchAll({kAnchorPattern, kCaseSensitive}, page);
    if (matches.empty())
        return page;
    std::string out;
    out.reserve(page.size() + 8 * matches.size());
    std::size_t pos = 0;
    for (const PatternMatch& match : matches) {
        const std::string name = Unquoted(PatternSearcher::GroupValue(match, "href"));
        out.append(page, pos, match.position - pos);
        out += "<a id=\"" + HtmlWriter::AnchorId(name) + "\">";
        pos = match.position + match.length;
        anchorNames.push_back(name);
    }
    out.append(page, pos, std::string::npos);
    // What is left of an anchor's form is a tag identical to one rewritten:
    // it keeps no name. One pass over the page, however many anchors it holds.
    std::unordered_set<std::string_view> rewritten;
    for (const PatternMatch& match : matches)
        rewritten.insert(match.text);
    std::string kept;
    std::size_t copied = 0;
    for (auto at = out.find(kAnchorStart); at != std::string::npos; at = out.find(kAnchorStart, at + 1)) {
        const auto close = out.find('>', at);
        if (close == std::string::npos)
            break;
        if (rewritten.count(std::string_view(out).substr(at, close + 1 - at)) == 0)
            continue;
        if (kept.empty())
            kept.reserve(out.size());
        kept.append(out, copied, at - copied);
        kept += "<a>";
        copied = close + 1;
        at = close;
    }
    if (copied == 0)
        return out;
    kept.append(out, copied, std::string::npos);
    return kept;
}

// Every picture of well-formed markup gets an alt when it has none; the
// pictures and those without the book's own alternative are counted.
std::string AddImageAlt(const std::string& page, NormalisedPage& counts)
{
    if (page.find("<img") == std::string::npos)
        return page;
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;
    for (auto tag = page.find("<img"); tag != std::string::npos; tag = page.find("<img", tag + 4)) {
        if (tag + 4 >= page.size() || (page[tag + 4] != ' ' && page[tag + 4] != '\t' && page[tag + 4] != '/'))
            continue;
        // Attributes are name="value" here, with any quote inside a value escaped.
        bool hasAlt = false, hasLanguage = false;
        std::size_t pos = tag + 4;
        while (pos < page.size() && page.compare(pos, 2, "/>") != 0) {
            if (page[pos] == ' ' || page[pos] == '\t') {
                ++pos;
                continue;
            }
            const auto equals = page.find('=', pos);
            if (equals == std::string::npos || equals + 1 >= page.size() || page[equals + 1] != '"')
                break;
            const std::string_view name(page.data() + pos, equals - pos);
            hasAlt = hasAlt || name == "alt";
            hasLanguage = hasLanguage || name == "lang" || name == "xml:lang";
            const auto quote = page.find('"', equals + 2);
            if (quote == std::string::npos)
                break;
            pos = quote + 1;
        }
        if (page.compare(pos, 2, "/>") != 0)
            continue;
        ++counts.pictures;
        if (hasAlt)
            continue;
        ++counts.picturesWithoutText;
        out.append(page, copied, pos - copied);
        out += " alt=\"" + HtmlWriter::kPictureWithoutText + "\"";
        if (!hasLanguage)
            out += " xml:lang=\"" + kPlaceholderLanguage + "\" lang=\"" + kPlaceholderLanguage + "\"";
        copied = pos;
    }
    out.append(page, copied, std::string::npos);
    return out;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The id attributes of well-formed markup (every value quoted, no "<" or
// quote inside one), other than the given ones.
std::vector<std::string> ElementIds(const std::string& page, const std::vector<std::string>& leftOut)
{
    std::vector<std::string> ids;
    for (auto tag = page.find('<'); tag != std::string::npos; tag = page.find('<', tag + 1)) {
        if (tag + 1 >= page.size() || !IsAsciiLetter(page[tag + 1]))
            continue;
        for (std::size_t pos = tag + 1; pos < page.size() && page[pos] != '>';) {
            if (page[pos] != '"') {
                if (page.compare(pos, 5, " id=\"") == 0) {
                    const auto end = page.find('"', pos + 5);
                    if (end == std::string::npos)
                        break;
                    std::string id = page.substr(pos + 5, end - pos - 5);
                    if (std::find(leftOut.begin(), leftOut.end(), id) == leftOut.end())
                        ids.push_back(std::move(id));
                    pos = end + 1;
                    continue;
                }
                ++pos;
                continue;
            }
            const auto close = page.find('"', pos + 1);     // a value
            if (close == std::string::npos)
                break;
            pos = close + 1;
        }
    }
    return ids;
}

// HTML elements that never have content; XML wants them closed.
bool IsVoidElement(const std::string& name)
{
    for (const char* empty : {"br", "img", "hr", "meta", "link", "input", "area", "col", "base", "param", "wbr"}) {
        if (name == empty)
            return true;
    }
    return false;
}

bool IsXmlChar(uint32_t codePoint)
{
    return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD || (codePoint >= 0x20 && codePoint <= 0xD7FF) ||
           (codePoint >= 0xE000 && codePoint <= 0xFFFD) || (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
}

// Length of the well-formed XML reference at text[at] ("&amp;", "&#233;",
// "&#xE9;"), 0 when there is none.
std::size_t XmlReferenceLength(const std::string& text, std::size_t at)
{
    const std::size_t limit = std::min(text.size(), at + 12);
    std::size_t end = at + 1;
    while (end < limit && text[end] != ';')
        ++end;
    if (end >= limit)
        return 0;
    const std::string_view body(text.data() + at + 1, end - at - 1);
    for (const std::string_view name : {"amp", "lt", "gt", "quot", "apos"}) {
        if (body == name)
            return end - at + 1;
    }
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7)
        return 0;
    uint32_t codePoint = 0;
    for (const char digit : digits) {
        const int value = digit >= '0' && digit <= '9'                ? digit - '0'
                          : hex && digit >= 'a' && digit <= 'f'       ? digit - 'a' + 10
                          : hex && digit >= 'A' && digit <= 'F'       ? digit - 'A' + 10
                                                                      : -1;
        if (value < 0)
            return 0;
        codePoint = codePoint * (hex ? 16 : 10) + static_cast<uint32_t>(value);
    }
    return IsXmlChar(codePoint) ? end - at + 1 : 0;
}

// Length of a plain tag at page[at] that needs no rewriting: "<b>", "</b>",
// lower-case letters only; 0 otherwise.
std::size_t PlainTagLength(const std::string& page, std::size_t at)
{
    std::size_t pos = at + 1;
    if (pos < page.size() && page[pos] == '/')
        ++pos;
    const std::size_t nameStart = pos;
    while (pos < page.size() && page[pos] >= 'a' && page[pos] <= 'z')
        ++pos;
    if (pos == nameStart || pos >= page.size() || page[pos] != '>')
        return 0;
    if (page[at + 1] != '/' && IsVoidElement(page.substr(nameStart, pos - nameStart)))
        return 0;
    return pos + 1 - at;
}

// The "&" at text[at] as XML wants it: a well-formed reference stays, an
// HTML named one becomes its character, any other "&" becomes "&amp;".
std::size_t AppendAmpersand(std::string& out, const std::string& text, std::size_t at)
{
    if (const std::size_t length = XmlReferenceLength(text, at)) {
        out.append(text, at, length);
        return length;
    }
    const auto end = text.find(';', at);
    if (end != std::string::npos && end - at <= 10) {
        const std::string reference = text.substr(at, end - at + 1);
        const std::string decoded = DecodeCharacterReferences(reference);
        if (decoded != reference && decoded.find_first_of("&<>\"'") == std::string::npos) {
            out += decoded;
            return reference.size();
        }
    }
    out += "&amp;";
    return 1;
}

void AppendAttributeValue(std::string& out, const std::string& value)
{
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '&') {
            i += AppendAmpersand(out, value, i);
            continue;
        }
        out += c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
        ++i;
    }
    out += '"';
}

// The start tag at page[at] rewritten with quoted, escaped attribute values;
// returns the position behind it, or npos when the tag never ends.
std::size_t AppendStartTag(std::string& out, const std::string& page, std::size_t at)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto isNameChar = [](char c) {
        return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
    };
    std::size_t pos = at + 1;
    while (pos < page.size() && isNameChar(page[pos]))
        ++pos;
    const std::string name = ToLower(page.substr(at + 1, pos - at - 1));     // XHTML names are lower case
    std::string tag = "<" + name;
    for (;;) {
        while (pos < page.size() && isBlank(page[pos]))
            tag += page[pos++];
        if (pos >= page.size())
            return std::string::npos;
        if (page[pos] == '>' || page.compare(pos, 2, "/>") == 0) {
            tag += page[pos] == '>' && !IsVoidElement(name) ? ">" : "/>";
            out += tag;
            return pos + (page[pos] == '>' ? 1 : 2);
        }
        const std::size_t nameStart = pos;
        while (pos < page.size() && !isBlank(page[pos]) && page[pos] != '=' && page[pos] != '>' &&
               page.compare(pos, 2, "/>") != 0)
            ++pos;
        std::string attribute = ToLower(page.substr(nameStart, pos - nameStart));
        if (attribute.empty())      // a lone "/" or "="
            attribute = std::string(1, page[pos++]);
        std::string value = attribute;   // a bare attribute has its name as value
        if (pos < page.size() && page[pos] == '=') {
            ++pos;
            if (pos < page.size() && (page[pos] == '"' || page[pos] == '\'')) {
                const auto close = page.find(page[pos], pos + 1);
                if (close == std::string::npos)
                    return std::string::npos;
                value = page.substr(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                const std::size_t valueStart = pos;
                while (pos < page.size() && !isBlank(page[pos]) && page[pos] != '>')
                    ++pos;
                value = page.substr(valueStart, pos - valueStart);
            }
        }
        // An attribute name XML cannot read is dropped with its value.
        if (IsAsciiLetter(attribute[0]) && std::all_of(attribute.begin(), attribute.end(), isNameChar)) {
            if (!isBlank(tag.back()))
                tag += ' ';
            tag += attribute + '=';
            AppendAttributeValue(tag, value);
        }
    }
}

// Text and attribute values as XML wants them: a bare "&" and a "<" that
// starts no tag become references, every attribute value is quoted, and
// "&", "<" and a double quote inside a value are escaped. Control
// characters go and invalid UTF-8 becomes U+FFFD.
std::string WellFormedMarkup(const std::string& rawPage)
{
    // XML holds no control characters but the tab, and only valid UTF-8.
    std::string page = IsValidUtf8(rawPage) ? rawPage : SanitizeUtf8(rawPage);
    std::erase_if(page, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
    if (page.find_first_of("&<") == std::string::npos)
        return page;
    std::string out;
    out.reserve(page.size() + page.size() / 16);
    for (std::size_t i = 0; i < page.size();) {
        const auto special = page.find_first_of("&<", i);
        if (special == std::string::npos) {
            out.append(page, i, std::string::npos);
            break;
        }
        out.append(page, i, special - i);
        i = special;
        const char c = page[i];
        if (page.compare(i, kLineBreak.size(), kLineBreak) == 0) {     // the most frequent tag
            out += kLineBreak;
            i += kLineBreak.size();
        } else if (const std::size_t plain = c == '<' ? PlainTagLength(page, i) : 0) {
            out.append(page, i, plain);
            i += plain;
        } else if (c == '&') {
            i += AppendAmpersand(out, page, i);
        } else if (c == '<' && i + 1 < page.size() && IsAsciiLetter(page[i + 1])) {
            const std::size_t next = AppendStartTag(out, page, i);
            if (next == std::string::npos) {
                out += "&lt;";
                ++i;
            } else {
                i = next;
            }
        } else if (c == '<' && i + 1 < page.size() && (page[i + 1] == '/' || page[i + 1] == '!')) {
            const auto close = page.find('>', i);
            if (close == std::string::npos) {
                out += "&lt;";
                ++i;
            } else {
                const std::string tag = page.substr(i, close + 1 - i);
                out += page[i + 1] == '/' ? ToLower(tag) : tag;
                i = close + 1;
            }
        } else {
            out += "&lt;";
            ++i;
        }
    }
    return out;
}

} // namespace

const std::string HtmlWriter::kPictureWithoutText = "Picture";

HtmlWriter::HtmlWriter(const std::string& outputFolder, const std::string& header, const std::string& footer,
                       int32_t partSizeLimit)
    : outputFolder_(outputFolder), header_(header), footer_(footer), partSizeLimit_(partSizeLimit)
{
    StartPart();
}

void HtmlWriter::StartPart()
{
    if (partOpen_)
        FinishPart();
    partName_ = PartFileName(partCounter_);
    ++partCounter_;
    // An empty folder is the current one, not the root.
    const std::string path = outputFolder_.empty() ? partName_ : outputFolder_ + "/" + partName_;
    part_.clear();
    errno = 0;
    part_.open(path, std::ios::binary | std::ios::trunc);
    if (!part_)
        NoteFailure("cannot create");
    partOpen_ = true;
    part_.write(header_.data(), static_cast<std::streamsize>(header_.size()));
    byteCount_ = static_cast<int64_t>(header_.size());
}

void HtmlWriter::WritePage(const std::string& page)
{
    errno = 0;
    part_.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!part_)
        NoteFailure("cannot write");
    byteCount_ += static_cast<int64_t>(page.size());
}

void HtmlWriter::NoteFailure(const char* doing)
{
    // The first failure says it all; the stream stays failed after it.
    if (!failure_.empty())
        return;
    const int error = errno;
    failure_ = std::string(doing) + " '" + partName_ + "': " + (error ? std::strerror(error) : "write error");
    DebugLogLine("HtmlWriter: " + failure_);
}

void HtmlWriter::FinishPart()
{
    if (!partOpen_)
        return;
    errno = 0;
    part_.write(footer_.data(), static_cast<std::streamsize>(footer_.size()));
    part_.close();
    if (!part_)
        NoteFailure("cannot write");
    partOpen_ = false;
}

std::string HtmlWriter::PartFileName(int32_t number)
{
    return "part" + std::to_string(number) + ".xhtml";
}

std::string HtmlWriter::AnchorId(const std::string& name)
{
    std::string id = kAnchorIdPrefix + name;
    for (char& c : id) {
        if (!IsXmlNameChar(static_cast<unsigned char>(c)))
            c = '_';
    }
    return id;
}

NormalisedPage HtmlWriter::NormaliseMarkup(const std::string& page)
{
    NormalisedPage result;
    std::string lowered = page;
    ReplaceInPlace(lowered, "<A ", "<a ");
    ReplaceInPlace(lowered, "<IMG ", "<img ");
    result.page = AddImageAlt(WellFormedMarkup(RewriteAnchors(std::move(lowered), result.anchorNames)), result);
    if (result.page.find(" id=\"") != std::string::npos) {
        std::vector<std::string> anchorIds;
        for (const std::string& name : result.anchorNames)
            anchorIds.push_back(AnchorId(name));
        result.elementIds = ElementIds(result.page, anchorIds);
    }
    return result;
}

bool HtmlWriter::EndsWithBlock(const std::string& page)
{
    // Empty page anchors after the block do not count.
    std::size_t end = page.size();
    for (;;) {
        while (end > 0 && (page[end - 1] == ' ' || page[end - 1] == '\n'))
            --end;
        if (end < 4 || page.compare(end - 4, 4, "</a>") != 0)
            break;
        const auto open = page.rfind("<a id=\"", end - 4);
        if (open == std::string::npos || page.find('>', open) != end - 5)
            break;
        end = open;
    }
    if (end == 0)
        return page.find("<a id=\"") != std::string::npos;     // nothing but anchors: no line to end
    const auto close = page.rfind("</", end);
    if (close == std::string::npos || page[end - 1] != '>')
        return false;
    const std::string name = page.substr(close + 2, end - 1 - close - 2);
    for (const char* block : {"p", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "table", "div",
                              "blockquote", "dl"})
        if (name == block)
            return true;
    return false;
}

std::string HtmlWriter::NormaliseLineBreaks(const std::string& page)
{
    // A page that ends with a block has no open line: a break would show as a blank line.
    if (EndsWithBlock(page))
        return page;
    // Lines are cut at each "<br/>" found, the search resuming one character
    // behind a separator's end, so of a run of adjacent separators only the
    // first, third, ... are found. Putting every line back with its "<br/>"
    // rebuilds the page, and adds one "<br/>" unless the page ends with a
    // found separator: a trailing run of odd length.
    std::size_t trailingRun = 0;
    for (std::size_t end = page.size(); end >= kLineBreak.size()
         && page.compare(end - kLineBreak.size(), kLineBreak.size(), kLineBreak) == 0;
         end -= kLineBreak.size())
        ++trailingRun;
    return trailingRun % 2 == 1 ? page : page + kLineBreak;
}

std::string HtmlWriter::WithoutEpubSemantics(const std::string& page)
{
    std::string out = page;
    for (const std::string attribute : {" epub:type=\"", " role=\"doc-"}) {
        for (auto at = out.find(attribute); at != std::string::npos; at = out.find(attribute, at)) {
            const auto close = out.find('"', at + attribute.size());
            if (close == std::string::npos)
                break;
            out.erase(at, close + 1 - at);
        }
    }
    return out;
}
