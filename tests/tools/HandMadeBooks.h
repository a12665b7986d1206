#pragma once
// Small MOBI 6 books written byte by byte for the tests: uncompressed text
// records (Windows-1252 or UTF-8), EXTH metadata, an NCX index when asked
// for, and image records after the text. Also the books that show how a
// book reads: an Arabic one (right to left) and a Japanese one in
// vertical lines.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace handmade {

inline void Put16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

inline void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
}

// One entry of the book's NCX index: its label, the byte of the text it
// points at, and its level (0 for the top).
struct IndexEntry {
    std::string label;
    uint32_t filepos = 0;
    uint32_t level = 0;
};

struct HandMadeBook {
    std::string fullName;                       // in the text's encoding
    std::map<uint32_t, std::string> exth;       // EXTH tag to its value, in the text's encoding
    std::string text;                           // markup
    std::vector<std::string> images;
    uint32_t encoding = 1252;                   // or 65001 for UTF-8
    uint32_t locale = 1033;                     // a Windows language id: 1033 en-US, 1025 ar, 1041 ja
    std::vector<IndexEntry> index;              // empty: no NCX index
};

// A forward variable-length number: seven bits a byte, the last byte's top bit set.
inline std::string VariableLength(uint32_t value)
{
    std::string bytes(1, static_cast<char>(0x80 | (value & 0x7F)));
    for (value >>= 7; value; value >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(value & 0x7F));
    return bytes;
}

// The three records of an NCX index: its header (with the TAGX table of
// tags 1 filepos, 3 label, 4 level), one record of entries, and the labels.
inline std::vector<std::string> IndexRecords(const std::vector<IndexEntry>& entries, uint32_t encoding)
{
    constexpr uint32_t kHeaderLength = 192;
    std::string header(kHeaderLength, '\0');
    header.replace(0, 4, "INDX");
    Put32(header, 4, kHeaderLength);
    Put32(header, 24, 1);                                           // one record of entries
    Put32(header, 28, encoding);
    Put32(header, 32, 0xFFFFFFFF);
    Put32(header, 36, static_cast<uint32_t>(entries.size()));
    Put32(header, 52, 1);                                           // one record of labels
    std::string tagx = "TAGX" + std::string(8, '\0');
    Put32(tagx, 4, 12 + 4 * 4);
    Put32(tagx, 8, 1);                                              // one control byte
    tagx += std::string("\x01\x01\x01\x00", 4) + std::string("\x03\x01\x02\x00", 4) +
            std::string("\x04\x01\x04\x00", 4) + std::string("\x00\x00\x00\x01", 4);
    header += tagx;

    std::string labels;
    std::string record(kHeaderLength, '\0');
    record.replace(0, 4, "INDX");
    Put32(record, 4, kHeaderLength);
    Put32(record, 24, static_cast<uint32_t>(entries.size()));
    std::vector<uint16_t> starts;
    for (size_t i = 0; i < entries.size(); ++i) {
        starts.push_back(static_cast<uint16_t>(record.size()));
        char name[24];
        std::snprintf(name, sizeof name, "%03zX", i);
        record += static_cast<char>(3);
        record += name;
        record += '\x07';                                           // all three tags, once each
        record += VariableLength(entries[i].filepos) + VariableLength(static_cast<uint32_t>(labels.size())) +
                  VariableLength(entries[i].level);
        labels += VariableLength(static_cast<uint32_t>(entries[i].label.size())) + entries[i].label;
    }
    while (record.size() % 4)
        record += '\0';
    Put32(record, 20, static_cast<uint32_t>(record.size()));
    record += "IDXT";
    for (const uint16_t start : starts) {
        record += std::string(2, '\0');
        Put16(record, record.size() - 2, start);
    }
    while (record.size() % 4)
        record += '\0';
    while (labels.size() % 4)
        labels += '\0';
    return {header, record, labels};
}

