#include "PdfRenderer.h"

#include "BookFonts.h"
#include "CheckedOutput.h"
#include "LayoutIndex.h"
#include "MarkedContentWriter.h"
#include "MupdfPrivate.h"
#include "PageWindow.h"
#include "ShapedText.h"
#include "StructureTree.h"
#include "SystemFonts.h"
#include "base/Platform.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>

namespace {

// A5 portrait, in points.
constexpr float kPageWidth = 420;
constexpr float kPageHeight = 595;
constexpr float kMargin = 36;
constexpr float kBodyTextSize = 11;
// After the book's own styles: the page margins, preformatted lines that
// wrap, pictures no wider than the page. The built-in fonts by their own
// names: MuPDF looks a generic family ("serif") up again for every element.
// The sizes of <font size> show, so headings stand out in the text read
// back. The renderer's own defaults that the book may change come before
// the book's styles (DocumentScan).
constexpr const char* kUserCss = "@page { margin: 36pt }\n"
                                 "body { margin: 0; font-family: Times }\n"
                                 "pre, code, kbd, samp, tt { font-family: Courier }\n"
                                 "pre { white-space: pre-wrap }\n"
                                 "font[size=\"7\"] { font-size: 2em }\n"
                                 "font[size=\"6\"] { font-size: 1.6em }\n"
                                 "font[size=\"5\"] { font-size: 1.3em }\n"
                                 "font[size=\"4\"] { font-size: 1.15em }\n"
                                 "img { max-width: 100% }\n";

struct OutlineEntry {
    int level = 1;
    std::string title;
    Target target;
    std::string id;         // the element it points at
};

// A link inside the document, for the element its target names.
struct InternalLink {
    int annotation;         // object number
    std::string id;
    float y;
};

// Silences MuPDF's messages only; errors are still thrown, and Render still reads their text in
// its catch block.
void Quiet(void*, const char*) {}

using FillText = void (*)(fz_context*, fz_device*, const fz_text*, fz_matrix, fz_colorspace*, const float*, float,
                          fz_color_params);
struct Glyph {
    const fz_text_span* span;
    fz_text_item item;
};

// What the text hooks use, reached through the context's user pointer for
// the rendering's lifetime. The glyphs live here, not on the hook's stack,
// which a throw from the PDF device leaves without unwinding.
struct TextHooks {
    FillText pdfFillText = nullptr;
    ShapedText* shapedText = nullptr;
    InstalledGlyphs* installedGlyphs = nullptr;
    BookFonts* bookFonts = nullptr;
    std::vector<Glyph> glyphs;
};

TextHooks* HooksOf(fz_context* ctx)
{
    return static_cast<TextHooks*>(fz_user_context(ctx));
}

// Poppler joins glyphs into words only when they come from left to right,
// and MuPDF draws a right-to-left run from its right end: the lines of a
// text that holds such a run go to the PDF in visual order, left to right.
void FillTextLeftToRight(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm,
                         fz_colorspace* colorspace, const float* color, float alpha, fz_color_params parameters)
{
    TextHooks& hooks = *HooksOf(ctx);
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) {
        EmbedSystemFont(span->font);
        if (hooks.bookFonts)
            hooks.bookFonts->NoteDrawn(span->font);
    }
    if (hooks.shapedText)
        hooks.shapedText->Record(ctx, text);
    bool rightToLeft = false;
    std::vector<Glyph>& glyphs = hooks.glyphs;
    glyphs.clear();
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) {
        rightToLeft = rightToLeft || ((span->bidi_level & 1) && !span->wmode);
        for (int i = 0; i < span->len; ++i)
            glyphs.push_back({span, span->items[i]});
    }
    if (!rightToLeft) {
        hooks.pdfFillText(ctx, device, text, ctm, colorspace, color, alpha, parameters);
        return;
    }
    for (size_t start = 0; start < glyphs.size();) {
        const float lineY = glyphs[start].item.y;
        const float halfSize = std::fabs(glyphs[start].span->trm.a) / 2;
        size_t end = start + 1;
        while (end < glyphs.size() && std::fabs(glyphs[end].item.y - lineY) < halfSize)
            ++end;
        std::stable_sort(glyphs.begin() + static_cast<std::ptrdiff_t>(start),
                         glyphs.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Glyph& a, const Glyph& b) { return a.item.x < b.item.x; });
        start = end;
    }
    fz_text* ordered = fz_new_text(ctx);
    fz_try(ctx)
    {
        for (const Glyph& glyph : HooksOf(ctx)->glyphs) {
            fz_matrix trm = glyph.span->trm;
            trm.e = glyph.item.x;
            trm.f = glyph.item.y;
            fz_show_glyph(ctx, ordered, glyph.span->font, trm, glyph.item.gid, glyph.item.ucs, glyph.span->wmode,
                          glyph.span->bidi_level, static_cast<fz_bidi_direction>(glyph.span->markup_dir),
                          static_cast<fz_text_language>(glyph.span->language));
        }
        hooks.pdfFillText(ctx, device, ordered, ctm, colorspace, color, alpha, parameters);
    }
    fz_always(ctx)
        fz_drop_text(ctx, ordered);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Glyphs the fonts lack are drawn from installed fonts first.
