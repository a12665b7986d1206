/*
 * Turns the boxes of a laid-out HTML document into a PDF structure tree. Build walks the boxes
 * once and fills an array of elements in which a parent stands before its children, noting which
 * element owns each flow, inline box or line of code. Lookups such as OwnerOf and LabelOf then
 * lead from a box or node to its element, and AddContent and AddAnnotation record what was drawn
 * under one running sequence number. Write drops the elements left empty, orders the rest by that
 * sequence and makes the PDF objects. So Build comes first, content is added before Write, and
 * ObjectNumberOf has answers only after Write.
 */
#include "StructureTree.h"

#include "LayoutIndex.h"

#include <algorithm>
#include <cstring>

using namespace mupdf_html;

namespace {

// Indexed by the number of the role in RoleName and WriteObjects, so the order has to follow
// StructureRole.
constexpr const char* kRoleNames[] = {"Document", "P",  "H1",  "H2",    "H3",    "H4",         "H5",  "H6",
                                      "L",        "LI", "Lbl", "LBody", "Table", "TR",         "TH",  "TD",
                                      "BlockQuote", "Pre", "Code", "Figure", "Link", "Span"};

// Roles whose content is running text. Build turns a block without a role of its own inside one of
// them into a Span placed as a block, where elsewhere such a block gets no element.
bool IsPhrasing(StructureRole role)
{
    switch (role) {
    case StructureRole::P:
    case StructureRole::H1:
    case StructureRole::H2:
    case StructureRole::H3:
    case StructureRole::H4:
    case StructureRole::H5:
    case StructureRole::H6:
    case StructureRole::Span:
    case StructureRole::Lbl:
    case StructureRole::Code:
        return true;
    default:
        return false;
    }
}

// Elements kept in the tree even when they hold nothing: a blank line of
// code, a cell, an item.
bool KeptEmpty(StructureRole role)
{
    // Lbl is not among them: an item's label that no marker or text went into disappears in Write,
    // while the item and its body stay.
    return role == StructureRole::Document || role == StructureRole::Code || role == StructureRole::TD ||
           role == StructureRole::TH || role == StructureRole::LI || role == StructureRole::LBody;
}

// MuPDF's list-style-type numbers (LST_NONE, LST_DISC, ...).
const char* ListNumbering(int listStyleType)
{
    enum {
        kListNone, kListDisc, kListCircle, kListSquare, kListDecimal, kListDecimalZero, kListLowerRoman,
        kListUpperRoman, kListLowerGreek, kListUpperGreek, kListLowerLatin, kListUpperLatin, kListLowerAlpha,
        kListUpperAlpha
    };
    switch (listStyleType) {
    case kListNone: return "None";
    case kListDisc: return "Disc";
    case kListCircle: return "Circle";
    case kListSquare: return "Square";
    case kListLowerRoman: return "LowerRoman";
    case kListUpperRoman: return "UpperRoman";
    case kListLowerAlpha:
    case kListLowerLatin: return "LowerAlpha";
    case kListUpperAlpha:
    case kListUpperLatin: return "UpperAlpha";
    // Greek and zero-padded numbering have no value of their own in PDF's ListNumbering, so they
    // and unknown numbers count as Decimal.
    default: return "Decimal";
    }
}

// Spaces, breaks and anchors alone do not count as content, so AttachFlow makes no paragraph for a
// flow of only these.
bool HasWords(const HtmlBox* flow)
{
    for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node))
        if (FlowKindOf(node) == FlowKind::Word || FlowKindOf(node) == FlowKind::Image)
            return true;
    return false;
}

bool HasBreak(const HtmlBox* flow)
{
    for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node))
        if (FlowKindOf(node) == FlowKind::Break)
            return true;
    return false;
}

// Breaks and anchors are left out: ReadFlow uses a break just to end a line of code, and an anchor
// just for its ids.
bool IsDrawable(const HtmlFlow* node)
{
    const FlowKind kind = FlowKindOf(node);
    return kind == FlowKind::Word || kind == FlowKind::Space || kind == FlowKind::Image || kind == FlowKind::SoftHyphen;
}

// The namespace of EPUB's own attributes (epub:type).
constexpr const char* kOpsNamespace = "http://www.idpf.org/2007/ops";

// Names our version of MuPDF has no constant for.
void PutName(fz_context* ctx, pdf_obj* dict, const char* key, const char* value)
{
    pdf_dict_puts_drop(ctx, dict, key, pdf_new_name(ctx, value));
}

// The array owns the new dictionary. The pointer returned is borrowed, so callers fill it and do
// not drop it.
pdf_obj* AttributeDict(fz_context* ctx, pdf_obj* attributes, const char* owner)
{
    pdf_obj* dict = pdf_array_push_dict(ctx, attributes, 4);
    pdf_dict_put_name(ctx, dict, PDF_NAME(O), owner);
    return dict;
}

} // namespace

const char* RoleName(StructureRole role)
{
    return kRoleNames[static_cast<int>(role)];
}

// Keeps the boxes from which FindClasses later works out the element's class. A placed element
// also takes over the space that enclosing boxes left waiting above it, and joins lookBlocks_,
// where Build finds the last block to give space below to.
void StructureTree::TakeLook(int element, const HtmlBox* styleBox, const HtmlBox* placeBox, bool ownMargins,
                             bool placed)
{
    StructureElement& target = elements_[static_cast<size_t>(element)];
    target.source.styleBox = styleBox;
    target.source.placeBox = placeBox;
    target.source.ownMargins = ownMargins;
    target.source.placed = placed;
    if (!placed)
        return;
    target.source.extraBefore = pendingBefore_;
    target.source.referenceLeft = styles_.ReferenceLeft();
    target.source.referenceRight = styles_.ReferenceRight();
    // The waiting space is spent on one block; left standing, it would be added again to the next.
    pendingBefore_ = 0;
    lookBlocks_.push_back(element);
}

// Each element's class, once the tree and the space around it are known.
void StructureTree::FindClasses()
{
    // Runs after the walk, because a box that closes late can still raise extraAfter of a block
    // made long before.
    elements_[0].styleClass = styles_.DocumentClass();
    for (StructureElement& element : elements_) {
        if (!element.source.styleBox)
            continue;
        BlockSource source = element.source;
        // A direction stated on the element wins over the document's: in a right-to-left document
        // "ltr" gives false and an empty direction gives true.
        source.rightToLeft = element.direction == "rtl" || (element.direction.empty() && documentRightToLeft_);
        element.styleClass = styles_.BlockClass(source);
    }
}

