/*
 * Ties the drawing calls of one PDF page to structure elements and writes the marked-content
 * operators around them. BeginPage lists the page's expected words, pictures and breaks in drawing
 * order and puts its own handlers into the device; EndPage draws what is pending and puts the
 * device's calls back. Between the two, each text or image call is matched to that list from a
 * cursor, which also shows which dropped blanks and line breaks are due. Glyphs gather in a run
 * for one owner, and FlushRun opens the owner's sequence and draws them. Anything that writes an
 * operator must flush the run first, or the operator would land ahead of glyphs that belong before
 * it.
 */
#include "MarkedContentWriter.h"

#include <cmath>
#include <cstring>

using namespace mupdf_html;

namespace {

// A glyph belongs to a word when it starts on the word's baseline, within its width.
constexpr float kPlaceSlack = 0.5f;

// The device's function pointers carry no object, so the static handlers find their writer here.
// BeginPage sets it and EndPage clears it, so one writer at a time can have a page open.
MarkedContentWriter* active = nullptr;

// Glyphs of one font, size and direction go into one span.
bool SameLook(const fz_text_span& a, const fz_text_span& b)
{
    // The e and f of the matrix are left out: each glyph item carries its own position, so they do
    // not keep two spans apart.
    return a.font == b.font && a.trm.a == b.trm.a && a.trm.b == b.trm.b && a.trm.c == b.trm.c && a.trm.d == b.trm.d &&
           a.wmode == b.wmode && a.bidi_level == b.bidi_level && a.markup_dir == b.markup_dir &&
           a.language == b.language;
}

// Counts the bytes that do not continue a UTF-8 sequence: "é" is C3 A9, where C3 counts and A9
// (10xxxxxx) does not, giving 1. FillText needs letters, not bytes, to know how many glyphs a word
// takes.
int CodePoints(const char* text)
{
    int count = 0;
    for (const char* byte = text; *byte; ++byte)
        count += (static_cast<unsigned char>(*byte) & 0xC0) != 0x80;
    return count;
}

// A PDF string for a text: literal ASCII, or UTF-16BE with its byte-order mark.
std::string PdfTextString(const std::string& text)
{
    // One byte outside ASCII sends the whole text to the UTF-16 form; an empty text stays ASCII
    // and gives "()".
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out;
    if (ascii) {
        out = "(";
        for (const char c : text) {
            // Parentheses and backslashes have a meaning inside a literal PDF string, so they are
            // escaped to stay part of the text.
            if (c == '(' || c == ')' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out + ")";
    }
    char unit[8];
    out = "<FEFF";
    for (size_t at = 0; at < text.size();) {
        int letter = 0;
        at += static_cast<size_t>(fz_chartorune(&letter, text.c_str() + at));
        // Letters above U+FFFF take two units. U+1F600 leaves F600 after the subtraction; its
        // upper bits 3D give D83D, its lower ten bits 200 give DE00, which the common code below
        // writes.
        if (letter >= 0x10000) {
            const int value = letter - 0x10000;
            std::snprintf(unit, sizeof unit, "%04X", 0xD800 + (value >> 10));
            out += unit;
            letter = 0xDC00 + (value & 0x3FF);
        }
        std::snprintf(unit, sizeof unit, "%04X", letter);
        out += unit;
    }
    return out + ">";
}

} // namespace

// The tree is held by reference and the layout by pointer, so both must outlive the writer.
MarkedContentWriter::MarkedContentWriter(StructureTree& tree, const Html* html) : tree_(tree), html_(html) {}

// The positions and lists of the last page are reset before PlanBox fills them again. Calls must
// alternate with EndPage: a second BeginPage on the same device would save the handlers below as
// the device's own calls, and they would then call themselves.
void MarkedContentWriter::BeginPage(fz_context* ctx, fz_device* device, fz_buffer* contents, int page,
                                    DrawText drawText)
{
    device_ = device;
    contents_ = contents;
    drawText_ = drawText;
    page_ = page;
    // The layout is one long column, and a page is a slice of it: with a page height of 700, page
    // 2 covers 1400 to 2100. Page numbers start at 0.
    pageTop_ = static_cast<float>(page) * PageHeight(html_);
    pageBottom_ = pageTop_ + PageHeight(html_);
    units_.clear();
    marks_.clear();
    cursor_ = 0;
    runOwner_ = openOwner_ = lastOwner_ = -1;
    openedInText_.clear();
    // MCIDs are numbered anew on each page, since they need to be unique only within one page's
    // content; AddContent gets the page along with the number.
    nextMcid_ = 0;
    // A blank put back before the page's first text call, such as one ahead of a picture, is drawn
    // with this matrix. FillText replaces it with the matrix of its own call.
    ctm_ = fz_translate(PageMargin(html_, kLeft), PageMargin(html_, kTop));
    colorspace_ = fz_device_rgb(ctx);
    PlanBox(RootBox(html_));
    fillText_ = device->fill_text;
    fillImage_ = device->fill_image;
    fillPath_ = device->fill_path;
    strokePath_ = device->stroke_path;
    device->fill_text = OnFillText;
    device->fill_image = OnFillImage;
    device->fill_path = OnFillPath;
    device->stroke_path = OnStrokePath;
    active = this;
}

// The run is drawn first, since that may open a sequence, which Close then ends. Both need
// device_, so it is let go last.
void MarkedContentWriter::EndPage(fz_context* ctx)
{
    FlushRun(ctx);
    Close(ctx);
    if (device_) {
        device_->fill_text = fillText_;
        device_->fill_image = fillImage_;
        device_->fill_path = fillPath_;
        device_->stroke_path = strokePath_;
    }
    active = nullptr;
    device_ = nullptr;
}

// The boxes of the page as MuPDF draws them (source/html/html-layout.c, draw_block_box).
void MarkedContentWriter::PlanBox(const HtmlBox* box)
{
    for (const HtmlBox* child = Down(box); child; child = Next(child)) {
        if (BoxKindOf(child) == BoxKind::Flow) {
            PlanFlow(child);
            continue;
        }
        if (BoxKindOf(child) == BoxKind::Inline)
            continue;
        // The vertical test takes the padding in, so a box whose padding alone reaches the page is
        // still entered. A box wholly off the page is skipped with its children.
        const BoxPlace place = PlaceOf(child);
        const float top = place.y - place.padding[kTop];
        const float bottom = place.b + place.padding[kBottom];
        if (top > pageBottom_ || bottom < pageTop_)
            continue;
        // The mark is drawn on the baseline of the item's first line, so the search goes down the
        // first children to a flow box and takes its first node's height. An item without one uses
        // the top of its own box.
        if (ListItemNumber(child) && IsVisible(child)) {
            const int label = tree_.LabelOf(child);
            if (label >= 0) {
                const HtmlBox* anchor = child;
                while (anchor && BoxKindOf(anchor) != BoxKind::Flow)
                    anchor = Down(anchor);
                const HtmlFlow* first = anchor ? FirstFlow(anchor) : nullptr;
                const float y = first ? PlaceOf(first).y : place.y;
                marks_.push_back({place.x, y - pageTop_, label});
            }
        }
        PlanBox(child);
    }
}

// The words of a flow box on the page (draw_flow_box), with what the drawing leaves out.
void MarkedContentWriter::PlanFlow(const HtmlBox* flow)
{
    // Remembers where this flow's units start, so the loop at the end can give them all the flow's
    // direction.
    const size_t firstUnit = units_.size();
    for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node)) {
        const FlowKind kind = FlowKindOf(node);
        const FlowPlace place = PlaceOf(node);
        // A picture counts as soon as part of it overlaps the page, while text is placed by its
        // baseline alone. A picture from 690 to 710 is thus planned on both sides of a page edge
        // at 700.
        if (kind == FlowKind::Image) {
            if (place.y >= pageBottom_ || place.y + place.h <= pageTop_)
                continue;
        } else if (place.y > pageBottom_ || place.y < pageTop_) {
            continue;
        }
        const bool visible = IsVisible(BoxOf(node));
        switch (kind) {
        case FlowKind::Image:
            if (visible)
                units_.push_back({UnitKind::Image, node, place, tree_.OwnerOf(node, flow)});
            break;
        case FlowKind::Word:
        case FlowKind::Space:
        case FlowKind::SoftHyphen: {
            // A soft hyphen draws a glyph only where the line breaks at it; elsewhere it gets no
            // unit, so no glyph is expected for it.
            if (kind == FlowKind::SoftHyphen && !BreaksLine(node))
                break;
            const int owner = tree_.OwnerOf(node, flow);
            // The break goes in ahead of the node's own unit, so it is written before the first
            // word of the new stretch. The owner may be negative here; Fallback replaces it when
            // the unit is used.
            if (tree_.StartsSeparatedFlow(node))
                units_.push_back({UnitKind::LineBreak, node, place, owner});
            // A space at which the line ends has no glyph in the drawing call. As a text unit it
            // would wait for a glyph that never comes, so it becomes an event instead.
            if (kind == FlowKind::Space && BreaksLine(node)) {
                units_.push_back({UnitKind::DroppedBlank, node, place, owner});
                break;
            }
            if (!visible)
                break;
            Unit unit{UnitKind::Text, node, place, owner};
            // A space or an added hyphen counts as one letter; a word counts its code points, not
            // its bytes.
            unit.codePoints = kind == FlowKind::Word ? CodePoints(TextOf(node)) : 1;
            unit.addedHyphen = kind == FlowKind::SoftHyphen;
            units_.push_back(unit);
            break;
        }
        case FlowKind::Break:
            // Lines of preformatted text are elements of their own.
            if (!tree_.IsPreformatted(flow))
                units_.push_back({UnitKind::LineBreak, node, place, tree_.OwnerOf(node, flow)});
            break;
        default:
            break;
        }
    }
    for (size_t at = firstUnit; at < units_.size(); ++at)
        units_[at].markupDirection = static_cast<unsigned>(MarkupDirection(flow));
}

