/*
 * Runs a page's content stream through MuPDF's interpreter and sorts the drawn letters and
 * pictures into sequences by MCID. The replaced BDC, BMC and EMC handlers keep a stack of open
 * marks, and the device's text and image callbacks ask that stack where a glyph belongs. Glyphs
 * under an ActualText leave only their place and look; the replacement text is added when its mark
 * closes. The callbacks are static and find their reader through one file-wide pointer, so one
 * Read runs at a time. A sequence's current line is held as a start position in its runs until
 * FinishLine closes it.
 */
#include "MarkedContentReader.h"

#include "TextOrder.h"

#include "base/TextUtils.h"

#include <cmath>
#include <cstring>

namespace {

// More MCIDs than this on a page are not ours to hold.
constexpr int kMostSequences = 1 << 20;
// A glyph this far (in its sizes) from the line's baseline starts another line.
constexpr float kLineStep = 0.5f;
// A glyph's top is estimated from its baseline: with size 10 and the baseline at 100 from the
// page's top, the top is 100 - 0.8 * 10 = 92.
constexpr float kAscent = 0.8f;

// MuPDF's derived devices need the fz_device as first member. No field is added, as what is
// collected lives in the reader.
struct CollectingDevice {
    fz_device super;
};

// Set for the length of one Read and null outside it. Device and operator callbacks must not run
// at other times.
MarkedContentReader* reading = nullptr;

} // namespace

// The context and the document are borrowed: nothing here drops them, so they must outlive the
// reader.
MarkedContentReader::MarkedContentReader(fz_context* ctx, pdf_document* pdf, std::string stem, SavePictureBytes save)
    : ctx_(ctx), pdf_(pdf), stem_(std::move(stem)), save_(std::move(save)), looks_(ctx)
{
}

std::string MarkedContentReader::Read(int number, MarkedPage& page)
{
    // The page is borrowed for this call. What was collected before an error stays in it, and a
    // MuPDF error is reported in preference to a picture that could not be saved.
    page_ = &page;
    number_ = number;
    pictures_ = 0;
    failure_.clear();
    marks_.clear();
    fz_device* device = nullptr;
    pdf_processor* processor = nullptr;
    std::string failure;
    // MuPDF leaves a failed try by longjmp. Without fz_var, the pointers set inside could have
    // lost their values when the cleanup drops them.
    fz_var(device);
    fz_var(processor);
    reading = this;
    fz_try(ctx_)
    {
        // The page's object alone: loading the page would read its link annotations too.
        pdf_obj* pageObject = pdf_lookup_page_obj(ctx_, pdf_, number);
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx_, pageObject, &mediabox, &ctm);
        fz_context* ctx = ctx_;     // the name MuPDF's macro wants
        // MuPDF skips device calls that are left null, so paths, shadings and stroked or invisible
        // text add nothing to the page.
        device = &fz_new_derived_device(ctx, CollectingDevice)->super;
        device->fill_text = OnFillText;
        device->fill_image = OnFillImage;
        processor = pdf_new_run_processor(ctx_, device, ctm, "View", nullptr, nullptr, nullptr);
        // The interpreter's handlers are kept before they are replaced, because the replacements
        // still have to call them for the interpreter's own state.
        runBDC_ = processor->op_BDC;
        runBMC_ = processor->op_BMC;
        runEMC_ = processor->op_EMC;
        runRenderingIntent_ = processor->op_ri;
        processor->op_BDC = OnBDC;
        processor->op_BMC = OnBMC;
        processor->op_EMC = OnEMC;
        pdf_process_contents(ctx_, processor, pdf_, pdf_dict_get_inheritable(ctx_, pageObject, PDF_NAME(Resources)),
                             pdf_dict_get(ctx_, pageObject, PDF_NAME(Contents)), nullptr);
        pdf_close_processor(ctx_, processor);
        fz_close_device(ctx_, device);
    }
    fz_always(ctx_)
    {
        // Either pointer may still be null if its creation failed; MuPDF's drop calls accept that.
        pdf_drop_processor(ctx_, processor);
        fz_drop_device(ctx_, device);
    }
    fz_catch(ctx_)
        failure = fz_caught_message(ctx_);
    reading = nullptr;
    // The last line of a sequence has no later glyph to end it. It is finished here, after an
    // error too, so right-to-left text is put in order.
    for (MarkedSequence& sequence : page.sequences)
        FinishLine(sequence);
    return failure.empty() ? failure_ : failure;
}