// Returns an index, not a pointer: adding an element can move the whole array, so a reference to
// an element must not be used after another call of this. The index is also higher than the
// parent's, which Write relies on.
int StructureTree::NewElement(StructureRole role, int parent)
{
    const int index = static_cast<int>(elements_.size());
    StructureElement element;
    element.role = role;
    element.parent = parent;
    // A waiting page break goes to the first element made after it and is then used up, so a list
    // that starts a page carries it and its first item does not.
    element.pageBreakBefore = pendingPageBreak_;
    pendingPageBreak_ = false;
    elements_.push_back(std::move(element));
    // These two run parallel to elements_ and have to grow with it.
    lastWasFlow_.push_back(false);
    hasText_.push_back(false);
    if (parent >= 0) {
        elements_[static_cast<size_t>(parent)].children.push_back(index);
        // A child element interrupts the parent's run of flows, so the next flow there is not
        // treated as a direct continuation of the last one.
        lastWasFlow_[static_cast<size_t>(parent)] = false;
    }
    return index;
}

// Chooses the role from the strongest sign to the weakest: the table kinds of the layout, then the
// tag from the book's markup, then the list number and heading level MuPDF found. Document stands
// for a box that gets no role. `facts` is set to null when the box has no id or nothing is known
// under it.
StructureRole StructureTree::RoleOf(const HtmlBox* box, const ElementFacts** facts) const
{
    *facts = nullptr;
    if (IdOf(box)) {
        const auto found = facts_->find(IdOf(box));
        if (found != facts_->end())
            *facts = &found->second;
    }
    // Empty without facts, so the tag tests below fail and the layout's own signs decide.
    const std::string& tag = *facts ? (*facts)->tag : std::string();
    switch (BoxKindOf(box)) {
    case BoxKind::Table: return StructureRole::Table;
    case BoxKind::TableRow: return StructureRole::TR;
    case BoxKind::TableCell: return tag == "th" ? StructureRole::TH : StructureRole::TD;
    default: break;
    }
    // A paragraph marked as a title counts as a heading: level 2 gives H1 + 2 - 1, which is H2.
    // This and the two sums below need H1 to H6 to follow each other in the enum.
    if (tag == "p" && (*facts)->titleLevel >= 1 && (*facts)->titleLevel <= 6)
        return static_cast<StructureRole>(static_cast<int>(StructureRole::H1) + (*facts)->titleLevel - 1);
    if (tag == "p" || tag == "address" || tag == "caption")
        return StructureRole::P;
    // For "h3" the digit gives '3' - '1' = 2, and H1 + 2 is H3.
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')
        return static_cast<StructureRole>(static_cast<int>(StructureRole::H1) + (tag[1] - '1'));
    if (tag == "ul" || tag == "ol" || tag == "menu" || tag == "dir" || tag == "dl")
        return StructureRole::L;
    // Terms and descriptions are items too, as their dl is a list; Build tells them apart again by
    // the tag.
    if (tag == "li" || tag == "dt" || tag == "dd" || ListItemNumber(box))
        return StructureRole::LI;
    if (tag == "blockquote")
        return StructureRole::BlockQuote;
    if (tag == "pre")
        return StructureRole::Pre;
    if (tag == "img")
        return StructureRole::Figure;
    if (HeadingLevel(box) >= 1 && HeadingLevel(box) <= 6)
        return static_cast<StructureRole>(static_cast<int>(StructureRole::H1) + HeadingLevel(box) - 1);
    return StructureRole::Document;     // none of its own
}