// Glyph heights count from the page top, unit heights from the top of the whole layout, hence the
// subtraction. The height may differ by a share of the unit's own, for glyphs set off the
// baseline: with h = 12 the limit is 0.35 * 12 + 0.5 = 4.7.
bool MarkedContentWriter::Fits(const Unit& unit, const fz_text_item& item) const
{
    if (unit.kind != UnitKind::Text)
        return false;
    const FlowPlace& place = unit.place;
    return std::fabs(item.y - (place.y - pageTop_)) <= 0.35f * place.h + kPlaceSlack &&
           item.x >= place.x - kPlaceSlack && item.x <= place.x + place.w + kPlaceSlack;
}

// Looks ahead of the cursor first, so that of several units at one place the next in order wins:
// with the cursor at 10, units 10 to 73 are tried. Then the whole page is searched from its start,
// which can give a unit before the cursor. Returns -1 if none fits.
int MarkedContentWriter::MatchText(const fz_text_item& item) const
{
    // Mostly the next word; after a list mark or a resync, one further on.
    constexpr size_t kNearby = 64;
    for (size_t at = cursor_; at < units_.size() && at < cursor_ + kNearby; ++at)
        if (Fits(units_[at], item))
            return static_cast<int>(at);
    for (size_t at = 0; at < units_.size(); ++at)
        if (Fits(units_[at], item))
            return static_cast<int>(at);
    return -1;
}