void MarkedContentReader::Begin(const char* tag, pdf_obj* properties)
{
    // A mark is pushed for each BDC and BMC, even one without an MCID or ActualText, so that each
    // EMC pops its own. BMC has no properties and passes null.
    Mark mark;
    mark.artifact = tag && std::strcmp(tag, "Artifact") == 0;
    if (pdf_obj* mcid = pdf_dict_get(ctx_, properties, PDF_NAME(MCID)); pdf_is_int(ctx_, mcid))
        mark.mcid = pdf_to_int(ctx_, mcid);
    // An empty ActualText counts as well: the glyphs it spans are hidden and nothing takes their
    // place.
    if (pdf_obj* actual = pdf_dict_get(ctx_, properties, PDF_NAME(ActualText)); pdf_is_string(ctx_, actual)) {
        mark.replaced = true;
        mark.actualText = pdf_to_text_string(ctx_, actual);
    }
    marks_.push_back(std::move(mark));
}

void MarkedContentReader::End()
{
    if (marks_.empty())
        return;
    // The mark leaves the stack before Hidden is asked, or its own ActualText would hide it.
    // Inside an outer ActualText or artifact it adds nothing.
    const Mark mark = std::move(marks_.back());
    marks_.pop_back();
    if (!mark.replaced || Hidden())
        return;
    MarkedSequence* sequence = Current();
    if (!sequence)
        return;
    // The ActualText stands where its glyphs would: a line feed is a line the book breaks.
    std::string pending;
    const auto flush = [&] {
        if (pending.empty())
            return;
        // The look is that of the first hidden glyph. With no glyph spanned, it is that of the
        // sequence's last run, or plain in an empty sequence.
        FontLook look = mark.look;
        if (!mark.styled && !sequence->runs.empty())
            look = {sequence->runs.back().bold, sequence->runs.back().italic, sequence->runs.back().mono};
        AddLetters(*sequence, pending, look);
        pending.clear();
    };
    // For "a\nb" this gives a run "a", a line break and a run "b"; a lone line feed gives just the
    // break.
    for (const char c : mark.actualText) {
        if (c != '\n') {
            pending += c;
            continue;
        }
        flush();
        // The line is finished before the break is added, since it reaches to the end of the runs.
        // The next line then starts at a run that does not exist yet; AddLetters makes it, as it
        // never adds to a break.
        FinishLine(*sequence);
        ContentRun run;
        run.lineBreak = true;
        sequence->runs.push_back(run);
        sequence->lineRun = sequence->runs.size();
        sequence->lineOffset = 0;
    }
    flush();
}

MarkedSequence* MarkedContentReader::Current()
{
    // The innermost mark with an MCID wins, so a span without one belongs to the sequence around
    // it. The pointer returned holds only until the list of sequences grows again.
    for (auto mark = marks_.rbegin(); mark != marks_.rend(); ++mark) {
        if (mark->mcid < 0)
            continue;
        if (mark->mcid >= kMostSequences)
            return nullptr;
        auto& sequences = page_->sequences;
        // MCIDs may come in any order: 7 on an empty page makes eight entries, the first seven
        // unseen and without runs.
        if (sequences.size() <= static_cast<std::size_t>(mark->mcid))
            sequences.resize(static_cast<std::size_t>(mark->mcid) + 1);
        return &sequences[static_cast<std::size_t>(mark->mcid)];
    }
    return nullptr;
}

