/*
 * Exercises CXml and the CXmlNodePtr handles it gives out: finding and creating children, setting
 * text and attributes, saving, and what a handle does with nothing behind it. Tests start from a
 * package document written to a TempFolder or from a new NCX document, then judge the pugixml node
 * under the handle or the bytes saved. The document also carries a path, bound by Open or by Save
 * with a path, and Save without one writes there. Failures come back as false or as an empty node,
 * so calls can be chained without null checks.
 */
#include "epub/Xml.h"
#include "TempFolder.h"
#include "base/PathUtils.h"

#include <gtest/gtest.h>

namespace {

const char* kPackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- kept -->\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "    <dc:title>Old</dc:title>\n"
    "    <item n=\"1\"/><item n=\"2\"/>\n"
    "  </metadata>\n"
    "</package>\n";

std::string Name(const CXmlNodePtr& node) { return node->Node().name(); }

} // namespace

TEST(CXml, GetChildFindsFirstByLocalNameAndCreatesLast)
{
    TempFolder folder;
    WriteFile(folder / "p.opf", kPackage);
    CXml xml;
    ASSERT_TRUE(xml.Open(folder / "p.opf"));
    CXmlNodePtr metadata = xml.GetRoot()->GetChild("metadata", false);
    ASSERT_FALSE(metadata->IsEmpty());

    EXPECT_EQ(Name(metadata->GetChild("title", false)), "dc:title");
    EXPECT_TRUE(metadata->GetChild("dc:title", false)->IsEmpty());   // local name only
    EXPECT_STREQ(metadata->GetChild("item", true)->Node().attribute("n").value(), "1");
    EXPECT_TRUE(metadata->GetChild("date", false)->IsEmpty());

    // Counts child nodes of every kind. The three are dc:title and the two items, so the blanks
    // between the tags of kPackage are not nodes in the tree.
    const auto childCount = [&] { return std::distance(metadata->Node().begin(), metadata->Node().end()); };
    EXPECT_EQ(childCount(), 3);            // finding with create added nothing
    metadata->GetChild("date", true)->SetText("2001");
    EXPECT_EQ(childCount(), 4);
    EXPECT_EQ(std::string(metadata->Node().last_child().name()), "date");
    // The element made above must be found again: a second "date" would be new and without text,
    // and the comparison would fail.
    EXPECT_EQ(metadata->GetChild("date", true)->Node().child_value(), std::string("2001"));
}

TEST(CXml, SetAttributeReplacesAndWritesIntegers)
{
    CXml xml;
    ASSERT_TRUE(xml.NewNcxDocument("urn:x"));
    CXmlNodePtr root = xml.GetRoot();
    EXPECT_TRUE(root->SetAttribute("id", "a"));
    EXPECT_TRUE(root->SetAttribute("id", "b"));
    EXPECT_TRUE(root->SetAttribute("one", 1));
    EXPECT_TRUE(root->SetAttribute("minus", -42));
    // Prefix and namespace travel with the attribute: the element gets opf:role and also the
    // xmlns:opf declaration that the prefix needs.
    EXPECT_TRUE(root->SetAttribute("role", "aut", "opf", "http://www.idpf.org/2007/opf"));
    int ids = 0;
    // Looking an attribute up by name yields the first match, so a duplicate left by the second
    // SetAttribute would go unseen. Counting over the whole list shows it.
    for (pugi::xml_attribute attribute : root->Node().attributes())
        ids += std::string(attribute.name()) == "id";
    EXPECT_EQ(ids, 1);
    EXPECT_STREQ(root->Node().attribute("id").value(), "b");
    EXPECT_STREQ(root->Node().attribute("one").value(), "1");
    EXPECT_STREQ(root->Node().attribute("minus").value(), "-42");
    EXPECT_STREQ(root->Node().attribute("opf:role").value(), "aut");
    EXPECT_STREQ(root->Node().attribute("xmlns:opf").value(), "http://www.idpf.org/2007/opf");
}

