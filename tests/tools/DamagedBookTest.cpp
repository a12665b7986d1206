// core/mobi2html on corpus books damaged here: an impossible first header,
// and text records that do not decompress (PalmDOC, and HUFF/CDIC in a copy
// recompressed here). The damage stays in its place; the rest converts.
#include "HeaderRepair.h"
#include "PalmDatabase.h"
#include "RecordText.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <mobi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;
constexpr size_t kNcxIndexOffset = 244;
constexpr size_t kHuffRecordOffset = 112;
constexpr size_t kHuffCountOffset = 116;
constexpr size_t kFirstNonTextOffset = 80;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

PalmDatabase Split(const std::string& bytes)
{
    PalmDatabase database;
    EXPECT_TRUE(SplitPalmDatabase(bytes, database));
    return database;
}

size_t TrailerSize(const std::string& record, uint16_t extraFlags)
{
    MOBIPdbRecord view{};
    view.size = record.size();
    view.data = reinterpret_cast<unsigned char*>(const_cast<char*>(record.data()));
    return extraFlags ? mobi_get_record_extrasize(&view, extraFlags) : 0;
}

// The words of a text, tags and character references left out.
std::vector<std::string> Words(const std::string& markup)
{
    std::vector<std::string> words;
    std::string word;
    bool inTag = false, inReference = false;
    for (char c : markup) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '<')
            inTag = true;
        else if (c == '&' && !inTag)
            inReference = true;
        if (letter && !inTag && !inReference) {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
        if (c == '>')
            inTag = false;
        else if (inReference && !letter && !(c >= '0' && c <= '9') && c != '#' && c != '&')
            inReference = false;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The document's words: its body without style sheets.
std::vector<std::string> DocumentWords(const std::string& html)
{
    const size_t body = html.find("<body");
    std::string text = html.substr(body == std::string::npos ? 0 : body);
    for (size_t style; (style = text.find("<style")) != std::string::npos;)
        text.erase(style, text.find("</style>", style) == std::string::npos ? std::string::npos
                                                                              : text.find("</style>", style) - style);
    return Words(text);
}

// The words that lie wholly inside one record's markup: a tag cut by the
// record's ends is dropped, and so are the first and last word.
std::vector<std::string> InnerWords(std::string text)
{
    const size_t close = text.find('>');
    if (close != std::string::npos && close < text.find('<'))
        text.erase(0, close + 1);
    const size_t open = text.rfind('<');
    if (open != std::string::npos && (text.rfind('>') == std::string::npos || text.rfind('>') < open))
        text.resize(open);
    std::vector<std::string> words = Words(text);
    if (words.size() < 2)
        return {};
    return {words.begin() + 1, words.end() - 1};
}

// Every run of four words of a text.
std::set<std::string> Runs(const std::vector<std::string>& words)
{
    std::set<std::string> runs;
    for (size_t start = 0; start + 4 <= words.size(); ++start)
        runs.insert(words[start] + " " + words[start + 1] + " " + words[start + 2] + " " + words[start + 3]);
    return runs;
}

// How many runs of four words of `words` are not among `found`.
size_t MissingRuns(const std::vector<std::string>& words, const std::set<std::string>& found)
{
    size_t missing = 0;
    for (const std::string& run : Runs(words))
        missing += !found.count(run);
    return missing;
}

// Each text record's markup, decoded from a PalmDOC book.
std::map<size_t, std::string> RecordTexts(const std::string& bytes)
{
    const PalmDatabase database = Split(bytes);
    const TextHeader header = ReadTextHeader(database.records[0]);
    std::map<size_t, std::string> texts;
    for (size_t record = 1; record <= header.recordCount; ++record) {
        const std::string& data = database.records[record];
        std::string text;
        EXPECT_TRUE(DecodePalmDoc(data.substr(0, data.size() - TrailerSize(data, header.extraFlags)),
                                  kTextRecordSize, text))
            << record;
        texts[record] = text;
    }
    return texts;
}

std::string Big32(uint32_t value)
{
    std::string bytes(4, '\0');
    WriteBigEndian(bytes, 0, 4, value);
    return bytes;
}

// The PalmDOC book recompressed with HUFF/CDIC: one 8-bit code per byte
// value that the text uses, each a dictionary entry of that byte; the codes
// of no entry are invalid, so a damaged code shows.
std::string HuffCdicCopy(const std::string& bytes)
{
    PalmDatabase database = Split(bytes);
    const TextHeader header = ReadTextHeader(database.records[0]);
    const std::map<size_t, std::string> texts = RecordTexts(bytes);
    std::set<unsigned char> used;
    for (const auto& [record, text] : texts)
        used.insert(text.begin(), text.end());
    const std::vector<unsigned char> symbols(used.begin(), used.end());
    std::map<unsigned char, size_t> indexOf;
    for (size_t index = 0; index < symbols.size(); ++index)
        indexOf[symbols[index]] = index;
    // A code c stands for the entry 255 - c.
    for (const auto& [record, text] : texts) {
        std::string& data = database.records[record];
        const std::string trailer = data.substr(data.size() - TrailerSize(data, header.extraFlags));
        data.clear();
        for (unsigned char byte : text)
            data += static_cast<char>(255 - indexOf[byte]);
        data += trailer;
    }
    std::string huff = "HUFF" + Big32(24) + Big32(24) + Big32(24 + 256 * 4) + std::string(8, '\0');
    for (int code = 0; code < 256; ++code)
        huff += Big32(255u << 8 | 0x80 | 8);      // every code 8 bits long, the last being 255
    huff += std::string(64 * 4, '\0');
    huff.resize(2584, '\0');        // with the tables' little-endian copies, as libmobi wants
    std::string cdic = "CDIC" + Big32(16) + Big32(static_cast<uint32_t>(symbols.size())) + Big32(8);
    std::string entries;
    for (unsigned char symbol : symbols) {
        std::string offset(2, '\0');
        WriteBigEndian(offset, 0, 2, static_cast<uint32_t>(2 * symbols.size() + entries.size()));
        cdic += offset;
        entries += std::string("\x80\x01", 2) + static_cast<char>(symbol);
    }
    cdic += entries;
    std::string& record0 = database.records[0];
    WriteBigEndian(record0, kCompressionOffset, 2, kHuffCdicCompression);
    WriteBigEndian(record0, kHuffRecordOffset, 4, static_cast<uint32_t>(database.records.size()));
    WriteBigEndian(record0, kHuffCountOffset, 4, 2);
    database.records.push_back(huff);
    database.records.push_back(cdic);
    return JoinPalmDatabase(database);
}

// Damages a PalmDOC record a quarter in, at the start of a token: a copy
// from before the record's start.
void DamagePalmDoc(std::string& record)
{
    size_t at = 0;
    while (at < record.size() / 4) {
        const auto byte = static_cast<unsigned char>(record[at]);
        at += byte >= 0x80 && byte < 0xC0 ? 2 : byte >= 1 && byte <= 8 ? 1 + byte : 1;
    }
    record[at] = '\xBF';
    record[at + 1] = '\xFF';
}

// Damages a HUFF/CDIC record a quarter in: codes of no entry.
void DamageHuffCdic(std::string& record)
{
    std::fill_n(record.begin() + static_cast<long>(record.size() / 4), 3, '\0');
}

class DamagedBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-damaged-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Converts the bytes as folder/<name>.mobi into a fresh folder; returns the HTML.
    toolrun::Result Convert(const std::string& bytes, const std::string& name, std::string& html)
    {
        std::ofstream(folder / (name + ".mobi"), std::ios::binary) << bytes;
        fs::remove_all(folder / name);
        // A hang would end here as a failure, not as a stuck test.
        const toolrun::Result run = toolrun::RunProgram({"/usr/bin/timeout", "60", toolrun::Tool("mobi2html"),
                                                         (folder / (name + ".mobi")).string(),
                                                         (folder / name).string()});
        html = ReadBytes(folder / name / (name + ".html"));
        return run;
    }

    fs::path folder;
};

} // namespace

