// The adapter over MuPDF 1.21's private records reads what MuPDF itself
// gives through its public calls: each word where the structured text puts
// its first letter, in the font, size and colour the page draws it with;
// the links fz_load_links finds; the pages fz_count_pages counts; the
// headings fz_load_outline lists; the text object the PDF device opens.
// What no public call gives (the extras of a computed style) is checked
// against the style sheet that set it.

#include "MupdfPrivate.h"
#include "PageWindow.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace mupdf_html;

namespace {

// The tests find their place in this page by its words and ids, so both are fixed points: WordOf
// takes the first exact match, which makes "Heading" the h1's word and not the h2's. The u rule
// carries its underline in the quotes property, and the style test expects it back as
// extras->underline.
const char* const kBook = R"(<!DOCTYPE html><html><head><title>T</title><style>
@font-face { font-family: "Book Lig"; src: url(ligature.ttf) }
body { font-family: serif }
h1 { text-align: center; color: #a01010 }
p.first { text-indent: 2em; margin: 1.5em 1em 0.5em 3em; text-align: justify }
.sc { font-variant: small-caps; letter-spacing: 0.1em; text-transform: uppercase }
.lig { font-family: "Book Lig", serif }
u { quotes: "-paginor-decoration underline" }
sup { font-size: 0.7em }
</style></head><body>
<h1 id="top">The Heading</h1>
<p class="first">First paragraph words with <a href="https://example.org/">a link</a> and
<span class="sc">small capitals</span>, <u>underlined</u> and <sup>raised</sup>.</p>
<h2>Second Heading</h2>
<p class="lig">Other Thin words in the book's own font.</p>
%FILLER%
<p id="late">The last paragraph, on a later page.</p>
</body></html>)";

// Position is the pen origin of the word's first letter, counted from the content area of its own
// page, whereas the tree counts y through all pages. The font is a bare pointer without a
// reference of its own, kept only to be compared by address.
struct Word {
    float x, y;
    std::string text;
    fz_font* font;
    float size;
    int color;
};

class MupdfPrivateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder. A
        // folder left by an earlier process with the same id is cleared first.
        folder = fs::temp_directory_path() / ("paginor-mupdf-private-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(PAGINOR_SOURCE_DIR "/tests/data/fonts/ligature.ttf", folder / "ligature.ttf");
        std::string filler;
        // Sixty paragraphs push the "late" paragraph off the first page and give the word
        // comparison several hundred words to work on.
        for (int i = 0; i < 60; ++i)
            filler += "<p>Filler paragraph number " + std::to_string(i) + " that takes up room on the page.</p>";
        std::string book = kBook;
        // The 8 is the length of "%FILLER%", so the whole marker goes and nothing after it.
        book.replace(book.find("%FILLER%"), 8, filler);
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete when Open reads it.
        std::ofstream(folder / "book.html") << book;
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        ASSERT_NE(ctx, nullptr);
        fz_register_document_handlers(ctx);
    }
    void TearDown() override
    {
        fz_drop_context(ctx);
        fs::remove_all(folder);
    }

    // Hands the caller a laid-out document to drop. The page is 420 by 595 points with an em of
    // 11, and the sizes the tests expect rest on that em: 22 for the h1, 33 for a margin of 3em.
    fz_document* Open()
    {
        fz_document* document = fz_open_document(ctx, (folder / "book.html").c_str());
        fz_layout_document(ctx, document, 420, 595, 11);
        return document;
    }

    // The words of a page as MuPDF's structured text gives them: each
    // word's first letter, in content-area coordinates.
    std::vector<Word> WordsOf(fz_document* document, int number, const Html* html)
    {
        std::vector<Word> words;
        fz_page* page = fz_load_page(ctx, document, number);
        fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, nullptr);
        for (fz_stext_block* block = text->first_block; block; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
                // Set anew for every line, so a line's first letter starts a word even with no
                // space before it. This also means words.back() below has an entry to append to.
                bool start = true;
                for (fz_stext_char* c = line->first_char; c; c = c->next) {
                    if (c->c == ' ') {
                        start = true;
                        continue;
                    }
                    // Structured text counts from the corner of the page and the tree from the
                    // content area, so the margins come off here.
                    if (start)
                        words.push_back({c->origin.x - PageMargin(html, kLeft), c->origin.y - PageMargin(html, kTop), "",
                                         c->font, c->size, c->color});
                    char utf8[8] = "";
                    // fz_runetochar returns the number of bytes written, at most four, and the
                    // terminator goes right after them.
                    utf8[fz_runetochar(utf8, c->c)] = 0;
                    words.back().text += utf8;
                    start = false;
                }
            }
        }
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
        return words;
    }

    fs::path folder;
    fz_context* ctx = nullptr;
};

