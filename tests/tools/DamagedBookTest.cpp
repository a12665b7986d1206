// core/mobi2html on corpus books damaged here: an impossible first header,
// text records that do not decompress (PalmDOC, and HUFF/CDIC in a copy
// recompressed here), control bytes in the text and damaged index records.
// The damage stays in its place; the rest converts, and a book that lost
// much of its text says so.
#include "DamagedBooks.h"
#include "HeaderRepair.h"
#include "PalmDatabase.h"
#include "RecordText.h"
#include "ToolRun.h"
#include "tests/HostileBooks.h"

#include <gtest/gtest.h>
#include <mobi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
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

using damagedbooks::TrailerSize;

PalmDatabase Split(const std::string& bytes)
{
    PalmDatabase database = damagedbooks::Split(bytes);
    EXPECT_FALSE(database.records.empty());
    return database;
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

// A HUFF/CDIC code for some texts, made the way the Mobipocket writers make
// one: canonical Huffman codes, the shortest numerically largest, numbered
// from the top; a dictionary entry for each byte value and for each of the
// most frequent pairs of bytes, a pair stored compressed with the codes of
// its bytes. The all-zero code belongs to no entry, so zeros show as damage.
class HuffCdicCode {
public:
    explicit HuffCdicCode(const std::vector<std::string>& texts)
    {
        std::map<std::string, size_t> pairCounts;
        for (const std::string& text : texts) {
            for (unsigned char byte : text)
                Symbol(std::string(1, static_cast<char>(byte)));
            for (size_t at = 0; at + 1 < text.size(); ++at)
                ++pairCounts[text.substr(at, 2)];
        }
        std::vector<std::pair<size_t, std::string>> pairs;
        for (const auto& [pair, count] : pairCounts)
            pairs.push_back({count, pair});
        std::sort(pairs.rbegin(), pairs.rend());
        for (size_t index = 0; index < 24 && index < pairs.size(); ++index)
            Symbol(pairs[index].second);
        std::vector<uint64_t> counts(symbols.size() + 1, 0);
        for (const std::string& text : texts)
            for (size_t token : Tokens(text))
                ++counts[token];
        counts.back() = 1;      // the entry-less code
        AssignCodes(counts);
    }

    int LongestCode() const { return *std::max_element(lengths.begin(), lengths.end()); }

    std::string Encode(const std::string& text) const { return EncodeTokens(Tokens(text)); }

    std::string EncodeTokens(const std::vector<size_t>& tokens) const
    {
        std::vector<bool> bits;
        for (size_t token : tokens)
            for (int bit = lengths[token] - 1; bit >= 0; --bit)
                bits.push_back((codes[token] >> bit) & 1);
        std::string bytes((bits.size() + 7) / 8, '\0');
        for (size_t bit = 0; bit < bits.size(); ++bit)
            if (bits[bit])
                bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (0x80 >> (bit % 8)));
        return bytes;
    }

    std::string HuffRecord() const
    {
        std::string huff = "HUFF" + Big32(24) + Big32(24) + Big32(24 + 256 * 4) + std::string(8, '\0');
        for (uint32_t prefix = 0; prefix < 256; ++prefix) {
            uint32_t entry = 9;         // longer codes: found through the tables below
            for (size_t symbol = 0; symbol < codes.size(); ++symbol)
                if (lengths[symbol] <= 8 && prefix >> (8 - lengths[symbol]) == codes[symbol])
                    entry = lastCodes.at(lengths[symbol]) << 8 | 0x80 | static_cast<uint32_t>(lengths[symbol]);
            huff += Big32(entry);
        }
        uint64_t minCode = 0;
        int minLength = 0;
        for (int length = 1; length <= 32; ++length) {
            if (firstCodes.count(length)) {
                minCode = firstCodes.at(length);
                minLength = length;
            }
            huff += Big32(static_cast<uint32_t>(minLength ? minCode << (length - minLength) : 0));
            huff += Big32(lastCodes.count(length) ? lastCodes.at(length) : 0);
        }
        huff.resize(2584, '\0');        // with the tables' little-endian copies, as libmobi wants
        return huff;
    }

    // 64 entries a record, so that the dictionary takes several.
    std::vector<std::string> CdicRecords() const
    {
        constexpr uint32_t kEntryBits = 6;
        const size_t entries = symbols.size();
        std::vector<std::string> records;
        for (size_t first = 0; first < entries; first += size_t{1} << kEntryBits) {
            const size_t count = std::min<size_t>(size_t{1} << kEntryBits, entries - first);
            std::string record =
                "CDIC" + Big32(16) + Big32(static_cast<uint32_t>(entries)) + Big32(kEntryBits);
            std::string data;
            for (size_t index = first; index < first + count; ++index) {
                std::string offset(2, '\0');
                WriteBigEndian(offset, 0, 2, static_cast<uint32_t>(2 * count + data.size()));
                record += offset;
                const std::string& symbol = symbols[order[index]];
                const std::string stored = symbol.size() == 1 ? symbol
                                                               : EncodeTokens({symbolOf.at(symbol.substr(0, 1)),
                                                                               symbolOf.at(symbol.substr(1, 1))});
                std::string length(2, '\0');
                WriteBigEndian(length, 0, 2, static_cast<uint32_t>(stored.size() | (symbol.size() == 1 ? 0x8000 : 0)));
                data += length + stored;
            }
            records.push_back(record + data);
        }
        return records;
    }

private:
    void Symbol(const std::string& text)
    {
        if (symbolOf.emplace(text, symbols.size()).second)
            symbols.push_back(text);
    }

    // A pair where the text has one, else a byte.
    std::vector<size_t> Tokens(const std::string& text) const
    {
        std::vector<size_t> tokens;
        for (size_t at = 0; at < text.size();) {
            const auto pair = at + 1 < text.size() ? symbolOf.find(text.substr(at, 2)) : symbolOf.end();
            tokens.push_back(pair != symbolOf.end() ? pair->second : symbolOf.at(text.substr(at, 1)));
            at += pair != symbolOf.end() ? 2 : 1;
        }
        return tokens;
    }

    void AssignCodes(const std::vector<uint64_t>& counts)
    {
        // Huffman's tree, then each code's length.
        std::vector<int> parent(counts.size(), -1);
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        for (size_t symbol = 0; symbol < counts.size(); ++symbol)
            queue.push({counts[symbol], static_cast<int>(symbol)});
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent.push_back(-1);
            parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] =
                static_cast<int>(parent.size() - 1);
            queue.push({a.first + b.first, static_cast<int>(parent.size() - 1)});
        }
        lengths.assign(counts.size(), 0);
        for (size_t symbol = 0; symbol < counts.size(); ++symbol)
            for (int node = parent[symbol]; node >= 0; node = parent[static_cast<size_t>(node)])
                ++lengths[symbol];
        // The entry-less code among the longest, and last of all: all zeros.
        const size_t entryLess = counts.size() - 1;
        std::swap(lengths[entryLess], *std::max_element(lengths.begin(), lengths.end()));
        // Shortest first; codes count down from all ones.
        for (size_t symbol = 0; symbol < counts.size(); ++symbol)
            order.push_back(symbol);
        std::stable_sort(order.begin(), order.end(), [this, entryLess](size_t a, size_t b) {
            return std::pair(lengths[a], a == entryLess) < std::pair(lengths[b], b == entryLess);
        });
        codes.assign(counts.size(), 0);
        uint64_t code = 0;
        int previous = 0;
        for (size_t index = 0; index < order.size(); ++index) {
            const size_t symbol = order[index];
            const int length = lengths[symbol];
            code = index == 0 ? (uint64_t{1} << length) - 1 : (code << (length - previous)) - 1;
            codes[symbol] = static_cast<uint32_t>(code);
            previous = length;
            // The decoder's number for a code: the last code of its length minus the code.
            if (!lastCodes.count(length))
                lastCodes[length] = static_cast<uint32_t>(code + index);
            firstCodes[length] = static_cast<uint32_t>(code);
        }
    }

    std::vector<std::string> symbols;           // the entries' texts, by first use
    std::map<std::string, size_t> symbolOf;
    std::vector<int> lengths;                   // by symbol; the last is the entry-less code
    std::vector<uint32_t> codes;
    std::vector<size_t> order;                  // the entries in dictionary order
    std::map<int, uint32_t> lastCodes;          // by length: its largest code plus its first number
    std::map<int, uint32_t> firstCodes;         // by length: its smallest code
};

