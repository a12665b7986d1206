// Corpus books damaged at random (a fixed seed, so every run damages them
// alike) through the whole chain, two at a time: each ends finished or
// failed with a reason, no tool crashes or hangs, nothing is left behind,
// and a finished book keeps 99 % of the words MOBI to HTML decoded of it or
// says how much it lost. The books that once crashed a tool are kept in
// tests/data/fuzz and go through every run too.

#include "tests/HostileBooks.h"
#include "pipeline/TextConservation.h"
#include "tests/cli/CommandRun.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using commandrun::Quote;
using commandrun::ReadText;
using commandrun::RunCommand;

namespace {

// A sanitized build runs each tool several times slower: fewer books there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBooks = 40;
#else
constexpr int kBooks = 200;
#endif
constexpr unsigned kSeed = 29;

const std::vector<std::string> kBaseBooks{"field-notes.mobi", "harbour-guide.mobi", "picture-book.mobi",
                                          "sample-ncx.mobi", "sample-cp1252.mobi", "sample-textread.mobi"};

// One to three kinds of damage: bytes changed or cut out anywhere past the
// database header, a record list entry or a field of the first header
// changed, a record cut short or swapped with another, the book cut short.
std::string Damaged(const std::string& book, std::mt19937& random)
{
    const auto below = [&random](std::size_t limit) { return limit == 0 ? 0 : random() % limit; };
    std::string bytes = book;
    for (int damage = 1 + static_cast<int>(below(3)); damage > 0; --damage) {
        hostile::Database database = hostile::Split(bytes);
        const std::size_t records = database.records.size();
        switch (below(7)) {
        case 0:     // a few bytes anywhere
            for (std::size_t count = 1 + below(20); count > 0; --count)
                bytes[78 + below(bytes.size() - 78)] = static_cast<char>(random());
            continue;
        case 1: {   // a run of one value
            const std::size_t at = 78 + below(bytes.size() - 78);
            const std::size_t length = std::min<std::size_t>(1 + below(64), bytes.size() - at);
            bytes.replace(at, length, length, below(2) ? '\0' : '\xFF');
            continue;
        }
        case 2:     // the book cut short
            bytes.resize(78 + below(bytes.size() - 78));
            continue;
        case 3: {   // a field of the first header
            std::string& record0 = database.records[0];
            const std::size_t field = 4 * below(std::min<std::size_t>(record0.size(), 256) / 4);
            hostile::PutBig(record0, field, 4, below(4) == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(random() % 70000));
            break;
        }
        case 4:     // a record cut short
            if (records > 1) {
                std::string& record = database.records[1 + below(records - 1)];
                record.resize(below(record.size() + 1));
            }
            break;
        case 5:     // two records swapped
            if (records > 2)
                std::swap(database.records[1 + below(records - 1)], database.records[1 + below(records - 1)]);
            break;
        default: {  // a record list entry pointing elsewhere
            const std::size_t entry = 78 + 8 * below(records);
            if (entry + 4 <= bytes.size())
                hostile::PutBig(bytes, entry, 4, static_cast<uint32_t>(below(bytes.size() + 100)));
            continue;
        }
        }
        bytes = hostile::Join(database);
    }
    return bytes;
}

// The words MOBI to HTML decodes of the book, as the pipeline counts them.
uint64_t DecodedWords(const std::string& book, const fs::path& scratch)
{
    fs::remove_all(scratch);
    RunCommand(Quote(std::string(PAGINOR_BUILD_DIR) + "/core/mobi2html") + " " + Quote(book) + " " +
               Quote(scratch.string()));
    uint64_t words = 0;
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().extension() == ".html")
            CountHtmlFileWords(entry.path().string(), words);
    fs::remove_all(scratch);
    return words;
}