inline std::string MakeMobi(const HandMadeBook& book)
{
    constexpr uint32_t kNotSet = 0xFFFFFFFF;
    constexpr size_t kMobiHeaderLength = 232;
    std::vector<std::string> records;

    std::string exth;
    if (!book.exth.empty()) {
        std::string entries;
        for (const auto& [tag, value] : book.exth) {
            std::string entry(8, '\0');
            Put32(entry, 0, tag);
            Put32(entry, 4, static_cast<uint32_t>(8 + value.size()));
            entries += entry + value;
        }
        while (entries.size() % 4) {
            entries += '\0';
        }
        exth = "EXTH" + std::string(8, '\0');
        Put32(exth, 4, static_cast<uint32_t>(12 + entries.size()));
        Put32(exth, 8, static_cast<uint32_t>(book.exth.size()));
        exth += entries;
    }
    const std::vector<std::string> index =
        book.index.empty() ? std::vector<std::string>() : IndexRecords(book.index, book.encoding);
    std::string record0(16 + kMobiHeaderLength, '\0');
    Put16(record0, 0, 1);                                           // no compression
    Put32(record0, 4, static_cast<uint32_t>(book.text.size()));
    const size_t textRecords = std::max<size_t>(1, (book.text.size() + 4095) / 4096);
    Put16(record0, 8, static_cast<uint16_t>(textRecords));
    Put16(record0, 10, 4096);
    record0.replace(16, 4, "MOBI");
    Put32(record0, 20, kMobiHeaderLength);
    Put32(record0, 24, 2);                                          // a book
    Put32(record0, 28, book.encoding);
    Put32(record0, 32, 12345);
    Put32(record0, 36, 6);
    for (size_t at = 40; at < 80; at += 4) {
        Put32(record0, at, kNotSet);                                // no dictionary indices
    }
    Put32(record0, 80, static_cast<uint32_t>(1 + textRecords));     // first record after the text
    Put32(record0, 84, static_cast<uint32_t>(record0.size() + exth.size()));
    Put32(record0, 88, static_cast<uint32_t>(book.fullName.size()));
    Put32(record0, 92, book.locale);
    Put32(record0, 104, 6);
    Put32(record0, 108,
          book.images.empty() ? kNotSet : static_cast<uint32_t>(1 + textRecords + index.size()));
    Put32(record0, 128, exth.empty() ? 0 : 0x40);
    Put32(record0, 164, kNotSet);
    Put32(record0, 168, kNotSet);                                   // no DRM
    Put16(record0, 192, 1);
    Put16(record0, 194, 1);
    // The NCX index follows the text.
    Put32(record0, 244, index.empty() ? kNotSet : static_cast<uint32_t>(1 + textRecords));
    record0 += exth + book.fullName + std::string(4, '\0');
    records.push_back(record0);
    for (size_t at = 0; at < textRecords; ++at)
        records.push_back(book.text.substr(at * 4096, 4096));
    records.insert(records.end(), index.begin(), index.end());
    records.insert(records.end(), book.images.begin(), book.images.end());

    std::string file(78 + 8 * records.size() + 2, '\0');
    file.replace(0, 7, "Fixture");
    file.replace(60, 8, "BOOKMOBI");
    Put16(file, 76, static_cast<uint16_t>(records.size()));
    uint32_t offset = static_cast<uint32_t>(file.size());
    for (size_t i = 0; i < records.size(); ++i) {
        Put32(file, 78 + 8 * i, offset);
        Put32(file, 78 + 8 * i + 4, static_cast<uint32_t>(2 * i));
        offset += static_cast<uint32_t>(records[i].size());
    }
    for (const auto& record : records) {
        file += record;
    }
    return file;
}

// The chapters of a book, its text and an index of the first indexChapters of them.
struct Chapter {
    std::string title;
    std::vector<std::string> paragraphs;     // markup of each, with its <p>
};

inline void WriteChapters(HandMadeBook& book, const std::vector<Chapter>& chapters,
                          const std::vector<std::string>& indexLabels)
{
    book.text = "<html><head></head><body>";
    for (size_t i = 0; i < chapters.size(); ++i) {
        if (i > 0)
            book.text += "<mbp:pagebreak/>";
        if (i < indexLabels.size())
            book.index.push_back({indexLabels[i], static_cast<uint32_t>(book.text.size()), 0});
        book.text += "<h1>" + chapters[i].title + "</h1>";
        for (const std::string& paragraph : chapters[i].paragraphs)
            book.text += paragraph;
    }
    book.text += "</body></html>";
}