// Inside an artifact, or inside a span whose ActualText stands for its glyphs.
bool MarkedContentReader::Hidden() const
{
    for (const Mark& mark : marks_)
        if (mark.artifact || mark.replaced)
            return true;
    return false;
}

void MarkedContentReader::AddLetters(MarkedSequence& sequence, std::string_view letters, FontLook look)
{
    // Letters join the last run while the look stays the same. A break or a picture ends a run, as
    // those runs carry no text.
    if (sequence.runs.empty() || sequence.runs.back().lineBreak || !sequence.runs.back().picture.empty() ||
        sequence.runs.back().bold != look.bold || sequence.runs.back().italic != look.italic ||
        sequence.runs.back().mono != look.mono) {
        ContentRun run;
        run.bold = look.bold;
        run.italic = look.italic;
        run.mono = look.mono;
        sequence.runs.push_back(std::move(run));
    }
    sequence.runs.back().text += letters;
}

// A line with right-to-left letters was drawn left to right: its letters go back into reading order.
void MarkedContentReader::FinishLine(MarkedSequence& sequence)
{
    if (sequence.rightToLeft && sequence.lineRun < sequence.runs.size()) {
        // A line may begin in the middle of a run, so only the letters from lineOffset on are
        // reordered. They are joined across runs first, and the result stays in the line's first
        // run with its look.
        std::string line = sequence.runs[sequence.lineRun].text.substr(sequence.lineOffset);
        for (std::size_t at = sequence.lineRun + 1; at < sequence.runs.size(); ++at)
            line += sequence.runs[at].text;
        ContentRun& first = sequence.runs[sequence.lineRun];
        first.text.resize(sequence.lineOffset);
        first.text += ReadingOrder(line);
        sequence.runs.resize(sequence.lineRun + 1);
    }
    sequence.rightToLeft = false;
    // The next line starts where the text ends now. After a run "Hello" that is offset 5 of the
    // same run, as the next letters may be added to it.
    sequence.lineRun = sequence.runs.empty() ? 0 : sequence.runs.size() - 1;
    sequence.lineOffset = sequence.runs.empty() ? 0 : sequence.runs.back().text.size();
}

void MarkedContentReader::NoteReplaced(const fz_text* text, fz_matrix ctm)
{
    Mark* replacing = nullptr;
    // The outermost ActualText takes the look, since it is the one End will write; those inside it
    // are hidden.
    for (Mark& mark : marks_) {
        if (mark.artifact)
            return;
        if (mark.replaced && !replacing)
            replacing = &mark;
    }
    MarkedSequence* sequence = Current();
    if (!replacing || !sequence || !text->head || text->head->len == 0)
        return;
    const fz_text_span* span = text->head;
    if (!replacing->styled) {
        replacing->styled = true;
        replacing->look = looks_.Of(span->font);
    }
    // Hidden glyphs still tell where the sequence stands on the page, which its replacement text
    // cannot.
    if (!sequence->seen) {
        const float size = fz_matrix_expansion(fz_concat(span->trm, ctm));
        const fz_point place = fz_transform_point(fz_make_point(span->items[0].x, span->items[0].y), ctm);
        sequence->seen = true;
        sequence->top = place.y - kAscent * size;
        sequence->size = size;
        sequence->lineY = place.y;
    }
}

