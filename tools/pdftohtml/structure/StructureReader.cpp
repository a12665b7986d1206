/*
 * Flattens a PDF's structure tree into vectors of elements, links and looks that refer to each
 * other by index. ReadStructure finds the tree's root and TreeReader walks it once in document
 * order, adding each element before its kids. On the way ReadNode gathers an element's attributes,
 * LookOf turns its class into a shared look, and LinkOf turns link annotations into targets. Page
 * numbers pass down the walk, since marked content often names no page of its own. Links to
 * elements are settled after the walk, when every element kept has its index.
 */
#include "StructureReader.h"

#include "Outline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace {

// More elements than this are no book's.
constexpr std::size_t kMostElements = 4000000;
// Bounds the walk through the role map, which may loop: with A mapped to B and B to A, the lookup
// ends after eight steps instead of running forever.
constexpr int kRoleMapSteps = 8;
// The namespace of EPUB's own attributes, which carries the book's epub:type.
constexpr const char* kOpsNamespace = "http://www.idpf.org/2007/ops";

constexpr const char* kKnownRoles[] = {
    "Document", "Part",  "Art",    "Sect",      "Div",     "BlockQuote", "Caption", "TOC",  "TOCI",    "Index",
    "NonStruct", "Private", "P",   "H",         "H1",      "H2",         "H3",      "H4",   "H5",      "H6",
    "L",        "LI",    "Lbl",    "LBody",     "Table",   "TR",         "TH",      "TD",   "THead",   "TBody",
    "TFoot",    "Span",  "Quote",  "Note",      "Reference", "BibEntry", "Code",    "Link", "Annot",   "Ruby",
    "RB",       "RT",    "RP",     "Warichu",   "WT",      "WP",         "Figure",  "Formula", "Form", "Pre"};

bool IsKnownRole(const std::string& role)
{
    // Built on the first call and kept, since the lookup runs for every element and again for each
    // step through the role map.
    static const std::unordered_set<std::string> known(std::begin(kKnownRoles), std::end(kKnownRoles));
    return known.count(role) > 0;
}

class TreeReader {
public:
    TreeReader(fz_context* ctx, pdf_document* pdf, DocumentStructure& structure)
        : ctx_(ctx), pdf_(pdf), structure_(structure), pages_(PageNumbers(ctx, pdf))
    {
    }

