/*
 * Turns a page of MuPDF's structured text into a PageText: letters become runs and lines, lines at
 * one height become rows, and images become saved files. Read walks the letters once, using the
 * gaps between them to find words and table cells, then MergeRows joins the pieces and the page is
 * appended to the shared DocumentText. Links are looked up letter by letter but stored once in the
 * document's list, which runs refer to by index. A page that fails is appended too, so positions
 * keep matching page numbers when pages are read in order.
 */
#include "PageReader.h"

#include "PictureFile.h"
#include "TextOrder.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A gap this many times the letter size between two letters of one row parts two table cells.
constexpr float kCellGap = 1.2f;
// A blank wider than this part of the size is a space between words.
constexpr float kWordGap = 0.15f;
// A letter drawn this far left of the one before starts another word (cells laid over each other).
constexpr float kOverlap = 0.3f;
// Courier's advance, in letter sizes.
constexpr float kMonoAdvance = 0.6f;
// Shares of the letter size above and below the baseline; they add up to 1, so a line's height
// equals its size.
constexpr float kAscent = 0.8f;
constexpr float kDescent = 0.2f;

// One more letter of this size (in tenths of a point).
void CountSize(std::vector<std::pair<int, int>>& sizes, int size)
{
    for (auto& [known, letters] : sizes)
        if (known == size) {
            ++letters;
            return;
        }
    sizes.emplace_back(size, 1);
}

struct Piece {
    TextLine line;
    float baseline = 0;
};

// Rows from lines that share their height, in left-to-right order.
std::vector<TextLine> MergeRows(std::vector<Piece> pieces)
{
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.baseline < b.baseline - 0.5f; });
    std::vector<TextLine> rows;
    for (std::size_t start = 0; start < pieces.size();) {
        std::size_t end = start + 1;
        const float height = pieces[start].line.bottom - pieces[start].line.top;
        // Compared with the row's first piece, not with the one before, so a row cannot drift
        // downwards. A piece's height equals its letter size: at size 10, baselines 100 and 104
        // share a row, 100 and 106 do not.
        while (end < pieces.size() && std::fabs(pieces[end].baseline - pieces[start].baseline) < 0.5f * height)
            ++end;
        std::stable_sort(pieces.begin() + static_cast<std::ptrdiff_t>(start),
                         pieces.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Piece& a, const Piece& b) { return a.line.x0 < b.line.x0; });
        TextLine row = std::move(pieces[start].line);
        for (std::size_t k = start + 1; k < end; ++k) {
            TextLine& next = pieces[k].line;
            if (next.runs.empty())
                continue;
            // At size 10 a gap over 12 points makes the next piece a cell; a smaller or negative
            // one only adds a blank. x1 is the furthest right edge so far, so a short piece lying
            // inside a longer one does not pull it back.
            const float gap = next.x0 - row.x1;
            const float size = std::max(row.size, next.size);
            // Two lines of one row are two words at least, even where they overlap.
            if (gap > kCellGap * size)
                next.runs.front().cellStart = true;
            else if (!row.runs.empty())
                row.runs.back().text += ' ';
            if (row.mono && next.mono) {
                // The gap counted in letter widths: 18 points at size 10 is 18 / 6 = 3 blanks. An
                // overlap would give zero or less, hence at least 1.
                const int blanks = std::max(1, static_cast<int>(std::lround(gap / (kMonoAdvance * size))));
                row.monoText += std::string(static_cast<std::size_t>(blanks), ' ') + next.monoText;
            }
            row.mono = row.mono && next.mono;
            row.runs.insert(row.runs.end(), next.runs.begin(), next.runs.end());
            row.x1 = std::max(row.x1, next.x1);
            row.top = std::min(row.top, next.top);
            row.bottom = std::max(row.bottom, next.bottom);
        }
        rows.push_back(std::move(row));
        start = end;
    }
    return rows;
}

// The page (from 0) a link inside the document leads to, -1 when none.
int TargetPage(fz_context* ctx, fz_document* document, const char* uri, float* y)
{
    int page = -1;
    // MuPDF's errors jump out of fz_try; without fz_var the value of a local changed inside it is
    // not certain afterwards.
    fz_var(page);
    fz_try(ctx)
    {
        float x = 0;
        page = fz_page_number_from_location(ctx, document, fz_resolve_link(ctx, document, uri, &x, y));
    }
    fz_catch(ctx)
        page = -1;
    return page;
}

} // namespace