void FillTextWithInstalledGlyphs(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm,
                                 fz_colorspace* colorspace, const float* color, float alpha,
                                 fz_color_params parameters)
{
    const TextHooks& hooks = *HooksOf(ctx);
    fz_text* repaired = hooks.installedGlyphs ? hooks.installedGlyphs->Repaired(text) : nullptr;
    if (!repaired) {
        FillTextLeftToRight(ctx, device, text, ctm, colorspace, color, alpha, parameters);
        return;
    }
    fz_try(ctx)
        FillTextLeftToRight(ctx, device, repaired, ctm, colorspace, color, alpha, parameters);
    fz_always(ctx)
        fz_drop_text(ctx, repaired);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// "<br></br>" is one break in XHTML but two to an HTML parser: the end tags go.
std::string WithoutBreakEnds(const std::string& html)
{
    std::string out;
    out.reserve(html.size());
    for (size_t at = 0; at < html.size();) {
        // Each round copies everything before the next "</" and then decides about that tag alone.
        const size_t end = html.find("</", at);
        if (end == std::string::npos) {
            out.append(html, at, std::string::npos);
            break;
        }
        out.append(html, at, end - at);
        // The length test comes first, so the three letters can be read without running past the
        // end. "a<br></br>b" becomes "a<br>b", while "</broken>" stays because its fifth character
        // is not '>'.
        const bool breakEnd = end + 5 <= html.size() && (html[end + 2] == 'b' || html[end + 2] == 'B') &&
                              (html[end + 3] == 'r' || html[end + 3] == 'R') && html[end + 4] == '>';
        // For any other end tag only "</" is copied here; its name follows with the next stretch.
        if (!breakEnd)
            out.append(html, end, 2);
        at = end + (breakEnd ? 5 : 2);
    }
    return out;
}

// Keeps the links a PDF can hold: web and mail addresses, and "#id" with
// its id decoded; not files beside the book.
void KeepLinks(const std::vector<PageLink>& found, std::vector<PageLink>& out)
{
    for (const auto& link : found) {
        std::string uri = link.uri;
        if (!IsKeptLink(uri))
            continue;
        if (uri[0] == '#') {
            // Decoding works in place and shortens the text, so the string is cut at the new
            // terminator: "#a%20b" with 6 characters becomes "#a b" with 4.
            fz_urldecode(uri.data());
            uri.resize(std::strlen(uri.c_str()));
        }
        // The box goes along so that Render can later find the link's structure element.
        out.push_back({link.page, link.area, std::move(uri), link.box});
    }
}

// Used only when the layout could not be indexed: the links then come from MuPDF page by page.
void CollectLinks(int page, const fz_link* links, std::vector<PageLink>& out)
{
    for (const fz_link* link = links; link; link = link->next) {
        if (!link->uri)
            continue;
        std::string uri = link->uri;
        // The prefix hides links within the book: "./#note" has to become "#note" to be treated as
        // one.
        if (uri.rfind("./", 0) == 0)
            uri.erase(0, 2);
        if (!IsKeptLink(uri))
            continue;
        out.push_back({page, link->rect, std::move(uri)});
    }
}

// Where "#id" landed, through MuPDF's own search of the document.
Target Resolve(fz_context* ctx, fz_document* document, const std::string& uri)
{
    Target target;
    fz_try(ctx)
    {
        const fz_link_dest destination = fz_resolve_link_dest(ctx, document, uri.c_str());
        if (destination.loc.page >= 0) {
            target.page = fz_page_number_from_location(ctx, document, destination.loc);
            // MuPDF counts y from the top of the text area, and destinations here count from the
            // top of the page: 100 becomes 136.
            target.y = destination.y + kMargin;
        }
    }
    // A failed search counts as a target that was not found, so one bad link does not end the
    // rendering.
    fz_catch(ctx)
        target.page = -1;
    return target;
}

// The headings MuPDF found, each where it landed.
void CollectHeadings(const fz_outline* node, int level, const LayoutIndex* index, fz_context* ctx,
                     fz_document* document, std::vector<OutlineEntry>& out)
{
    for (; node; node = node->next) {
        if (node->title && node->uri && node->uri[0] == '#') {
            const std::string uri = node->uri;
            const Target target = index ? index->Find(uri.substr(1)) : Resolve(ctx, document, uri);
            if (target.page >= 0)
                out.push_back({level, node->title, target, uri.substr(1)});
        }
        CollectHeadings(node->down, level + 1, index, ctx, document, out);
    }
}

// The ids the headings' outline points at.
void CollectHeadingIds(const fz_outline* node, std::unordered_set<std::string>& out)
{
    for (; node; node = node->next) {
        if (node->uri && node->uri[0] == '#' && node->uri[1])
            out.insert(node->uri + 1);
        CollectHeadingIds(node->down, out);
    }
}

// [page /XYZ 0 y null]: the target's page (or structure element), scrolled to its line.
void PutDestination(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* page, float y)
{
    pdf_obj* destination = pdf_dict_put_array(ctx, dict, key, 5);
    pdf_array_push(ctx, destination, page);
    pdf_array_push(ctx, destination, PDF_NAME(XYZ));
    pdf_array_push_real(ctx, destination, 0);
    pdf_array_push_real(ctx, destination, kPageHeight - y);
    // A null zoom tells the reader to keep its current one.
    pdf_array_push(ctx, destination, PDF_NULL);
}

// A link annotation on `page`: to a place in the document, or to an address.
// Returns the annotation's object number.
int AddLink(fz_context* ctx, pdf_document* pdf, pdf_obj* page, fz_rect area, const std::string& address,
            pdf_obj* targetPage, float targetY)
{
    int number = 0;
    fz_var(number);
    pdf_obj* annotations = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annotations)
        annotations = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_obj* link = pdf_add_new_dict(ctx, pdf, 6);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
        pdf_dict_put_rect(ctx, link, PDF_NAME(Rect),
                          fz_make_rect(area.x0, kPageHeight - area.y1, area.x1, kPageHeight - area.y0));
        pdf_obj* border = pdf_dict_put_array(ctx, link, PDF_NAME(Border), 3);
        for (int i = 0; i < 3; ++i)
            pdf_array_push_int(ctx, border, 0);
        if (targetPage) {
            // An action, which can name the target's element beside its page.
            pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 3);
            pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(GoTo));
            PutDestination(ctx, action, PDF_NAME(D), targetPage, targetY);
        } else {
            pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 2);
            pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(URI));
            pdf_dict_put_string(ctx, action, PDF_NAME(URI), address.c_str(), address.size());
        }
        pdf_array_push(ctx, annotations, link);
        number = pdf_to_num(ctx, link);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, link);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return number;
}