int MarkedContentWriter::MatchImage(fz_matrix ctm) const
{
    // A picture's matrix already holds the page margins, unlike the glyph positions in Fits, so
    // they are added to the unit's place here.
    const float left = PageMargin(html_, kLeft), top = PageMargin(html_, kTop);
    // Goes once round the list from the cursor: with 5 units and the cursor at 3 it tries 3, 4, 0,
    // 1, 2. Pictures still to come are thus preferred to those already passed.
    for (size_t at = cursor_; at < units_.size() + cursor_; ++at) {
        const Unit& unit = units_[at % units_.size()];
        if (unit.kind == UnitKind::Image && std::fabs(ctm.e - (unit.place.x + left)) <= kPlaceSlack &&
            std::fabs(ctm.f - (unit.place.y - pageTop_ + top)) <= kPlaceSlack)
            return static_cast<int>(at % units_.size());
    }
    return -1;
}

// A mark stands left of its item's box on the first line's baseline; a glyph at or right of the
// box's edge is not taken for one.
int MarkedContentWriter::MatchMark(const fz_text_item& item) const
{
    for (const ListMark& mark : marks_)
        if (std::fabs(item.y - mark.y) <= kPlaceSlack && item.x < mark.x)
            return mark.label;
    return -1;
}

// Writes the blanks and breaks in [from, to). Words and pictures in the range are passed over
// without output.
void MarkedContentWriter::EmitEvents(fz_context* ctx, size_t from, size_t to)
{
    for (size_t at = from; at < to && at < units_.size(); ++at)
        if (units_[at].kind == UnitKind::DroppedBlank || units_[at].kind == UnitKind::LineBreak)
            EmitEvent(ctx, units_[at]);
}

