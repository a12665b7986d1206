/*
 * Joins a book's parts into one HTML document with inline styles, outline marks and references
 * that point within it. Each part is cut into tokens, given ids unique in the whole document and
 * rewritten in place; the outline is then chosen and its marks are set on the tokens. bodyBegin,
 * bodyEnd, the outline's targets and the keys of extraMarks are positions in a part's token list,
 * so unwanted tokens are emptied, not erased. Assemble fixes the order of the steps, since later
 * ones rely on the ids and file names that earlier ones put in.
 */
#include "HtmlAssembler.h"

#include "Mobi6Formatting.h"

#include <algorithm>
#include <cstdio>

namespace {

// With an outline from the book's own contents, headings add none of their own.
// The element that starts each entry of a dictionary.
constexpr std::string_view kDictionaryEntry = "idx:entry";
constexpr std::string_view kHeadingsOutOfOutline = "h1, h2, h3, h4, h5, h6 { bookmark-level: none; }";
// Ahead of the book's own style sheets: long preformatted lines and wide
// pictures stay on the page instead of being cut off at its edge.
constexpr std::string_view kBaseStyle = "pre { white-space: pre-wrap; overflow-wrap: break-word; }\n"
                                        "img { max-width: 100%; }\n";

// Elements of a part's head or of its document frame, never copied into a body.
const std::set<std::string, std::less<>> kDroppedInBody = {"html", "head", "body", "title", "meta", "base",
                                                           "link", "guide", "reference", "frameset", "frame"};

// Escapes only what a raw attribute value must not hold; quotes are left to
// the serializer.
std::string RawAttributeText(std::string_view text)
{
    // An "&" left as it is could be read back as the start of a reference: the label "&lt;" has to
    // go in as "&amp;lt;" to come out unchanged.
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// The entry's place in the outline goes beside its level and label: an
// entry may point before the one ahead of it in the book's index.
std::string MarkStyle(const std::string& label, int depth, size_t order)
{
    return "bookmark-level: " + std::to_string(depth) + "; bookmark-label: " + CssString(label) + "; " +
           std::string(kOutlineOrderProperty) + ": " + std::to_string(order);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match at every position without end, hence the
// early return.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty() || from == to) {
        return;
    }
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Text a damaged or careless book sets before its <body> (or before <head>)
// is part of the book: it moves to the start of the body. The head stays.
void MoveTextBeforeBody(std::vector<HtmlToken>& tokens)
{
    const auto find = [&](auto predicate) {
        return static_cast<size_t>(std::find_if(tokens.begin(), tokens.end(), predicate) - tokens.begin());
    };
    const size_t count = tokens.size();
    const size_t headStart = find([](const HtmlToken& t) { return t.IsStart("head"); });
    const size_t headClose = find([](const HtmlToken& t) { return t.IsEnd("head"); });
    const size_t bodyStart = find([](const HtmlToken& t) { return t.IsStart("body"); });
    // Only what stands before the boundary can move: the body's start tag, else the end of the
    // head. With neither, the boundary is 0 and the tokens stay as they are, since ReadParts then
    // takes the whole part as body.
    const size_t boundary = bodyStart < count ? bodyStart : headClose < count ? headClose + 1 : 0;
    // A head without an end tag has no known extent, so no token is counted as its content. One
    // without a start tag is taken to begin at its end tag.
    const size_t headFrom = headClose < count ? std::min(headStart, headClose) : count;
    // What belongs in the head: its own elements and what they hold (the
    // package metadata and guide of a Mobipocket book among them), and
    // blanks. Anything else there (a paragraph, words) is the book's text,
    // as a browser takes it.
    static constexpr std::string_view kHeadElements[] = {
        "title", "meta", "link", "style", "script", "base", "noscript", "template", "head",
        "metadata", "dc-metadata", "x-metadata", "guide", "reference", "output", "embeddedcover", "hr"};
    const auto isHeadElement = [](const HtmlToken& t) {
        return (t.kind == HtmlToken::Kind::StartTag || t.kind == HtmlToken::Kind::EndTag) &&
               (std::find(std::begin(kHeadElements), std::end(kHeadElements), t.name) != std::end(kHeadElements) ||
                t.name.find(':') != std::string::npos);
    };
    const auto holdsHeadContent = [](const std::string& name) {
        return name == "title" || name == "style" || name == "script" || name == "noscript" || name == "template" ||
               name == "metadata" || name == "dc-metadata" || name == "x-metadata" || name == "guide" ||
               name.find(':') != std::string::npos;
    };
    std::vector<bool> ofHead(count, false);
    std::string holder;     // the head element whose content is read, if any
    for (size_t i = headFrom; i <= headClose && i < count; ++i) {
        const HtmlToken& token = tokens[i];
        // Inside a holder such as a title or the metadata, tokens of any kind belong to the head
        // until the matching end tag. Without this, the words of a title would count as book text
        // and be moved into the body.
        if (!holder.empty()) {
            ofHead[i] = true;
            if (token.IsEnd(holder))
                holder.clear();
            continue;
        }
        const bool blank = token.kind == HtmlToken::Kind::Text &&
                           token.raw.find_first_not_of(" \t\r\n") == std::string::npos;
        ofHead[i] = blank || token.kind == HtmlToken::Kind::Other || isHeadElement(token);
        if (token.kind == HtmlToken::Kind::StartTag && !token.selfClosing && holdsHeadContent(token.name))
            holder = token.name;
    }
    const auto inHead = [&](size_t i) { return i < count && ofHead[i]; };
    const auto frame = [](const HtmlToken& t) {
        return t.kind == HtmlToken::Kind::Other || t.IsStart("html") || t.IsEnd("html") || t.IsEnd("body") ||
               t.IsStart("head") || t.IsEnd("head");
    };
    // A first pass that only looks. Most of the work below is needed just when a start tag or
    // words stand outside the head and the frame; a stray end tag or blanks alone leave the tokens
    // untouched.
    bool visible = false;
    for (size_t i = 0; i < boundary && !visible; ++i) {
        const HtmlToken& token = tokens[i];
        if (inHead(i) || frame(token))
            continue;
        visible = token.kind == HtmlToken::Kind::StartTag ||
                  (token.kind == HtmlToken::Kind::Text && token.raw.find_first_not_of(" \t\r\n") != std::string::npos);
    }
    if (!visible)
        return;
    // Both lists keep the order of the book. "Words", <html>, <head>, </head>, <body>, <p> becomes
    // <html>, <head>, </head>, <body>, "Words", <p>.
    std::vector<HtmlToken> frameTokens, moved;
    for (size_t i = 0; i < boundary; ++i)
        (inHead(i) || frame(tokens[i]) ? frameTokens : moved).push_back(std::move(tokens[i]));
    // The body's start tag has to follow the frame and precede the moved text, because ReadParts
    // begins the body right behind it. A part without one gets a plain tag made here.
    if (bodyStart < count)
        frameTokens.push_back(std::move(tokens[bodyStart]));
    else
        frameTokens.push_back(TokenizeHtml("<body>").front());
    // The book's own body tag has been moved out already, so the rest starts one token later when
    // there was one.
    const size_t rest = bodyStart < count ? bodyStart + 1 : boundary;
    std::vector<HtmlToken> ordered = std::move(frameTokens);
    for (HtmlToken& token : moved)
        ordered.push_back(std::move(token));
    for (size_t i = rest; i < count; ++i)
        ordered.push_back(std::move(tokens[i]));
    tokens = std::move(ordered);
}

}  // namespace

// fileNames leads from the names the book uses for its files to the names they are written under.
// The work itself waits for Assemble.
HtmlAssembler::HtmlAssembler(const Book& book, std::map<std::string, std::string> fileNames)
    : book(book), fileNames(std::move(fileNames))
{
}

// Ids are assigned in all parts before any body is rewritten, because a link may point to a later
// part. Meant for one call per object: ReadParts appends to parts without clearing them.
std::string HtmlAssembler::Assemble()
{
    ReadParts();
    AssignIds();
    for (DocumentPart& part : parts) {
        RewriteBody(part);
    }
    const std::string styles = BookStyles();
    // Comes after the rewriting and ahead of the marks. From here until the parts are written out,
    // tokens must keep their positions, since the chosen targets and extraMarks name them by
    // index.
    OutlineChooser chooser(parts, book, styles);
    ApplyMarks(chooser.Choose());
    outlineSource = chooser.ChosenSource();
    // Declared outside the branch because its rules are put into the style element below for each
    // book; the old formatting is applied only to books that are not KF8, and before the rules are
    // read.
    Mobi6Formatting mobi6;
    if (!book.kf8) {
        for (DocumentPart& part : parts) {
            mobi6.Apply(part.tokens, part.bodyBegin, part.bodyEnd);
        }
    }

    const ReadingFacts reading = ReadingOf(book.language, book.facts.writingMode, book.facts.pageProgression);
    // The renderer takes the direction from the body down, readers from the root.
    const std::string direction = reading.RightToLeft() ? " dir=\"rtl\"" : "";
    std::string html = "<!DOCTYPE html>\n<html";
    if (!book.language.empty()) {
        html += " lang=\"" + EscapeHtml(book.language) + "\"";
    }
    html += direction + ">\n<head>\n<meta charset=\"utf-8\">\n<title>" + EscapeHtml(book.title) + "</title>\n";
    if (!book.author.empty()) {
        html += "<meta name=\"author\" content=\"" + EscapeHtml(book.author) + "\">\n";
    }
    const std::string coverFile = CoverFile();
    html += FactsHeadElements(book.facts, coverFile, reading);
    html += "<style>\n" + mobi6.Rules() + styles;
    // Stands behind the book's own styles, so that among rules of equal specificity this one wins
    // and headings add no second outline.
    if (hasMarks) {
        html += std::string(kHeadingsOutOfOutline) + "\n";
    }
    html += "</style>\n";
    html += "</head>\n<body" + direction + ">\n";
    // A cover page is added only when the book does not already open with that picture, which
    // would show it twice. The test compares written file names, so it needs the bodies rewritten.
    if (!coverFile.empty() && !OpensWithPicture(coverFile)) {
        html += "<div style=\"break-after: page\"><img src=\"" + EscapeHtml(coverFile) + "\" alt=\"\"></div>\n";
    }
    for (size_t index = 0; index < parts.size(); ++index) {
        const DocumentPart& part = parts[index];
        // A document can have only one body, so each part's body becomes a div that carries over
        // its class and style and bears the id that links to the part lead to.
        HtmlToken wrapper;
        wrapper.kind = HtmlToken::Kind::StartTag;
        wrapper.name = "div";
        wrapper.Set("id", part.wrapperId);
        // The renderer takes the part's body margins for page margins, not the text's.
        wrapper.Set("data-paginor-body", "");
        if (!part.bodyClass.empty()) {
            wrapper.Set("class", part.bodyClass);
        }
        // Up to three sources are joined with "; ". For a second part with the body style "margin:
        // 0" and an outline entry, the result is "margin: 0; break-before: page; bookmark-level:
        // ...". The first part gets no break, which would put it behind an empty page.
        std::string style = part.bodyStyle;
        if (index > 0) {
            style += std::string(style.empty() ? "" : "; ") + "break-before: page";
        }
        if (const auto found = wrapperStyles.find(index); found != wrapperStyles.end()) {
            style += std::string(style.empty() ? "" : "; ") + found->second;
        }
        if (!style.empty()) {
            wrapper.Set("style", style);
        }
        html += SerializeTokens({wrapper});
        // SIZE_MAX as token index means the part itself, so these marks go right behind the
        // wrapper's start tag.
        if (const auto extra = extraMarks.find({index, SIZE_MAX}); extra != extraMarks.end()) {
            for (const auto& mark : extra->second) {
                html += "<span style='" + mark + "'></span>";
            }
        }
        for (size_t i = part.bodyBegin; i < part.bodyEnd; ++i) {
            // Written one token at a time so that the spans of further outline entries can go
            // directly behind the token they belong to.
            html += SerializeTokens(part.tokens, i, i + 1);
            if (const auto extra = extraMarks.find({index, i}); extra != extraMarks.end()) {
                for (const auto& mark : extra->second) {
                    html += "<span style='" + mark + "'></span>";
                }
            }
        }
        html += "\n</div>\n";
    }
    html += "</body>\n</html>\n";
    return SanitizeUtf8Text(html);
}

// Empty when the book names no cover or when the named file is not among the written ones, so the
// callers need only test for an empty name.
std::string HtmlAssembler::CoverFile() const
{
    const auto written = fileNames.find(book.coverSource);
    return book.coverSource.empty() || written == fileNames.end() ? std::string() : written->second;
}

// The first picture in the first part decides, whichever it is. Words met before it mean that the
// book opens with text, while blanks and other tags are passed over. Sources are compared as
// RewriteBody left them, under their written names.
bool HtmlAssembler::OpensWithPicture(const std::string& fileName) const
{
    if (parts.empty()) {
        return false;
    }
    const DocumentPart& first = parts.front();
    for (size_t i = first.bodyBegin; i < first.bodyEnd; ++i) {
        const HtmlToken& token = first.tokens[i];
        if (token.IsStart("img")) {
            return token.Value("src") == fileName;
        }
        if (token.kind == HtmlToken::Kind::Text && token.raw.find_first_not_of(" \t\r\n") != std::string::npos) {
            return false;
        }
    }
    return false;
}

// Cuts each part into tokens and finds its head and body as half-open index ranges. Text before
// the body is moved first, since that shifts positions and the ranges are taken from the final
// order.
void HtmlAssembler::ReadParts()
{
    for (const BookPart& source : book.parts) {
        DocumentPart part;
        part.uid = source.uid;
        part.tokens = TokenizeHtml(source.text);
        MoveTextBeforeBody(part.tokens);
        const auto& tokens = part.tokens;
        const size_t count = tokens.size();
        auto findFirst = [&](auto predicate, size_t from) {
            for (size_t i = from; i < count; ++i) {
                if (predicate(tokens[i])) {
                    return i;
                }
            }
            return count;
        };
        const size_t headStart = findFirst([](const HtmlToken& t) { return t.IsStart("head"); }, 0);
        const size_t headClose = findFirst([](const HtmlToken& t) { return t.IsEnd("head"); }, 0);
        const size_t bodyStart = findFirst([](const HtmlToken& t) { return t.IsStart("body"); }, 0);
        // A missing body tag makes the body start behind the head, or at the first token when
        // there is no head end either. Class and style are kept apart because the tag itself lies
        // outside the range and is not written.
        if (bodyStart < count) {
            part.bodyBegin = bodyStart + 1;
            part.bodyClass = tokens[bodyStart].Value("class");
            part.bodyStyle = tokens[bodyStart].Value("style");
        } else if (headClose < count) {
            part.bodyBegin = headClose + 1;
        } else {
            part.bodyBegin = 0;
        }
        part.bodyEnd = count;
        // Walks back over closing tags and blanks only. For "</p></body>\n</html>\n" the end moves
        // to </html>, then to </body>, and </p> stops the walk. A </body> with more content behind
        // it stays inside the range, so that content is kept, and RewriteBody empties the tag.
        for (size_t i = count; i > part.bodyBegin; --i) {
            if (tokens[i - 1].IsEnd("body") || tokens[i - 1].IsEnd("html")) {
                part.bodyEnd = i - 1;
            } else if (tokens[i - 1].kind != HtmlToken::Kind::Text ||
                       tokens[i - 1].raw.find_first_not_of(" \t\r\n") != std::string::npos) {
                break;
            }
        }
        part.headBegin = headStart < count ? headStart + 1 : 0;
        // The head may not reach past the start of the body, or its tokens would be read twice. In
        // a part with neither tag both limits are 0, and the range is empty.
        part.headEnd = std::min(headClose < count ? headClose : part.bodyBegin, part.bodyBegin);
        if (part.headBegin > part.headEnd) {
            part.headBegin = part.headEnd;
        }
        parts.push_back(std::move(part));
    }
}

// Gives each id one name that is unique in the joined document and records it in the part's ids,
// from old name to new. Wrapper ids are reserved in a pass of their own, so a book's own
// "part00003" cannot take the name of a wrapper.
void HtmlAssembler::AssignIds()
{
    char name[32];
    for (DocumentPart& part : parts) {
        snprintf(name, sizeof name, "part%05zu", part.uid);
        part.wrapperId = name;
        usedIds.insert(part.wrapperId);
    }
    for (DocumentPart& part : parts) {
        for (size_t i = part.bodyBegin; i < part.bodyEnd; ++i) {
            const HtmlToken& token = part.tokens[i];
            if (token.kind != HtmlToken::Kind::StartTag) {
                continue;
            }
            // A name counts as a link target only on an "a" element. The first use of an id within
            // a part settles its new name; repeats there are passed over.
            for (const char* attributeName : {"id", "name"}) {
                const std::string id = token.Value(attributeName);
                if (id.empty() || (std::string_view(attributeName) == "name" && token.name != "a") ||
                    part.ids.count(id)) {
                    continue;
                }
                std::string unique = id;
                // The first part to use an id keeps it as it is. If "c1" is taken when the part
                // with uid 3 brings it again, it becomes "part00003-c1", then "part00003-c1-2" if
                // that is taken too.
                for (int suffix = 1; usedIds.count(unique); ++suffix) {
                    unique = part.wrapperId + "-" + id + (suffix > 1 ? "-" + std::to_string(suffix) : "");
                }
                usedIds.insert(unique);
                part.ids[id] = unique;
            }
        }
    }
}

// Tries a written file first, then a place in the document. With "c1" renamed in that part,
// "part00003.html#c1" gives "#part00003-c1"; without a fragment it gives "#part00003". A reference
// that begins with "#" is looked up in the part it stands in. A document that is no part, such as
// a web address, comes back unchanged, and a fragment without a known id is kept.
std::string HtmlAssembler::ResolveReference(const std::string& reference, const DocumentPart& part) const
{
    if (const auto file = fileNames.find(reference); file != fileNames.end()) {
        return file->second;
    }
    const size_t hash = reference.find('#');
    const std::string document = reference.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : reference.substr(hash + 1);
    const DocumentPart* targetPart = nullptr;
    if (document.empty()) {
        targetPart = &part;
    } else {
        for (const DocumentPart& candidate : parts) {
            // Skips the four letters "part" of the wrapper id and so compares the digits as
            // AssignIds wrote them, padded to five places.
            if (document == "part" + candidate.wrapperId.substr(4) + ".html") {
                targetPart = &candidate;
            }
        }
    }
    if (!targetPart) {
        return reference;
    }
    if (fragment.empty()) {
        return "#" + targetPart->wrapperId;
    }
    const auto id = targetPart->ids.find(fragment);
    return "#" + (id != targetPart->ids.end() ? id->second : fragment);
}

// The CSS is not parsed: a source name is replaced wherever it stands, in url() and @import alike.
std::string HtmlAssembler::RewriteCss(std::string css) const
{
    for (const auto& [sourceName, writtenName] : fileNames) {
        ReplaceAll(css, sourceName, writtenName);
    }
    return css;
}

// Rewrites the tokens between bodyBegin and bodyEnd in place: drops what has no use inside a body,
// and puts new ids, references and file names into the rest. Needs the ids of all parts, because
// ResolveReference looks into the target part.
void HtmlAssembler::RewriteBody(DocumentPart& part)
{
    auto& tokens = part.tokens;
    // A dictionary's entries are blocks of their own, which the parts are
    // cut between; the page breaks between them would make a page, and a
    // part, of every entry.
    const bool dictionary = std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(part.bodyBegin),
                                        tokens.begin() + static_cast<std::ptrdiff_t>(part.bodyEnd),
                                        [](const HtmlToken& token) { return token.IsStart(kDictionaryEntry); });
    bool entryOpen = false;
    for (size_t i = part.bodyBegin; i < part.bodyEnd; ++i) {
        HtmlToken& token = tokens[i];
        // Empties the token but leaves it in the list, so the indices of its neighbours stay
        // valid. The changed flag is reset with it, as any edit to the attributes no longer
        // matters.
        auto drop = [&token] {
            token.raw.clear();
            token.changed = false;
        };
        if (token.kind == HtmlToken::Kind::Other) {
            if (token.raw.rfind("<!--", 0) != 0) {
                drop();     // doctype or processing instruction inside a body
            }
            continue;
        }
        if (token.kind == HtmlToken::Kind::Text) {
            if (i > 0 && tokens[i - 1].IsStart("style")) {
                token.raw = RewriteCss(token.raw);
            }
            continue;
        }
        if (token.name == "script" || token.name == "title") {
            // Dropped with their content, when it is closed; an unclosed one
            // keeps the text after it, which is the book's.
            if (token.kind == HtmlToken::Kind::StartTag && i + 1 < part.bodyEnd) {
                // The content is at most one text token: the end tag is looked for at i + 2 behind
                // text, or at i + 1 when the element is empty.
                const size_t close = tokens[i + 1].kind == HtmlToken::Kind::Text ? i + 2 : i + 1;
                if (close < part.bodyEnd && tokens[close].IsEnd(token.name)) {
                    for (size_t inner = i + 1; inner <= close; ++inner) {
                        tokens[inner].raw.clear();
                        tokens[inner].changed = false;
                    }
                    // Goes on behind the end tag. token still refers to the start tag, so the drop
                    // below empties that one.
                    i = close;
                }
            }
            drop();
            continue;
        }
        // The start tag becomes the break's markup and the end tag becomes nothing, so a pair
        // gives one break. The last loop of this method finds breaks by comparing with exactly
        // this text.
        if (token.name == "mbp:pagebreak") {
            token.raw = token.kind == HtmlToken::Kind::StartTag && !dictionary ? std::string(kPageBreakMarkup)
                                                                                : std::string();
            token.changed = false;
            continue;
        }
        if (dictionary && token.IsStart(kDictionaryEntry)) {
            token.raw = std::string(entryOpen ? "</div>" : "") + "<div>" + token.raw;
            token.changed = false;
            entryOpen = true;
            continue;
        }
        if (kDroppedInBody.count(token.name)) {
            drop();
            continue;
        }
        if (token.kind != HtmlToken::Kind::StartTag) {
            continue;
        }
        std::vector<HtmlAttribute> kept;
        bool sourceSeen = false;
        // Works on a copy of each attribute, so token.attributes keeps the book's names until the
        // loop ends. The search for another src below depends on this, as it looks up source names
        // in fileNames.
        for (HtmlAttribute attribute : token.attributes) {
            const std::string before = attribute.value;
            if (attribute.name == "id" || (attribute.name == "name" && token.name == "a")) {
                if (const auto id = part.ids.find(attribute.value); id != part.ids.end()) {
                    attribute.value = id->second;
                }
            } else if (attribute.name == "href" || attribute.name == "xlink:href" || attribute.name == "src") {
                attribute.value = ResolveReference(attribute.value, part);
            } else if (attribute.name == "style") {
                attribute.value = RewriteCss(attribute.value);
            } else if (attribute.name.rfind("on", 0) == 0) {
                token.changed = true;
                continue;   // event handlers: nothing runs scripts here
            }
            if (attribute.name == "src") {
                // Old books repeat src ("BMP" and the record); keep the one we wrote.
                if (sourceSeen) {
                    token.changed = true;
                    continue;
                }
                const bool written = std::any_of(fileNames.begin(), fileNames.end(), [&](const auto& entry) {
                    return entry.second == attribute.value;
                });
                const auto later = std::find_if(token.attributes.begin(), token.attributes.end(),
                                                [&](const HtmlAttribute& other) {
                                                    return other.name == "src" && &other != &attribute &&
                                                           fileNames.count(other.value);
                                                });
                // With src="BMP" ahead of a src that names a written file, the first takes over
                // that file's name and the second is dropped as a repeat. If none of them names a
                // written file, the first stays as resolved.
                if (!written && later != token.attributes.end()) {
                    attribute.value = fileNames.at(later->value);
                }
                sourceSeen = true;
            }
            if (attribute.value != before) {
                token.changed = true;
            }
            kept.push_back(std::move(attribute));
        }
        token.attributes = std::move(kept);
    }
    // A page break that ends a part would leave an empty page behind it.
    for (size_t i = part.bodyEnd; i > part.bodyBegin; --i) {
        HtmlToken& token = tokens[i - 1];
        // An element closed at once, such as an anchor that only holds an id, shows nothing and
        // does not end the walk. The bound on i keeps the look at the next token inside the body.
        const bool emptyElement = token.kind == HtmlToken::Kind::StartTag && i < part.bodyEnd &&
                                  tokens[i].IsEnd(token.name);
        // Tested before the start tag rule, because a break's token is still a start tag and would
        // otherwise stop the walk. Several breaks in a row at the end are all emptied.
        if (token.raw == kPageBreakMarkup) {
            token.raw.clear();
        } else if ((token.kind == HtmlToken::Kind::StartTag && !emptyElement) ||
                   (token.kind == HtmlToken::Kind::Text && token.raw.find_first_not_of(" \t\r\n") != std::string::npos)) {
            break;
        }
    }
}