    // Walks the tree with its own stack rather than by recursion, so a deeply nested document
    // can't exhaust the call stack. Returns false when no element was found under the root.
    bool Read(pdf_obj* root)
    {
        roleMap_ = pdf_dict_gets(ctx_, root, "RoleMap");
        classMap_ = pdf_dict_gets(ctx_, root, "ClassMap");
        // At most one element an object: the records never move once made.
        structure_.elements.reserve(static_cast<std::size_t>(std::max(0, pdf_xref_len(ctx_, pdf_))) + 1);
        // Element 0 stands for the tree root and has no PDF element behind it. Its kids are the
        // top-level elements, so the walk starts with parent 0.
        structure_.elements.push_back({});
        structure_.elements[0].role = "Document";
        struct Step {
            pdf_obj* object;        // an element, or a kid of `parent`
            int parent;
            int page;               // the page its MCIDs are on
        };
        std::vector<Step> steps;
        const auto pushKids = [&](pdf_obj* kids, int parent, int page) {
            if (pdf_is_array(ctx_, kids)) {
                // Pushed last to first because the stack hands back the newest entry: for kids A,
                // B, C it takes A, then all that is under A, then B. This keeps the kids and the
                // elements in document order.
                for (int at = pdf_array_len(ctx_, kids); at-- > 0;)
                    steps.push_back({pdf_array_get(ctx_, kids, at), parent, page});
            } else if (kids) {
                steps.push_back({kids, parent, page});
            }
        };
        // The root gives no page, so -1 goes down until an element or a content reference names
        // one.
        pushKids(pdf_dict_get(ctx_, root, PDF_NAME(K)), 0, -1);
        while (!steps.empty()) {
            const Step step = steps.back();
            steps.pop_back();
            pdf_obj* object = step.object;
            StructureKid kid;
            // A bare integer is an MCID on the page inherited from the elements around it.
            if (pdf_is_int(ctx_, object)) {
                kid.page = step.page;
                kid.mcid = pdf_to_int(ctx_, object);
            } else if (!pdf_is_dict(ctx_, object)) {
                continue;
            } else if (TypeIs(object, "MCR")) {
                // A content reference may name its own page, which wins over the inherited one;
                // this lets one paragraph run from one page to the next.
                kid.page = PageOf(pdf_dict_gets(ctx_, object, "Pg"), step.page);
                kid.mcid = pdf_dict_get_int(ctx_, object, PDF_NAME(MCID));
            } else if (TypeIs(object, "OBJR")) {
                // Of the object references only links that can be followed are kept. Such a kid
                // has neither page nor MCID, so the page check further down lets it through.
                kid.link = LinkOf(pdf_dict_gets(ctx_, object, "Obj"));
                if (kid.link < 0)
                    continue;
            } else if (pdf_is_name(ctx_, pdf_dict_get(ctx_, object, PDF_NAME(S)))) {
                const int number = pdf_to_num(ctx_, object);
                // Each numbered object is taken once, so a tree that points back into itself ends,
                // and an element listed under two parents stays with the first one reached. Number
                // 0 means a direct object, which has no number to check or to record for links.
                if ((number > 0 && !seen_.insert(number).second) || structure_.elements.size() >= kMostElements)
                    continue;
                // The index is the size before the push: with three records present, the new
                // element becomes number 3. A parent's index is therefore lower than those of its
                // kids.
                kid.element = static_cast<int>(structure_.elements.size());
                structure_.elements.push_back(ReadNode(object));
                if (number > 0)
                    structure_.elementOfObject.emplace(number, kid.element);
                // The element's own page replaces the inherited one for everything beneath it, and
                // where it names none the parent's carries on.
                const int page = PageOf(pdf_dict_gets(ctx_, object, "Pg"), step.page);
                pushKids(pdf_dict_get(ctx_, object, PDF_NAME(K)), kid.element, page);
            } else {
                continue;
            }
            // An MCID is unique only within its page, so content without a known page can't be
            // found again and is left out.
            if (kid.mcid >= 0 && kid.page < 0)
                continue;
            structure_.elements[static_cast<std::size_t>(step.parent)].kids.push_back(kid);
        }
        // Each link's target element, now that every element has its index.
        for (const auto& [link, number] : linkElements_) {
            // A link may stand before its target in the tree, so the lookup has to wait for the
            // end of the walk. A target that was not read leaves the link with just its page and
            // height.
            const auto found = structure_.elementOfObject.find(number);
            if (found != structure_.elementOfObject.end())
                structure_.links[static_cast<std::size_t>(link)].element = found->second;
        }
        // The root record is always there, so a count of 1 means that nothing was read.
        return structure_.elements.size() > 1;
    }

private:
    bool TypeIs(pdf_obj* dict, const char* type)
    {
        return std::strcmp(pdf_to_name(ctx_, pdf_dict_get(ctx_, dict, PDF_NAME(Type))), type) == 0;
    }

    // Pages are compared by object number, as the map from PageNumbers holds them. A missing or
    // unlisted page gives the fallback, here the page inherited in the walk.
    int PageOf(pdf_obj* page, int otherwise)
    {
        if (!page)
            return otherwise;
        const auto found = pages_.find(pdf_to_num(ctx_, page));
        return found == pages_.end() ? otherwise : found->second;
    }