void MarkedContentWriter::EmitEvent(fz_context* ctx, const Unit& unit)
{
    const int owner = unit.owner >= 0 ? unit.owner : Fallback();
    if (unit.kind == UnitKind::LineBreak) {
        // Earlier glyphs must be drawn before the break, and the element's sequence must be open
        // for the span to nest in it. The span holds no glyphs, just its ActualText.
        FlushRun(ctx);
        Open(ctx, owner);
        BeginSpan(ctx, "\n");
        EndSpan(ctx);
        return;
    }
    // A blank the line ended at: a space glyph where it would stand.
    fz_font* font = FontOf(BoxOf(unit.node));
    if (!font)
        return;
    // Glyph numbers are looked up once per font and kept across pages. A font without a space
    // glyph is remembered as well, and its blanks are left out.
    auto known = spaceGlyphs_.find(font);
    if (known == spaceGlyphs_.end())
        known = spaceGlyphs_.emplace(font, fz_encode_character(ctx, font, ' ')).first;
    const int glyph = known->second;
    if (glyph <= 0)
        return;
    const float em = EmOf(BoxOf(unit.node));
    fz_text_span span{};
    span.font = font;
    // The vertical scale is negative because the layout's y grows downwards while glyph outlines
    // grow upwards.
    span.trm = fz_make_matrix(em, 0, 0, -em, 0, 0);
    span.bidi_level = static_cast<unsigned>(BidiLevel(unit.node));
    span.markup_dir = unit.markupDirection;
    span.language = static_cast<unsigned>(LanguageOf(unit.node));
    fz_text_item item{};
    item.x = unit.place.x;
    item.y = unit.place.y - pageTop_;
    item.gid = glyph;
    item.ucs = ' ';
    AddBlank(ctx, owner, span, item);
}

void MarkedContentWriter::AddGlyphs(fz_context* ctx, int owner, const fz_text_span* span, int start, int count)
{
    // FlushRun draws under runOwner_, so it must come before the new owner is set.
    if (owner != runOwner_)
        FlushRun(ctx);
    runOwner_ = owner;
    lastOwner_ = owner;
    // Glyphs that follow on directly in the same span lengthen the last segment: start 4, count 3
    // takes in a stretch starting at 7. Segments point into the caller's spans, so FillText draws
    // them before it returns.
    if (!run_.empty() && run_.back().span == span && run_.back().start + run_.back().count == start)
        run_.back().count += count;
    else
        run_.push_back({span, start, count});
}

void MarkedContentWriter::AddWord(fz_context* ctx, int owner, size_t first, size_t end)
{
    // Pieces whose glyphs already give the right letters join the run and may merge with their
    // neighbours. Each other piece is set between BeginSpan and EndSpan, which flush, so that the
    // ActualText covers just its glyphs.
    clusters_.Split(ctx, glyphs_.data() + first, end - first, pieces_);
    for (const GlyphPiece& piece : pieces_) {
        if (!piece.exact) {
            FlushRun(ctx);
            Open(ctx, owner);
            BeginSpan(ctx, piece.letters);
        }
        AddGlyphRange(ctx, owner, first + piece.first, first + piece.first + piece.count);
        if (!piece.exact)
            EndSpan(ctx);
    }
}

void MarkedContentWriter::AddGlyphRange(fz_context* ctx, int owner, size_t first, size_t end)
{
    // A word may run over several spans of the call, and AddGlyphs takes a stretch of one, so the
    // range is cut where the span changes.
    for (size_t glyph = first; glyph < end;) {
        size_t next = glyph + 1;
        while (next < end && glyphs_[next].span == glyphs_[glyph].span)
            ++next;
        AddGlyphs(ctx, owner, glyphs_[glyph].span, glyphs_[glyph].index, static_cast<int>(next - glyph));
        glyph = next;
    }
}