TEST(CXml, SetTextReplacesWholeContentAndEscapesOnSave)
{
    TempFolder folder;
    CXml xml;
    ASSERT_TRUE(xml.NewNcxDocument("urn:x"));
    CXmlNodePtr text = xml.GetRoot()->GetChild("text", true);
    // Gives SetText an element to remove. Had it merely added text beside the child, "<b" would
    // turn up in the saved file.
    text->GetChild("b", true);
    ASSERT_TRUE(text->SetText("Tom & <Jerry>"));
    ASSERT_TRUE(xml.Save(folder / "n.xml"));
    const std::string saved = ReadFile(folder / "n.xml");
    EXPECT_NE(saved.find("<text>Tom &amp; &lt;Jerry&gt;</text>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("<b"), std::string::npos) << saved;
}

TEST(CXml, NewNcxDocumentSavesOnlyWithAPath)
{
    TempFolder folder;
    CXml xml;
    ASSERT_TRUE(xml.NewNcxDocument("http://www.daisy.org/z3986/2005/ncx/"));
    EXPECT_FALSE(xml.Save());
    EXPECT_FALSE(FileExists(folder / "x.ncx"));
    ASSERT_TRUE(xml.Save(folder / "x.ncx"));
    EXPECT_EQ(xml.Path(), folder / "x.ncx");
    EXPECT_EQ(ReadFile(folder / "x.ncx"),
              "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" />\n");
    EXPECT_TRUE(xml.Save());     // now bound
}

TEST(CXml, CreatedElementsJoinTheTreeOnlyWhenAppended)
{
    TempFolder folder;
    CXml xml;
    ASSERT_TRUE(xml.NewNcxDocument("urn:x"));
    CXmlNodePtr kept = xml.CreateElement("navMap", {});
    CXmlNodePtr dropped = xml.CreateElement("lost", {});
    CXmlNodePtr inOtherNamespace = xml.CreateElement("x:other", "urn:other");
    xml.GetRoot()->AppendChild(kept);
    kept->SetAttribute("late", "yes");          // still the same node after appending
    kept->AppendChild(inOtherNamespace);
    ASSERT_TRUE(xml.Save(folder / "x.xml"));
    const std::string saved = ReadFile(folder / "x.xml");
    EXPECT_NE(saved.find("<navMap late=\"yes\">"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<x:other xmlns:x=\"urn:other\" />"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("lost"), std::string::npos) << saved;
    // No element in this test has the name "unattached", so the word could reach the file only
    // from CXml itself.
    EXPECT_EQ(saved.find("unattached"), std::string::npos) << saved;

    // Reopened, the root is still the one element.
    CXml reopened;
    ASSERT_TRUE(reopened.Open(folder / "x.xml"));
    EXPECT_EQ(Name(reopened.GetRoot()), "ncx");
}

TEST(CXml, FailuresAreEmptyResults)
{
    TempFolder folder;
    CXml xml;
    // Nothing held: every call is accepted and fails quietly.
    EXPECT_TRUE(xml.GetRoot()->IsEmpty());
    EXPECT_TRUE(xml.CreateElement("a", {})->IsEmpty());
    // With nothing held, GetChild returns an empty node even when told to create, so the chain
    // runs on to SetText, which reports the failure.
    EXPECT_FALSE(xml.GetRoot()->GetChild("a", true)->GetChild("b", true)->SetText("x"));
    EXPECT_FALSE(xml.GetRoot()->SetAttribute("a", 1));
    xml.GetRoot()->AppendChild(xml.CreateElement("a", {}));
    EXPECT_FALSE(xml.Save(folder / "none.xml"));
    EXPECT_FALSE(FileExists(folder / "none.xml"));

    EXPECT_FALSE(xml.Open(folder / "missing.xml"));
    EXPECT_EQ(xml.Path(), "");

    WriteFile(folder / "bad.xml", "<package><metadata></package>");
    EXPECT_FALSE(xml.Open(folder / "bad.xml"));
    EXPECT_EQ(xml.Path(), folder / "bad.xml");           // bound though not parsed
    EXPECT_TRUE(xml.GetRoot()->IsEmpty());

    EXPECT_FALSE(xml.Save(folder / "no-such-folder/x.xml"));
    EXPECT_EQ(xml.Path(), folder / "bad.xml");           // a failed write binds nothing
}

TEST(CXml, NodesOutliveTheirDocument)
{
    CXmlNodePtr node;
    {
        CXml xml;
        ASSERT_TRUE(xml.NewNcxDocument("urn:x"));
        node = xml.GetRoot();
        // Close empties the document but not a handle taken earlier. The node keeps its tree alive
        // through Close and the destructor, well enough to add elements to it.
        xml.Close();
        EXPECT_TRUE(xml.GetRoot()->IsEmpty());
    }
    EXPECT_TRUE(node->GetChild("head", true)->SetText("still usable"));
}

TEST(CXml, OpenAndSaveKeepDeclarationCommentsAndPrefixes)
{
    TempFolder folder;
    WriteFile(folder / "p.opf", kPackage);
    CXml xml;
    ASSERT_TRUE(xml.Open(folder / "p.opf"));
    // Both lookups match existing elements by local name, so the text lands in dc:title and its
    // prefix survives. A newly created element would have been written without the prefix.
    xml.GetRoot()->GetChild("metadata", true)->GetChild("title", true)->SetText("New");
    ASSERT_TRUE(xml.Save());
    const std::string saved = ReadFile(folder / "p.opf");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->", 0), 0u) << saved;
    EXPECT_NE(saved.find("<dc:title>New</dc:title>"), std::string::npos) << saved;
}
