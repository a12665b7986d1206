/*
 * Cuts the book's single HTML file into parts, within a size limit where its pages allow it, and
 * gathers where each anchor ended up. Split reads the head first, then RunPageLoop takes the pages
 * one after another: ProcessPage normalises the markup or turns the outline page into contents_,
 * and WritePage chooses the part and notes the anchors. Once the last part is closed, the parts
 * are rewritten, because a link may lead to a page whose part was not known when the link was
 * written. The first failure noted is kept in failure_ and decides the result.
 */
#include "html/HtmlSplitter.h"

#include "base/ConversionOptions.h"
#include "html/PageCuts.h"
#include "html/PageLinks.h"
#include "html/PatternSearcher.h"
#include "base/DebugLog.h"
#include "base/PagesDocument.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <unordered_map>

namespace {

constexpr std::size_t kAnchorBuckets = 257;

// The page in pieces, each with the names and ids that stand in it (found
// in one pass over the pieces, however many they hold).
std::vector<NormalisedPage> PiecesOf(const NormalisedPage& page, const std::vector<std::string>& texts)
{
    std::unordered_map<std::string, std::size_t> idIn;     // an id's value to the piece it first stands in
    const std::string marker = " id=\"";
    std::vector<NormalisedPage> pieces(texts.size());
    for (std::size_t piece = 0; piece < texts.size(); ++piece) {
        const std::string& text = texts[piece];
        pieces[piece].page = text;
        // The leading space in the marker keeps out attributes such as "data-id"; an id that
        // occurs twice counts for its first piece, as emplace does not overwrite.
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            const std::size_t start = at + marker.size(), end = text.find('"', start);
            if (end == std::string::npos)
                break;
            idIn.emplace(text.substr(start, end - start), piece);
        }
    }
    const auto pieceOf = [&](const std::string& id) -> NormalisedPage* {
        const auto found = idIn.find(id);
        return found == idIn.end() ? nullptr : &pieces[found->second];
    };
    for (const std::string& name : page.anchorNames)
        if (NormalisedPage* piece = pieceOf(HtmlWriter::AnchorId(name)))
            piece->anchorNames.push_back(name);
    for (const std::string& id : page.elementIds)
        if (NormalisedPage* piece = pieceOf(id))
            piece->elementIds.push_back(id);
    // The picture data belongs to the page as a whole, so one piece carries it rather than each
    // repeating it.
    pieces.front().pictures = page.pictures;
    pieces.front().picturesWithoutText = page.picturesWithoutText;
    return pieces;
}

} // namespace

const std::string HtmlSplitter::kOutlineMarker = ToLower(std::string(kOutlinePageHeading));
// The lazy match ends at the first ">", and "\n" is named because the dot does not match a line
// break, so a tag may run over several lines.
const std::string HtmlSplitter::kBodyPattern = "<body(.|\n)*?>";
const std::string HtmlSplitter::kPageSeparatorPattern = "<hr(.|\n)*?>";
const std::string HtmlSplitter::kPageBreakClass(kPageBreakClassName);
const std::string HtmlSplitter::kFooter = "</div></body>\n</html>\n";

HtmlSplitter::HtmlSplitter()
    : anchors_(kAnchorBuckets)
{
}

bool HtmlSplitter::Split(const ConversionOptions& options)
{
    failure_.clear();
    pageCount_ = 0;
    contents_.clear();
    epubSemantics_ = options.epubVersion == EpubVersion::Epub3;
    heads_.SetEpubNamespace(epubSemantics_);
    const std::string& htmlPath = options.htmlPath;
    std::ifstream document(htmlPath, std::ios::binary);
    outputFolder_ = document ? FolderPart(htmlPath) : htmlPath;
    footer_ = kFooter;
    try {
        PatternSearcher searcher(document);
        // This search leaves the searcher behind the body tag, where the page loop goes on; the
        // header must be ready before the writer, which takes it when it is made.
        heads_.SetStyleSheets(searcher.NextMatch(kBodyPattern).precedingText);   // the head
        header_ = heads_.Header();
        writer_ = std::make_unique<HtmlWriter>(outputFolder_, header_, footer_, options.partSizeLimit);
        RunPageLoop(searcher, options.partSizeLimit);
        document.close();
        // Links lead to the parts, and each part's title names its first heading.
        const std::string pagesName = FileNamePart(htmlPath);
        const auto finish = [&](const std::string& partName, std::string& text) {
            // A statement of its own, and CompleteTitle left of the "||", so both run on the part
            // whatever the other returns.
            const bool relinked = RelinkText(text, pagesName, anchors_);
            return heads_.CompleteTitle(partName, text) || relinked;
        };
        if (writer_->Failure().empty() && failure_.empty() &&
            !RewriteParts(outputFolder_, partNames_, finish, &failure_))
            DebugLogLine("HtmlSplitter: " + failure_);
    } catch (const std::exception& error) {
        DebugLogLine("HtmlSplitter: splitting " + htmlPath + " stopped: " + error.what());
        if (writer_)
            writer_->FinishPart();
        if (failure_.empty())
            failure_ = "splitting the pages stopped: " + std::string(error.what());
    } catch (...) {
        DebugLogLine("HtmlSplitter: splitting " + htmlPath + " stopped");
        if (writer_)
            writer_->FinishPart();
        if (failure_.empty())
            failure_ = "splitting the pages stopped";
    }
    if (writer_ && failure_.empty())
        failure_ = writer_->Failure();
    writer_.reset();
    return failure_.empty();
}