PageReader::PageReader(fz_context* ctx, fz_document* document, std::string stem, SavePicture savePicture)
    : ctx_(ctx), document_(document), stem_(std::move(stem)), savePicture_(std::move(savePicture)), looks_(ctx)
{
}

int PageReader::LinkAt(const fz_link* links, fz_point point, DocumentText& text)
{
    for (const fz_link* link = links; link; link = link->next) {
        if (!link->uri || !fz_is_point_inside_rect(point, link->rect))
            continue;
        // Asked for letter after letter, so the answer is kept per link: otherwise a link of ten
        // letters would enter the list ten times. A link that leads nowhere is kept as -1 and is
        // not resolved again.
        const auto known = linkIndex_.find(link);
        if (known != linkIndex_.end())
            return known->second;
        TextLink target;
        if (fz_is_external_link(ctx_, link->uri)) {
            target.uri = link->uri;
        } else {
            target.page = TargetPage(ctx_, document_, link->uri, &target.y);
        }
        const int index = target.uri.empty() && target.page < 0 ? -1 : static_cast<int>(text.links.size());
        if (index >= 0)
            text.links.push_back(std::move(target));
        linkIndex_.emplace(link, index);
        return index;
    }
    return -1;
}

bool PageReader::AddPicture(fz_image* image, fz_rect area, int pageNumber, PageText& page)
{
    if (area.x1 - area.x0 < 2 || area.y1 - area.y0 < 2)
        return true;
    bool failed = false;
    // The number comes from the pictures kept so far: the first on page 0 ends in "-1_1", and a
    // picture that cannot be decoded leaves its number to the next.
    const std::string name = ::SavePicture(ctx_, image,
                                           stem_ + "-" + std::to_string(pageNumber + 1) + "_" +
                                               std::to_string(page.pictures.size() + 1),
                                           savePicture_, failed);
    if (!name.empty())
        page.pictures.push_back({area.y0, area.y1, name});
    return !failed;
}