// Words of the laid-out tree that lie on a page, in order: each first
// piece (a word in two styles, "raised" and ".", is two pieces).
void TreeWords(const HtmlBox* box, float top, float bottom, std::vector<const HtmlFlow*>& out)
{
    // Walks depth first, which gives the words in document order. Flow boxes hold the words; other
    // boxes are only descended into.
    for (const HtmlBox* child = Down(box); child; child = Next(child)) {
        if (BoxKindOf(child) == BoxKind::Flow) {
            bool inWord = false;
            for (const HtmlFlow* node = FirstFlow(child); node; node = Next(node)) {
                const bool word = FlowKindOf(node) == FlowKind::Word;
                // The range takes in top but not bottom, so a word exactly on a page boundary
                // counts for the later page alone. Passing -1e9 and 1e9 takes the whole tree.
                if (word && !inWord && PlaceOf(node).y >= top && PlaceOf(node).y < bottom)
                    out.push_back(node);
                // An anchor between two pieces does not end a word; any other node that is not a
                // word does. In "raised" followed by ".", the second piece comes while inWord is
                // still true and is left out. This is set even when the first piece is out of
                // range, so a later piece never stands in for it.
                inWord = word || (inWord && FlowKindOf(node) == FlowKind::Anchor);
            }
        } else {
            TreeWords(child, top, bottom, out);
        }
    }
}

// Looks at the box itself before its children, so the first match in document order wins. Boxes
// without an id are passed over, and nullptr means no box has it.
const HtmlBox* BoxWithId(const HtmlBox* box, const char* id)
{
    if (IdOf(box) && std::strcmp(IdOf(box), id) == 0)
        return box;
    for (const HtmlBox* child = Down(box); child; child = Next(child))
        if (const HtmlBox* found = BoxWithId(child, id))
            return found;
    return nullptr;
}

// Matches the exact text of a word's first piece. The "." after "raised" is a later piece and
// cannot be found this way.
const HtmlFlow* WordOf(const HtmlBox* root, const char* text)
{
    std::vector<const HtmlFlow*> words;
    TreeWords(root, -1e9f, 1e9f, words);
    for (const HtmlFlow* word : words)
        if (std::strcmp(TextOf(word), text) == 0)
            return word;
    return nullptr;
}

TEST_F(MupdfPrivateTest, WordsAreWhereTheStructuredTextPutsThemInTheirDrawnFontSizeAndColour)
{
    const StyleCapture capture;
    ASSERT_TRUE(StyleCapture::PropertiesAsExpected());
    fz_document* document = Open();
    ASSERT_TRUE(IsHtmlDocument(ctx, document));
    const Html* html = LaidOutHtml(ctx, document);
    ASSERT_NE(html, nullptr);
    const int pages = fz_count_pages(ctx, document);
    ASSERT_GE(pages, 2);
    // The pages MuPDF counts are those the laid-out tree fills.
    EXPECT_EQ(static_cast<int>(std::ceil(PlaceOf(RootBox(html)).b / PageHeight(html))), pages);
    size_t compared = 0;
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        const std::vector<Word> drawn = WordsOf(document, page, html);
        std::vector<const HtmlFlow*> laid;
        // Tree positions run on from page to page: page 2 begins at twice the page height. The
        // same offset is taken off again before y is compared.
        const float top = static_cast<float>(page) * PageHeight(html);
        TreeWords(RootBox(html), top, top + PageHeight(html), laid);
        // Has to stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(drawn.size(), laid.size());
        for (size_t at = 0; at < drawn.size(); ++at) {
            const HtmlFlow* node = laid[at];
            const FlowPlace place = PlaceOf(node);
            const HtmlBox* box = BoxOf(node);
            const BoxStyle style = StyleOf(box);
            SCOPED_TRACE(TextOf(node));
            EXPECT_NEAR(place.x, drawn[at].x, 0.5);
            EXPECT_NEAR(place.y - top, drawn[at].y, 0.5);
            EXPECT_EQ(FontOf(box), drawn[at].font);
            EXPECT_EQ(style.font, drawn[at].font);
            EXPECT_NEAR(EmOf(box), drawn[at].size, 0.01);
            // Packs the three components as 0xRRGGBB, so the heading's #a01010 becomes 0xa01010.
            // The mask ignores whatever the drawn colour holds above those 24 bits.
            EXPECT_EQ((style.color.r << 16) | (style.color.g << 8) | style.color.b, drawn[at].color & 0xFFFFFF);
            ++compared;
        }
    }
    // Guards against a pass with little or nothing compared. The filler alone has 60 paragraphs of
    // 11 words, 660 in all.
    EXPECT_GT(compared, 200u);
    fz_drop_document(ctx, document);
}