    // Follows the role map until it reaches a known role: a book's "Chapter" mapped to "Sect"
    // becomes "Sect". A known role is never looked up, even if the map has an entry for it, and a
    // role without a mapping keeps the last name reached.
    std::string RoleOf(pdf_obj* name)
    {
        std::string role = pdf_to_name(ctx_, name);
        for (int step = 0; step < kRoleMapSteps && !IsKnownRole(role); ++step) {
            pdf_obj* mapped = pdf_dict_gets(ctx_, roleMap_, role.c_str());
            if (!pdf_is_name(ctx_, mapped))
                break;
            role = pdf_to_name(ctx_, mapped);
        }
        return role;
    }

    StructureNode ReadNode(pdf_obj* element)
    {
        StructureNode node;
        node.role = RoleOf(pdf_dict_get(ctx_, element, PDF_NAME(S)));
        // hasAlt tells an empty alternative text from none at all, which the string alone can't.
        if (pdf_obj* alt = pdf_dict_get(ctx_, element, PDF_NAME(Alt)); pdf_is_string(ctx_, alt)) {
            node.alt = pdf_to_text_string(ctx_, alt);
            node.hasAlt = true;
        }
        if (pdf_obj* lang = pdf_dict_get(ctx_, element, PDF_NAME(Lang)); pdf_is_string(ctx_, lang))
            node.language = pdf_to_text_string(ctx_, lang);
        // Without a class map the names mean nothing, and look stays -1.
        if (pdf_obj* classes = pdf_dict_get(ctx_, element, PDF_NAME(C)); classes && pdf_is_dict(ctx_, classMap_))
            node.look = LookOf(classes);
        // An ID is a byte string, not text, so it is copied by length without conversion; a zero
        // byte inside it does not cut it short.
        if (pdf_obj* id = pdf_dict_get(ctx_, element, PDF_NAME(ID)); pdf_is_string(ctx_, id))
            node.id.assign(pdf_to_str_buf(ctx_, id), pdf_to_str_len(ctx_, id));
        pdf_obj* attributes = pdf_dict_get(ctx_, element, PDF_NAME(A));
        // The attributes may be one dictionary or an array. A lone or absent value counts as one
        // entry, and the dictionary check in the loop drops an absent one as well as the revision
        // numbers an array may hold.
        const int count = pdf_is_array(ctx_, attributes) ? pdf_array_len(ctx_, attributes) : 1;
        for (int at = 0; at < count; ++at) {
            pdf_obj* dict = pdf_is_array(ctx_, attributes) ? pdf_array_get(ctx_, attributes, at) : attributes;
            if (!pdf_is_dict(ctx_, dict))
                continue;
            const char* owner = pdf_to_name(ctx_, pdf_dict_get(ctx_, dict, PDF_NAME(O)));
            if (std::strcmp(owner, "List") == 0) {
                node.listNumbering = pdf_to_name(ctx_, pdf_dict_gets(ctx_, dict, "ListNumbering"));
            } else if (std::strcmp(owner, "Table") == 0) {
                if (pdf_obj* span = pdf_dict_gets(ctx_, dict, "ColSpan"); pdf_is_int(ctx_, span))
                    node.columnSpan = pdf_to_int(ctx_, span);
                if (pdf_obj* span = pdf_dict_gets(ctx_, dict, "RowSpan"); pdf_is_int(ctx_, span))
                    node.rowSpan = pdf_to_int(ctx_, span);
            } else if (std::strcmp(owner, "Layout") == 0) {
                // Each Layout dictionary sets all four of these values, so a later one without
                // Placement puts block back to false. The Table spans differ: they change only
                // where an integer is given.
                node.block = std::strcmp(pdf_to_name(ctx_, pdf_dict_gets(ctx_, dict, "Placement")), "Block") == 0;
                node.startIndent = pdf_to_real(ctx_, pdf_dict_gets(ctx_, dict, "StartIndent"));
                node.textIndent = pdf_to_real(ctx_, pdf_dict_gets(ctx_, dict, "TextIndent"));
                const char* mode = pdf_to_name(ctx_, pdf_dict_gets(ctx_, dict, "WritingMode"));
                // Any other writing mode, or none, leaves the direction empty, so the element
                // follows the document's.
                node.direction = std::strcmp(mode, "RlTb") == 0 ? "rtl" : std::strcmp(mode, "LrTb") == 0 ? "ltr" : "";
            } else if (std::strcmp(owner, "NSO") == 0) {
                // The attribute's NS entry is a namespace dictionary, and that dictionary's own NS
                // holds the name to compare. Types from other namespaces are passed over.
                pdf_obj* space = pdf_dict_gets(ctx_, dict, "NS");
                if (pdf_to_text_string(ctx_, pdf_dict_gets(ctx_, space, "NS")) == std::string(kOpsNamespace))
                    node.epubType = pdf_to_text_string(ctx_, pdf_dict_gets(ctx_, dict, "type"));
            } else if (std::strncmp(owner, "CSS-", 4) == 0) {
                pdf_obj* value = pdf_dict_gets(ctx_, dict, "page-break-before");
                // The value may be written as a name or as a string; both are brought to one form
                // before comparing. Values such as "avoid" or "auto" ask for no break.
                const std::string kind = pdf_is_name(ctx_, value) ? pdf_to_name(ctx_, value) : pdf_to_text_string(ctx_, value);
                node.pageBreakBefore = kind == "always" || kind == "page" || kind == "left" || kind == "right";
            }
        }
        return node;
    }