// Walks the boxes depth first with a stack of its own and makes the elements in reading order.
// Returns false, with no element made, when there is no layout or no root box. `facts` is kept by
// pointer and has to stay alive during the walk.
bool StructureTree::Build(const Html* html, const std::unordered_map<std::string, ElementFacts>& facts,
                          const std::unordered_set<std::string>& bodies)
{
    if (!html || !RootBox(html))
        return false;
    const HtmlBox* root = RootBox(html);
    facts_ = &facts;
    NewElement(StructureRole::Document, -1);
    // The document's own direction, which its elements' indents and alignment are read in.
    if (documentRightToLeft_)
        elements_[0].direction = "rtl";
    // A box that is neither a flow nor inline comes up twice: once to make its element and queue
    // its children, and once more, with `leaving` set, when everything inside it is done.
    struct Step {
        const HtmlBox* box;
        int parent;         // the element the box's content goes into
        bool leaving;
    };
    // <body> (MuPDF's root stands for <html>): the measure of the book's lengths and sizes.
    const HtmlBox* body = Down(root);
    styles_.SetReference(body);
    std::vector<Step> steps{{root, 0, false}};
    std::vector<const HtmlBox*> children;
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const HtmlBox* box = step.box;
        if (step.leaving) {
            // The break is passed on to the first element made after this box.
            if (BreaksPageAfter(box))
                pendingPageBreak_ = true;
            // A box without an element of its own: its space below goes to its last block, or to the next.
            if (!openBoxes_.empty() && openBoxes_.back().box == box && openBoxes_.back().body) {
                // Pairs with EnterBody below: from here on lengths are no longer measured against
                // that body.
                styles_.LeaveBody();
                openBoxes_.pop_back();
            } else if (!openBoxes_.empty() && openBoxes_.back().box == box) {
                // The space the box adds under its content: the margin in points, the border and
                // the padding.
                const BoxPlace place = PlaceOf(box);
                const float below = ElementStyles::Points(StyleOf(box).margin[kBottom], place.em, place.w) +
                                    place.border[kBottom] + place.padding[kBottom];
                // More blocks than when the box was opened means that one was placed inside, and
                // the last of them takes the space. The larger value wins instead of the sum:
                // nested boxes with 12 and then 8 points below leave 12.
                if (lookBlocks_.size() > openBoxes_.back().blocksBefore) {
                    float& after = elements_[static_cast<size_t>(lookBlocks_.back())].source.extraAfter;
                    after = std::max(after, below);
                } else {
                    // Nothing was placed inside the box, so its space moves on to whatever block
                    // comes next.
                    pendingBefore_ = std::max(pendingBefore_, below);
                }
                openBoxes_.pop_back();
            }
            continue;
        }
        // Has to come before an element is made for the box, so that this element is the one that
        // takes the break.
        if (BreaksPageBefore(box))
            pendingPageBreak_ = true;
        if (BoxKindOf(box) == BoxKind::Flow) {
            // A flow is a leaf of this walk: its text and inline elements are dealt with at once,
            // and no leaving step follows.
            AttachFlow(box, step.parent);
            continue;
        }
        // Inline boxes are met from the nodes of their flow, in ReadFlow.
        if (BoxKindOf(box) == BoxKind::Inline)
            continue;
        // `inner` is the element the children go into, and `own` below is the one made for the box
        // itself. They differ for a list item, whose children go into its label or body, and for a
        // box without an element, where `own` stays -1.
        int inner = step.parent;
        const ElementFacts* found = nullptr;
        const StructureRole role = box == root ? StructureRole::Document : RoleOf(box, &found);
        const StructureRole parentRole = elements_[static_cast<size_t>(step.parent)].role;
        int own = -1;
        if (role == StructureRole::LI) {
            const int item = NewElement(StructureRole::LI, step.parent);
            own = item;
            // A dt gets just a label and a dd just a body; other items get both, with the label
            // first so that it is read first.
            const bool term = found && found->tag == "dt";
            const bool description = found && found->tag == "dd";
            const int label = description ? -1 : NewElement(StructureRole::Lbl, item);
            const int body = term ? -1 : NewElement(StructureRole::LBody, item);
            if (label >= 0) {
                elements_[static_cast<size_t>(label)].holdsText = true;
                // LabelOf finds the element for the item's marker here.
                labels_[box] = label;
            }
            if (body >= 0)
                elements_[static_cast<size_t>(body)].holdsText = true;
            inner = term ? label : body;
            TakeLook(item, box, box, true, true);
        } else if (role != StructureRole::Document) {
            inner = NewElement(role, step.parent);
            own = inner;
            const bool tablePart = role == StructureRole::TR || role == StructureRole::TD || role == StructureRole::TH;
            // Rows and pictures take no look. Cells take one but are not placed, so space waiting
            // above stays for the first block placed after them.
            if (role != StructureRole::TR && role != StructureRole::Figure)
                TakeLook(inner, box, box, true, !tablePart);
            // Taken after NewElement, which may have moved the array.
            StructureElement& element = elements_[static_cast<size_t>(inner)];
            if (found)
                element.epubType = found->epubType;
            switch (role) {
            case StructureRole::L:
                element.listNumbering = found && found->tag == "dl" ? "Description"
                                                                    : ListNumbering(StyleOf(box).listStyleType);
                break;
            case StructureRole::TH:
            case StructureRole::TD:
                // Text lying directly in a cell belongs to the cell, with no paragraph between.
                element.holdsText = true;
                if (found) {
                    element.columnSpan = found->columnSpan;
                    element.rowSpan = found->rowSpan;
                }
                break;
            case StructureRole::Figure:
                element.holdsText = true;
                if (found) {
                    element.alt = found->alt;
                    element.hasAlt = found->hasAlt;
                }
                break;
            // These do not hold text themselves: loose text in a quotation gets a paragraph in
            // AttachFlow, and preformatted text gets lines of code.
            case StructureRole::Table:
            case StructureRole::TR:
            case StructureRole::BlockQuote:
            case StructureRole::Pre:
                break;
            default:
                element.holdsText = true;     // paragraphs and headings
                break;
            }
        } else if (IsPhrasing(parentRole) && box != root) {
            // A block inside a paragraph (a line of verse set as a block).
            inner = NewElement(StructureRole::Span, step.parent);
            own = inner;
            StructureElement& element = elements_[static_cast<size_t>(inner)];
            element.holdsText = true;
            // Makes WriteObjects add a block placement, since a Span counts as inline otherwise.
            element.blockSpan = true;
            TakeLook(inner, box, box, true, true);
        } else if (box != root && box != body && IdOf(box) && bodies.count(IdOf(box))) {
            // A box listed in `bodies` sets the measure for what lies inside it until its leaving
            // step, and hands no space of its own to the blocks.
            styles_.EnterBody(box);
            openBoxes_.push_back({box, lookBlocks_.size(), true});
        } else if (box != root && box != body) {
            // No element of its own (a <div>): its space above goes to the first block inside.
            const BoxPlace place = PlaceOf(box);
            // Margins collapse into the larger one, while border and padding add up: with 10
            // waiting, a margin of 16, a border of 1 and a padding of 4 leave 16 + 5 = 21 for the
            // first block.
            pendingBefore_ = std::max(pendingBefore_, ElementStyles::Points(StyleOf(box).margin[kTop], place.em, place.w)) +
                             place.border[kTop] + place.padding[kTop];
            openBoxes_.push_back({box, lookBlocks_.size(), false});
        }
        // The id waits here until text arrives. With `own` at -1, or when the element turns out to
        // hold none of that text, it goes to the block the text is in.
        if (IsTarget(IdOf(box)))
            pendingTargets_.push_back({IdOf(box), own, nullptr});
        // Pushed under the children, so it comes up after the last of them.
        steps.push_back({box, step.parent, true});
        children.clear();
        for (const HtmlBox* child = Down(box); child; child = Next(child))
            children.push_back(child);
        // Pushed in reverse so that they come off in document order. Element indices, waiting
        // breaks, spaces and ids depend on that order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            steps.push_back({*child, inner, false});
    }
    FindClasses();
    return true;
}

// Finds or makes the element for a flow's text and reads its inline content. Text goes straight
// into a parent that holds text; in a list it gets an item with a body, elsewhere a paragraph.
// Returns that element, or -1 for a flow that needs none.
int StructureTree::AttachFlow(const HtmlBox* flow, int parent)
{
    if (!HasWords(flow)) {
        // Its anchors name the place before the next text.
        for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node))
            NoteInlineTargets(node, flow, -1);
        // A line break the book set between blocks of a paragraph (verse
        // lines set as blocks, each with its <br/>) belongs to the paragraph.
        if (!elements_[static_cast<size_t>(parent)].holdsText || !HasBreak(flow))
            return -1;
        // Makes OwnerOf answer for the break's node, though the flow has no words.
        flowOwner_[flow] = parent;
        return parent;
    }
    const StructureRole parentRole = elements_[static_cast<size_t>(parent)].role;
    // The parent is not made a text holder here: ReadFlow makes one Code element per line and
    // enters the first as the flow's owner.
    if (parentRole == StructureRole::Pre) {
        preformattedFlows_.insert(flow);
        ReadFlow(flow, parent, true);
        return parent;
    }
    int owner = parent;
    if (elements_[static_cast<size_t>(parent)].holdsText) {
        // A second flow straight after another in the same element would run its first word into
        // the last one before. The node it starts with is marked, so that the seam is known.
        if (lastWasFlow_[static_cast<size_t>(parent)]) {
            for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node))
                if (IsDrawable(node)) {
                    separatedStarts_[node] = true;
                    break;
                }
        }
    } else if (parentRole == StructureRole::L) {
        const int item = NewElement(StructureRole::LI, parent);
        owner = NewElement(StructureRole::LBody, item);
        // The flow has no style of its own, so its look comes from the box above, while its place
        // is the flow's. The margins belong to that box and are not counted as the element's own.
        TakeLook(item, Up(flow), flow, false, true);
    } else {
        owner = NewElement(StructureRole::P, parent);
        TakeLook(owner, Up(flow), flow, false, true);
    }
    elements_[static_cast<size_t>(owner)].holdsText = true;
    // Has to come before the flag below is set, which tells NoteLanguage that an earlier flow has
    // spoken for the element.
    NoteLanguage(flow, owner);
    flowOwner_[flow] = owner;
    ReadFlow(flow, owner, false);
    // Set after ReadFlow, because a Link or Span made there under this owner clears the flag
    // again.
    lastWasFlow_[static_cast<size_t>(owner)] = true;
    return owner;
}