// The book's own style sheets, inline, after the base style.
std::string HtmlAssembler::BookStyles()
{
    // The base style comes first so that the book's own rules can override it. The rest follows in
    // the order of the parts.
    std::string css(kBaseStyle);
    std::set<std::string> inlinedSheets;
    for (const DocumentPart& part : parts) {
        const auto& tokens = part.tokens;
        for (size_t i = part.headBegin; i < part.headEnd; ++i) {
            const HtmlToken& token = tokens[i];
            if (token.IsStart("style") && i + 1 < part.headEnd && tokens[i + 1].kind == HtmlToken::Kind::Text) {
                css += RewriteCss(tokens[i + 1].raw) + "\n";
            } else if (token.IsStart("link") && LowerAscii(token.Value("rel")).find("stylesheet") != std::string::npos) {
                const std::string href = token.Value("href");
                for (const BookFile& sheet : book.styleSheets) {
                    // Parts often link the same sheet, so it is copied at its first link only. The
                    // name is compared first, so that only a sheet really found is noted as
                    // inlined.
                    if (sheet.sourceName == href && inlinedSheets.insert(href).second) {
                        css += RewriteCss(sheet.bytes) + "\n";
                    }
                }
            }
        }
    }
    // An HTML parser ends a style element at "</style" even within a CSS string or comment. In a
    // CSS string "\/" still means "/", so the text keeps its meaning.
    ReplaceAll(css, "</", "<\\/");
    return css;
}

