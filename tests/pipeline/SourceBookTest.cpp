// The copy of the user's book: whole, but never more than its records take.

#include "pipeline/BookExtent.h"
#include "pipeline/SourceBook.h"
#include "tests/HostileBooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lays out a real sample book in a scratch folder, pads it with tails of different lengths and
// checks how many bytes CopySourceBook carries over. The folder name holds the process id, so runs
// side by side keep apart, and SetUp clears whatever an earlier process with the same id left.
class SourceBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-source-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(SourceBookTest, CopyStopsWhereTheLastRecordCanEnd)
{
    const std::string book = hostile::ReadBytes(std::string(PAGINOR_CORPUS_DIR) + "/field-notes.mobi");
    const hostile::Database records = hostile::Split(book);
    // Counts back from the end of the file, which takes the last record to run up to it.
    const uint64_t lastStart = book.size() - records.records.back().size();
    struct Case { std::string name; uint64_t size, copied; };
    // The 1000 extra bytes fit under the limit and are copied; the sparse tail passes it, so the
    // copy ends kLastRecordMost bytes after lastStart.
    for (const auto& c : std::vector<Case>{
             {"as it is", book.size(), book.size()},
             {"a small tail", book.size() + 1000, book.size() + 1000},
             // 2 GB of nothing after the end mark: never read, never written.
             {"a 2 GB sparse tail", uint64_t{2} << 30, lastStart + static_cast<uint64_t>(kLastRecordMost)}}) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / "book.mobi", copy = folder / "copy.mobi";
        hostile::WriteWithSparseTail(source, book, c.size);
        FailureReason reason;
        ASSERT_TRUE(CopySourceBook(source.string(), copy.string(), reason)) << reason.text;
        EXPECT_EQ(fs::file_size(copy), c.copied);
        EXPECT_EQ(hostile::ReadBytes(copy).substr(0, book.size()), book);
        fs::remove(copy);
    }
}

} // namespace
