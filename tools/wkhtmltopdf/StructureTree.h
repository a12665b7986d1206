#pragma once
// The book's own structure as the PDF's logical structure (a Tagged PDF):
// one element per paragraph, heading, list and item, table part, quote,
// line of preformatted code, picture and link, found in MuPDF's laid-out box
// tree with the scanned element facts. The pages add their marked content
// to the elements as they are drawn; Write puts the tree into the PDF with
// its parent tree, the catalog's /MarkInfo and each page's /StructParents.

#include "DocumentScan.h"
#include "ElementStyles.h"
#include "MupdfPrivate.h"

#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum class StructureRole {
    Document, P, H1, H2, H3, H4, H5, H6, L, LI, Lbl, LBody, Table, TR, TH, TD, BlockQuote, Pre, Code, Figure,
    Link, Span
};

// The PDF name of a role ("P", "LBody"; "Pre", which the role map makes a "Div").
const char* RoleName(StructureRole role);

struct StructureElement {
    StructureRole role = StructureRole::Document;
    int parent = -1;
    std::vector<int> children;          // elements, in the order they were found
    // Marked content and annotations, in the order they were drawn.
    struct Content {
        int page = -1;
        int mcid = -1;                  // -1: an annotation
        int annotation = -1;            // index into the tree's annotations
        long sequence = 0;              // drawing order over the whole document
    };
    std::vector<Content> content;
    bool holdsText = false;             // content goes here, not into a paragraph below
    bool pageBreakBefore = false;       // the book asks for a new page before it
    std::string listNumbering;          // L: "Disc", "Decimal", "LowerRoman", ...; "Description" for <dl>
    std::string alt;                    // Figure
    bool hasAlt = false;
    int columnSpan = 1, rowSpan = 1;    // TD, TH
    bool blockSpan = false;             // Span: a block inside a paragraph
    bool placedInline = false;          // Span: a target amid a line's text, no block
    // The look: where a block's comes from (found once the tree is whole), and its class.
    BlockSource source;
    int styleClass = -1;
    std::string language;               // its text's, where it is not the document's ("he", "zh-Hans")
    // Its direction where it is not the document's: "rtl" or "ltr"; empty: the document's.
    std::string direction;
    std::string epubType;               // the book's own semantics, written as an attribute of the OPS namespace
    std::string id;                     // its /ID: the book's id of a link or outline target
};

class StructureTree {
public:
    virtual ~StructureTree() = default;

    // Finds the elements in the laid-out tree; false when there is none to find.
    bool Build(const mupdf_html::Html* html, const std::unordered_map<std::string, ElementFacts>& facts,
               const std::unordered_set<std::string>& bodies = {});

    // The document's language (<html lang>): an element in another says so.
    void SetDocumentLanguage(const std::string& language) { documentLanguage_ = language; }
    // The ids that links and the outline point at, before Build: each is
    // given to the element it names, or else to the first element whose
    // text follows it (the heading at that place).
    void SetTargets(std::unordered_set<std::string> ids) { targets_ = std::move(ids); }
    // The element a target id was given to; -1 when none.
    int TargetOf(const std::string& id) const;
    // An element's object number once written; 0 when it was left out.
    int ObjectNumberOf(int element) const;
    // The document's direction (<body dir>): an element of the other direction says so.
    void SetDocumentRightToLeft(bool rightToLeft) { documentRightToLeft_ = rightToLeft; }

    // The document's own look: the classes of the elements' attributes.
    const ElementStyles& Styles() const { return styles_; }

    // The element that owns a word, blank or picture of a flow box; -1 when none.
    int OwnerOf(const mupdf_html::HtmlFlow* node, const mupdf_html::HtmlBox* flow) const;
    // The list item's label, which the list mark drawn beside it holds; -1 when none.
    int LabelOf(const mupdf_html::HtmlBox* listItem) const;
    // The link element of the box that carries an href; -1 when none.
    int LinkOf(const void* box) const;
    // Whether the node is the first of a flow that follows another flow of
    // the same element, so the two read as two lines.
    bool StartsSeparatedFlow(const mupdf_html::HtmlFlow* node) const { return separatedStarts_.count(node) > 0; }
    bool IsPreformatted(const mupdf_html::HtmlBox* flow) const { return preformattedFlows_.count(flow) > 0; }

    // A paragraph at the end of the document for text no element claims.
    int FallbackElement();
    // Marked content `mcid` on `page` belongs to `element`.
    void AddContent(int element, int page, int mcid);
    // An annotation (a link's area, object `objectNumber`) on `page` belongs to `element`.
    void AddAnnotation(int element, int page, int objectNumber);

    const std::vector<StructureElement>& Elements() const { return elements_; }