void MarkedContentWriter::AddBlank(fz_context* ctx, int owner, const fz_text_span& span, const fz_text_item& item)
{
    if (owner != runOwner_)
        FlushRun(ctx);
    runOwner_ = owner;
    lastOwner_ = owner;
    // The null span marks a blank, and start is its index in both blanks_ and blankSpans_, which
    // must grow together. The blank is stored by value, so it can wait beyond the drawing call, as
    // it does after a picture.
    run_.push_back({nullptr, static_cast<int>(blanks_.size()), 1});
    blankSpans_.push_back(span);
    blanks_.push_back(item);
}

// The run goes to the device as few spans as its glyphs allow: the device
// starts each span at a new text matrix, and moves within one by offsets.
void MarkedContentWriter::FlushRun(fz_context* ctx)
{
    if (run_.empty())
        return;
    items_.clear();
    spans_.clear();
    spanStarts_.clear();
    for (const Segment& segment : run_) {
        const fz_text_span& look = segment.span ? *segment.span : blankSpans_[static_cast<size_t>(segment.start)];
        if (spans_.empty() || !SameLook(spans_.back(), look)) {
            spans_.push_back(look);
            // The copied span brings the length of its source; it is counted anew from the
            // segments gathered here.
            spans_.back().len = 0;
            spanStarts_.push_back(items_.size());
        }
        const fz_text_item* first = segment.span ? segment.span->items + segment.start
                                                 : &blanks_[static_cast<size_t>(segment.start)];
        items_.insert(items_.end(), first, first + segment.count);
        spans_.back().len += segment.count;
    }
    // Pointers into items_ and spans_ are set only now that both are complete: growing them
    // earlier could move their storage and leave the pointers dangling.
    for (size_t at = 0; at < spans_.size(); ++at) {
        spans_[at].items = items_.data() + spanStarts_[at];
        spans_[at].cap = spans_[at].len;
        spans_[at].next = at + 1 < spans_.size() ? &spans_[at + 1] : nullptr;
    }
    // This text lives on the stack and borrows its spans, glyphs and fonts, so it holds only for
    // the drawText_ call below.
    fz_text text{1, &spans_.front(), &spans_.back()};
    run_.clear();
    Open(ctx, runOwner_);
    drawText_(ctx, device_, &text, ctm_, colorspace_, color_, alpha_, parameters_);
    spans_.clear();
    blankSpans_.clear();
    blanks_.clear();
}

// Does nothing while the owner's sequence is already open, so neighbouring runs of one element
// share an MCID. The owner must be a valid index into the tree's elements. An element left and
// taken up again gets a further MCID, each reported through AddContent.
void MarkedContentWriter::Open(fz_context* ctx, int owner)
{
    if (owner == openOwner_)
        return;
    Close(ctx);
    const int mcid = nextMcid_++;
    const std::string operators = std::string("/") + RoleName(tree_.Elements()[static_cast<size_t>(owner)].role) +
                                  " <</MCID " + std::to_string(mcid) + ">> BDC\n";
    Begin(ctx, operators.c_str());
    tree_.AddContent(owner, page_, mcid);
    openOwner_ = owner;
}

void MarkedContentWriter::Close(fz_context* ctx)
{
    if (openOwner_ < 0)
        return;
    End(ctx);
    openOwner_ = -1;
}

void MarkedContentWriter::BeginSpan(fz_context* ctx, const std::string& actualText)
{
    // Glyphs gathered so far lie outside the span, so they are drawn before it begins; EndSpan
    // likewise draws the span's own glyphs before it ends.
    FlushRun(ctx);
    Begin(ctx, ("/Span <</ActualText " + PdfTextString(actualText) + ">> BDC\n").c_str());
}

void MarkedContentWriter::EndSpan(fz_context* ctx)
{
    FlushRun(ctx);
    End(ctx);
}

