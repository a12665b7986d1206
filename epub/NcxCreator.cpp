/*
 * Builds the NCX tree in memory and writes it out once. The constructor lays down the head, title,
 * author and an empty navMap; AddNavPoint then hangs points into the navMap in reading order, and
 * Save ends the document's life. Nesting depends on call order, since openPoints remembers the
 * chain of points from the top level down to the latest one.
 */
#include "epub/NcxCreator.h"

#include "epub/Guid.h"

#include <algorithm>

namespace {

constexpr const char* kNcxNamespace = "http://www.daisy.org/z3986/2005/ncx/";
constexpr const char* kCreatorName = "Leafpress (Version 0.0.1)";

} // namespace

NcxCreator::NcxCreator(const std::string& title, const std::string& author)
{
    if (!document.NewNcxDocument(kNcxNamespace))
        return;
    CXmlNodePtr root = document.GetRoot();
    root->SetAttribute("version", "2005-1");

    root->AppendChild(document.CreateElement("head", {}));
    // Replaced by the package's identifier once that is written.
    const std::string uuid = NewUuid();
    // Without a random source the identifier stays empty rather than becoming a bare "urn:uuid:"
    // prefix.
    const std::string uid = uuid.empty() ? std::string() : "urn:uuid:" + uuid;
    const std::pair<const char*, std::string> metas[] = {
        {"dtb:uid", uid},
        {"epub-creator", kCreatorName},
        {"dtb:depth", "1"},
        {"dtb:totalPageCount", "0"},
        {"dtb:maxPageNumber", "0"},
    };
    for (const auto& [name, content] : metas) {
        CXmlNodePtr meta = document.CreateElement("meta", {});
        meta->SetAttribute("name", name);
        meta->SetAttribute("content", content);
        root->GetChild("head", true)->AppendChild(meta);
    }

    root->GetChild("docTitle", true)->GetChild("text", true)->SetText(title);
    root->GetChild("docAuthor", true)->GetChild("text", true)->SetText(author);
    root->AppendChild(document.CreateElement("navMap", {}));
}

void NcxCreator::AddNavPoint(const std::string& label, const std::string& reference, int level)
{
    const int number = nextNavPoint++;     // used up even if the point is lost
    // Points on one target share its play order, as the format requires.
    const auto known = playOrders.find(reference);
    // Targets a, b, a get play orders 1, 2, 1, while their ids run on as NavPoint-1, 2, 3.
    const int playOrder = known != playOrders.end() ? known->second : (playOrders[reference] = nextPlayOrder++);
    CXmlNodePtr navPoint = document.CreateElement("navPoint", {});
    navPoint->SetAttribute("id", "NavPoint-" + std::to_string(number));
    navPoint->SetAttribute("playOrder", playOrder);
    navPoint->GetChild("navLabel", true)->GetChild("text", true)->SetText(label);
    navPoint->GetChild("content", true)->SetAttribute("src", reference);
    // At most one deeper than the open chain, and at least 1. The resize below then keeps just the
    // ancestors: with two points open, a level 2 point gives depth 2, the chain is cut to one, and
    // that one is the parent.
    const std::size_t depth = std::min(static_cast<std::size_t>(std::max(level, 1)), openPoints.size() + 1);
    openPoints.resize(depth - 1);
    CXmlNodePtr parent = openPoints.empty() ? document.GetRoot()->GetChild("navMap", true) : openPoints.back();
    parent->AppendChild(navPoint);
    openPoints.push_back(navPoint);
    // deepest starts at 1, matching the "dtb:depth" written by the constructor, and only grows, so
    // returning to a higher level leaves the head alone.
    if (depth > deepest) {
        deepest = depth;
        document.GetRoot()->GetChild("head", false)->Node()
            .find_child_by_attribute("meta", "name", "dtb:depth")
            .attribute("content")
            .set_value(std::to_string(depth).c_str());
    }
}

bool NcxCreator::Save(const std::string& path, std::string* failure)
{
    const bool saved = document.Save(path);
    if (!saved && failure)
        *failure = document.SaveFailure();
    // Closed after a failed write too, so the points must all be added before Save, and the reason
    // is fetched while the document is still open.
    document.Close();
    return saved;
}