// The link's structure destination (/SD), the element its target names.
void PutLinkElement(fz_context* ctx, pdf_document* pdf, const InternalLink& link, int elementObject)
{
    pdf_obj* annotation = pdf_load_object(ctx, pdf, link.annotation);
    fz_try(ctx)
    {
        pdf_obj* action = pdf_dict_get(ctx, annotation, PDF_NAME(A));
        if (pdf_is_dict(ctx, action)) {
            pdf_obj* element = pdf_new_indirect(ctx, pdf, elementObject, 0);
            fz_try(ctx)
            {
                pdf_obj* key = pdf_new_name(ctx, "SD");
                fz_try(ctx)
                    PutDestination(ctx, action, key, element, link.y);
                fz_always(ctx)
                    pdf_drop_obj(ctx, key);
                fz_catch(ctx)
                    fz_rethrow(ctx);
            }
            fz_always(ctx)
                pdf_drop_obj(ctx, element);
            fz_catch(ctx)
                fz_rethrow(ctx);
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, annotation);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

struct OutlineNode {
    pdf_obj* dict;
    int level;
    int parent;         // -1: the outline root
    int lastChild = -1;
    int descendants = 0;
};

// The outline as PDF dictionaries, each entry below the last entry of a
// smaller level; every entry open, with the structure element it points at
// (/SE) where there is one. `nodes` is the caller's, so that a throw leaves
// no vector behind on this frame.
void WriteOutline(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages,
                  const std::vector<OutlineEntry>& entries, const StructureTree* structure,
                  std::vector<OutlineNode>& nodes)
{
    nodes.clear();
    if (entries.empty())
        return;
    nodes.reserve(entries.size() + 1);
    pdf_obj* root = pdf_add_new_dict(ctx, pdf, 4);
    nodes.push_back({root, 0, -1});
    fz_try(ctx)
    {
        pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Outlines));
        pdf_dict_put(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root)), PDF_NAME(Outlines), root);
        int current = 0;    // the last entry written, or the root
        for (const auto& entry : entries) {
            int parent = current;
            while (parent != 0 && nodes[static_cast<size_t>(parent)].level >= entry.level)
                parent = nodes[static_cast<size_t>(parent)].parent;
            pdf_obj* dict = pdf_add_new_dict(ctx, pdf, 6);
            nodes.push_back({dict, entry.level, parent});
            const int index = static_cast<int>(nodes.size()) - 1;
            OutlineNode& above = nodes[static_cast<size_t>(parent)];
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(Title), entry.title.c_str());
            pdf_dict_put(ctx, dict, PDF_NAME(Parent), above.dict);
            PutDestination(ctx, dict, PDF_NAME(Dest), pages[static_cast<size_t>(entry.target.page)], entry.target.y);
            if (const int element = structure ? structure->ObjectNumberOf(structure->TargetOf(entry.id)) : 0)
                pdf_dict_puts_drop(ctx, dict, "SE", pdf_new_indirect(ctx, pdf, element, 0));
            if (above.lastChild < 0) {
                pdf_dict_put(ctx, above.dict, PDF_NAME(First), dict);
            } else {
                pdf_obj* previous = nodes[static_cast<size_t>(above.lastChild)].dict;
                pdf_dict_put(ctx, previous, PDF_NAME(Next), dict);
                pdf_dict_put(ctx, dict, PDF_NAME(Prev), previous);
            }
            pdf_dict_put(ctx, above.dict, PDF_NAME(Last), dict);
            above.lastChild = index;
            for (int up = parent; up >= 0; up = nodes[static_cast<size_t>(up)].parent)
                ++nodes[static_cast<size_t>(up)].descendants;
            current = index;
        }
        for (const OutlineNode& node : nodes)
            if (node.descendants > 0)
                pdf_dict_put_int(ctx, node.dict, PDF_NAME(Count), node.descendants);
    }
    fz_always(ctx)
    {
        for (const OutlineNode& node : nodes)
            pdf_drop_obj(ctx, node.dict);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Appends a page to the page tree. The pages go in groups of groupSize under
// the root, so that a reader finds page n by skipping whole groups instead of
// walking a list of every page (MuPDF does that walk for every page it loads
// and every link target it resolves); MuPDF's own insertion also looks the
// last page up by walking the list each time.
void AppendPage(fz_context* ctx, pdf_document* pdf, pdf_obj* pageTree, pdf_obj* page, int groupSize)
{
    pdf_obj* groups = pdf_dict_get(ctx, pageTree, PDF_NAME(Kids));
    const int count = pdf_dict_get_int(ctx, pageTree, PDF_NAME(Count));
    // A multiple of groupSize means that the last group is full or that there is none yet. With
    // 16, pages 0, 16 and 32 each start a group, which holds only while the caller passes the same
    // size every time.
    if (count % groupSize == 0) {
        pdf_obj* group = pdf_add_new_dict(ctx, pdf, 4);
        fz_try(ctx)
        {
            pdf_dict_put(ctx, group, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put(ctx, group, PDF_NAME(Parent), pageTree);
            pdf_dict_put_array(ctx, group, PDF_NAME(Kids), groupSize);
            pdf_dict_put_int(ctx, group, PDF_NAME(Count), 0);
            pdf_array_push(ctx, groups, group);
        }
        fz_always(ctx)
            pdf_drop_obj(ctx, group);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
    pdf_obj* group = pdf_array_get(ctx, groups, pdf_array_len(ctx, groups) - 1);
    pdf_obj* kids = pdf_dict_get(ctx, group, PDF_NAME(Kids));
    pdf_array_push(ctx, kids, page);
    pdf_dict_put(ctx, page, PDF_NAME(Parent), group);
    // A group holds pages only, so its count is the length of its list.
    pdf_dict_put_int(ctx, group, PDF_NAME(Count), pdf_array_len(ctx, kids));
    // The root counts pages, not groups, and the next call's test for a full group depends on it.
    pdf_dict_put_int(ctx, pageTree, PDF_NAME(Count), count + 1);
}

// `facts` is the caller's copy, with the cover page set.
void SetInformation(fz_context* ctx, pdf_document* pdf, const DocumentScan& document, const DocumentFacts& facts)
{
    pdf_obj* trailer = pdf_trailer(ctx, pdf);
    if (!pdf_dict_get(ctx, trailer, PDF_NAME(Info)))
        pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), pdf_add_new_dict(ctx, pdf, 4));
    if (!document.title.empty())
        fz_set_metadata(ctx, &pdf->super, FZ_META_INFO_TITLE, document.title.c_str());
    if (!document.author.empty())
        fz_set_metadata(ctx, &pdf->super, FZ_META_INFO_AUTHOR, document.author.c_str());
    fz_set_metadata(ctx, &pdf->super, FZ_META_INFO_CREATOR, "Paginor");
    WriteDocumentFacts(ctx, pdf, facts);
}

// One rendering: the context and everything made in it, a step per method.
// Each step catches its own throws and answers false with the error set;
// the destructor drops what was made, last made first.
class RenderSession {
public:
    RenderSession(const DocumentScan& document, const std::string& shownName, std::vector<std::string>& notes);
    virtual ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    bool Open();                // the HTML, laid out
    void Plan();                // the index and the structure of the layout
    bool WritePages();
    bool WriteLinks();
    bool FindOutline();         // the marks, else the headings, and the cover
    bool WriteStructure();      // information, structure tree, outline
    void AttachFonts();         // the book keeps its text without them
    bool Save(const std::string& pdfPath);
    const std::string& Error() const { return error_; }

private:
    bool Failed();              // the caught message as the error

    const DocumentScan& document_;
    const std::string& shownName_;
    std::vector<std::string>& notes_;
    std::string error_;
    fz_context* ctx_;
    const std::string markup_;
    const mupdf_html::StyleCapture styles_;
    LayoutIndex index_;
    StructureTree structure_;
    std::unique_ptr<MarkedContentWriter> marker_;
    ShapedText shaped_;
    TextHooks hooks_;
    std::unique_ptr<BookFonts> bookFonts_;
    std::unique_ptr<InstalledGlyphs> installedGlyphs_;
    std::unique_ptr<StyledFallbacks> styledFallbacks_;
    std::unique_ptr<PageWindow> window_;
    std::vector<PageLink> links_;
    std::vector<InternalLink> internalLinks_;
    std::vector<OutlineEntry> outline_;
    std::vector<OutlineNode> outlineNodes_;
    std::unordered_map<std::string, Target> targets_;
    std::vector<pdf_obj*> pages_;   // references to the PDF's pages, by number
    const std::string noAddress_;
    DocumentFacts facts_;
    bool indexed_ = false;
    mupdf_html::Html* laidOut_ = nullptr;
    int pageCount_ = 0;
    fz_buffer* source_ = nullptr;
    fz_stream* stream_ = nullptr;
    fz_document* html_ = nullptr;
    pdf_document* pdf_ = nullptr;
    fz_page* page_ = nullptr;
    fz_device* device_ = nullptr;
    pdf_obj* resources_ = nullptr;
    fz_buffer* contents_ = nullptr;
    pdf_obj* pageObject_ = nullptr;
    fz_link* pageLinks_ = nullptr;
    fz_outline* headings_ = nullptr;
    fz_output* output_ = nullptr;
};

RenderSession::RenderSession(const DocumentScan& document, const std::string& shownName,
                             std::vector<std::string>& notes)
    : document_(document),
      shownName_(shownName),
      notes_(notes),
      ctx_(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT)),
      markup_(ctx_ ? WithoutBreakEnds(document.html) : std::string()),
      facts_(document.facts)
{
    if (!ctx_)
        return;
    fz_set_error_callback(ctx_, Quiet, nullptr);
    fz_set_warning_callback(ctx_, Quiet, nullptr);
    notes_.clear();
    if (!mupdf_html::StyleCapture::PropertiesAsExpected())
        notes_.push_back("MuPDF's CSS properties are not numbered as this build reads them: text-decoration, "
                         "text-transform, letter-spacing and the font family are left out of the book's look");
    bookFonts_ = std::make_unique<BookFonts>(ctx_, document.html);
    installedGlyphs_ = std::make_unique<InstalledGlyphs>(ctx_);
    styledFallbacks_ = std::make_unique<StyledFallbacks>(ctx_);
    hooks_.shapedText = &shaped_;
    hooks_.bookFonts = bookFonts_.get();
    hooks_.installedGlyphs = installedGlyphs_.get();
    fz_set_user_context(ctx_, &hooks_);
}