    // The look of an element's classes (a name, or an array of names and
    // revision numbers); each class read once.
    int LookOf(pdf_obj* classes)
    {
        // Only the first class of an array counts. The result is -1 when that entry is not a name.
        pdf_obj* name = pdf_is_array(ctx_, classes) ? pdf_array_get(ctx_, classes, 0) : classes;
        if (!pdf_is_name(ctx_, name))
            return -1;
        const std::string key = pdf_to_name(ctx_, name);
        const auto known = lookByClass_.find(key);
        // Elements that share a class share one look record, so equal indexes mean the same class.
        if (known != lookByClass_.end())
            return known->second;
        // A class that the map lacks still gets a record, holding the defaults, and is remembered
        // like any other.
        pdf_obj* owners = pdf_dict_gets(ctx_, classMap_, key.c_str());
        Look look;
        const int count = pdf_is_array(ctx_, owners) ? pdf_array_len(ctx_, owners) : 1;
        for (int at = 0; at < count; ++at) {
            pdf_obj* dict = pdf_is_array(ctx_, owners) ? pdf_array_get(ctx_, owners, at) : owners;
            if (!pdf_is_dict(ctx_, dict))
                continue;
            const char* owner = pdf_to_name(ctx_, pdf_dict_get(ctx_, dict, PDF_NAME(O)));
            if (std::strcmp(owner, "Layout") == 0)
                ReadLayout(dict, look);
            else if (std::strncmp(owner, "CSS-", 4) == 0)
                ReadCss(dict, look);
        }
        structure_.looks.push_back(std::move(look));
        const int index = static_cast<int>(structure_.looks.size()) - 1;
        lookByClass_.emplace(key, index);
        return index;
    }

    // Takes exactly three components. For anything else it returns false and leaves the target as
    // it was.
    bool Colour(pdf_obj* array, float* into)
    {
        if (!pdf_is_array(ctx_, array) || pdf_array_len(ctx_, array) != 3)
            return false;
        for (int part = 0; part < 3; ++part)
            into[part] = pdf_to_real(ctx_, pdf_array_get(ctx_, array, part));
        return true;
    }