TEST_F(MupdfPrivateTest, LinksHeadingsAndTargetsAreThoseMuPdfFinds)
{
    const StyleCapture capture;
    fz_document* document = Open();
    const Html* html = LaidOutHtml(ctx, document);
    ASSERT_NE(html, nullptr);
    // The link: its box carries the href MuPDF's page links name, where its word stands.
    const HtmlFlow* word = WordOf(RootBox(html), "link");
    ASSERT_NE(word, nullptr);
    const HtmlBox* linkBox = BoxOf(word);
    // The href sits on the link's element, which may be some levels above the box that holds the
    // word, so climb to the nearest box that has one.
    while (linkBox && !HrefOf(linkBox))
        linkBox = Up(linkBox);
    ASSERT_NE(linkBox, nullptr);
    fz_page* page = fz_load_page(ctx, document, 0);
    fz_link* links = fz_load_links(ctx, page);
    ASSERT_NE(links, nullptr);
    EXPECT_STREQ(links->uri, HrefOf(linkBox));
    // The link covers "a link" and the word is only its second half, so its rectangle must enclose
    // the word and not equal it. The margin is added because link rectangles are in page
    // coordinates.
    EXPECT_LE(links->rect.x0, PlaceOf(word).x + PageMargin(html, kLeft) + 0.5);
    EXPECT_GE(links->rect.x1, PlaceOf(word).x + PlaceOf(word).w + PageMargin(html, kLeft) - 0.5);
    fz_drop_link(ctx, links);
    fz_drop_page(ctx, page);
    // An id's box lies on the page MuPDF resolves it to.
    const HtmlBox* late = BoxWithId(RootBox(html), "late");
    ASSERT_NE(late, nullptr);
    const fz_link_dest target = fz_resolve_link_dest(ctx, document, "#late");
    EXPECT_EQ(fz_page_number_from_location(ctx, document, target.loc),
              static_cast<int>(std::floor(PlaceOf(late).y / PageHeight(html))));
    // Without this, a target wrongly resolved to page 0 and a box wrongly placed there would
    // agree.
    EXPECT_GT(fz_page_number_from_location(ctx, document, target.loc), 0);
    fz_drop_document(ctx, document);

    // The headings taken before the layout are those MuPDF lists after it.
    fz_document* first = fz_open_document(ctx, (folder / "book.html").c_str());
    // Must come before the layout call below; the list is then compared with one loaded from a
    // separate document that was laid out first.
    fz_outline* taken = TakeHeadings(ctx, first);
    fz_layout_document(ctx, first, 420, 595, 11);
    fz_document* second = Open();
    fz_outline* listed = fz_load_outline(ctx, second);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(listed, nullptr);
    std::vector<std::string> takenTitles, listedTitles;
    // Lists a title, then its children, then its siblings. The lambda is passed to itself because
    // it cannot name itself while its type is being deduced.
    const auto titles = [](const fz_outline* node, std::vector<std::string>& out, const auto& self) -> void {
        for (; node; node = node->next) {
            out.emplace_back(node->title ? node->title : "");
            self(node->down, out, self);
        }
    };
    titles(taken, takenTitles, titles);
    titles(listed, listedTitles, titles);
    // The literal list keeps two equally empty or equally wrong outlines from passing as a match.
    EXPECT_EQ(takenTitles, (std::vector<std::string>{"The Heading", "Second Heading"}));
    EXPECT_EQ(takenTitles, listedTitles);
    fz_drop_outline(ctx, taken);
    fz_drop_outline(ctx, listed);
    fz_drop_document(ctx, first);
    fz_drop_document(ctx, second);
}