// A sequence begun inside a text object ends inside it; one begun outside
// ends outside, after whatever text object the device began within it.
void MarkedContentWriter::Begin(fz_context* ctx, const char* operators)
{
    // The device's state at the start is kept on a stack, one entry per open sequence, so that End
    // can close an inner span and its element each in the right place.
    openedInText_.push_back(PdfDeviceInText(device_));
    fz_append_string(ctx, contents_, operators);
}

void MarkedContentWriter::End(fz_context* ctx)
{
    const bool inText = !openedInText_.empty() && openedInText_.back();
    if (!openedInText_.empty())
        openedInText_.pop_back();
    // The sequence began outside a text object, so one the device has opened since must end before
    // the EMC, or the two would overlap.
    if (!inText)
        EndText(ctx);
    fz_append_string(ctx, contents_, "EMC\n");
}

void MarkedContentWriter::EndText(fz_context* ctx)
{
    // The ET is written past the device, so the device has to be told; otherwise it would go on as
    // if its text object were still open.
    if (PdfDeviceInText(device_)) {
        fz_append_string(ctx, contents_, "ET\n");
        PdfDeviceTextClosed(device_);
    }
}

// Content without a known element joins the last one used on this page. If there is none yet, the
// tree's fallback element is asked for once and kept for later pages.
int MarkedContentWriter::Fallback()
{
    if (lastOwner_ >= 0)
        return lastOwner_;
    if (fallback_ < 0)
        fallback_ = tree_.FallbackElement();
    return fallback_;
}

void MarkedContentWriter::FillText(fz_context* ctx, const fz_text* text, fz_matrix ctm,
                                                     fz_colorspace* colorspace, const float* color, float alpha,
                                                     fz_color_params parameters)
{
    // Blanks left over from a picture are drawn before the matrix and colour change to those of
    // this call.
    FlushRun(ctx);
    ctm_ = ctm;
    colorspace_ = colorspace;
    const int components = colorspace ? fz_colorspace_n(ctx, colorspace) : 0;
    // The colour is copied because a blank may be drawn after this call has returned, when the
    // caller's array may be gone. Without a colour space nothing is copied.
    for (int i = 0; i < components && i < FZ_MAX_COLORS; ++i)
        color_[i] = color[i];
    alpha_ = alpha;
    parameters_ = parameters;
    glyphs_.clear();
    // The call's spans are laid out as one row of glyphs, so that a word can be followed across
    // span borders.
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next)
        for (int i = 0; i < span->len; ++i)
            glyphs_.push_back({span, i});
    const auto item = [this](size_t at) -> const fz_text_item& { return glyphs_[at].span->items[glyphs_[at].index]; };
    for (size_t at = 0; at < glyphs_.size();) {
        const int matched = MatchText(item(at));
        if (matched < 0) {
            // A list's mark, or a glyph of no known word: it goes with what it stands beside.
            const int label = MatchMark(item(at));
            const int owner = label >= 0 ? label : Fallback();
            const float y = item(at).y;
            // A list mark takes the glyphs after it on the same baseline, which keeps "12."
            // together. Any other glyph goes alone, so that the next is matched afresh. The body
            // runs at least once, so the loop moves on.
            do {
                AddGlyphs(ctx, owner, glyphs_[at].span, glyphs_[at].index, 1);
                ++at;
            } while (label >= 0 && at < glyphs_.size() && std::fabs(item(at).y - y) <= kPlaceSlack);
            continue;
        }
        const auto index = static_cast<size_t>(matched);
        // Blanks and breaks between the cursor and the matched unit are due before its glyphs. A
        // match behind the cursor writes none.
        if (index >= cursor_)
            EmitEvents(ctx, cursor_, index);
        const Unit& unit = units_[index];
        const int owner = unit.owner >= 0 ? unit.owner : Fallback();
        // One glyph or more for each letter: a letter starts where a glyph has one.
        const size_t first = at;
        int letters = 0;
        // A glyph with a negative ucs adds to the letter before it. For a word of 2 letters and
        // the ucs values a, -1, b, -1, c, four glyphs are taken: the second -1 still belongs to b,
        // and c starts the next unit.
        while (at < glyphs_.size() && (item(at).ucs < 0 || letters < unit.codePoints)) {
            if (item(at).ucs >= 0)
                ++letters;
            ++at;
        }
        if (unit.addedHyphen) {
            FlushRun(ctx);
            Open(ctx, owner);
            // The empty ActualText keeps the hyphen visible on the page but out of the text, so a
            // word split at a line's end reads as one.
            BeginSpan(ctx, "");
            AddGlyphRange(ctx, owner, first, at);
            EndSpan(ctx);
        } else {
            AddWord(ctx, owner, first, at);
        }
        cursor_ = index + 1;
        PassBlanks(ctx);
    }
    // The segments point into the caller's text, which need not outlive this call.
    FlushRun(ctx);
}