RenderSession::~RenderSession()
{
    if (!ctx_)
        return;
    fz_drop_output(ctx_, output_);
    window_.reset();        // the tree whole again before MuPDF drops it
    marker_.reset();
    fz_drop_outline(ctx_, headings_);
    for (pdf_obj* reference : pages_)
        pdf_drop_obj(ctx_, reference);
    fz_drop_link(ctx_, pageLinks_);
    pdf_drop_obj(ctx_, pageObject_);
    fz_drop_buffer(ctx_, contents_);
    pdf_drop_obj(ctx_, resources_);
    fz_drop_device(ctx_, device_);
    fz_drop_page(ctx_, page_);
    pdf_drop_document(ctx_, pdf_);
    fz_drop_document(ctx_, html_);
    fz_drop_stream(ctx_, stream_);
    fz_drop_buffer(ctx_, source_);
    fz_set_user_context(ctx_, nullptr);
    bookFonts_.reset();
    installedGlyphs_.reset();   // their fonts, before the context
    styledFallbacks_.reset();
    fz_drop_context(ctx_);
    CloseSystemFonts();
}

bool RenderSession::Failed()
{
    error_ = fz_caught_message(ctx_);
    return false;
}

bool RenderSession::Open()
{
    if (!ctx_) {
        error_ = "out of memory";
        return false;
    }
    fz_try(ctx_)
    {
        fz_register_document_handlers(ctx_);
        UseSystemFonts(ctx_);
        fz_set_user_css(ctx_, kUserCss);
        source_ = fz_new_buffer_from_copied_data(ctx_, reinterpret_cast<const unsigned char*>(markup_.data()),
                                                 markup_.size());
        stream_ = fz_open_buffer(ctx_, source_);
        html_ = fz_open_document_with_stream(ctx_, "text/html", stream_);
        // MuPDF would find every heading again after the layout, each by a
        // walk over the whole document; they are found here in one walk.
        headings_ = mupdf_html::TakeHeadings(ctx_, html_);
        fz_layout_document(ctx_, html_, kPageWidth, kPageHeight, kBodyTextSize);
    }
    fz_catch(ctx_)
        return Failed();
    return true;
}

