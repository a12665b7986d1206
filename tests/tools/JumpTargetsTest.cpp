// A small book made in memory, as MOBI to HTML reads one: an index of
// three levels with repeated labels ("1" and "2" under two chapters),
// entries that share a page, and four note references with their back
// links. Through the whole chain every contents entry keeps its place in
// the nesting and lands on its own heading, and every link on its own
// note or reference, whatever the size of the screen the book is read on.

#include "HtmlAssembler.h"
#include "MobiBook.h"
#include "ToolRun.h"

#include "base/ConversionOptions.h"
#include "epub/TemplateFiles.h"
#include "pipeline/EpubAssembly.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

std::string Filler(const std::string& word, int paragraphs)
{
    std::string text;
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
        text += "<p>";
        for (int at = 0; at < 40; ++at)
            text += word + std::to_string(paragraph) + " ";
        text += "</p>";
    }
    return text;
}

// The book: two chapters of two numbered sections each, in a part each,
// and the notes in a third; each reference and note links to the other.
Book FixtureBook()
{
    Book book;
    book.title = "Jumps";
    book.author = "Ann Tester";
    book.language = "en";
    const auto reference = [](int note) {
        const std::string n = std::to_string(note);
        return "<a id=\"r" + n + "\" href=\"part00002.html#n" + n + "\"><sup>" + n + "</sup></a>";
    };
    book.parts.push_back({0, "<html><head><title>One</title></head><body>"
                             "<h1 id=\"b1\">Book One</h1><p>The book begins.</p>"
                             "<h2 id=\"c1\">Chapter One</h2><p>The first chapter" + reference(1) + " begins.</p>"
                             "<h3 id=\"c1s1\">1</h3><p>Section one of chapter one.</p>" + Filler("alpha", 6) +
                             "<h3 id=\"c1s2\">2</h3><p>Section two of chapter one" + reference(2) + ".</p>" +
                             Filler("beta", 8) + "</body></html>"});
    book.parts.push_back({1, "<html><head><title>Two</title></head><body>"
                             "<h2 id=\"c2\">Chapter Two</h2><p>The second chapter" + reference(3) + " begins.</p>"
                             "<h3 id=\"c2s1\">1</h3><p>Section one of chapter two.</p>" + Filler("gamma", 8) +
                             "<h3 id=\"c2s2\">2</h3><p>Section two of chapter two" + reference(4) + ".</p>" +
                             Filler("delta", 3) + "</body></html>"});
    std::string notes = "<html><head><title>Notes</title></head><body><h1 id=\"notes\">Notes</h1>";
    for (int note = 1; note <= 4; ++note) {
        const std::string n = std::to_string(note);
        const std::string part = note <= 2 ? "part00000.html" : "part00001.html";
        notes += "<p id=\"n" + n + "\"><a href=\"" + part + "#r" + n + "\">" + n + ".</a> Note " + n + " says more.</p>";
    }
    book.parts.push_back({2, notes + "</body></html>"});
    book.toc = {{"Book One", 1, 0, "b1"},   {"Chapter One", 2, 0, "c1"}, {"1", 3, 0, "c1s1"},
                {"2", 3, 0, "c1s2"},         {"Chapter Two", 2, 1, "c2"}, {"1", 3, 1, "c2s1"},
                {"2", 3, 1, "c2s2"},         {"Notes", 1, 2, "notes"}};
    return book;
}

struct Entry {
    int depth;
    std::string label, source;
};

void ReadEntries(const pugi::xml_node& parent, int depth, std::vector<Entry>& entries)
{
    for (const pugi::xml_node point : parent.children("navPoint")) {
        entries.push_back({depth, point.child("navLabel").child("text").child_value(),
                           point.child("content").attribute("src").value()});
        ReadEntries(point, depth + 1, entries);
    }
}

// The text of the element a link or an entry points at ("part1.html#c2"), and its name.
struct Landing {
    std::string element, text;
};

}  // namespace

