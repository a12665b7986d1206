#include "StructureWords.h"

#include "StructureHtml.h"
#include "base/WordCount.h"

#include <string_view>

namespace {

// Whether the element's text stands apart from the text beside it: a
// block, a table's row or cell, a list's label, a span laid out as a block
// (and a line of a preformatted block, which its parent knows).
bool StandsApart(const StructureNode& node)
{
    // The roles the renderer writes first, as views: most elements are one of them.
    const std::string_view role = node.role;
    if (role == "Span")
        return node.block;
    if (role == "Link" || role == "Code" || role == "Figure")
        return false;
    if (role == "P" || role == "LI" || role == "LBody" || role == "Lbl" || role == "TD" || role == "TR" ||
        role == "TH" || (role.size() == 2 && role[0] == 'H'))
        return true;
    return StructureHtml::KindOf(node) != StructureHtml::Kind::Inline;
}

void AddSequence(const MarkedSequence& sequence, WordCounter& counter)
{
    for (const ContentRun& run : sequence.runs) {
        if (run.lineBreak || !run.picture.empty())
            counter.Break();
        else
            counter.Add(run.text);
    }
}

} // namespace

uint64_t StructureWords(const DocumentStructure& structure, const std::vector<MarkedPage>& pages)
{
    WordCounter counter;
    std::vector<std::vector<bool>> reached(pages.size());
    for (std::size_t page = 0; page < pages.size(); ++page)
        reached[page].assign(pages[page].sequences.size(), false);
    const auto sequenceOf = [&](const StructureKid& kid) -> const MarkedSequence* {
        if (kid.page < 0 || static_cast<std::size_t>(kid.page) >= pages.size() || kid.mcid < 0 ||
            static_cast<std::size_t>(kid.mcid) >= pages[static_cast<std::size_t>(kid.page)].sequences.size())
            return nullptr;
        reached[static_cast<std::size_t>(kid.page)][static_cast<std::size_t>(kid.mcid)] = true;
        return &pages[static_cast<std::size_t>(kid.page)].sequences[static_cast<std::size_t>(kid.mcid)];
    };

    // Depth first, without recursion: a tree may nest thousands deep.
    struct Visit {
        int element;
        std::size_t nextKid;
        bool describes;     // a description list's item: its label is a term
        bool apart;         // its text stands apart from the text beside it
    };
    const auto& elements = structure.elements;
    std::vector<Visit> path;
    std::vector<bool> entered(elements.size(), false);
    const auto enter = [&](int element, bool describes, bool inPre) {
        if (element < 0 || static_cast<std::size_t>(element) >= elements.size() ||
            entered[static_cast<std::size_t>(element)])
            return;     // a tree that reaches an element twice is read once
        entered[static_cast<std::size_t>(element)] = true;
        // The code of a preformatted block is a line of it.
        const StructureNode& node = elements[static_cast<std::size_t>(element)];
        const bool apart = StandsApart(node) || (inPre && node.role == "Code");
        if (apart)
            counter.Break();
        path.push_back({element, 0, describes, apart});
    };
    if (!elements.empty())
        enter(0, false, false);
    while (!path.empty()) {
        Visit& visit = path.back();
        const StructureNode& node = elements[static_cast<std::size_t>(visit.element)];
        if (visit.nextKid >= node.kids.size()) {
            if (visit.apart)
                counter.Break();
            path.pop_back();
            continue;
        }
        const StructureKid& kid = node.kids[visit.nextKid++];
        if (kid.element < 0) {
            if (const MarkedSequence* sequence = sequenceOf(kid))
                AddSequence(*sequence, counter);
            continue;
        }
        if (static_cast<std::size_t>(kid.element) >= elements.size())
            continue;
        const StructureNode& child = elements[static_cast<std::size_t>(kid.element)];
        if (child.role == "Lbl" && !visit.describes) {
            // The list's numbering: what it holds is no text of the book.
            for (const StructureKid& label : child.kids)
                if (label.element < 0)
                    sequenceOf(label);
            continue;
        }
        const bool describes = node.role == "L" && node.listNumbering == "Description" && child.role == "LI";
        enter(kid.element, describes, node.role == "Pre");
    }

    // Text that no element reaches is text of the PDF all the same.
    for (std::size_t page = 0; page < pages.size(); ++page)
        for (std::size_t mcid = 0; mcid < pages[page].sequences.size(); ++mcid)
            if (!reached[page][mcid]) {
                counter.Break();
                AddSequence(pages[page].sequences[mcid], counter);
            }
    return counter.Words();
}