    void ReadLayout(pdf_obj* dict, Look& look)
    {
        // Writes only when the key holds a number, so defaults survive a missing entry; the result
        // tells whether one was there.
        const auto number = [&](const char* key, float& into) {
            if (pdf_obj* value = pdf_dict_gets(ctx_, dict, key); pdf_is_number(ctx_, value)) {
                into = pdf_to_real(ctx_, value);
                return true;
            }
            return false;
        };
        if (pdf_obj* align = pdf_dict_gets(ctx_, dict, "TextAlign"); pdf_is_name(ctx_, align))
            look.textAlign = pdf_to_name(ctx_, align);
        number("TextIndent", look.textIndent);
        number("SpaceBefore", look.spaceBefore);
        number("SpaceAfter", look.spaceAfter);
        // StartIndent alone decides placed; EndIndent is read but does not count for it.
        look.placed = number("StartIndent", look.startIndent);
        number("EndIndent", look.endIndent);
        // LineHeight may also be a name such as Normal, which is not a number and so counts as
        // normal, just as a missing entry does.
        look.normalLineHeight = !number("LineHeight", look.lineHeight);
        number("BaselineShift", look.baselineShift);
        look.hasColor = Colour(pdf_dict_gets(ctx_, dict, "Color"), look.color);
        look.hasBackground = Colour(pdf_dict_gets(ctx_, dict, "BackgroundColor"), look.background);
        pdf_obj* styles = pdf_dict_gets(ctx_, dict, "BorderStyle");
        pdf_obj* thickness = pdf_dict_gets(ctx_, dict, "BorderThickness");
        pdf_obj* colours = pdf_dict_gets(ctx_, dict, "BorderColor");
        for (int side = 0; side < 4; ++side) {
            // Style and thickness may each be one value for all sides or an array with one per
            // side; a single value is used four times.
            pdf_obj* style = pdf_is_array(ctx_, styles) ? pdf_array_get(ctx_, styles, side) : styles;
            look.borderSolid[side] = pdf_is_name(ctx_, style) && std::strcmp(pdf_to_name(ctx_, style), "None") != 0;
            pdf_obj* width = pdf_is_array(ctx_, thickness) ? pdf_array_get(ctx_, thickness, side) : thickness;
            look.borderThickness[side] = pdf_is_number(ctx_, width) ? pdf_to_real(ctx_, width) : 0;
            // A single colour is itself an array, so the first entry decides: in [1 0 0] it is a
            // number and the colour serves all sides, in [[1 0 0] [0 0 1] ...] it is an array and
            // each side takes its own.
            pdf_obj* colour = pdf_is_array(ctx_, pdf_array_get(ctx_, colours, 0)) ? pdf_array_get(ctx_, colours, side)
                                                                                  : colours;
            Colour(colour, look.borderColor[side]);
            // A side counts only with both a style other than None and a thickness above 0: a
            // thickness of 0.5 with style None draws nothing. One such side is enough to make the
            // look bordered.
            look.bordered = look.bordered || (look.borderSolid[side] && look.borderThickness[side] > 0);
        }
        if (pdf_obj* padding = pdf_dict_gets(ctx_, dict, "Padding"); pdf_is_array(ctx_, padding)) {
            for (int side = 0; side < 4; ++side)
                look.padding[side] = pdf_to_real(ctx_, pdf_array_get(ctx_, padding, side));
        } else if (pdf_is_number(ctx_, padding)) {
            for (float& side : look.padding)
                side = pdf_to_real(ctx_, padding);
        }
        if (pdf_obj* decoration = pdf_dict_gets(ctx_, dict, "TextDecorationType"); pdf_is_name(ctx_, decoration)) {
            const std::string type = pdf_to_name(ctx_, decoration);
            look.decoration = type == "Underline" ? "underline" : type == "Overline" ? "overline"
                              : type == "LineThrough" ? "line-through" : "";
        }
    }