void RenderSession::Plan()
{
    indexed_ = index_.Build(ctx_, html_);
    laidOut_ = mupdf_html::LaidOutHtml(ctx_, html_);
    // The structure needs the links and ids found by the index, and the
    // ids that links and the outline point at.
    structure_.SetDocumentLanguage(document_.bodyLanguage.empty() ? document_.facts.language
                                                                  : document_.bodyLanguage);
    if (indexed_) {
        KeepLinks(index_.Links(), links_);
        std::unordered_set<std::string> targetIds;
        for (const auto& link : links_)
            if (link.uri[0] == '#')
                targetIds.insert(link.uri.substr(1));
        for (const auto& mark : document_.marks)
            targetIds.insert(mark.id);
        if (document_.marks.empty())
            CollectHeadingIds(headings_, targetIds);
        structure_.SetTargets(std::move(targetIds));
    }
    structure_.SetDocumentRightToLeft(document_.rightToLeft);
    if (indexed_ && structure_.Build(laidOut_, document_.elements, document_.bodies))
        marker_ = std::make_unique<MarkedContentWriter>(structure_, laidOut_);
    else
        notes_.push_back(std::string("the PDF has no structure tree (") +
                         (indexed_ ? "the layout holds no element" : "the layout is not MuPDF 1.21's HTML box tree") +
                         "): its text will be read back by where its lines stand, without the book's look");
    if (styles_.Overflowed())
        notes_.push_back("the book has more than " + std::to_string(mupdf_html::StyleCapture::kMostExtras) +
                         " looks of decoration, case, letter spacing and font: the rest are left out");
    window_ = std::make_unique<PageWindow>(laidOut_);
}