// The language and direction of an element's first text, where they are not the document's.
void StructureTree::NoteLanguage(const HtmlBox* flow, int owner)
{
    StructureElement& element = elements_[static_cast<size_t>(owner)];
    if (lastWasFlow_[static_cast<size_t>(owner)])
        return;     // its first flow said it
    // A direction the layout had to find itself (dir="auto") is no stated one.
    const bool rightToLeft = MarkupDirection(flow) == FZ_BIDI_RTL;
    // A direction is written just where it differs: right-to-left text in a left-to-right document
    // gives "rtl", and text that runs as the document does gives none.
    element.direction.clear();
    if (MarkupDirection(flow) != FZ_BIDI_NEUTRAL && rightToLeft != documentRightToLeft_)
        element.direction = rightToLeft ? "rtl" : "ltr";
    for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node)) {
        // The first word decides for the whole element; languages of later words are not looked
        // at.
        if (FlowKindOf(node) != FlowKind::Word)
            continue;
        char tag[8] = "";
        fz_string_from_text_language(tag, static_cast<fz_text_language>(LanguageOf(node)));
        const std::string language = tag;
        // "zh-Hans" and "ZH" are one language here.
        const auto primary = [](const std::string& text) {
            std::string subtag = text.substr(0, text.find('-'));
            for (char& c : subtag)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            return subtag;
        };
        // Only the main language is compared, so "en-GB" text in an "en-US" document gets no
        // entry, but "fr" text does. A word of unknown language gives an empty tag and is passed
        // over.
        if (!language.empty() && primary(language) != primary(documentLanguage_))
            element.language = language;
        break;
    }
}

// Makes the elements inside a flow: links, pictures, styled or targeted spans and, in preformatted
// text, one Code per line. It records them by box and by node, and OwnerOf later reads these
// records when the nodes are drawn.
void StructureTree::ReadFlow(const HtmlBox* flow, int owner, bool preformatted)
{
    int line = -1;
    bool lineOpen = false;
    std::vector<const HtmlBox*> chain;
    const HtmlBox* readBox = nullptr;
    int readLeaf = -1;
    for (const HtmlFlow* node = FirstFlow(flow); node; node = Next(node)) {
        NoteInlineTargets(node, flow, owner);
        int leaf = owner;
        if (preformatted) {
            if (FlowKindOf(node) == FlowKind::Break) {
                // A break with no line open is a blank line. "a", break, break, "b" gives a Code
                // with a, an empty Code and a Code with b.
                if (!lineOpen)
                    NewElement(StructureRole::Code, owner);     // a blank line
                lineOpen = false;
                continue;
            }
            if (!IsDrawable(node))
                continue;
            if (!lineOpen) {
                line = NewElement(StructureRole::Code, owner);
                elements_[static_cast<size_t>(line)].holdsText = true;
                // The first line also stands for the flow as a whole, the answer OwnerOf falls
                // back to for a node without a line.
                if (flowOwner_.find(flow) == flowOwner_.end())
                    flowOwner_[flow] = line;
                lineOpen = true;
            }
            codeLineOf_[node] = line;
            leaf = line;
        } else if (!IsDrawable(node)) {
            continue;
        }
        // Words of one box after another: its elements are made.
        if (FlowKindOf(node) != FlowKind::Image && BoxOf(node) == readBox && leaf == readLeaf && pendingTargets_.empty())
            continue;
        readBox = BoxOf(node);
        readLeaf = leaf;
        // Links, pictures, styled spans and targets amid text the node lies in, innermost first.
        chain.clear();
        for (const HtmlBox* box = BoxOf(node); box && box != flow; box = Up(box)) {
            // A picture without an id cannot be matched to its markup, so it gets no element and
            // counts as part of the text around it.
            const bool picture = FlowKindOf(node) == FlowKind::Image && box == BoxOf(node) && IdOf(box);
            if ((HrefOf(box) && IsKeptLink(HrefOf(box))) || picture || IsStyledSpan(box) || targetSpans_.count(box))
                chain.push_back(box);
        }
        int parent = leaf;
        // Goes from the outermost box inwards, so that a parent exists before its child: a picture
        // in a link becomes a Figure under the Link.
        for (auto box = chain.rbegin(); box != chain.rend(); ++box) {
            const auto known = inlineOwner_.find(*box);
            // A box spread over several nodes keeps the element its first node made. A link
            // running over two lines of code thus stays one Link, under the first line.
            if (known != inlineOwner_.end()) {
                parent = known->second;
                continue;
            }
            int element = -1;
            // The link is tested first, so a styled or targeted link becomes one Link without a
            // Span of its own.
            if (HrefOf(*box) && IsKeptLink(HrefOf(*box))) {
                element = NewElement(StructureRole::Link, parent);
                if (const auto found = IdOf(*box) ? facts_->find(IdOf(*box)) : facts_->end(); found != facts_->end())
                    elements_[static_cast<size_t>(element)].epubType = found->second.epubType;
            } else if (IsStyledSpan(*box) || targetSpans_.count(*box)) {
                // One Span serves both purposes; a box that is just a target gets no class.
                element = NewElement(StructureRole::Span, parent);
                elements_[static_cast<size_t>(element)].placedInline = true;
                if (IsStyledSpan(*box))
                    elements_[static_cast<size_t>(element)].styleClass = styles_.InlineClass(*box);
            } else {
                const auto found = facts_->find(IdOf(*box));
                // Not an img of the markup: no element is made, and `parent` stays the one around
                // it.
                if (found == facts_->end() || found->second.tag != "img")
                    continue;
                element = NewElement(StructureRole::Figure, parent);
                elements_[static_cast<size_t>(element)].alt = found->second.alt;
                elements_[static_cast<size_t>(element)].hasAlt = found->second.hasAlt;
            }
            elements_[static_cast<size_t>(element)].holdsText = true;
            inlineOwner_[*box] = element;
            parent = element;
        }
        // The elements around this node now exist, so waiting ids can be tied to them.
        BindPendingTargets(leaf, parent);
        // Set after the node is dealt with: NoteInlineTargets reads it to learn whether text came
        // before the next node.
        hasText_[static_cast<size_t>(leaf)] = true;
        hasText_[static_cast<size_t>(parent)] = true;
    }
}