TEST_F(DamagedBook, ImpossibleFirstHeaderIsRepairedFromTheRecords)
{
    const std::string original = ReadBytes(kCorpus + "/picture-book.mobi");
    std::string html;
    ASSERT_EQ(Convert(original, "whole", html).exitCode, 0);
    const std::vector<std::string> words = DocumentWords(html);
    ASSERT_GT(words.size(), 1000u);

    // Its index records overwritten too.
    PalmDatabase damagedIndex = Split(original);
    const size_t ncx = ReadBigEndian(damagedIndex.records[0], kNcxIndexOffset, 4);
    ASSERT_EQ(damagedIndex.records.at(ncx).substr(0, 4), "INDX");
    for (std::string& record : damagedIndex.records)
        if (record.starts_with("INDX"))
            for (size_t at = 0; at < record.size(); ++at)
                record[at] = static_cast<char>((at * 167 + 13) & 0xFF);

    struct Case {
        std::string name;
        uint32_t textLength;        // 0 keeps the book's own
        uint16_t recordCount;
        uint16_t recordSize;
        bool firstNonTextLost;
    };
    for (const auto& c : std::vector<Case>{{"count and size", 0, 65278, 65295, false},
                                           {"no text records", 0, 0, 4096, false},
                                           {"count, size and length", 0xFFFFFF, 65278, 65295, false},
                                           {"count, and no end of the text", 0, 60000, 4096, true}}) {
        SCOPED_TRACE(c.name);
        PalmDatabase database = damagedIndex;
        std::string& record0 = database.records[0];
        if (c.textLength)
            WriteBigEndian(record0, kTextLengthOffset, 4, c.textLength);
        WriteBigEndian(record0, kRecordCountOffset, 2, c.recordCount);
        WriteBigEndian(record0, kRecordSizeOffset, 2, c.recordSize);
        if (c.firstNonTextLost)
            WriteBigEndian(record0, kFirstNonTextOffset, 4, 0xFFFFFFFF);
        const toolrun::Result run = Convert(JoinPalmDatabase(database), "damaged", html);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find("repaired a damaged header: 12 text records of 4096 bytes"), std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("has a damaged index"), std::string::npos) << run.errors;
        // Every word once, in its order.
        EXPECT_EQ(DocumentWords(html), words);
    }
    // A header that fits its file is left as it is.
    for (const std::string name : {"picture-book", "manual", "sample-cp1252", "sample-textread",
                                   "sample-unicode-uncompressed", "sample-ncx"}) {
        PalmDatabase database = Split(ReadBytes(kCorpus + "/" + name + ".mobi"));
        EXPECT_EQ(RepairTextHeader(database), "") << name;
    }
}