bool RenderSession::WritePages()
{
    fz_try(ctx_)
    {
        pdf_ = pdf_create_document(ctx_);
        pageCount_ = fz_count_pages(ctx_, html_);
        pages_.reserve(static_cast<size_t>(pageCount_));
        pdf_obj* pageTree = pdf_dict_getp(ctx_, pdf_trailer(ctx_, pdf_), "Root/Pages");
        if (!pdf_is_dict(ctx_, pageTree) || !pdf_is_array(ctx_, pdf_dict_get(ctx_, pageTree, PDF_NAME(Kids))))
            fz_throw(ctx_, FZ_ERROR_GENERIC, "the new PDF has no page tree");
        // About as many groups as pages in each: a page is found in some 2 x sqrt(pages) steps.
        const int groupSize = std::max(16, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pageCount_)))));
        for (int number = 0; number < pageCount_; ++number) {
            page_ = fz_load_page(ctx_, html_, number);
            window_->Narrow(number);
            const fz_rect area = fz_bound_page(ctx_, page_);
            device_ = pdf_page_write(ctx_, pdf_, area, &resources_, &contents_);
            hooks_.pdfFillText = device_->fill_text;
            if (marker_)
                marker_->BeginPage(ctx_, device_, contents_, number, FillTextWithInstalledGlyphs);
            else
                device_->fill_text = FillTextWithInstalledGlyphs;
            fz_run_page(ctx_, page_, device_, fz_identity, nullptr);
            if (marker_)
                marker_->EndPage(ctx_);
            fz_close_device(ctx_, device_);
            fz_drop_device(ctx_, device_);
            device_ = nullptr;
            window_->Restore();
            pageObject_ = pdf_add_page(ctx_, pdf_, area, 0, resources_, contents_);
            AppendPage(ctx_, pdf_, pageTree, pageObject_, groupSize);
            pages_.push_back(pageObject_);
            pageObject_ = nullptr;
            pdf_drop_obj(ctx_, resources_);
            resources_ = nullptr;
            fz_drop_buffer(ctx_, contents_);
            contents_ = nullptr;
            if (!indexed_ && document_.hasLinks) {
                pageLinks_ = fz_load_links(ctx_, page_);
                CollectLinks(number, pageLinks_, links_);
                fz_drop_link(ctx_, pageLinks_);
                pageLinks_ = nullptr;
            }
            fz_drop_page(ctx_, page_);
            page_ = nullptr;
        }
    }
    fz_catch(ctx_)
        return Failed();
    return true;
}