// The PalmDOC book recompressed with HUFF/CDIC, its tables after its last record.
std::string HuffCdicCopy(const std::string& bytes)
{
    PalmDatabase database = Split(bytes);
    const TextHeader header = ReadTextHeader(database.records[0]);
    const std::map<size_t, std::string> texts = RecordTexts(bytes);
    std::vector<std::string> allTexts;
    for (const auto& [record, text] : texts)
        allTexts.push_back(text);
    const HuffCdicCode code(allTexts);
    EXPECT_GT(code.LongestCode(), 8);    // the padding of a record's last byte decodes as nothing
    for (const auto& [record, text] : texts) {
        std::string& data = database.records[record];
        data = code.Encode(text) + data.substr(data.size() - TrailerSize(data, header.extraFlags));
    }
    std::string& record0 = database.records[0];
    WriteBigEndian(record0, kCompressionOffset, 2, kHuffCdicCompression);
    WriteBigEndian(record0, kHuffRecordOffset, 4, static_cast<uint32_t>(database.records.size()));
    const std::vector<std::string> dictionary = code.CdicRecords();
    EXPECT_GT(dictionary.size(), 1u);
    WriteBigEndian(record0, kHuffCountOffset, 4, static_cast<uint32_t>(1 + dictionary.size()));
    database.records.push_back(code.HuffRecord());
    database.records.insert(database.records.end(), dictionary.begin(), dictionary.end());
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
        const toolrun::Result run = toolrun::RunProgram({"/usr/bin/timeout", "300", toolrun::Tool("mobi2html"),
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
                                           {"count, and no end of the text", 0, 60000, 4096, true},
                                           // More text than its records hold (libmobi error 2 before).
                                           {"length alone", 500u << 20, 12, 4096, false}}) {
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
        // Every word once, in its order, and no loss said: the figure comes from the records, not the header.
        EXPECT_EQ(DocumentWords(html), words);
        EXPECT_EQ(run.errors.find("lost to damage"), std::string::npos) << run.errors;
    }
    // A header that fits its file is left as it is.
    for (const std::string name : {"picture-book", "manual", "sample-cp1252", "sample-textread",
                                   "sample-unicode-uncompressed", "sample-ncx"}) {
        PalmDatabase database = Split(ReadBytes(kCorpus + "/" + name + ".mobi"));
        EXPECT_EQ(RepairTextHeader(database).note, "") << name;
    }
}