TEST_F(DamagedBook, DamagedTextRecordsLoseOnlyTheirOwnText)
{
    const std::string palmDoc = ReadBytes(kCorpus + "/manual.mobi");
    const std::map<size_t, std::string> texts = RecordTexts(palmDoc);
    ASSERT_EQ(texts.size(), 130u);
    const std::vector<size_t> damaged = {3, 60, 127};
    struct Case {
        std::string name;
        std::string book;
        void (*damage)(std::string&);
    };
    std::vector<std::string> palmDocWords;
    for (const auto& c : std::vector<Case>{{"PalmDOC", palmDoc, DamagePalmDoc},
                                           {"HUFF/CDIC", HuffCdicCopy(palmDoc), DamageHuffCdic}}) {
        SCOPED_TRACE(c.name);
        std::string html;
        toolrun::Result run = Convert(c.book, "whole", html);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const std::vector<std::string> words = DocumentWords(html);
        // libmobi reads the recompressed copy as the book itself.
        if (palmDocWords.empty())
            palmDocWords = words;
        EXPECT_EQ(words, palmDocWords);
        PalmDatabase database = Split(c.book);
        for (size_t record : damaged)
            c.damage(database.records[record]);
        run = Convert(JoinPalmDatabase(database), "damaged", html);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find("of the 130 text records, records 3, 60 and 127 do not decompress cleanly; each is kept as far as it decodes\n"), std::string::npos)
            << run.errors;
        const std::vector<std::string> kept = DocumentWords(html);
        const std::set<std::string> keptRuns = Runs(kept);
        // Every other record's text, whole; nothing twice.
        for (const auto& [record, text] : texts) {
            if (std::find(damaged.begin(), damaged.end(), record) == damaged.end()) {
                EXPECT_EQ(MissingRuns(InnerWords(text), keptRuns), 0u) << "record " << record;
            }
        }
        EXPECT_LT(kept.size(), words.size());
        EXPECT_GT(kept.size(), words.size() * 3 / 4);
    }
}

