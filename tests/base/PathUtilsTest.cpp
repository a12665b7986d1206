/*
 * Tests the path helpers in two ways: tables of strings for splitting a path and changing its
 * extension, which need no such files on disk, and a real folder tree for the functions that look
 * at or delete files.
 */
#include "base/PathUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(PathParts, FileAndFolder)
{
    struct Case { std::string path, file, folder; };
    // The cut is at the last slash, so a path ending in one has an empty file name, and
    // /books/sub/ has the folder /books. A file directly under the root gets an empty folder, not
    // "/".
    for (const auto& c : std::vector<Case>{
             {"/books/Novel.mobi", "Novel.mobi", "/books"},
             {"Novel.mobi", "Novel.mobi", ""},
             {"images/pic.gif", "pic.gif", "images"},
             {"/books/", "", ""},
             {"/books/sub/", "", "/books"},
             {"/Novel.mobi", "Novel.mobi", ""},
             {"C:\\Books\\Novel.mobi", "C:\\Books\\Novel.mobi", ""},   // a backslash is a name character
             {"", "", ""}}) {
        EXPECT_EQ(FileNamePart(c.path), c.file) << c.path;
        EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    }
}

TEST(ChangeExtension, Cases)
{
    struct Case { std::string path, ext, want; };
    // An extension that already matches apart from case is kept. Only the last dot of the file
    // name counts, so the one in /out.d is no extension.
    for (const auto& c : std::vector<Case>{
             {"/out/Novel.mobi", "epub", "/out/Novel.epub"},
             {"/out/Novel.EPUB", "epub", "/out/Novel.EPUB"},
             {"/out.d/Novel", "epub", "/out.d/Novel.epub"},
             {"/out/My.Book.mobi", "epub", "/out/My.Book.epub"},
             {"/out/Novel.", "epub", "/out/Novel.epub"},
             {"/out/Novel.mobi", "", "/out/Novel"},
             {"Novel", "epub", "Novel.epub"}}) {
        EXPECT_EQ(ChangeExtension(c.path, c.ext), c.want) << c.path;
    }
}

TEST(FileServices, ExistsIsFolderAndRemoveFolder)
{
    // The process id keeps test processes running at the same time out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("paginor-paths-" + std::to_string(::getpid()));
    fs::create_directories(root / "tree/sub");
    std::ofstream(root / "tree/sub/a.txt") << "a";
    std::ofstream(root / "file.txt") << "f";
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/keep.txt") << "k";
    // A removal that went through this link would delete keep.txt outside the tree.
    fs::create_directory_symlink(root / "outside", root / "tree/link");

    EXPECT_TRUE(FileExists((root / "file.txt").string()));
    EXPECT_TRUE(FileExists((root / "tree").string()));
    EXPECT_FALSE(FileExists((root / "missing").string()));
    EXPECT_TRUE(IsFolder((root / "tree").string()));
    EXPECT_FALSE(IsFolder((root / "file.txt").string()));

    // A plain file and a missing path both return 1, and the file must survive the call.
    EXPECT_EQ(RemoveFolder((root / "file.txt").string()), 1);
    EXPECT_EQ(RemoveFolder((root / "missing").string()), 1);
    EXPECT_TRUE(FileExists((root / "file.txt").string()));
    EXPECT_EQ(RemoveFolder((root / "tree").string()), 0);
    EXPECT_FALSE(FileExists((root / "tree").string()));
    EXPECT_TRUE(FileExists((root / "outside/keep.txt").string()));   // the link was not followed
    fs::remove_all(root);
}
