// Which files the MOBI engine takes: Kindle and PalmDOC books by their
// names, and any file whose Palm database type says it is a book; a FIFO or
// a device is looked at, never read.
#include "pipeline/ZazoVaviEng.h"
#include "pipeline/BookFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(BookFiles, TakenByNameOrByPalmDatabaseType)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-bookfiles-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "folder.book");
    const auto palmDatabase = [&](const std::string& name, const std::string& type) {
        std::string header(78, '\0');
        header.replace(60, 8, type);
        std::ofstream(root / name, std::ios::binary) << header;
    };
    palmDatabase("kindle.book", "BOOKMOBI");
    palmDatabase("palm.dat", "TEXtREAd");
    palmDatabase("ledger.dat", "DATAledg");
    std::ofstream(root / "letter.txt") << "Dear reader, this is a letter and no book; it is long enough for a header.";
    std::ofstream(root / "short.book") << "BOOKMOBI";
    ASSERT_EQ(mkfifo((root / "fifo.book").c_str(), 0600), 0);

    struct Case { std::string path; bool byName, byType; };
    ZazoVaviEng engine;
    for (const auto& c : std::vector<Case>{
             // Taken by the name alone, whatever the file holds, in any case.
             {"/books/a.mobi", true, false}, {"/books/b.AZW", true, false}, {"/books/c.azw3", true, false},
             {"/books/d.Prc", true, false}, {"/books/e.pdb", true, false}, {"/books.azw3/novel", false, false},
             {"/books/novel.azw3.txt", false, false},
             // Taken by the Palm database type.
             {(root / "kindle.book").string(), false, true}, {(root / "palm.dat").string(), false, true},
             {(root / "ledger.dat").string(), false, false}, {(root / "letter.txt").string(), false, false},
             {(root / "short.book").string(), false, false}, {(root / "fifo.book").string(), false, false},
             {(root / "folder.book").string(), false, false}, {(root / "missing.book").string(), false, false}}) {
        EXPECT_EQ(HasBookExtension(c.path), c.byName) << c.path;
        EXPECT_EQ(HasBookSignature(c.path), c.byType) << c.path;
        EXPECT_EQ(engine.IsAcceptedSource(c.path), c.byName || c.byType) << c.path;
    }
    EXPECT_EQ(engine.OpenFilter(), "Files (*.mobi *.azw *.azw3 *.prc *.pdb)");
    engine.outputFolder = "/out";
    EXPECT_EQ(engine.DestinationFor("/books/harbour.azw3"), "/out/harbour.epub");
    EXPECT_EQ(engine.DestinationFor("/books/My.Book.pdb"), "/out/My.Book.epub");
    fs::remove_all(root);
}