// The targeted ids of the inline boxes a node lies in, the first time each
// is met. One amid its element's text gets a Span of its own, unless it is
// a link or a picture, which have theirs; one without text waits for the next.
void StructureTree::NoteInlineTargets(const HtmlFlow* node, const HtmlBox* flow, int leaf)
{
    if (targets_.empty())
        return;
    for (const HtmlBox* box = BoxOf(node); box && box != flow; box = Up(box)) {
        // The insertion fails for a box met before, so its id is queued once however many nodes
        // the box spans.
        if (!IsTarget(IdOf(box)) || !notedTargetBoxes_.insert(box).second)
            continue;
        const bool ownElement = (HrefOf(box) && IsKeptLink(HrefOf(box))) ||
                                (FlowKindOf(node) == FlowKind::Image && box == BoxOf(node));
        // An element's id stands first in its content as an anchor of its own.
        const HtmlFlow* content = node;
        // Looks past the anchors to the first node with content. For an empty <a id> in a sentence
        // that node lies outside the box, so the box gets no Span and its id goes to the text's
        // block.
        while (content && FlowKindOf(content) == FlowKind::Anchor)
            content = Next(content);
        bool inBox = false;
        for (const HtmlBox* above = content ? BoxOf(content) : nullptr; above && above != flow && !inBox; above = Up(above))
            inBox = above == box;
        // True when the element already has text and this box holds more of it. At the very start
        // of a paragraph it is false, and the id can stand for the paragraph itself.
        const bool amidText = leaf >= 0 && hasText_[static_cast<size_t>(leaf)] && inBox && IsDrawable(content);
        if (!ownElement && amidText)
            targetSpans_.insert(box);
        // The box is kept when it is to get an element, which ReadFlow has not made yet;
        // BindPendingTargets looks it up later. Otherwise null sends the id to the block.
        pendingTargets_.push_back({IdOf(box), -1, ownElement || amidText ? box : nullptr});
    }
}

// Text has come to `leaf` (the innermost element holding it: `innermost`):
// each waiting id goes to its own element when that holds the text, else to
// the block the text is in, a list item rather than its body.
void StructureTree::BindPendingTargets(int leaf, int innermost)
{
    if (pendingTargets_.empty())
        return;
    // Follows the parents up from `inner`; true also when both are the same element.
    const auto holds = [this](int element, int inner) {
        for (int at = inner; at >= 0; at = elements_[static_cast<size_t>(at)].parent)
            if (at == element)
                return true;
        return false;
    };
    int block = leaf;
    const StructureRole role = elements_[static_cast<size_t>(block)].role;
    if ((role == StructureRole::LBody || role == StructureRole::Lbl) && elements_[static_cast<size_t>(block)].parent >= 0)
        block = elements_[static_cast<size_t>(block)].parent;
    // Own elements first: an element's own id is its /ID before an id that only leads to it.
    for (const bool ownPass : {true, false}) {
        for (const PendingTarget& pending : pendingTargets_) {
            int element = pending.element;
            if (pending.box) {
                const auto found = inlineOwner_.find(pending.box);
                // No element came of the box, such as a picture without facts, so the id goes to
                // the block.
                element = found == inlineOwner_.end() ? -1 : found->second;
            }
            // An element that does not hold the new text was left empty, and Write may drop it, so
            // a link there goes to the block where the text went.
            const bool own = element >= 0 && holds(element, innermost);
            if (own != ownPass)
                continue;
            const int target = own ? element : block;
            // The first place wins when an id occurs twice.
            targetElements_.try_emplace(pending.id, target);
            // An element has room for one /ID. If "a" and "b" both wait before a paragraph, "a"
            // becomes its /ID, and TargetOf still leads both to it.
            if (elements_[static_cast<size_t>(target)].id.empty())
                elements_[static_cast<size_t>(target)].id = pending.id;
        }
    }
    pendingTargets_.clear();
}

int StructureTree::TargetOf(const std::string& id) const
{
    const auto found = targetElements_.find(id);
    return found == targetElements_.end() ? -1 : found->second;
}

// Object numbers are given out in WriteObjects. The answer is 0, which no usable PDF object has,
// before that and for an element that was left out.
int StructureTree::ObjectNumberOf(int element) const
{
    return element >= 0 && static_cast<size_t>(element) < objectNumbers_.size()
               ? objectNumbers_[static_cast<size_t>(element)]
               : 0;
}

// Finds the element a drawn node belongs to, from the narrowest to the widest: the picture itself,
// the innermost link or span around it, the line of code, then the flow. Returns -1 when none was
// recorded.
int StructureTree::OwnerOf(const HtmlFlow* node, const HtmlBox* flow) const
{
    const HtmlBox* leaf = BoxOf(node);
    if (FlowKindOf(node) == FlowKind::Image) {
        const auto picture = inlineOwner_.find(leaf);
        if (picture != inlineOwner_.end())
            return picture->second;
    }
    // Words of one box follow each other: the last answer holds for the next.
    if (leaf != lastLeaf_ || flow != lastFlow_) {
        lastLeaf_ = leaf;
        lastFlow_ = flow;
        // A failed search is remembered too, so plain words of one box do not climb the boxes
        // again.
        lastLeafOwner_ = -1;
        for (const HtmlBox* box = leaf; box && box != flow; box = Up(box)) {
            // Other boxes never get an entry under inlineOwner_ here, so these tests save a lookup
            // for them. A link that was not kept passes them and is then not found.
            if (!HrefOf(box) && !styledSpans_.count(box) && !(!targetSpans_.empty() && targetSpans_.count(box)))
                continue;
            const auto known = inlineOwner_.find(box);
            if (known != inlineOwner_.end()) {
                lastLeafOwner_ = known->second;
                break;
            }
        }
    }
    if (lastLeafOwner_ >= 0)
        return lastLeafOwner_;
    // Asked for each node and not remembered with the box, because one box of preformatted text
    // can run over several lines.
    if (!codeLineOf_.empty()) {
        const auto line = codeLineOf_.find(node);
        if (line != codeLineOf_.end())
            return line->second;
    }
    // Reached by words without a link, span or code line of their own, the common case in a
    // paragraph.
    const auto owner = flowOwner_.find(flow);
    return owner == flowOwner_.end() ? -1 : owner->second;
}

// Remembers the last box and, behind it, all boxes asked about, since ReadFlow asks again for the
// words that follow. A yes also enters the box in styledSpans_, which OwnerOf depends on.
bool StructureTree::IsStyledSpan(const HtmlBox* box)
{
    if (box == lastLooked_)
        return lastLookedStyled_;
    lastLooked_ = box;
    const auto known = spanLooks_.find(box);
    if (known != spanLooks_.end())
        return lastLookedStyled_ = known->second;
    // A link does not count even when it is styled, as it becomes a Link.
    lastLookedStyled_ = BoxKindOf(box) == BoxKind::Inline && !HrefOf(box) && styles_.IsStyledInline(box);
    spanLooks_.emplace(box, lastLookedStyled_);
    if (lastLookedStyled_)
        styledSpans_.insert(box);
    return lastLookedStyled_;
}