bool RenderSession::WriteLinks()
{
    // Resolve catches its own throws.
    for (const auto& link : links_)
        if (link.uri[0] == '#' && !targets_.count(link.uri))
            targets_.emplace(link.uri, indexed_ ? index_.Find(link.uri.substr(1)) : Resolve(ctx_, html_, link.uri));
    fz_try(ctx_)
    {
        for (const auto& link : links_) {
            if (link.page < 0 || link.page >= pageCount_)
                continue;
            int annotation = 0;
            if (link.uri[0] != '#') {
                annotation = AddLink(ctx_, pdf_, pages_[static_cast<size_t>(link.page)], link.area, link.uri,
                                     nullptr, 0);
            } else {
                const Target& target = targets_[link.uri];
                if (target.page >= 0 && target.page < pageCount_)
                    annotation = AddLink(ctx_, pdf_, pages_[static_cast<size_t>(link.page)], link.area, noAddress_,
                                         pages_[static_cast<size_t>(target.page)], target.y);
                if (annotation > 0 && marker_)
                    internalLinks_.push_back({annotation, link.uri.substr(1), target.y});
            }
            const int element = marker_ && link.box ? structure_.LinkOf(link.box) : -1;
            if (annotation > 0 && element >= 0)
                structure_.AddAnnotation(element, link.page, annotation);
        }
    }
    fz_catch(ctx_)
        return Failed();
    return true;
}