// The words of the EPUB's part files.
uint64_t EpubWords(const std::string& epub)
{
    int error = 0;
    zip_t* archive = zip_open(epub.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return 0;
    uint64_t words = 0;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
        const std::string name = stat.name;
        if (name.rfind("OEBPS/part", 0) != 0)
            continue;
        std::string text(stat.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
            zip_fread(file, text.data(), stat.size);
            zip_fclose(file);
        }
        words += CountHtmlWords(text);
    }
    zip_close(archive);
    return words;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The value of a field of a report line, as written: "finished", "null", ...
std::string Field(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const auto at = line.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    if (line[start] != '"')
        return line.substr(start, line.find_first_of(",}", start) - start);
    std::string value;
    for (auto index = start + 1; index < line.size() && line[index] != '"'; ++index)
        value += line[index] == '\\' ? line[++index] : line[index];
    return value;
}

TEST(Fuzz, DamagedBooksEndWithAReasonAndLeaveNothing)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-fuzz-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto folder : {"books", "out", "data"})
        fs::create_directories(root / folder);

    std::mt19937 random(kSeed);
    std::vector<std::string> bases;
    for (const std::string& name : kBaseBooks)
        bases.push_back(hostile::ReadBytes(std::string(PAGINOR_CORPUS_DIR) + "/" + name));
    std::ofstream list(root / "list");
    for (int index = 0; index < kBooks; ++index) {
        const std::size_t base = random() % bases.size();
        const fs::path book = root / "books" / (std::to_string(index) + "-" + kBaseBooks[base]);
        std::ofstream(book, std::ios::binary) << Damaged(bases[base], random);
        list << book.string() << "\n";
    }
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(std::string(PAGINOR_SOURCE_DIR) + "/tests/data/fuzz"))
        if (entry.path().extension() == ".mobi") {
            list << entry.path().string() << "\n";
            ++kept;
        }
    list.close();

    // A hang ends at the limit and shows as one; so does a tool that grows without end.
    const fs::path report = root / "report.jsonl";
    const auto run = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " +
                                Quote(std::string(PAGINOR_BUILD_DIR) + "/paginor-cli") +
                                " -v -j 2 --time-limit 2m --from " + Quote((root / "list").string()) + " --report " +
                                Quote(report.string()) + " -o " + Quote((root / "out").string()) + " </dev/null");
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
    for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(run.output.find(fault), std::string::npos) << fault;

    const std::vector<std::string> lines = Lines(ReadText(report));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kBooks + kept));
    int finished = 0;
    std::vector<std::string> epubs;
    for (const std::string& line : lines) {
        const std::string status = Field(line, "status"), reason = Field(line, "reason");
        SCOPED_TRACE(Field(line, "source") + ": " + reason);
        EXPECT_TRUE(status == "finished" || status == "failed") << line;
        // A finished book names only the text it lost.
        const bool textLost = status == "finished" && reason.find(" of the text was lost: ") != std::string::npos;
        EXPECT_EQ(status == "failed", !reason.empty() && !textLost);
        for (const char* fault : {"ended by signal", "took longer than", "did not run to its end"})
            EXPECT_EQ(reason.find(fault), std::string::npos);
        if (status == "finished") {
            ++finished;
            epubs.push_back(fs::path(Field(line, "destination")).filename().string());
            // Of what MOBI to HTML decodes, 99 % reaches the EPUB, or the book says it lost more.
            const uint64_t decoded = DecodedWords(Field(line, "source"), root / "decoded");
            const uint64_t kept = EpubWords(Field(line, "destination"));
            const double lostByTools = decoded == 0 ? 0 : 1 - static_cast<double>(kept) / static_cast<double>(decoded);
            const double said = Field(line, "textLost") == "null" ? 0 : std::stod(Field(line, "textLost")) / 100;
            EXPECT_LE(lostByTools, std::max(kSmallestLoss, said + kSmallestLoss / 2))
                << decoded << " words decoded, " << kept << " in the EPUB";
            // The report's figure has one decimal: at the edge, 0.99 % shows as 1.0.
            EXPECT_TRUE(textLost ? said >= kSmallestLoss - 0.0005 : said < kSmallestLoss + 0.0005) << said;
        }
    }
    // Most damage still leaves a book to convert.
    EXPECT_GT(finished, kBooks / 4);

    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(root / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::sort(epubs.begin(), epubs.end());
    EXPECT_EQ(written, epubs);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (!entry.is_directory())
            left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    fs::remove_all(root);
}

} // namespace