// Returns -1 for a box that is no list item and for a dd, which has no label.
int StructureTree::LabelOf(const HtmlBox* listItem) const
{
    const auto found = labels_.find(listItem);
    return found == labels_.end() ? -1 : found->second;
}

// The pointer serves just as a key. A box whose element is a Span or a Figure gives -1 too.
int StructureTree::LinkOf(const void* box) const
{
    const auto found = inlineOwner_.find(static_cast<const HtmlBox*>(box));
    if (found == inlineOwner_.end() || elements_[static_cast<size_t>(found->second)].role != StructureRole::Link)
        return -1;
    return found->second;
}

// A paragraph directly under the document for content that has no owner. Though added last, it is
// read where its content was drawn, because Write orders by sequence. It needs an element 0, so
// Build has to have run.
int StructureTree::FallbackElement()
{
    const int element = NewElement(StructureRole::P, 0);
    elements_[static_cast<size_t>(element)].holdsText = true;
    return element;
}

void StructureTree::AddContent(int element, int page, int mcid)
{
    // `element` has to be a real index: a -1 from OwnerOf must be replaced first. The annotation
    // field is -1 here, which marks the entry as marked content.
    elements_[static_cast<size_t>(element)].content.push_back({page, mcid, -1, sequence_++});
}

void StructureTree::AddAnnotation(int element, int page, int objectNumber)
{
    // The position in annotations_ later gives the annotation its key in the parent tree. It
    // shares the sequence with marked content, so a link's annotation keeps its place among the
    // words.
    const int index = static_cast<int>(annotations_.size());
    annotations_.push_back({page, objectNumber});
    elements_[static_cast<size_t>(element)].content.push_back({page, -1, index, sequence_++});
}

void StructureTree::Write(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages)
{
    const size_t count = elements_.size();
    if (count == 0)
        return;
    // Elements that hold nothing go, and with them lists and tables left empty;
    // children always come after their parent.
    std::vector<bool> kept(count, false);
    std::vector<long> first(count, -1);
    // Runs backwards so that the children are settled before their parent, and an emptied list
    // takes itself out in the same pass.
    for (size_t i = count; i-- > 0;) {
        const StructureElement& element = elements_[i];
        // The earliest sequence number in the element or below it, -1 for none. Own content at 5
        // and children first drawn at 7 and 4 give 4.
        long earliest = -1;
        for (const auto& content : element.content)
            if (earliest < 0 || content.sequence < earliest)
                earliest = content.sequence;
        bool keptChild = false;
        for (const int child : element.children) {
            if (!kept[static_cast<size_t>(child)])
                continue;
            keptChild = true;
            const long childFirst = first[static_cast<size_t>(child)];
            if (childFirst >= 0 && (earliest < 0 || childFirst < earliest))
                earliest = childFirst;
        }
        first[i] = earliest;
        kept[i] = !element.content.empty() || keptChild || KeptEmpty(element.role);
    }
    // Each page's marked content, by MCID.
    std::vector<std::vector<int>> owners(pages.size());
    for (size_t i = 0; i < count; ++i)
        for (const auto& content : elements_[i].content)
            if (content.mcid >= 0 && content.page >= 0 && static_cast<size_t>(content.page) < pages.size()) {
                auto& page = owners[static_cast<size_t>(content.page)];
                // MCIDs can arrive with gaps: number 3 on a page with no entry yet makes four, of
                // which 0 to 2 stay -1.
                if (page.size() <= static_cast<size_t>(content.mcid))
                    page.resize(static_cast<size_t>(content.mcid) + 1, -1);
                page[static_cast<size_t>(content.mcid)] = static_cast<int>(i);
            }

    // Collects the objects made in WriteObjects outside the fz_try, so that they can be dropped
    // whether it finishes or an error jumps out of it. What belongs to the PDF stays, since the
    // document holds references of its own.
    TreeObjects objects{std::vector<pdf_obj*>(count, nullptr), {}, {}, nullptr, nullptr};
    objects.made.reserve(count + 1);
    fz_try(ctx)
        WriteObjects(ctx, pdf, pages, kept, first, owners, objects);
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, objects.parentTree);
        for (pdf_obj* reference : objects.references)
            pdf_drop_obj(ctx, reference);
        for (pdf_obj* made : objects.made)
            pdf_drop_obj(ctx, made);
        for (pdf_obj* name : objects.names)
            pdf_drop_obj(ctx, name);
        pdf_drop_obj(ctx, objects.root);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Makes the objects in two rounds: first an empty dictionary and a number for each kept element,
