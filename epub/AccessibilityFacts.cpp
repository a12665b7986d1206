/*
 * Turns counts taken from a book into accessibility metadata and puts it into the package
 * document. AccessibilityMetas decides which values the counts bear out and takes its last entry
 * from AccessibilitySummary. WriteAccessibilityFacts reopens the package, drops the entries of
 * this kind that it finds and appends the new ones, so that a second run replaces the first
 * instead of adding to it.
 */
#include "epub/AccessibilityFacts.h"

#include "epub/TemplateFiles.h"
#include "epub/Xml.h"

#include <string_view>

namespace {

constexpr const char* kPackageName = "oebps.opf";
constexpr std::string_view kSchemaPrefix = "schema:";

} // namespace

std::vector<std::pair<std::string, std::string>> AccessibilityMetas(const AccessibilityFacts& facts)
{
    const bool pictures = facts.pictures > 0;
    // Also true of a book without pictures, which is why the alternativeText feature below asks
    // for pictures as well.
    const bool everyPictureDescribed = facts.picturesWithoutText == 0;
    // A list of pairs and not a map, because one property occurs several times and the order is
    // kept.
    std::vector<std::pair<std::string, std::string>> metas;
    metas.emplace_back("schema:accessMode", "textual");
    if (pictures)
        metas.emplace_back("schema:accessMode", "visual");
    // Text alone carries the book when no picture lacks its alternative.
    if (everyPictureDescribed)
        metas.emplace_back("schema:accessModeSufficient", "textual");
    if (pictures)
        metas.emplace_back("schema:accessModeSufficient", "textual,visual");
    if (facts.contentsEntries > 0)
        metas.emplace_back("schema:accessibilityFeature", "tableOfContents");
    if (facts.headings > 0)
        metas.emplace_back("schema:accessibilityFeature", "structuralNavigation");
    if (pictures && everyPictureDescribed)
        metas.emplace_back("schema:accessibilityFeature", "alternativeText");
    metas.emplace_back("schema:accessibilityFeature", "readingOrder");
    // Text and still pictures (an animated GIF becomes one JPEG frame).
    metas.emplace_back("schema:accessibilityHazard", "none");
    metas.emplace_back("schema:accessibilitySummary", AccessibilitySummary(facts));
    return metas;
}

std::string AccessibilitySummary(const AccessibilityFacts& facts)
{
    std::string summary;
    if (facts.contentsEntries > 0 && facts.headings > 0)
        summary = "It has a table of contents and headings. ";
    else if (facts.contentsEntries > 0)
        summary = "It has a table of contents. ";
    else if (facts.headings > 0)
        summary = "It has headings. ";
    // The sentences before this one end in a blank and those after it begin with one, so whichever
    // are left out, the spacing stays right.
    summary += "Its text reads in one logical order.";
    // The cases "none lacks it" and "all lack it" are tested first, so the last branch only sees a
    // mixture: 5 pictures with 2 lacking give "Of its 5 pictures, 2 have no text alternative."
    const int32_t pictures = facts.pictures, without = facts.picturesWithoutText;
    if (pictures == 0)
        summary += " It has no pictures.";
    else if (pictures == 1)
        summary += without == 0 ? " Its one picture has a text alternative." : " Its one picture has no text alternative.";
    else if (without == 0)
        summary += " Each of its " + std::to_string(pictures) + " pictures has a text alternative.";
    else if (without == pictures)
        summary += " Its " + std::to_string(pictures) + " pictures have no text alternative.";
    else
        summary += " Of its " + std::to_string(pictures) + " pictures, " +
                   (without == 1 ? std::string("one has") : std::to_string(without) + " have") +
                   " no text alternative.";
    return summary + " It has no flashing, sound or motion.";
}

bool WriteAccessibilityFacts(const std::string& contentFolder, const AccessibilityFacts& facts, std::string* failure)
{
    CXml package;
    if (!package.Open(contentFolder + "/" + kPackageName)) {
        // The caller may pass null when the reason does not matter.
        if (failure)
            *failure = "the package document in '" + contentFolder + "' cannot be read back";
        return false;
    }
    // EPUB 3 states a property as the element's text, EPUB 2 as name and content.
    const bool epub3 = IsEpub3Package(package.GetRoot());
    pugi::xml_node metadata = package.GetRoot()->GetChild("metadata", true)->Node();
    for (pugi::xml_node meta = metadata.child("meta"); meta;) {
        // Taken before the removal, since remove_child destroys the node and meta could not lead
        // on to its sibling afterwards.
        const pugi::xml_node next = meta.next_sibling("meta");
        // Both forms are looked for whatever the package's version. An attribute that is missing
        // reads as an empty string in pugixml and so never matches.
        if (std::string_view(meta.attribute("name").value()).starts_with(kSchemaPrefix) ||
            std::string_view(meta.attribute("property").value()).starts_with(kSchemaPrefix))
            metadata.remove_child(meta);
        meta = next;
    }
    for (const auto& [name, content] : AccessibilityMetas(facts)) {
        pugi::xml_node meta = metadata.append_child("meta");
        if (epub3) {
            meta.append_attribute("property").set_value(name.c_str());
            meta.text().set(content.c_str());
        } else {
            meta.append_attribute("name").set_value(name.c_str());
            meta.append_attribute("content").set_value(content.c_str());
        }
    }
    if (package.Save())
        return true;
    if (failure)
        *failure = package.SaveFailure();
    return false;
}