// libmobi's own sample of a damaged index: record 0 claims 65,278 text
// records, the database 287 records, and what follows the 31 entries of
// its list are record 0's own bytes. Its nine text records are intact:
// every word comes out once, in its order, and no text is said lost.
TEST_F(DamagedBook, DamagedRecordListOfLibmobisSampleKeepsEachWordOnce)
{
    const std::string book = ReadBytes(kCorpus + "/sample-invalid-indx.mobi");
    PalmDatabase database;
    ASSERT_TRUE(SplitPalmDatabase(book, database));
    EXPECT_EQ(database.listedRecords, 287u);
    ASSERT_EQ(database.records.size(), 31u);
    const TextHeader header = ReadTextHeader(database.records[0]);
    ASSERT_EQ(header.recordCount, 65278u);
    std::string text;
    for (size_t record = 1; record <= 9; ++record)
        text += damagedbooks::RecordText(database.records[record], header);
    text.resize(header.textLength);

    std::string html;
    const toolrun::Result run = Convert(book, "invalid-indx", html);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const char* note : {"its record list is damaged: of the 287 records it names, 256 are read as missing",
                             "repaired a damaged header: 9 text records of 4096 bytes"})
        EXPECT_NE(run.errors.find(note), std::string::npos) << note << "\n" << run.errors;
    EXPECT_EQ(run.errors.find("lost to damage"), std::string::npos) << run.errors;
    EXPECT_GT(DocumentWords(text).size(), 2800u);
    EXPECT_EQ(DocumentWords(html), DocumentWords(text));
}