void HtmlSplitter::RunPageLoop(PatternSearcher& searcher, int32_t partSizeLimit)
{
    // A page the book starts on a new page of its own starts a new part.
    bool breakBefore = false;
    // What a part holds besides its pages: the header, the footer closing it, and the heading its title may gain.
    // A page larger than the room left is cut between its elements.
    const int64_t partFrame = static_cast<int64_t>(header_.size() + footer_.size()) + PartHeads::kTitleGrowth;
    for (StreamStep step = searcher.NextMatch(kPageSeparatorPattern); !step.end;
         step = searcher.NextMatch(kPageSeparatorPattern)) {
        const NormalisedPage page = ProcessPage(step.precedingText);
        const bool breakAfter = IsPageBreak(step.matchedText);
        if (page.page.empty()) {
            // A page without content, the outline page among them, is not counted, but its break
            // is passed on: the next page with content still starts a new part.
            breakBefore = breakBefore || breakAfter;
            continue;
        }
        // With a limit of 10000 and a frame of 600 the room is 9400, so a page of 9500 units is
        // cut. A frame that fills the limit leaves no room, and the page is written whole.
        const int64_t room = partSizeLimit - partFrame;
        const std::vector<std::string> pieces = room > 0 && Utf16Units(page.page) > room
                                                    ? CutBetweenElements(page.page, room)
                                                    : std::vector<std::string>();
        if (pieces.size() > 1) {
            bool first = true;
            for (const NormalisedPage& piece : PiecesOf(page, pieces)) {
                WritePage(piece, breakBefore && first, partSizeLimit);
                first = false;
            }
        } else {
            WritePage(page, breakBefore, partSizeLimit);
        }
        ++pageCount_;
        breakBefore = breakAfter;
    }
    writer_->FinishPart();
}

void HtmlSplitter::WritePage(const NormalisedPage& page, bool breakBefore, int32_t partSizeLimit)
{
    const int64_t pageUnits = Utf16Units(page.page);
    // The footer closing the part, and the heading its title may gain, count as well.
    const int64_t closedSize = writer_->ByteCount() + pageUnits + static_cast<int64_t>(footer_.size()) +
                               PartHeads::kTitleGrowth;
    // A part that holds no page yet takes the page, however large.
    const bool partHasPages = !partNames_.empty() && partNames_.back() == writer_->PartName();
    // With 6000 written, a limit of 10000 and 400 for footer and title, a page of 3500 gives 9900
    // and stays; one of 3600 reaches 10000 and starts a new part.
    if (!writer_->HasOpenPart() || (partHasPages && (closedSize >= partSizeLimit || breakBefore)))
        writer_->StartPart();
    writer_->WritePage(page.page);
    heads_.NotePage(writer_->PartName(), page);
    if (partNames_.empty() || partNames_.back() != writer_->PartName())
        partNames_.push_back(writer_->PartName());
    // Noted after the page is written, since StartPart may have changed the part's name.
    for (const std::string& name : page.anchorNames)
        anchors_[name] = writer_->PartName() + "#" + HtmlWriter::AnchorId(name);
    // An element's id is a valid name, so never a page anchor's number.
    for (const std::string& id : page.elementIds)
        anchors_[id] = writer_->PartName() + "#" + id;
}

NormalisedPage HtmlSplitter::ProcessPage(const std::string& pageText)
{
    std::string page(pageText.size(), '\0');
    std::size_t kept = 0;
    // Each character is written and kept advances only past those that are no line break, so the
    // next one overwrites a break: "a\r\nb" becomes "ab".
    for (const char c : pageText) {
        page[kept] = c;
        kept += static_cast<std::size_t>(c != '\r' && c != '\n');
    }
    page.resize(kept);
    // Tested once the line breaks are gone, so that none can stand before the heading; the empty
    // result makes RunPageLoop write no page for it.
    if (IsOutlinePage(page)) {
        contents_ = BuildContents(page, anchors_);
        return {};
    }
    NormalisedPage result = HtmlWriter::NormaliseMarkup(page);
    result.page = HtmlWriter::NormaliseLineBreaks(result.page);
    if (!epubSemantics_)
        result.page = HtmlWriter::WithoutEpubSemantics(result.page);
    return result;
}

bool HtmlSplitter::IsPageBreak(const std::string& separator)
{
    // The class name must follow "class=", so the same word in an earlier attribute does not
    // count.
    const auto classAt = separator.find("class=");
    return classAt != std::string::npos && separator.find(kPageBreakClass, classAt) != std::string::npos;
}

bool HtmlSplitter::IsOutlinePage(const std::string& page) const
{
    return page.size() >= kOutlineMarker.size() && ToLower(page.substr(0, kOutlineMarker.size())) == kOutlineMarker;
}