    void ReadCss(pdf_obj* dict, Look& look)
    {
        // Gives an empty string for a missing key or another type of value, so the comparisons
        // below then come out false.
        const auto text = [&](const char* key) -> std::string {
            pdf_obj* value = pdf_dict_gets(ctx_, dict, key);
            if (pdf_is_string(ctx_, value))
                return pdf_to_text_string(ctx_, value);
            return pdf_is_name(ctx_, value) ? pdf_to_name(ctx_, value) : "";
        };
        const std::string size = text("font-size");
        // Reads the leading number and stops at the unit: "12pt" gives 12. Without a font-size the
        // 0 that means "none given" stays.
        if (!size.empty())
            look.fontSize = std::strtof(size.c_str(), nullptr);
        look.smallCaps = text("font-variant") == "small-caps";
        look.bold = text("font-weight") == "bold";
        look.italic = text("font-style") == "italic";
        look.transform = text("text-transform");
        look.letterSpacing = text("letter-spacing");
        look.fontFamily = text("font-family");
        look.width = text("width");
        look.autoLeft = text("margin-left") == "auto";
        look.autoRight = text("margin-right") == "auto";
        // Replaces what a Layout dictionary read earlier has set, but only when present. The CSS
        // form can name several lines at once, where Layout gives just one.
        if (const std::string decoration = text("text-decoration"); !decoration.empty())
            look.decoration = decoration;
        look.floatSide = text("float");
        static const char* const kMargins[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
        for (int side = 0; side < 4; ++side)
            look.margins[side] = text(kMargins[side]);
    }

    // A link annotation's target; -1 when it is none this document can follow.
    int LinkOf(pdf_obj* annotation)
    {
        if (!pdf_name_eq(ctx_, pdf_dict_get(ctx_, annotation, PDF_NAME(Subtype)), PDF_NAME(Link)))
            return -1;
        TextLink link;
        pdf_obj* action = pdf_dict_get(ctx_, annotation, PDF_NAME(A));
        pdf_obj* destination = pdf_dict_get(ctx_, annotation, PDF_NAME(Dest));
        if (pdf_name_eq(ctx_, pdf_dict_get(ctx_, action, PDF_NAME(S)), PDF_NAME(URI))) {
            link.uri = pdf_to_text_string(ctx_, pdf_dict_get(ctx_, action, PDF_NAME(URI)));
            // An empty address leads nowhere, so the annotation adds no link.
            if (link.uri.empty())
                return -1;
        } else {
            // The annotation's own Dest comes first; the D of a GoTo action is used only where
            // there is none.
            const bool goTo = pdf_name_eq(ctx_, pdf_dict_get(ctx_, action, PDF_NAME(S)), PDF_NAME(GoTo));
            if (!destination && goTo)
                destination = pdf_dict_get(ctx_, action, PDF_NAME(D));
            // A place on a page is required even when the action also names an element, so the
            // link still has a target if that element was not read.
            if (!DestinationPlace(ctx_, pdf_, pages_, destination, link.page, link.y))
                return -1;
            // A structure destination names the target's element.
            if (pdf_obj* element = goTo ? pdf_array_get(ctx_, pdf_dict_gets(ctx_, action, "SD"), 0) : nullptr;
                pdf_is_indirect(ctx_, element))
                linkElements_.emplace_back(static_cast<int>(structure_.links.size()), pdf_to_num(ctx_, element));
        }
        // The index returned is the one noted in linkElements_ just above, which took the size
        // before this push; nothing may be added to links in between.
        structure_.links.push_back(std::move(link));
        return static_cast<int>(structure_.links.size()) - 1;
    }

    fz_context* ctx_;
    pdf_document* pdf_;
    DocumentStructure& structure_;
    // Both maps are borrowed from the document, so they are not dropped here and must not outlive
    // it.
    pdf_obj* roleMap_ = nullptr;
    pdf_obj* classMap_ = nullptr;
    std::unordered_map<std::string, int> lookByClass_;
    std::unordered_map<int, int> pages_;        // page object number -> page
    // Object numbers of the elements already taken, which keeps the walk finite.
    std::unordered_set<int> seen_;
    std::vector<std::pair<int, int>> linkElements_;     // link -> its target element's object number
};

} // namespace

bool ReadStructure(fz_context* ctx, pdf_document* pdf, DocumentStructure& structure)
{
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    pdf_obj* root = pdf_dict_gets(ctx, catalog, "StructTreeRoot");
    // An untagged PDF has no tree root; the structure is then left untouched.
    if (!pdf_is_dict(ctx, root))
        return false;
    return TreeReader(ctx, pdf, structure).Read(root);
}