// A book cut short keeps the text records it still has and says, record by
// record, how much of the text its header names is missing.
TEST_F(DamagedBook, BookCutShortKeepsWhatItHasAndSaysWhatIsMissing)
{
    const std::string whole = ReadBytes(kCorpus + "/picture-book.mobi");
    PalmDatabase database = Split(whole);
    const TextHeader header = ReadTextHeader(database.records[0]);
    ASSERT_EQ(header.recordCount, 12u);
    // The file ends where its fifth text record would begin.
    const size_t cut = ReadBigEndian(whole, 78 + 8 * 5, 4);
    std::string html;
    const toolrun::Result run = Convert(whole.substr(0, cut), "cut", html);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const size_t missing = header.textLength - 4 * kTextRecordSize;
    EXPECT_NE(run.errors.find("mobi2html: text: " + std::to_string(header.textLength) + " bytes, " +
                              std::to_string(missing) + " lost to damage"),
              std::string::npos)
        << run.errors;
    // The four records' words, but those a cut record end leaves in pieces.
    std::string kept;
    for (size_t record = 1; record <= 4; ++record)
        kept += damagedbooks::RecordText(database.records[record], header);
    EXPECT_GE(DocumentWords(html).size() + 2, InnerWords(kept).size());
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
        // Three records of 130: not enough to call the book incomplete.
        EXPECT_EQ(run.errors.find("incomplete"), std::string::npos) << run.errors;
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
              "mobi2html: damaged: its HUFF/CDIC compression tables are damaged\n"},
             // Each entry four codes of the next, 18 deep: decoding it would never end.
             {"a dictionary that expands without end", hostile::HuffBombBook(ReadBytes(kCorpus + "/field-notes.mobi")),
              "mobi2html: damaged: none of its 6 text records can be decompressed\n"}}) {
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

namespace {

// Offsets in a record's text of the middle letter of long words outside
// tags, one every stride bytes from the given start.
std::vector<size_t> LettersOfLongWords(const std::string& text, size_t start, size_t stride, size_t count)
{
    std::vector<size_t> offsets;
    bool inTag = false;
    size_t wordStart = 0;
    for (size_t at = 0; at < text.size() && offsets.size() < count; ++at) {
        const char c = text[at];
        inTag = c == '<' ? true : c == '>' ? false : inTag;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter || inTag) {
            const size_t length = at - wordStart;
            if (!inTag && length >= 6 && wordStart >= start + offsets.size() * stride)
                offsets.push_back(wordStart + length / 2);
            wordStart = at + 1;
        }
    }
    return offsets;
}

} // namespace