bool RenderSession::FindOutline()
{
    if (!document_.marks.empty()) {
        for (const auto& mark : document_.marks) {
            const Target target = indexed_ ? index_.Find(mark.id) : Resolve(ctx_, html_, "#" + mark.id);
            if (target.page >= 0)
                outline_.push_back({mark.level, mark.label, target, mark.id});
        }
    } else {
        if (!headings_) {
            fz_try(ctx_)
                headings_ = fz_load_outline(ctx_, html_);
            fz_catch(ctx_)
                return Failed();
        }
        CollectHeadings(headings_, 1, indexed_ ? &index_ : nullptr, ctx_, html_, outline_);
    }
    const int pageCount = pageCount_;
    std::erase_if(outline_, [pageCount](const OutlineEntry& entry) { return entry.target.page >= pageCount; });
    int coverPage = 0;
    if (!document_.facts.coverId.empty()) {
        const Target cover = indexed_ ? index_.Find(document_.facts.coverId)
                                      : Resolve(ctx_, html_, "#" + document_.facts.coverId);
        coverPage = cover.page >= 0 && cover.page < pageCount_ ? cover.page + 1 : 0;
    }
    facts_.coverPage = coverPage;
    return true;
}

bool RenderSession::WriteStructure()
{
    fz_try(ctx_)
    {
        SetInformation(ctx_, pdf_, document_, facts_);
        shaped_.CompleteToUnicode(ctx_, pdf_);
        if (marker_) {
            structure_.Write(ctx_, pdf_, pages_);
            for (const InternalLink& link : internalLinks_)
                if (const int element = structure_.ObjectNumberOf(structure_.TargetOf(link.id)))
                    PutLinkElement(ctx_, pdf_, link, element);
        }
        WriteOutline(ctx_, pdf_, pages_, outline_, marker_ ? &structure_ : nullptr, outlineNodes_);
    }
    fz_catch(ctx_)
        return Failed();
    return true;
}

void RenderSession::AttachFonts()
{
    fz_try(ctx_)
        bookFonts_->Attach(ctx_, pdf_);
    fz_catch(ctx_)
        std::fprintf(stderr, "wkhtmltopdf: %s: the book's fonts are left out: %s\n", shownName_.c_str(),
                     fz_caught_message(ctx_));
}

bool RenderSession::Save(const std::string& pdfPath)
{
    pdf_write_options options = pdf_default_write_options;
    // Page contents stay plain: the PDF is read once, at once, and inflating it costs more than its size.
    options.do_compress_images = 1;
    options.do_compress_fonts = 0;
    fz_try(ctx_)
    {
        const int descriptor = CreateOrTruncate(pdfPath);
        if (descriptor < 0)
            fz_throw(ctx_, FZ_ERROR_GENERIC, "cannot write '%s': %s", shownName_.c_str(), std::strerror(errno));
        output_ = NewCheckedOutput(ctx_, descriptor, shownName_);
        pdf_write_document(ctx_, pdf_, output_, &options);
        fz_close_output(ctx_, output_);
    }
    fz_catch(ctx_)
        return Failed();
    return true;
}

} // namespace

bool PdfRenderer::Render(const DocumentScan& document, const std::string& pdfPath, const std::string& shownName,
                         std::string& error)
{
    RenderSession session(document, shownName, notes_);
    bool written = session.Open();
    if (written) {
        session.Plan();
        written = session.WritePages() && session.WriteLinks() && session.FindOutline() && session.WriteStructure();
    }
    if (written) {
        session.AttachFonts();
        written = session.Save(pdfPath);
    }
    if (!written)
        error = session.Error();
    return written;
}