void MarkedContentWriter::FillImage(fz_context* ctx, fz_image* image, fz_matrix ctm, float alpha,
                                                      fz_color_params parameters)
{
    FlushRun(ctx);
    const int matched = units_.empty() ? -1 : MatchImage(ctm);
    int owner = Fallback();
    if (matched >= 0) {
        const auto index = static_cast<size_t>(matched);
        if (index >= cursor_)
            EmitEvents(ctx, cursor_, index);
        // EmitEvents may have added a blank to the run; it has to be drawn before the picture and
        // before its sequence may be closed.
        FlushRun(ctx);
        if (units_[index].owner >= 0)
            owner = units_[index].owner;
        cursor_ = index + 1;
    }
    // The device ends any text object before a picture: the picture's sequence begins outside it.
    if (owner != openOwner_ || (!openedInText_.empty() && openedInText_.back()))
        Close(ctx);
    // Close comes before this, so a sequence begun inside the text object also ends inside it. One
    // of the same owner begun outside stays open, and Open then leaves it as it is.
    EndText(ctx);
    Open(ctx, owner);
    lastOwner_ = owner;
    fillImage_(ctx, device_, image, ctm, alpha, parameters);
    if (matched >= 0)
        PassBlanks(ctx);
}

// Writes the blanks and breaks right after the unit they follow. EndPage writes none, so those
// after the page's last word or picture would otherwise be lost.
void MarkedContentWriter::PassBlanks(fz_context* ctx)
{
    size_t next = cursor_;
    while (next < units_.size() &&
           (units_[next].kind == UnitKind::DroppedBlank || units_[next].kind == UnitKind::LineBreak))
        ++next;
    EmitEvents(ctx, cursor_, next);
    cursor_ = next;
}

// Boxes and rules belong to no element, so the element's sequence is closed first rather than
// holding the artifact. The caller draws the path and then calls End; the element's next text
// opens a new sequence.
void MarkedContentWriter::Artifact(fz_context* ctx)
{
    FlushRun(ctx);
    Close(ctx);
    EndText(ctx);
    Begin(ctx, "/Artifact BMC\n");
}

void MarkedContentWriter::OnFillText(fz_context* ctx, fz_device*, const fz_text* text, fz_matrix ctm,
                                     fz_colorspace* colorspace, const float* color, float alpha,
                                     fz_color_params parameters)
{
    // The device's own fill_text is not called from here: the glyphs are regrouped and go on to
    // drawText_.
    active->FillText(ctx, text, ctm, colorspace, color, alpha, parameters);
}

void MarkedContentWriter::OnFillImage(fz_context* ctx, fz_device*, fz_image* image, fz_matrix ctm, float alpha,
                                      fz_color_params parameters)
{
    active->FillImage(ctx, image, ctm, alpha, parameters);
}

void MarkedContentWriter::OnFillPath(fz_context* ctx, fz_device* device, const fz_path* path, int evenOdd,
                                     fz_matrix ctm, fz_colorspace* colorspace, const float* color, float alpha,
                                     fz_color_params parameters)
{
    active->Artifact(ctx);
    // The saved call draws the path between the artifact's BMC and EMC; device->fill_path would
    // lead back to this handler.
    active->fillPath_(ctx, device, path, evenOdd, ctm, colorspace, color, alpha, parameters);
    active->End(ctx);
}

void MarkedContentWriter::OnStrokePath(fz_context* ctx, fz_device* device, const fz_path* path,
                                       const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorspace,
                                       const float* color, float alpha, fz_color_params parameters)
{
    active->Artifact(ctx);
    active->strokePath_(ctx, device, path, stroke, ctm, colorspace, color, alpha, parameters);
    active->End(ctx);
}