// An Arabic novel in UTF-8: three chapter headings, a paragraph in English
// with its own direction, a note and its reference marked as such
// (epub:type), an index of two entries (fewer than its chapters).
inline HandMadeBook ArabicBook()
{
    HandMadeBook book;
    book.encoding = 65001;
    book.locale = 1025;
    book.fullName = "دفتر الفنار";
    book.exth[100] = "ليلى حداد";
    book.exth[524] = "ar";
    WriteChapters(book,
                  {{"الفصل الأول: الوصول",
                    {"<p>وصلتُ إلى الجزيرة في المساء، وكان البحر هادئاً. صعدتُ الدرج الطويل إلى غرفة المصباح، "
                     "ونظرتُ إلى الأفق حتى غابت الشمس.</p>",
                     "<p>كان الحارس العجوز ينتظرني عند الباب. قال: «أهلاً بك في الفنار، ستعتاد على صوت الريح.»</p>",
                     "<p dir=\"ltr\" lang=\"en\">The keeper's log, page one: wind from the west, sea calm.</p>"}},
                   {"الفصل الثاني: العاصفة",
                    {"<p>في الليلة الثالثة هبّت العاصفة من الشمال. ارتفعت الأمواج حتى بلغت الصخور العالية، "
                     "واهتز الزجاج في النوافذ.</p>",
                     "<p>أشعلنا المصباح مبكراً، وبقينا مستيقظين حتى الفجر. مرّت السفينة Marianne"
                     "<a epub:type=\"noteref\" href=\"#n1\">*</a> قرب الساحل ولم تتوقف.</p>",
                     "<p epub:type=\"footnote\" id=\"n1\">* Marianne: سفينة شحن صغيرة من الميناء القريب.</p>"}},
                   {"الفصل الثالث: الضوء",
                    {"<p>في الصباح عاد الهدوء، وخرج الصيادون بقواربهم الصغيرة. لوّح لنا أحدهم من بعيد.</p>",
                     "<p>تعلمتُ أن الضوء لا يُطفأ أبداً، وأن الحارس لا ينام حين يكون البحر غاضباً.</p>"}}},
                  {"البداية", "العاصفة"});
    return book;
}

// A Japanese book whose header says it is set in vertical lines from the right (EXTH 525).
inline HandMadeBook VerticalBook()
{
    HandMadeBook book;
    book.encoding = 65001;
    book.locale = 1041;
    book.fullName = "灯台の記録";
    book.exth[100] = "佐藤花子";
    book.exth[524] = "ja";
    book.exth[525] = "vertical-rl";
    WriteChapters(book,
                  {{"第一章　到着", {"<p>夕方、島に着いた。海は静かだった。長い階段を上って、灯室から水平線を眺めた。</p>"}},
                   {"第二章　嵐", {"<p>三日目の夜、北から嵐が来た。波は高い岩まで届き、窓のガラスが震えた。</p>"}}},
                  {});
    return book;
}

// A book of verse set with care: a thousand lines, each naming its speaker
// in small caps (a new font for every one of them cost the renderer most
// of its time).
inline HandMadeBook SmallCapsBook()
{
    HandMadeBook book;
    book.fullName = "The Keeper's Chorus";
    book.exth[100] = "Ada Lindqvist";
    std::vector<Chapter> chapters(10);
    for (int chapter = 0; chapter < 10; ++chapter) {
        chapters[chapter].title = "Canto " + std::to_string(chapter + 1);
        for (int line = 0; line < 100; ++line)
            chapters[chapter].paragraphs.push_back(
                "<p><span style=\"font-variant: small-caps\">Keeper " + std::to_string(chapter * 100 + line + 1) +
                "</span> The lamp is lit, the tide comes in, and the gulls go quiet on the rocks.</p>");
    }
    WriteChapters(book, chapters, {});
    return book;
}

}  // namespace handmade
