/*
 * Runs the archiver as a separate process on a small book folder and judges it by exit code, error
 * text and the raw bytes of the archive. The fixture builds a fresh folder for each test, Pack
 * runs the normal command on it, and LocalEntries walks the resulting headers, so entry order,
 * method and flags are seen as written. unzip then serves as an independent reader of the same
 * archive.
 */
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

struct LocalEntry {
    std::string name;
    uint16_t method = 0;
    uint16_t extraLength = 0;
    uint16_t flags = 0;
    std::string storedData;     // the bytes as stored
};

// Reads size bytes, at most 4, as a little-endian number, starting from the last: 14 00 gives 0,
// then 0x14, which is 20. The caller must make sure that the bytes exist. Without the cast to
// unsigned char, a byte from 0x80 up could be sign-extended and overwrite the higher bits.
uint32_t Little(const std::string& bytes, std::size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The local file headers of a ZIP in file order.
std::vector<LocalEntry> LocalEntries(const std::string& zip)
{
    std::vector<LocalEntry> entries;
    std::size_t at = 0;
    // 30 is the fixed part of a local header. The walk ends at the first other signature, normally
    // that of the central directory.
    while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
        LocalEntry entry;
        entry.flags = static_cast<uint16_t>(Little(zip, at + 6, 2));
        entry.method = static_cast<uint16_t>(Little(zip, at + 8, 2));
        const uint32_t storedSize = Little(zip, at + 18, 4);
        const uint32_t nameLength = Little(zip, at + 26, 2);
        entry.extraLength = static_cast<uint16_t>(Little(zip, at + 28, 2));
        entry.name = zip.substr(at + 30, nameLength);
        entry.storedData = zip.substr(at + 30 + nameLength + entry.extraLength, storedSize);
        entries.push_back(entry);
        // The next header follows the data directly: for mimetype, 30 + 8 + 0 + 20 puts it at 58.
        // This relies on the sizes in the header; an entry that left them zero for a data
        // descriptor would end the walk early.
        at += 30 + nameLength + entry.extraLength + storedSize;
    }
    return entries;
}

class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; the removal clears
        // what an aborted run with the same id left behind.
        folder = fs::temp_directory_path() / ("paginor-7z-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        root = folder / "tmppdf123";
        Write(root / "mimetype", "application/epub+zip");
        Write(root / "META-INF" / "container.xml", "<container/>");
        Write(root / "OEBPS" / "part0.html", std::string(5000, 'a') + "<p>Ünïcödé</p>");
        Write(root / "OEBPS" / "My Book-1_1.jpg", "not really a jpeg");
        Write(root / "OEBPS" / "deep" / "x.css", "p {}");
    }
    void TearDown() override { fs::remove_all(folder); }

    static void Write(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The mimetype is passed last, so its first place in the archive has to come from the tool,
    // not from the order of the arguments.
    toolrun::Result Pack(const fs::path& archive)
    {
        return RunProgram({Tool("7z"), "a", "-tzip", archive.string(), (root / "OEBPS").string(),
                    (root / "META-INF").string(), (root / "mimetype").string()});
    }

    fs::path folder, root;
};

TEST_F(ArchiverTest, EpubFolderPacksMimetypeFirstAndStored)
{
    const fs::path archive = folder / "tmppdf123.epub";
    const auto run = Pack(archive);
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const auto entries = LocalEntries(ReadAll(archive));
    // EPUB wants the mimetype first, uncompressed and without an extra field, so that its text
    // stands at the fixed offset 38: 30 bytes of header and 8 of name.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_EQ(entries[0].method, 0);            // stored
    EXPECT_EQ(entries[0].extraLength, 0);
    EXPECT_EQ(entries[0].flags & 0x8, 0);       // sizes in the header, no data descriptor
    EXPECT_EQ(entries[0].storedData, "application/epub+zip");

    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
        // Folder entries carry no data and are left out. Even the four bytes of x.css must be
        // deflated, though storing them would be no larger.
        if (entry.name.back() != '/' && entry.name != "mimetype") {
            EXPECT_EQ(entry.method, 8) << entry.name;     // deflated
        }
    }
    // After the mimetype, the items keep their argument order, and each folder comes before its
    // contents. Inside a folder names sort by byte value, so "My Book-1_1.jpg" comes before
    // "deep". Names start at the item's own last component, without the path leading to it.
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "OEBPS/", "OEBPS/My Book-1_1.jpg", "OEBPS/deep/",
                                               "OEBPS/deep/x.css", "OEBPS/part0.html", "META-INF/",
                                               "META-INF/container.xml"}));

    // The archive is whole, and a deflated file comes back unchanged.
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-tq", archive.string()}).exitCode, 0);
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-p", archive.string(), "OEBPS/part0.html"}).output,
              ReadAll(root / "OEBPS" / "part0.html"));
}

TEST_F(ArchiverTest, ExistingArchiveIsReplacedNotAddedTo)
{
    const fs::path archive = folder / "book.epub";
    Write(folder / "old" / "stale.txt", "old");
    // The first run must succeed, or there would be no older archive to replace and the check
    // below would prove nothing.
    ASSERT_EQ(RunProgram({Tool("7z"), "a", "-tzip", archive.string(), (folder / "old").string()}).exitCode, 0);
    ASSERT_EQ(Pack(archive).exitCode, 0);
    for (const auto& entry : LocalEntries(ReadAll(archive)))
        EXPECT_EQ(entry.name.find("stale"), std::string::npos) << entry.name;
}

TEST_F(ArchiverTest, BadInputFailsWithOneLineAndNoArchive)
{
    const std::string archive = (folder / "out.epub").string();
    struct Case { std::string name; std::vector<std::string> arguments; int exitCode; std::string mentions; };
    // Exit code 1 stands for files that cannot be read or written, 2 for a command line the tool
    // does not accept. The rows share one folder, so each relies on the earlier ones having left
    // nothing there.
    for (const auto& c : std::vector<Case>{
             {"missing item", {"a", "-tzip", archive, (root / "OEBPS").string(), (root / "nothing").string()},
              1, (root / "nothing").string()},
             {"folder of the archive missing", {"a", "-tzip", (folder / "no" / "out.epub").string(), (root / "mimetype").string()},
              1, "out.epub"},
             {"no items", {"a", "-tzip", archive}, 2, "usage"},
             {"not the zip type", {"a", "-t7z", archive, (root / "mimetype").string()}, 2, "usage"},
             {"not the add command", {"x", "-tzip", archive, (root / "mimetype").string()}, 2, "usage"}}) {
        std::vector<std::string> arguments{Tool("7z")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = RunProgram(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_NE(run.errors.find(c.mentions), std::string::npos) << c.name << ": " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.name << ": " << run.errors;
        EXPECT_FALSE(fs::exists(archive)) << c.name;
        // The missing parent folder must not be created on the way to the failure.
        EXPECT_FALSE(fs::exists(folder / "no")) << c.name;
    }
    // Nothing half-written beside where the archive would have been.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path() == root) << entry.path();
}

} // namespace