// A NUL or another control byte in the text never ends it: each becomes a
// blank, so the book converts as if a blank stood there.
TEST_F(DamagedBook, ControlBytesInTheTextCostOnlyTheLettersTheyHit)
{
    const std::string cp1252 = ReadBytes(kCorpus + "/sample-cp1252.mobi");
    const std::string textBook = ReadBytes(kCorpus + "/sample-textread.mobi");
    const std::string kf8Book = ReadBytes(kCorpus + "/sample-unicode-uncompressed.mobi");
    const uint32_t kf8 = ReadTextHeader(Split(kf8Book).records[0]).kf8Header;
    ASSERT_GT(kf8, 0u);
    struct Case {
        std::string name;
        std::string book;
        size_t headerRecord;
        bool huffCdic;      // recompressed after the damage
    };
    for (const auto& c : std::vector<Case>{{"MOBI 6, PalmDOC", cp1252, 0, false},
                                           {"PalmDOC text book", textBook, 0, false},
                                           {"MOBI 6, HUFF/CDIC", cp1252, 0, true},
                                           {"KF8", kf8Book, kf8, false}}) {
        SCOPED_TRACE(c.name);
        const PalmDatabase database = Split(c.book);
        const size_t first = c.headerRecord + 1;
        const std::string text =
            damagedbooks::RecordText(database.records[first], ReadTextHeader(database.records[c.headerRecord]));
        const std::vector<size_t> letters = LettersOfLongWords(text, 600, 900, 3);
        ASSERT_EQ(letters.size(), 3u);
        std::vector<std::pair<size_t, char>> controls, blanks;
        for (size_t index = 0; index < letters.size(); ++index) {
            controls.push_back({letters[index], "\x00\x01\x1B"[index]});
            blanks.push_back({letters[index], ' '});
        }
        std::string damaged = damagedbooks::WithTextBytes(c.book, c.headerRecord, first, controls);
        std::string blanked = damagedbooks::WithTextBytes(c.book, c.headerRecord, first, blanks);
        if (c.huffCdic) {
            damaged = HuffCdicCopy(damaged);
            blanked = HuffCdicCopy(blanked);
        }
        std::string html, want;
        ASSERT_EQ(Convert(blanked, "blanked", want).exitCode, 0);
        const toolrun::Result run = Convert(damaged, "damaged", html);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find("its text held 3 control bytes (NUL and the like); each became a blank\n"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(run.errors.find("incomplete"), std::string::npos) << run.errors;
        const std::vector<std::string> words = DocumentWords(html);
        EXPECT_GT(words.size(), 1000u);
        EXPECT_EQ(words, DocumentWords(want));
    }
}

// Text records that decode to nothing leave a book with a fraction of its
// text: it converts, and its last line says how much.
TEST_F(DamagedBook, ABookThatLostMostOfItsTextSaysHowMuchItKept)
{
    PalmDatabase database = Split(ReadBytes(kCorpus + "/picture-book.mobi"));
    const TextHeader header = ReadTextHeader(database.records[0]);
    ASSERT_EQ(header.recordCount, 12u);
    const size_t kept = damagedbooks::RecordText(database.records[1], header).size();
    for (size_t record = 2; record <= 12; ++record)
        database.records[record] = std::string("\x80\x10", 2) + database.records[record].substr(2);
    std::string html;
    const toolrun::Result run = Convert(JoinPalmDatabase(database), "damaged", html);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // What did not decode, measured record by record.
    const std::string line = "mobi2html: text: " + std::to_string(header.textLength) + " bytes, " +
                             std::to_string(header.textLength - kept) + " lost to damage\n";
    ASSERT_GE(run.errors.size(), line.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - line.size()), line) << run.errors;
    EXPECT_GT(DocumentWords(html).size(), 500u);
}

// Uncompressed text with a trailing index entry on each record, a first
// header that claims 65278 records of 65295 bytes and damaged INDX records:
// every word once, in its order, and the log says what was repaired.
TEST_F(DamagedBook, DamagedIndexAndHeaderOverUncompressedTextKeepEachWordOnce)
{
    for (const std::string name : {"harbour-guide", "picture-book"}) {
        SCOPED_TRACE(name);
        const std::string original = ReadBytes(kCorpus + "/" + name + ".mobi");
        const std::string damaged = damagedbooks::DamagedIndexBook(original);
        ASSERT_FALSE(damaged.empty());
        const size_t records = ReadTextHeader(Split(original).records[0]).recordCount;
        std::string html, want;
        ASSERT_EQ(Convert(original, "whole", want).exitCode, 0);
        const toolrun::Result run = Convert(damaged, "damaged", html);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find("repaired a damaged header: " + std::to_string(records) + " text records of 4096 "
                                  "bytes"),
                  std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("(it said 65278 records of 65295 bytes"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("has a damaged index; its text is converted without it"), std::string::npos)
            << run.errors;
        EXPECT_EQ(run.errors.find("incomplete"), std::string::npos) << run.errors;
        EXPECT_EQ(DocumentWords(html), DocumentWords(want));
    }
}