// then their content. After these come the parent tree, the root and the entries in the catalog.
// Objects go into `objects` as they are made, and Write drops them.
void StructureTree::WriteObjects(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages,
                                 const std::vector<bool>& kept, const std::vector<long>& first,
                                 const std::vector<std::vector<int>>& owners, TreeObjects& objects)
{
    const size_t count = elements_.size();
    std::vector<pdf_obj*>& references = objects.references;
    pdf_obj*& root = objects.root;
    pdf_obj*& parentTree = objects.parentTree;
    // The namespace of the book's own semantics, made when an element first needs it.
    pdf_obj* opsNamespace = nullptr;
    const auto OpsNamespace = [&] {
        if (!opsNamespace) {
            opsNamespace = pdf_add_new_dict(ctx, pdf, 2);
            objects.made.push_back(opsNamespace);
            PutName(ctx, opsNamespace, "Type", "Namespace");
            pdf_dict_puts_drop(ctx, opsNamespace, "NS", pdf_new_text_string(ctx, kOpsNamespace));
        }
        return opsNamespace;
    };
    // Names our version of MuPDF has no constant for, each made once.
    const auto name = [&](const char* text) {
        objects.names.push_back(pdf_new_name(ctx, text));
        return objects.names.back();
    };
    pdf_obj* const pageKey = name("Pg");
    pdf_obj* const contentReference = name("MCR");
    pdf_obj* const objectReference = name("OBJR");
    pdf_obj* const objectKey = name("Obj");
    std::vector<pdf_obj*> roles;
    for (const char* role : kRoleNames)
        roles.push_back(name(role));
    pdf_obj* const span = roles[static_cast<size_t>(StructureRole::Span)];
    // Each class's name, made once.
    std::vector<pdf_obj*> classNames;
    for (int index = 0; index < styles_.ClassCount(); ++index)
        classNames.push_back(name(ElementStyles::ClassName(index).c_str()));
    // The objects' numbers in one go: MuPDF grows its table of objects one
    // entry at a time, copying it, when each is made by itself.
    const int firstNumber = pdf_xref_len(ctx, pdf);
    // The root takes one number more than the elements. With 50 entries in the table and 3
    // elements kept, these get 50 to 52 and the root gets 53.
    const int elementCount = static_cast<int>(std::count(kept.begin(), kept.end(), true));
    pdf_get_incremental_xref_entry(ctx, pdf, firstNumber + elementCount);
    int number = firstNumber;
    // Puts a dictionary under the next number and returns a reference to it. The dictionary itself
    // stays in objects.made, from where the loop below takes it.
    const auto newDict = [&](int size) {
        objects.made.push_back(pdf_new_dict(ctx, pdf, size));
        pdf_update_object(ctx, pdf, number, objects.made.back());
        return pdf_new_indirect(ctx, pdf, number++, 0);
    };
    std::vector<pdf_obj*> dicts(count, nullptr);       // the objects themselves, quicker to fill than through a reference
    objectNumbers_.assign(count, 0);
    // All references exist before any dictionary is filled, because parents name their kids and
    // kids their parents.
    for (size_t i = 0; i < count; ++i)
        if (kept[i]) {
            references[i] = newDict(8);
            dicts[i] = objects.made.back();
            objectNumbers_[i] = pdf_to_num(ctx, references[i]);
        }
    root = newDict(4);
    for (size_t i = 0; i < count; ++i) {
        if (!kept[i])
            continue;
        const StructureElement& element = elements_[i];
        pdf_obj* dict = dicts[i];
        // A link that got no annotation leads nowhere in the PDF, so it is written as a Span.
        const bool deadLink = element.role == StructureRole::Link &&
                              std::none_of(element.content.begin(), element.content.end(),
                                           [](const auto& content) { return content.annotation >= 0; });
        pdf_dict_put(ctx, dict, PDF_NAME(S), deadLink ? span : roles[static_cast<size_t>(element.role)]);
        // The parent's reference is there: a kept child keeps its parent as well.
        pdf_dict_put(ctx, dict, PDF_NAME(P), element.parent >= 0 ? references[static_cast<size_t>(element.parent)] : root);
        // The page of the first marked content becomes the element's /Pg, and MCIDs on that page
        // can then be written as bare numbers. An element without marked content gets no /Pg.
        int page = -1;
        for (const auto& content : element.content)
            if (content.mcid >= 0) {
                page = content.page;
                break;
            }
        if (page >= 0)
            pdf_dict_put(ctx, dict, pageKey, pages[static_cast<size_t>(page)]);

        // The kids in reading order: content and elements by when they were drawn.
        struct Kid {
            long key;
            int child;              // -1: content
            const StructureElement::Content* content;
        };
        std::vector<Kid> kids;
        size_t nextContent = 0;
        long key = -1;
        for (const int child : element.children) {
            if (!kept[static_cast<size_t>(child)])
                continue;
            const long childFirst = first[static_cast<size_t>(child)];
            // A child without content takes the key of the sibling before it. Children first drawn
            // at 4, never and 9 get the keys 4, 4 and 9, so a blank line of code stays between its
            // neighbours.
            if (childFirst >= 0)
                key = childFirst;
            kids.push_back({key, child, nullptr});
        }
        for (; nextContent < element.content.size(); ++nextContent)
            kids.push_back({element.content[nextContent].sequence, -1, &element.content[nextContent]});
        // The sort has to be stable, since children without content share a key with the one
        // before them and would lose their place otherwise.
        std::stable_sort(kids.begin(), kids.end(), [](const Kid& a, const Kid& b) { return a.key < b.key; });
        // One kid stands alone; more go into an array.
        pdf_obj* array = kids.size() == 1 ? nullptr : pdf_dict_put_array(ctx, dict, PDF_NAME(K), static_cast<int>(kids.size()));
        // Takes over the caller's reference to the kid. An element with no kids, such as an empty
        // cell, is left with an empty array.
        const auto push = [&](pdf_obj* kid) {
            if (array)
                pdf_array_push_drop(ctx, array, kid);
            else
                pdf_dict_put_drop(ctx, dict, PDF_NAME(K), kid);
        };
        for (const Kid& kid : kids) {
            if (kid.child >= 0) {
                // Kept once more because push gives one reference away and Write drops the one in
                // `references`.
                push(pdf_keep_obj(ctx, references[static_cast<size_t>(kid.child)]));
            } else if (kid.content->mcid >= 0 && kid.content->page == page) {
                push(pdf_new_int(ctx, kid.content->mcid));
            } else if (kid.content->mcid >= 0) {
                // Content on a page other than /Pg has to name its page: a paragraph running from
                // page 3 to page 4 has bare numbers for page 3 and such dictionaries for page 4.
                pdf_obj* reference = pdf_new_dict(ctx, pdf, 3);
                // Handed over before it is filled, so the tree already owns it if a later call
                // throws.
                push(reference);
                pdf_dict_put(ctx, reference, PDF_NAME(Type), contentReference);
                pdf_dict_put(ctx, reference, pageKey, pages[static_cast<size_t>(kid.content->page)]);
                pdf_dict_put_int(ctx, reference, PDF_NAME(MCID), kid.content->mcid);
            } else {
                // A link's annotation is an object and not marked content, so the kid points to it
                // by its object number.
                const Annotation& annotation = annotations_[static_cast<size_t>(kid.content->annotation)];
                pdf_obj* reference = pdf_new_dict(ctx, pdf, 3);
                push(reference);
                pdf_dict_put(ctx, reference, PDF_NAME(Type), objectReference);
                pdf_dict_put_drop(ctx, reference, objectKey, pdf_new_indirect(ctx, pdf, annotation.objectNumber, 0));
                pdf_dict_put(ctx, reference, pageKey, pages[static_cast<size_t>(annotation.page)]);
            }
        }

        const bool layout = element.blockSpan;
        const bool list = element.role == StructureRole::L && !element.listNumbering.empty();
        const bool spans = element.columnSpan > 1 || element.rowSpan > 1;
        const bool direction = !element.direction.empty();
        const bool semantics = !element.epubType.empty();
        if (layout || list || spans || element.pageBreakBefore || direction || semantics) {
            pdf_obj* attributes = pdf_dict_put_array(ctx, dict, PDF_NAME(A), 2);
            // Placement and direction share one Layout dictionary, made when either is needed.
            pdf_obj* placement = layout || direction ? AttributeDict(ctx, attributes, "Layout") : nullptr;
            if (layout)
                PutName(ctx, placement, "Placement", "Block");
            if (direction)
                PutName(ctx, placement, "WritingMode", element.direction == "rtl" ? "RlTb" : "LrTb");
            if (list)
                PutName(ctx, AttributeDict(ctx, attributes, "List"), "ListNumbering", element.listNumbering.c_str());
            // One span above 1 is enough to write both: a cell over two columns gets ColSpan 2 and
            // RowSpan 1.
            if (spans) {
                pdf_obj* table = AttributeDict(ctx, attributes, "Table");
                pdf_dict_puts_drop(ctx, table, "ColSpan", pdf_new_int(ctx, element.columnSpan));
                pdf_dict_puts_drop(ctx, table, "RowSpan", pdf_new_int(ctx, element.rowSpan));
            }
            if (element.pageBreakBefore)
                PutName(ctx, AttributeDict(ctx, attributes, "CSS-2.00"), "page-break-before", "always");
            if (semantics) {     // an attribute of another namespace: EPUB's own "type"
                pdf_obj* book = AttributeDict(ctx, attributes, "NSO");
                // Added without handing over the reference, as elements share the one namespace
                // and Write drops it through objects.made.
                pdf_dict_puts(ctx, book, "NS", OpsNamespace());
                pdf_dict_puts_drop(ctx, book, "type", pdf_new_text_string(ctx, element.epubType.c_str()));
            }
        }
        if (element.styleClass >= 0)
            pdf_dict_put(ctx, dict, PDF_NAME(C), classNames[static_cast<size_t>(element.styleClass)]);
        // Tested apart from the text, so a picture with an empty alt still gets an empty /Alt and
        // differs from one without any.
        if (element.hasAlt)
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(Alt), element.alt.c_str());
        if (!element.language.empty())
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(Lang), element.language.c_str());
        // Written as plain bytes, just as in the IDTree below, so that the two match.
        if (!element.id.empty())
            pdf_dict_put_string(ctx, dict, PDF_NAME(ID), element.id.data(), element.id.size());
    }

    // The parent tree: each page's MCIDs, then each annotation.
    parentTree = pdf_new_dict(ctx, pdf, 1);
    // A number tree lists keys and values in turn, so two places are needed for a page or an
    // annotation.
    pdf_obj* numbers = pdf_dict_put_array(ctx, parentTree, PDF_NAME(Nums),
                                          static_cast<int>(2 * (pages.size() + annotations_.size())));
    for (size_t page = 0; page < pages.size(); ++page) {
        if (owners[page].empty())
            continue;
        // The page's own index is its key in the tree. Annotation keys start behind the last page:
        // with 10 pages, annotation 0 has key 10.
        pdf_dict_put_int(ctx, pages[page], PDF_NAME(StructParents), static_cast<int64_t>(page));
        PutName(ctx, pages[page], "Tabs", "S");
        pdf_array_push_int(ctx, numbers, static_cast<int64_t>(page));
        pdf_obj* array = pdf_array_push_array(ctx, numbers, static_cast<int>(owners[page].size()));
        // A reader finds the owner by taking the MCID as the position in this array. Gaps and
        // dropped elements have to be filled with null, or later entries would move to wrong
        // numbers.
        for (const int owner : owners[page]) {
            if (owner >= 0 && kept[static_cast<size_t>(owner)])
                pdf_array_push(ctx, array, references[static_cast<size_t>(owner)]);
            else
                pdf_array_push(ctx, array, PDF_NULL);
        }
    }
    for (size_t i = 0; i < count; ++i)
        for (const auto& content : elements_[i].content) {
            if (content.annotation < 0 || !kept[i])
                continue;
            const int64_t key = static_cast<int64_t>(pages.size()) + content.annotation;
            const Annotation& annotation = annotations_[static_cast<size_t>(content.annotation)];
            // The annotation was made elsewhere and just its number is known. The reference made
            // here serves to set its key and is dropped again.
            pdf_obj* object = pdf_new_indirect(ctx, pdf, annotation.objectNumber, 0);
            pdf_dict_put_int(ctx, object, PDF_NAME(StructParent), key);
            pdf_drop_obj(ctx, object);
            // A page can have annotations without marked content, in which case the loop above did
            // not set its tab order.
            PutName(ctx, pages[static_cast<size_t>(annotation.page)], "Tabs", "S");
            pdf_array_push_int(ctx, numbers, key);
            // An annotation has one owner, so the element stands here directly and not in an array
            // as for a page.
            pdf_array_push(ctx, numbers, references[i]);
        }

    PutName(ctx, root, "Type", "StructTreeRoot");
    // Element 0 is the document, which is kept even when empty, so its reference exists.
    pdf_dict_put(ctx, root, PDF_NAME(K), references[0]);
    pdf_dict_puts(ctx, root, "ParentTree", parentTree);
    // The first free key, one past the last annotation's.
    pdf_dict_puts_drop(ctx, root, "ParentTreeNextKey",
                       pdf_new_int(ctx, static_cast<int64_t>(pages.size() + annotations_.size())));
    // The ids of the elements, sorted as a name tree's keys are.
    std::vector<std::pair<std::string, int>> ids;
    for (size_t i = 0; i < count; ++i)
        if (kept[i] && !elements_[i].id.empty())
            ids.emplace_back(elements_[i].id, static_cast<int>(i));
    // Without ids no IDTree is written.
    if (!ids.empty()) {
        std::sort(ids.begin(), ids.end());
        pdf_obj* idTree = pdf_new_dict(ctx, pdf, 1);
        pdf_dict_puts_drop(ctx, root, "IDTree", idTree);
        pdf_obj* names = pdf_dict_put_array(ctx, idTree, PDF_NAME(Names), static_cast<int>(2 * ids.size()));
        for (const auto& [id, element] : ids) {
            pdf_array_push_string(ctx, names, id.data(), id.size());
            pdf_array_push(ctx, names, references[static_cast<size_t>(element)]);
        }
    }
    // Set when some element had an EPUB type; other documents list no namespace.
    if (opsNamespace) {
        pdf_obj* namespaces = pdf_new_array(ctx, pdf, 1);
        pdf_dict_puts_drop(ctx, root, "Namespaces", namespaces);
        pdf_array_push(ctx, namespaces, opsNamespace);
    }
    pdf_obj* roleMap = pdf_new_dict(ctx, pdf, 1);
    pdf_dict_puts_drop(ctx, root, "RoleMap", roleMap);
    // Pre is not among PDF's standard structure types, so readers are told to treat it as a Div.
    // The other role names used are standard ones.
    PutName(ctx, roleMap, "Pre", "Div");
    // Writes the definitions of the classes that the /C entries above name.
    styles_.WriteClassMap(ctx, pdf, root);
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    // The catalog is linked after the tree is complete, so an error before this point leaves it
    // without a reference to a half-made tree.
    pdf_dict_puts(ctx, catalog, "StructTreeRoot", root);
    pdf_obj* marked = pdf_new_dict(ctx, pdf, 1);
    pdf_dict_puts_drop(ctx, catalog, "MarkInfo", marked);
    // Tells readers that the document is tagged; without it they may pass over the structure.
    pdf_dict_puts(ctx, marked, "Marked", PDF_TRUE);
}