// Puts each entry's bookmark on the element it points to. An element can carry only one bookmark,
// so the first entry takes its style attribute and further ones become spans, kept in extraMarks
// until Assemble writes them. Two entries on token 7 give one style on that token and one span
// behind it.
void HtmlAssembler::ApplyMarks(const std::vector<OutlineEntry>& entries)
{
    std::set<std::pair<size_t, size_t>> marked;
    for (size_t order = 0; order < entries.size(); ++order) {
        const OutlineEntry& entry = entries[order];
        const OutlineTarget& target = entry.target;
        // Places count from 1, in the order of the entries as chosen.
        const std::string style = MarkStyle(entry.label, entry.depth, order + 1);
        hasMarks = true;
        const auto key = std::make_pair(target.partIndex, target.tokenIndex);
        // Such an entry points to the part itself and has no token, so it has to be handled before
        // tokenIndex is used as an index. Its style waits in wrapperStyles, as the wrapper is made
        // only in Assemble.
        if (target.tokenIndex == SIZE_MAX) {
            if (marked.insert(key).second) {
                wrapperStyles[target.partIndex] = RawAttributeText(style);
            } else {
                // Escaped in full, unlike the styles that go through Set, because Assemble writes
                // the spans as plain text.
                extraMarks[key].push_back(EscapeHtml(style));
            }
            continue;
        }
        HtmlToken& token = parts[target.partIndex].tokens[target.tokenIndex];
        if (marked.insert(key).second) {
            std::string existing = token.Value("style");
            // Trailing blanks and semicolons go first, so "color: red; " is joined as "color: red;
            // bookmark-level: ...". The mark stands last and so wins over a bookmark of the book's
            // own in the same attribute.
            while (!existing.empty() && (existing.back() == ' ' || existing.back() == ';')) {
                existing.pop_back();
            }
            token.Set("style", (existing.empty() ? "" : existing + "; ") + RawAttributeText(style));
            continue;
        }
        // A second entry on the same element: an empty span right after its
        // start tag (inside it, or after it for an element without content).
        extraMarks[key].push_back(EscapeHtml(style));
    }
}