std::string PageReader::Read(int pageNumber, DocumentText& text)
{
    fz_page* page = nullptr;
    fz_stext_page* stext = nullptr;
    fz_link* links = nullptr;
    std::string failure;
    fz_var(page);
    fz_var(stext);
    fz_var(links);
    fz_try(ctx_)
    {
        page = fz_load_page(ctx_, document_, pageNumber);
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_IMAGES;
        stext = fz_new_stext_page_from_page(ctx_, page, &options);
        links = fz_load_links(ctx_, page);
    }
    fz_catch(ctx_)
    {
        failure = fz_caught_message(ctx_);
    }
    // The keys are pointers to links that the last call dropped at its end; the links of a new
    // page may get the same addresses.
    linkIndex_.clear();
    PageText result;
    if (stext)
        result.width = stext->mediabox.x1 - stext->mediabox.x0;
    std::vector<Piece> pieces;
    // Where the page's links are: a line outside them all looks up none for its letters.
    std::vector<fz_rect> linkAreas;
    for (const fz_link* link = links; link; link = link->next)
        if (link->uri)
            linkAreas.push_back(link->rect);
    std::vector<std::pair<int, int>> sizes;     // size in tenths, letters
    // With failure set no further block is read, so an error while loading gives a page without
    // lines, and a picture that cannot be saved ends the loop early.
    for (fz_stext_block* block = stext ? stext->first_block : nullptr; block && failure.empty(); block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            if (!AddPicture(block->u.i.image, block->bbox, pageNumber, result))
                failure = "cannot save a picture";
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            Piece piece;
            TextLine& out = piece.line;
            const bool linked = std::any_of(linkAreas.begin(), linkAreas.end(), [line](const fz_rect& area) {
                return !fz_is_empty_rect(fz_intersect_rect(area, line->bbox));
            });
            sizes.clear();
            bool rightToLeft = false;
            bool inked = false, firstWordDone = false, allMono = true;
            float lastInk = 0;
            int column = 0;
            bool afterBlank = false;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                const fz_rect box = fz_rect_from_quad(ch->quad);
                const bool blank = ch->c == ' ' || ch->c == 0xA0 || ch->c == '\t';
                if (blank && !inked)
                    continue;
                const bool blankBefore = afterBlank;
                afterBlank = blank;
                const FontLook look = looks_.Of(ch->font);
                const fz_point middle = {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
                const int link = linked ? LinkAt(links, middle, text) : -1;
                bool cellStart = false;
                // Gaps are measured from the right edge of the last inked letter. At size 10, more
                // than 12 points starts a cell, and more than 1.5 forward or 3 back starts a word.
                // A blank just before already parts the words, but does not hinder a cell.
                if (!blank) {
                    if (!inked) {
                        out.x0 = box.x0;
                        piece.baseline = ch->origin.y;
                    } else if (box.x0 - lastInk > kCellGap * ch->size) {
                        cellStart = true;
                    } else if ((box.x0 - lastInk > kWordGap * ch->size || box.x0 < lastInk - kOverlap * ch->size) &&
                               !blankBefore) {
                        out.runs.back().text += ' ';     // a gap MuPDF put no blank in
                        firstWordDone = true;
                    }
                    CountSize(sizes, static_cast<int>(std::lround(ch->size * 10)));
                    allMono = allMono && look.mono;
                    rightToLeft = rightToLeft || IsRightToLeft(ch->c);
                } else {
                    firstWordDone = true;
                }
                std::string letters = blank ? std::string(1, ' ') : PlainLetters(ch->c);
                if (letters.empty())
                    AppendUtf8(letters, ch->c);
                // A blank takes the look of the run it follows, so a bold blank between plain
                // words does not split them; a change of link does split, even at a blank.
                if (out.runs.empty() || cellStart || out.runs.back().link != link ||
                    (!blank && (out.runs.back().bold != look.bold || out.runs.back().italic != look.italic ||
                                out.runs.back().mono != look.mono))) {
                    if (cellStart && !out.runs.empty() && !out.runs.back().text.empty() &&
                        out.runs.back().text.back() == ' ')
                        out.runs.back().text.pop_back();
                    out.runs.push_back({"", look.bold, look.italic, look.mono, cellStart, link});
                }
                out.runs.back().text += letters;
                if (!blank) {
                    // The letter's column in a grid of Courier widths from x0: 36 points at size
                    // 10 is column 6. Since column only grows, a letter drawn too far left follows
                    // directly, and a parted one gets at least one blank.
                    const int at = static_cast<int>(std::lround((box.x0 - out.x0) / (kMonoAdvance * ch->size)));
                    // A blank drawn in a narrower font still parts two words.
                    const bool parted = inked && (blankBefore || box.x0 - lastInk > kWordGap * ch->size);
                    const int target = cellStart || parted ? std::max(column + 1, at) : std::max(column, at);
                    while (column < target) {
                        out.monoText += ' ';
                        ++column;
                    }
                    out.monoText += letters;
                    ++column;
                    lastInk = box.x1;
                    inked = true;
                    // Grows letter by letter until the first word ends; Reflow::Wrapped needs it
                    // to tell whether the word would have fitted on the line before.
                    if (!firstWordDone)
                        out.firstWordWidth = box.x1 - out.x0;
                }
            }
            // Past this point at least one run and one counted size exist, which max_element and
            // the row's front run below rely on.
            if (!inked)
                continue;
            while (!out.runs.empty() && !out.runs.back().text.empty() && out.runs.back().text.back() == ' ')
                out.runs.back().text.pop_back();
            out.x1 = lastInk;
            out.mono = allMono;
            out.size = static_cast<float>(
                           std::max_element(sizes.begin(), sizes.end(),
                                            [](const auto& a, const auto& b) {
                                                // the most letters; of two sizes as common, the smaller
                                                return a.second < b.second || (a.second == b.second && a.first > b.first);
                                            })->first) /
                       10;
            // Taken from the baseline, not from the letters' boxes, so lines of one size have the
            // same height in any font: baseline 100 at size 10 spans 92 to 102.
            out.top = piece.baseline - kAscent * out.size;
            out.bottom = piece.baseline + kDescent * out.size;
            // One right-to-left letter is enough. Reordering moves text across the borders of
            // runs, so the line becomes a single run with the look of the first, and its links are
            // given up.
            if (rightToLeft) {
                TextRun run = out.runs.front();
                run.text = ReadingOrder(LineText(out));
                run.link = -1;
                run.cellStart = false;
                out.runs = {run};
            }
            pieces.push_back(std::move(piece));
        }
    }
    result.lines = MergeRows(std::move(pieces));
    std::stable_sort(result.pictures.begin(), result.pictures.end(),
                     [](const PagePicture& a, const PagePicture& b) { return a.top < b.top; });
    // Dropped on success and failure alike; MuPDF's drop calls accept null for what was not
    // loaded.
    fz_drop_link(ctx_, links);
    fz_drop_stext_page(ctx_, stext);
    fz_drop_page(ctx_, page);
    text.pages.push_back(std::move(result));
    return failure;
}