TEST_F(DamagedBook, HybridBookKeepsItsNewerPartUpToTheDamage)
{
    PalmDatabase database = Split(ReadBytes(kCorpus + "/sample-ncx.mobi"));
    const uint32_t kf8 = ReadTextHeader(database.records[0]).kf8Header;
    ASSERT_GT(kf8, 0u);
    DamagePalmDoc(database.records[kf8 + 1]);
    std::string html;
    const toolrun::Result run = Convert(JoinPalmDatabase(database), "damaged", html);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("of the 2 text records, record " + std::to_string(kf8 + 1) +
                              " does not decompress cleanly; it is kept as far as it decodes\n"),
              std::string::npos)
        << run.errors;
    // The text before the damage, from the newer part's own markup.
    EXPECT_NE(html.find("Test chapter 1"), std::string::npos);
}

TEST_F(DamagedBook, NoReadableTextFailsWithTheDamage)
{
    const std::string palmDoc = ReadBytes(kCorpus + "/picture-book.mobi");
    PalmDatabase everyRecord = Split(palmDoc);
    for (size_t record = 1; record <= 12; ++record)
        everyRecord.records[record] = std::string("\x80\x10", 2) + everyRecord.records[record].substr(2);
    PalmDatabase tables = Split(HuffCdicCopy(palmDoc));
    tables.records[tables.records.size() - 1].replace(0, 4, "XXXX");
    struct Case {
        std::string name;
        std::string book;
        std::string line;
    };
    for (const auto& c : std::vector<Case>{
             {"every text record", JoinPalmDatabase(everyRecord),
              "mobi2html: damaged: none of its 12 text records can be decompressed\n"},
             {"compression tables", JoinPalmDatabase(tables),
              "mobi2html: damaged: its HUFF/CDIC compression tables are damaged\n"}}) {
        SCOPED_TRACE(c.name);
        std::string html;
        const toolrun::Result run = Convert(c.book, "damaged", html);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, c.line);
        EXPECT_FALSE(fs::exists(folder / "damaged"));
    }
}

TEST_F(DamagedBook, BooksWithRandomBytesDamagedInTheirTextStillConvert)
{
    // 1 to 30 bytes anywhere in the text records, trailing entries included.
    std::mt19937 random(21);
    size_t noted = 0;
    for (const std::string name : {"manual", "picture-book", "sample-cp1252", "field-notes", "harbour-guide"}) {
        const std::string original = ReadBytes(kCorpus + "/" + name + ".mobi");
        for (int variant = 0; variant < 6; ++variant) {
            SCOPED_TRACE(name + " " + std::to_string(variant));
            PalmDatabase database = Split(original);
            const size_t textRecords = ReadTextHeader(database.records[0]).recordCount;
            for (size_t damage = 1 + random() % 30; damage > 0; --damage) {
                std::string& record = database.records[1 + random() % textRecords];
                record[random() % record.size()] = static_cast<char>(random() & 0xFF);
            }
            std::string html;
            const toolrun::Result run = Convert(JoinPalmDatabase(database), "damaged", html);
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            EXPECT_GT(DocumentWords(html).size(), 100u);
            noted += run.errors.find("do not decompress cleanly") != std::string::npos ||
                     run.errors.find("does not decompress cleanly") != std::string::npos;
        }
    }
    // Most such damage shows; the rest only changes some letters.
    EXPECT_GT(noted, 10u);
}