    // Writes the structure tree, the parent tree, /StructParents and /Tabs
    // of every page and the catalog's /MarkInfo. Throws MuPDF's errors.
    void Write(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages);

private:
    struct TreeObjects {
        std::vector<pdf_obj*> references;   // per element, null for those left out
        std::vector<pdf_obj*> made;         // the dictionaries as made, which the document holds too
        std::vector<pdf_obj*> names;
        pdf_obj* root;
        pdf_obj* parentTree;
    };

    int NewElement(StructureRole role, int parent);
    // The element takes its look from a block box; space that enclosing boxes without elements left goes with it.
    void TakeLook(int element, const mupdf_html::HtmlBox* styleBox, const mupdf_html::HtmlBox* placeBox,
                  bool ownMargins, bool placed);
    void FindClasses();
    // An inline box that stands as a span of its own (its look is not its text's surroundings').
    bool IsStyledSpan(const mupdf_html::HtmlBox* box);
    void WriteObjects(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages,
                      const std::vector<bool>& kept, const std::vector<long>& first,
                      const std::vector<std::vector<int>>& owners, TreeObjects& objects);
    int AttachFlow(const mupdf_html::HtmlBox* flow, int parent);
    void ReadFlow(const mupdf_html::HtmlBox* flow, int owner, bool preformatted);
    void NoteLanguage(const mupdf_html::HtmlBox* flow, int owner);
    StructureRole RoleOf(const mupdf_html::HtmlBox* box, const ElementFacts** facts) const;
    void NoteInlineTargets(const mupdf_html::HtmlFlow* node, const mupdf_html::HtmlBox* flow, int leaf);
    void BindPendingTargets(int leaf, int innermost);
    bool IsTarget(const char* id) const { return id && !targets_.empty() && targets_.count(id) > 0; }

    std::vector<StructureElement> elements_;
    ElementStyles styles_;
    // Vertical space of boxes without elements, for the next block and the last one.
    struct OpenBox {
        const mupdf_html::HtmlBox* box;
        size_t blocksBefore;        // lookBlocks_ when the box opened
        bool body;                  // a body of the book's own: its margins are the page's
    };
    std::vector<OpenBox> openBoxes_;
    std::vector<int> lookBlocks_;       // elements that took a block's look, in order
    float pendingBefore_ = 0;
    std::string documentLanguage_;
    bool documentRightToLeft_ = false;
    std::vector<bool> lastWasFlow_;     // per element: the last thing found in it was a flow's text
    bool pendingPageBreak_ = false;
    std::unordered_map<const mupdf_html::HtmlBox*, int> flowOwner_;
    std::unordered_map<const mupdf_html::HtmlBox*, int> inlineOwner_;      // links and pictures
    std::unordered_map<const mupdf_html::HtmlBox*, int> labels_;
    std::unordered_map<const mupdf_html::HtmlFlow*, int> codeLineOf_;
    std::unordered_set<const mupdf_html::HtmlBox*> preformattedFlows_;
    std::unordered_set<const mupdf_html::HtmlBox*> styledSpans_;
    std::unordered_map<const mupdf_html::HtmlBox*, bool> spanLooks_;     // every inline box looked at
    const mupdf_html::HtmlBox* lastLooked_ = nullptr;
    bool lastLookedStyled_ = false;
    mutable const mupdf_html::HtmlBox* lastLeaf_ = nullptr;
    mutable const mupdf_html::HtmlBox* lastFlow_ = nullptr;
    mutable int lastLeafOwner_ = -1;
    std::unordered_map<const mupdf_html::HtmlFlow*, bool> separatedStarts_;
    const std::unordered_map<std::string, ElementFacts>* facts_ = nullptr;
    long sequence_ = 0;
    struct Annotation {
        int page;
        int objectNumber;
    };
    std::vector<Annotation> annotations_;
    // Target ids met but not yet given to an element: each waits for the
    // next text, and goes to its own element (block or inline box) when
    // that text lies in it.
    struct PendingTarget {
        std::string id;
        int element = -1;                           // a block's own element
        const mupdf_html::HtmlBox* box = nullptr;   // an inline box, whose element the text may create
    };
    std::unordered_set<std::string> targets_;
    std::vector<PendingTarget> pendingTargets_;
    std::unordered_map<std::string, int> targetElements_;
    std::unordered_set<const mupdf_html::HtmlBox*> notedTargetBoxes_;
    std::unordered_set<const mupdf_html::HtmlBox*> targetSpans_;   // inline targets amid text: a Span each
    std::vector<bool> hasText_;                     // per element: text has been found in it
    std::vector<int> objectNumbers_;                // per element, once written
};