TEST(JumpTargets, EntriesNestedAndLinksLandOnTheirOwnElements)
{
    const fs::path folder = fs::temp_directory_path() / ("paginor-jumps-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "html");
    fs::create_directories(folder / "OEBPS");
    const Book book = FixtureBook();
    std::ofstream(folder / "html" / "jumps.html") << HtmlAssembler(book, {}).Assemble();
    const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "jumps.html").string(),
                                    (folder / "jumps.pdf").string()});
    ASSERT_EQ(render.exitCode, 0) << render.errors;
    const auto convert = RunProgram({Tool("pdftohtml"), (folder / "jumps.pdf").string(), "jumps"},
                                    (folder / "OEBPS").string());
    ASSERT_EQ(convert.exitCode, 0) << convert.errors;
    SetTemplateFolder(Tool("Template"));
    ConversionOptions options((folder / "jumps.mobi").string(), (folder / "jumps.epub").string());
    std::string reason;
    const bool assembled = AssembleEpub(options, (folder / "OEBPS" / "jumpss.html").string(),
                                        (folder / "OEBPS").string(), "jumps", "tmpmobi", reason);
    SetTemplateFolder({});
    ASSERT_TRUE(assembled) << reason;

    std::map<std::string, pugi::xml_document> parts;
    const auto land = [&](const std::string& source) -> Landing {
        const auto hash = source.find('#');
        if (hash == std::string::npos)
            return {};
        const std::string name = source.substr(0, hash), id = source.substr(hash + 1);
        if (!parts.count(name) && !parts[name].load_file((folder / "OEBPS" / name).c_str()))
            return {};
        const pugi::xml_node element = parts[name].find_node([&id](const pugi::xml_node& node) {
            return id == node.attribute("id").value();
        });
        std::string text;
        for (const pugi::xpath_node& node : element.select_nodes(".//text()"))
            text += node.node().value();
        return {element.name(), text};
    };

    // The index as it is: every entry at its level, in order, each on its own heading.
    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((folder / "OEBPS" / "oebps.ncx").c_str()));
    std::vector<Entry> entries;
    ReadEntries(ncx.child("ncx").child("navMap"), 1, entries);
    ASSERT_EQ(entries.size(), book.toc.size());
    std::map<std::string, int> sources;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        SCOPED_TRACE(book.toc[at].label + " at " + std::to_string(at));
        EXPECT_EQ(entries[at].label, book.toc[at].label);
        EXPECT_EQ(entries[at].depth, book.toc[at].depth);
        const Landing landing = land(entries[at].source);
        EXPECT_EQ(landing.element, "h" + std::to_string(book.toc[at].depth)) << entries[at].source;
        EXPECT_EQ(landing.text, book.toc[at].label) << entries[at].source;
        EXPECT_EQ(++sources[entries[at].source], 1) << "shared: " << entries[at].source;
    }
    EXPECT_STREQ(ncx.child("ncx").child("head").find_child_by_attribute("meta", "name", "dtb:depth")
                     .attribute("content").value(), "3");
    // The navigation document's contents nest the same entries as nested lists.
    pugi::xml_document nav;
    ASSERT_TRUE(nav.load_file((folder / "OEBPS" / "nav.xhtml").c_str()));
    std::vector<Entry> listed;
    const auto readList = [&listed](const pugi::xml_node& list, int depth, const auto& self) -> void {
        for (const pugi::xml_node item : list.children("li")) {
            listed.push_back({depth, item.child("a").child_value(), item.child("a").attribute("href").value()});
            if (const pugi::xml_node inner = item.child("ol"))
                self(inner, depth + 1, self);
        }
    };
    const pugi::xml_node toc = nav.find_node([](const pugi::xml_node& node) {
        return std::string(node.name()) == "nav" && std::string(node.attribute("epub:type").value()) == "toc";
    });
    readList(toc.child("ol"), 1, readList);
    ASSERT_EQ(listed.size(), entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        EXPECT_EQ(listed[at].depth, entries[at].depth) << at;
        EXPECT_EQ(listed[at].label, entries[at].label) << at;
        EXPECT_EQ(listed[at].source, entries[at].source) << at;
    }
    // Book One and Chapter One share the first page, and still each its own heading.
    EXPECT_EQ(entries[0].source.substr(0, entries[0].source.find('#')),
              entries[1].source.substr(0, entries[1].source.find('#')));

    // Each reference leads to its note, each note back to its reference.
    int references = 0, backLinks = 0;
    for (int part = 0; fs::exists(folder / "OEBPS" / ("part" + std::to_string(part) + ".xhtml")); ++part) {
        const std::string name = "part" + std::to_string(part) + ".xhtml";
        pugi::xml_document xhtml;
        ASSERT_TRUE(xhtml.load_file((folder / "OEBPS" / name).c_str())) << name;
        for (const pugi::xpath_node& found : xhtml.select_nodes("//*[local-name()='a'][@href]")) {
            const pugi::xml_node link = found.node();
            const std::string text = link.child_value()[0] ? link.child_value() : link.first_child().child_value();
            const Landing landing = land(link.attribute("href").value());
            if (text.size() == 1) {         // "1": a reference, to the note "1. Note 1 says more."
                ++references;
                EXPECT_EQ(landing.element, "p") << link.attribute("href").value();
                EXPECT_EQ(landing.text, text + ". Note " + text + " says more.") << link.attribute("href").value();
                // The reference itself is where its note leads back to.
                EXPECT_STREQ(link.attribute("id").value(), ("r" + text).c_str());
            } else {                        // "1.": a note's link back to its reference
                ++backLinks;
                EXPECT_EQ(landing.element, "a") << link.attribute("href").value();
                EXPECT_EQ(landing.text, text.substr(0, 1)) << link.attribute("href").value();
            }
        }
    }
    EXPECT_EQ(references, 4);
    EXPECT_EQ(backLinks, 4);
    fs::remove_all(folder);
}