void MarkedContentReader::AddText(const fz_text* text, fz_matrix ctm)
{
    if (Hidden()) {
        NoteReplaced(text, ctm);
        return;
    }
    MarkedSequence* sequence = Current();
    if (!sequence)
        return;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        const FontLook look = looks_.Of(span->font);
        const float size = fz_matrix_expansion(fz_concat(span->trm, ctm));
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.ucs < 0)
                continue;       // the second glyph of one letter
            const fz_point place = fz_transform_point(fz_make_point(item.x, item.y), ctm);
            // At size 10 the limit is 5: a superscript raised by 3 stays on the line, a baseline
            // 12 lower starts another. The distance is taken from the line's first glyph.
            if (!sequence->seen) {
                sequence->seen = true;
                sequence->top = place.y - kAscent * size;
                sequence->size = size;
                sequence->lineY = place.y;
            } else if (std::fabs(place.y - sequence->lineY) > kLineStep * size) {
                FinishLine(*sequence);
                sequence->lineY = place.y;
            }
            if (item.ucs < 0x80) {
                const char letter = static_cast<char>(item.ucs);
                AddLetters(*sequence, std::string_view(&letter, 1), look);
                continue;
            }
            std::string letters = PlainLetters(item.ucs);
            if (letters.empty())
                AppendUtf8(letters, item.ucs);
            // One such letter marks the whole line. This must follow the FinishLine above, which
            // clears the mark for the new line.
            sequence->rightToLeft = sequence->rightToLeft || IsRightToLeft(item.ucs);
            AddLetters(*sequence, letters, look);
        }
    }
}

void MarkedContentReader::AddPicture(fz_image* image, fz_matrix ctm)
{
    if (Hidden())
        return;
    MarkedSequence* sequence = Current();
    if (!sequence)
        return;
    // PDF images fill the unit square, so its transformed bounds are the picture's place on the
    // page.
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    // Thin pictures are passed over before saving, so they leave no file: one of 100 by 1 is
    // dropped.
    if (area.x1 - area.x0 < 2 || area.y1 - area.y0 < 2)
        return;
    bool failed = false;
    const std::string name = SavePicture(
        ctx_, image, stem_ + "-" + std::to_string(number_ + 1) + "_" + std::to_string(pictures_ + 1), save_, failed);
    if (failed && failure_.empty())
        failure_ = "cannot save a picture";
    if (name.empty())
        return;
    // Numbers advance only for pictures that got a name: with the stem "book", the first page's
    // pictures are book-1_1, then book-1_2.
    ++pictures_;
    // The size stays 0 when a picture comes first, which tells later code that no text size is
    // known.
    if (!sequence->seen) {
        sequence->seen = true;
        sequence->top = area.y0;
    }
    ContentRun run;
    run.picture = name;
    sequence->runs.push_back(std::move(run));
}

// The interpreter gathers a text object's glyphs and hands them to the
// device when the graphics state changes or the object ends. A sequence may
// begin and end inside a text object, so its glyphs are handed over at each
// of its ends: setting the rendering intent (to the default, and this
// device draws nothing) makes the interpreter do that.
void MarkedContentReader::HandOverText(fz_context* ctx, pdf_processor* proc)
{
    runRenderingIntent_(ctx, proc, "RelativeColorimetric");
}

void MarkedContentReader::OnBDC(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked)
{
    // Glyphs gathered so far belong to the marks already open, so they are handed over before the
    // new one is pushed.
    reading->HandOverText(ctx, proc);
    reading->Begin(tag, cooked);
    reading->runBDC_(ctx, proc, tag, raw, cooked);
}

void MarkedContentReader::OnBMC(fz_context* ctx, pdf_processor* proc, const char* tag)
{
    reading->HandOverText(ctx, proc);
    reading->Begin(tag, nullptr);
    reading->runBMC_(ctx, proc, tag);
}

void MarkedContentReader::OnEMC(fz_context* ctx, pdf_processor* proc)
{
    // The glyphs are handed over while their mark is still open. End first would give them to the
    // mark outside, and an ActualText would not know their look.
    reading->HandOverText(ctx, proc);
    reading->End();
    reading->runEMC_(ctx, proc);
}

void MarkedContentReader::OnFillText(fz_context*, fz_device*, const fz_text* text, fz_matrix ctm, fz_colorspace*,
                                     const float*, float, fz_color_params)
{
    reading->AddText(text, ctm);
}

void MarkedContentReader::OnFillImage(fz_context*, fz_device*, fz_image* image, fz_matrix ctm, float,
                                      fz_color_params)
{
    reading->AddPicture(image, ctm);
}