TEST_F(MupdfPrivateTest, StylesAreTheComputedOnesWithTheirExtras)
{
    const StyleCapture capture;
    fz_document* document = Open();
    const Html* html = LaidOutHtml(ctx, document);
    ASSERT_NE(html, nullptr);
    // The word's own box is inline; two steps up is the block of the h1, which holds the
    // block-level values.
    const HtmlBox* heading = Up(Up(BoxOf(WordOf(RootBox(html), "Heading"))));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(HeadingLevel(heading), 1);
    const BoxStyle headingStyle = StyleOf(heading);
    EXPECT_EQ(headingStyle.textAlign, TextAlign::Center);
    EXPECT_EQ(headingStyle.color.r, 0xa0);
    // The book sets no size for h1, so this is MuPDF's default of 2em: 2 × 11 = 22.
    EXPECT_NEAR(EmOf(heading), 22, 0.01);
    EXPECT_TRUE(headingStyle.extras->bold);

    const HtmlBox* first = Up(Up(BoxOf(WordOf(RootBox(html), "First"))));
    ASSERT_EQ(BoxKindOf(first), BoxKind::Block);
    const BoxStyle style = StyleOf(first);
    EXPECT_EQ(style.textAlign, TextAlign::Justify);
    // Style lengths stay as the sheet wrote them, a number and a unit, with 'm' for em. Only the
    // laid-out places further down are in points.
    EXPECT_EQ(style.textIndent.unit, 'm');
    EXPECT_FLOAT_EQ(style.textIndent.value, 2);
    EXPECT_FLOAT_EQ(style.margin[kTop].value, 1.5f);
    EXPECT_FLOAT_EQ(style.margin[kLeft].value, 3);
    // The laid-out place: the left margins in points, the first word indented from them.
    // (The body's own margin is MuPDF's 1em.)
    EXPECT_NEAR(PlaceOf(first).x, 11 + 33, 0.01);
    EXPECT_NEAR(PlaceOf(WordOf(RootBox(html), "First")).x, 11 + 33 + 22, 0.01);

    // The word is found in lower case although its style asks for uppercase: the transform is
    // recorded in the extras and the tree's text stays as written.
    const BoxStyle capitals = StyleOf(BoxOf(WordOf(RootBox(html), "small")));
    EXPECT_TRUE(capitals.smallCaps);
    EXPECT_EQ(capitals.extras->transform, TextTransform::Uppercase);
    EXPECT_EQ(capitals.extras->letterSpacing.unit, 'm');
    EXPECT_FLOAT_EQ(capitals.extras->letterSpacing.value, 0.1f);
    // The .sc rule names no family, so this one is inherited from body.
    EXPECT_EQ(capitals.extras->fontFamily, "serif");
    EXPECT_TRUE(StyleOf(BoxOf(WordOf(RootBox(html), "underlined"))).extras->underline);
    EXPECT_FALSE(StyleOf(first).extras->underline);
    // The book sets only the size of sup; the raised position comes from MuPDF's default style
    // sheet.
    EXPECT_EQ(StyleOf(BoxOf(WordOf(RootBox(html), "raised"))).verticalAlign, VerticalAlign::Super);

    // The book's own family, as its style sheet writes it.
    EXPECT_EQ(StyleOf(BoxOf(WordOf(RootBox(html), "Other"))).extras->fontFamily, "\"Book Lig\", serif");
    fz_drop_document(ctx, document);
}

// MuPDF made a new font for every small-caps box of a built-in family; each
// now takes the one made for its face (the face's plain boxes use it too),
// and a face set to a size it already has keeps it.
TEST_F(MupdfPrivateTest, SmallCapsBoxesOfAFaceShareItsFont)
{
    std::string book = "<html><head><style>body { font-family: Times } .sc { font-variant: small-caps } "
                       ".bold { font-weight: bold }</style></head><body>";
    // Forty lines give forty separate boxes of each kind, so a set holding a single font shows
    // that they share it.
    for (int line = 0; line < 40; ++line)
        book += "<p>Plain <span class=\"sc\">Keeper</span> <b>Strong</b> <span class=\"sc bold\">Watch</span></p>";
    // Opening the stream truncates the file, so this replaces the book SetUp wrote.
    std::ofstream(folder / "book.html") << book << "</body></html>";
    fz_document* document = Open();
    const Html* html = LaidOutHtml(ctx, document);
    ASSERT_NE(html, nullptr);
    std::vector<const HtmlFlow*> words;
    TreeWords(RootBox(html), -1e9f, 1e9f, words);
    std::map<std::string, std::set<fz_font*>> fonts;     // by word
    for (const HtmlFlow* word : words)
        fonts[TextOf(word)].insert(FontOf(BoxOf(word)));
    ASSERT_EQ(fonts["Keeper"].size(), 1u);
    ASSERT_EQ(fonts["Watch"].size(), 1u);
    EXPECT_EQ(fonts["Keeper"], fonts["Plain"]);
    EXPECT_EQ(fonts["Watch"], fonts["Strong"]);
    EXPECT_NE(fonts["Keeper"], fonts["Watch"]);
    // The second word is the first "Keeper". It shares the plain font, yet its style must still
    // say small caps.
    EXPECT_TRUE(StyleOf(BoxOf(words[1])).smallCaps);

    // The char size: set again when anything else changed the face's size meanwhile.
    FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, *fonts["Plain"].begin()));
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so 10 * 64 gives 10 pixels per
    // em. The repeated call asks for the size already set and must succeed and leave it.
    ASSERT_EQ(FT_Set_Char_Size(face, 10 * 64, 10 * 64, 72, 72), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 10 * 64, 10 * 64, 72, 72), 0);
    EXPECT_EQ(face->size->metrics.x_ppem, 10);
    // Changes the size by another FreeType call. The next request for 10 equals the last one made
    // through FT_Set_Char_Size, but the face is now at 30, so it has to take effect again.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 30), 0);
    EXPECT_EQ(face->size->metrics.x_ppem, 30);
    ASSERT_EQ(FT_Set_Char_Size(face, 10 * 64, 10 * 64, 72, 72), 0);
    EXPECT_EQ(face->size->metrics.x_ppem, 10);
    fz_drop_document(ctx, document);
}

TEST_F(MupdfPrivateTest, PageWindowLeavesTheTreeWhole)
{
    fz_document* document = Open();
    Html* html = LaidOutHtml(ctx, document);
    ASSERT_NE(html, nullptr);
    std::vector<const HtmlFlow*> before, after, narrowed;
    TreeWords(RootBox(html), -1e9f, 1e9f, before);
    {
        PageWindow window(html);
        window.Narrow(1);
        TreeWords(RootBox(html), -1e9f, 1e9f, narrowed);
        window.Restore();
    }
    // Equality here is of node addresses, so the same nodes must be back in the same order, not
    // merely the same words.
    TreeWords(RootBox(html), -1e9f, 1e9f, after);
    EXPECT_EQ(before, after);
    EXPECT_LT(narrowed.size(), before.size());
    fz_drop_document(ctx, document);
}

TEST_F(MupdfPrivateTest, PdfDeviceSaysWhenItsTextObjectIsOpen)
{
    pdf_document* pdf = pdf_create_document(ctx);
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    // The device writes into contents as it is used, which lets the test read the page's operators
    // before the device is closed. Both resources and contents are the caller's to drop.
    fz_device* device = pdf_page_write(ctx, pdf, fz_make_rect(0, 0, 100, 100), &resources, &contents);
    EXPECT_FALSE(PdfDeviceInText(device));
    fz_font* font = fz_new_base14_font(ctx, "Times-Roman");
    fz_text* text = fz_new_text(ctx);
    fz_show_string(ctx, text, font, fz_scale(10, 10), "Hi", 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    const float black[3] = {0, 0, 0};
    fz_fill_text(ctx, device, text, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    EXPECT_TRUE(PdfDeviceInText(device));
    const std::string written(reinterpret_cast<const char*>(contents->data), contents->len);
    EXPECT_NE(written.find("BT"), std::string::npos);
    // BT opens a text object and ET ends it, so a BT with no ET means the object is still open, as
    // PdfDeviceInText claims.
    EXPECT_EQ(written.find("ET"), std::string::npos);
    // A path ends the text object, as the device writes it.
    fz_path* path = fz_new_path(ctx);
    fz_rectto(ctx, path, 0, 0, 5, 5);
    fz_fill_path(ctx, device, path, 0, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    EXPECT_FALSE(PdfDeviceInText(device));
    // Reads the buffer afresh, since written is a copy from before the path and the buffer's data
    // may have moved as it grew.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(contents->data), contents->len).find("ET"), std::string::npos);
    fz_drop_path(ctx, path);
    fz_drop_text(ctx, text);
    fz_drop_font(ctx, font);
    // A device is closed before it is dropped so that it can finish its output; dropping alone
    // would discard it unfinished.
    fz_close_device(ctx, device);
    fz_drop_device(ctx, device);
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
    pdf_drop_document(ctx, pdf);
}

} // namespace
