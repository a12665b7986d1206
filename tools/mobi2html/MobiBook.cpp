#include "MobiBook.h"

#include "HeaderRepair.h"
#include "HtmlTokens.h"
#include "MobiFacts.h"
#include "PalmDatabase.h"
#include "RecordText.h"
#include "base/PalmLayout.h"
#include "base/Platform.h"
#include "base/ToolLines.h"

#include <mobi.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

constexpr size_t kFullNameMax = 1024;
constexpr size_t kPdbHeaderSize = kPalmHeaderBytes;
constexpr size_t kPdbTypeOffset = kPalmTypeOffset;
constexpr size_t kPdbRecordCountOffset = kPalmRecordCountOffset;
constexpr size_t kPdbRecordEntrySize = kPalmRecordEntryBytes;

struct MobiDataFree { void operator()(MOBIData* m) const { mobi_free(m); } };
struct RawmlFree { void operator()(MOBIRawml* r) const { mobi_free_rawml(r); } };
struct FileClose { void operator()(FILE* f) const { fclose(f); } };

// libmobi hands out malloc'ed strings.
std::string TakeString(char* text)
{
    std::string value = text ? text : "";
    free(text);
    return value;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

ReadFailure FailureOf(MOBI_RET ret)
{
    switch (ret) {
    case MOBI_FILE_ENCRYPTED:
    case MOBI_DRM_KEYNOTFOUND:
    case MOBI_DRM_PIDINV:
    case MOBI_DRM_UNSUPPORTED:
    case MOBI_DRM_EXPIRED:
        return {kBookFaultDrm, "the book is encrypted (DRM)"};
    case MOBI_DATA_CORRUPT:
        return {kBookFaultDamaged, "its data is corrupt"};
    case MOBI_BUFFER_END:
        return {kBookFaultDamaged, "it is truncated"};
    case MOBI_FILE_UNSUPPORTED:
        return {kBookFaultNotMobi, "the file is not a MOBI book (unsupported format)"};
    case MOBI_MALLOC_FAILED:
        // libmobi says so also for sizes it read from damaged data: a failed
        // allocation while little is held asked for more than any book needs.
        return HoldsLittleMemory() ? ReadFailure{kBookFaultDamaged, "its data is corrupt"} : ReadFailure{kBookFaultFailed, "out of memory"};
    default:
        return {kBookFaultFailed, "libmobi error " + std::to_string(static_cast<int>(ret))};
    }
}

// True when the database's record list points at or past the end of the
// file: the file was cut short.
bool RecordsPastTheEnd(const std::string& bytes)
{
    const size_t recordCount = ReadBigEndian(bytes, kPdbRecordCountOffset, 2);
    for (size_t record = 0; record < recordCount; ++record) {
        const size_t entry = kPdbHeaderSize + record * kPdbRecordEntrySize;
        if (entry + kPdbRecordEntrySize > bytes.size() || ReadBigEndian(bytes, entry, 4) >= bytes.size()) {
            return true;
        }
    }
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, ReadFailure& failure)
{
    std::unique_ptr<FILE, FileClose> file(fopen(path.c_str(), "rb"));
    if (!file) {
        failure = {kBookFaultFailed, "cannot open '" + path + "' (" + strerror(errno) + ")"};
        return false;
    }
    char buffer[65536];
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.append(buffer, count);
    }
    if (ferror(file.get())) {
        failure = {kBookFaultFailed, "cannot read '" + path + "' (" + strerror(errno) + ")"};
        return false;
    }
    return true;
}

MOBI_RET LoadBook(std::string& bytes, std::unique_ptr<MOBIData, MobiDataFree>& mobi)
{
    mobi.reset(mobi_init());
    if (!mobi) {
        return MOBI_MALLOC_FAILED;
    }
    std::unique_ptr<FILE, FileClose> file(bytes.empty() ? nullptr : OpenBytesAsFile(bytes));
    return file ? mobi_load_file(mobi.get(), file.get()) : MOBI_FILE_UNSUPPORTED;
}

// "part00002.html" gives 2; false for any other name.
bool PartUidOf(const std::string& fileName, size_t& uid)
{
    constexpr std::string_view prefix = "part";
    constexpr std::string_view suffix = ".html";
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string digits = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    uid = std::stoul(digits);
    return true;
}

void ReadNavPoints(const pugi::xml_node& parent, int depth, std::vector<TocEntry>& toc)
{
    for (const pugi::xml_node& point : parent.children("navPoint")) {
        const std::string source = point.child("content").attribute("src").as_string();
        const size_t hash = source.find('#');
        TocEntry entry;
        entry.label = Trimmed(point.child("navLabel").child("text").child_value());
        entry.depth = depth;
        if (PartUidOf(source.substr(0, hash), entry.partUid)) {
            if (hash != std::string::npos) {
                entry.anchor = source.substr(hash + 1);
            }
            if (!entry.label.empty()) {
                toc.push_back(entry);
            }
        }
        ReadNavPoints(point, depth + 1, toc);
    }
}

void ReadNcx(const MOBIPart& part, std::vector<TocEntry>& toc)
{
    pugi::xml_document document;
    if (!document.load_buffer(part.data, part.size)) {
        return;
    }
    ReadNavPoints(document.child("ncx").child("navMap"), 1, toc);
}

// Whether the book's text records can be read and unpacked.
bool TextReadable(const MOBIData& mobi)
{
    const size_t maxSize = mobi_get_text_maxsize(&mobi);
    if (maxSize == MOBI_NOTSET) {
        return false;
    }
    std::string text(maxSize + 1, '\0');
    size_t length = maxSize;
    return mobi_get_rawml(&mobi, text.data(), &length) == MOBI_SUCCESS;
}

void ForgetIndex(uint32_t* recordNumber)
{
    if (recordNumber) {
        *recordNumber = MOBI_NOTSET;
    }
}

// Parses the book's records into rawml. When an index (contents, guide,
// dictionary, or a KF8 book's part tables) cannot be read but the text can,
// parses again without it and sets indexLeftOut: step by step, first without
// the contents and dictionary indices, then from a hybrid book's older
// part, then with the KF8 text as one part. Links that libmobi cannot
// rebuild (text damaged around them) are left as they are: linksLeftOut.
MOBI_RET ParseRecords(MOBIData& mobi, std::unique_ptr<MOBIRawml, RawmlFree>& rawml, bool& indexLeftOut,
                      bool& linksLeftOut)
{
    auto attempt = [&](bool withIndices, bool rebuildLinks) {
        rawml.reset(mobi_init_rawml(&mobi));
        if (!rawml) {
            return MOBI_MALLOC_FAILED;
        }
        return mobi_parse_rawml_opt(rawml.get(), &mobi, withIndices, withIndices, rebuildLinks);
    };
    // libmobi also says "out of memory" for sizes it read from damaged data.
    const MOBI_RET whole = attempt(true, true);
    if (whole == MOBI_SUCCESS || !TextReadable(mobi)) {
        return whole;
    }
    if (attempt(true, false) == MOBI_SUCCESS) {
        linksLeftOut = true;
        return MOBI_SUCCESS;
    }
    indexLeftOut = true;
    if (attempt(false, true) == MOBI_SUCCESS) {
        return MOBI_SUCCESS;
    }
    if (mobi_is_hybrid(&mobi) && mobi_remove_hybrid_part(&mobi, true) == MOBI_SUCCESS) {
        if (attempt(true, true) == MOBI_SUCCESS || attempt(false, true) == MOBI_SUCCESS) {
            return MOBI_SUCCESS;
        }
    }
    if (mobi.mh) {
        ForgetIndex(mobi.mh->skeleton_index);
        ForgetIndex(mobi.mh->fragment_index);
        ForgetIndex(mobi.mh->guide_index);
        ForgetIndex(mobi.mh->ncx_index);
        if (attempt(false, true) == MOBI_SUCCESS || attempt(false, false) == MOBI_SUCCESS) {
            return MOBI_SUCCESS;
        }
    }
    rawml.reset();
    return whole;
}

// Whether the text as libmobi unpacked it holds a control byte.
bool HoldsControlBytes(const MOBIRawml& rawml)
{
    for (const MOBIPart* flow = rawml.flow; flow; flow = flow->next) {
        for (size_t at = 0; flow->data && at < flow->size; ++at) {
            if (IsControlByte(flow->data[at])) {
                return true;
            }
        }
    }
    return false;
}

// What the text records hold, decoded or lost: the text libmobi unpacked
// less the blanks and control bytes that stand for text that did not
// decode, and what the header declares that was not unpacked (when the
// header was repaired to whole records, the last may hold less: no loss).
void CountText(const MOBIData& mobi, const MOBIRawml& rawml, size_t noTextBytes, const HeaderRepair& repair,
               Book& book)
{
    const size_t declared = mobi.rh ? mobi.rh->text_length : 0;
    size_t unpacked = 0;
    for (const MOBIPart* flow = rawml.flow; flow; flow = flow->next) {
        unpacked += flow->data ? flow->size : 0;
    }
    const size_t kept = unpacked - std::min(unpacked, noTextBytes);
    const size_t tolerated = repair.lengthGuessed ? kTextRecordSize - 1 : 0;
    const size_t shortfall = declared > unpacked + tolerated ? declared - unpacked - tolerated : 0;
    book.textLostBytes = std::min(unpacked, noTextBytes) + shortfall + repair.missingBytes;
    book.textBytes = kept + book.textLostBytes;
}

// The guide's "toc" reference of a KF8 book's package document.
void ReadGuide(const MOBIPart& part, std::optional<TocEntry>& contentsPage)
{
    pugi::xml_document document;
    if (!document.load_buffer(part.data, part.size)) {
        return;
    }
    for (const pugi::xml_node& reference : document.child("package").child("guide").children("reference")) {
        const std::string type = LowerAscii(reference.attribute("type").as_string());
        const std::string source = reference.attribute("href").as_string();
        const size_t hash = source.find('#');
        TocEntry entry;
        if (type == "toc" && PartUidOf(source.substr(0, hash), entry.partUid)) {
            entry.anchor = hash == std::string::npos ? std::string() : source.substr(hash + 1);
            contentsPage = entry;
            return;
        }
    }
}

std::string ResourceName(const char* prefix, const MOBIPart& part)
{
    char name[64];
    snprintf(name, sizeof name, "%s%05zu.%s", prefix, part.uid, mobi_get_filemeta_by_type(part.type).extension);
    return name;
}

bool IsImageType(MOBIFiletype type)
{
    return type == T_JPG || type == T_GIF || type == T_PNG || type == T_BMP;
}

// A book whose compressed text would take libmobi's decoder more work than
// any book needs is decoded here, record by record with a bound, and handed
// on uncompressed; a record past the bound counts as damaged.
bool DecodeUnboundedText(PalmDatabase& database, std::string& bytes, Book& book, ReadFailure& failure)
{
    if (!HasUnboundedText(database)) {
        return true;
    }
    const TextRescue rescue = RescueText(database);
    if (rescue.readableRecords == 0) {
        failure = {kBookFaultDamaged, "none of its " + std::to_string(rescue.textRecords) + " text records can be decompressed"};
        return false;
    }
    bytes = JoinPalmDatabase(database);
    book.repairs.push_back(rescue.note);
    return true;
}

}  // namespace

bool ReadMobiBook(const std::string& path, Book& book, ReadFailure& failure)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, failure)) {
        return false;
    }
    const bool looksLikeBook = bytes.size() >= kPdbHeaderSize &&
                               std::any_of(std::begin(kPalmBookTypes), std::end(kPalmBookTypes), [&](const char* type) {
                                   return bytes.compare(kPdbTypeOffset, kPalmTypeBytes, type) == 0;
                               });
    HeaderRepair repair;
    bool strayRecords = false;
    bool listCut = false;
    if (looksLikeBook) {
        PalmDatabase database;
        if (SplitPalmDatabase(bytes, database)) {
            // Records past a damaged part of the list are missing: the rest is read.
            listCut = database.missingRecords > 0;
            if (listCut) {
                book.repairs.push_back("its record list is damaged: of the " +
                                       std::to_string(database.listedRecords) + " records it names, " +
                                       std::to_string(database.missingRecords) + " are read as missing");
            }
            repair = RepairTextHeader(database);
            if (!repair.note.empty()) {
                book.repairs.push_back(repair.note);
            }
            if (listCut || !repair.note.empty()) {
                bytes = JoinPalmDatabase(database);
            }
            strayRecords = HasStrayTextRecords(database);
        }
        if (!DecodeUnboundedText(database, bytes, book, failure)) {
            return false;
        }
    }
    std::unique_ptr<MOBIData, MobiDataFree> mobi;
    MOBI_RET ret = LoadBook(bytes, mobi);
    if (ret != MOBI_SUCCESS) {
        failure = !looksLikeBook               ? ReadFailure{kBookFaultNotMobi, "the file is not a MOBI book"}
                  : listCut || RecordsPastTheEnd(bytes) ? ReadFailure{kBookFaultDamaged, "it is truncated"}
                                               : FailureOf(ret);
        return false;
    }
    if (mobi->rh == nullptr || mobi->rec == nullptr) {
        failure = {kBookFaultNotMobi, "the file is not a MOBI book"};
        return false;
    }
    if (mobi_is_encrypted(mobi.get())) {
        failure = {kBookFaultDrm, "the book is encrypted (DRM)"};
        return false;
    }
    std::unique_ptr<MOBIRawml, RawmlFree> rawml;
    bool linksLeftOut = false;
    ret = ParseRecords(*mobi, rawml, book.indexLeftOut, linksLeftOut);
    // Text records that libmobi cannot unpack, text that it would end at a
    // NUL, or records of no text among the text: decoded one by one.
    const bool textUnreadable = ret != MOBI_SUCCESS && !TextReadable(*mobi);
    const bool controlBytes = ret == MOBI_SUCCESS && HoldsControlBytes(*rawml);
    size_t noTextBytes = 0;
    PalmDatabase database;
    if ((textUnreadable || controlBytes || strayRecords) && SplitPalmDatabase(bytes, database)) {
        bytes.clear();
        const TextRescue rescue = RescueText(database);
        if (textUnreadable && rescue.textRecords > 0 && rescue.readableRecords == 0) {
            failure = {kBookFaultDamaged, rescue.problem.empty() ? "none of its " + std::to_string(rescue.textRecords) +
                                                               " text records can be decompressed"
                                                         : rescue.problem};
            return false;
        }
        std::string rescuedBytes = JoinPalmDatabase(database);
        database = {};
        std::unique_ptr<MOBIData, MobiDataFree> rescued;
        std::unique_ptr<MOBIRawml, RawmlFree> rescuedRawml;
        bool indexLeftOut = false;
        bool rescuedLinksLeftOut = false;
        if (rescue.changed && LoadBook(rescuedBytes, rescued) == MOBI_SUCCESS &&
            ParseRecords(*rescued, rescuedRawml, indexLeftOut, rescuedLinksLeftOut) == MOBI_SUCCESS) {
            mobi = std::move(rescued);
            rawml = std::move(rescuedRawml);
            // What the rescued copy lacks, not what the first reading did.
            book.indexLeftOut = indexLeftOut;
            linksLeftOut = rescuedLinksLeftOut;
            noTextBytes = rescue.blankBytes + rescue.garbledBytes;
            ret = MOBI_SUCCESS;
            for (const std::string& note : {rescue.note, rescue.problem, rescue.controlNote}) {
                if (!note.empty()) {
                    book.repairs.push_back(note);
                }
            }
        }
    }
    bytes = {};
    if (ret != MOBI_SUCCESS) {
        // Records lost with the end of the file leave libmobi no whole book.
        failure = listCut ? ReadFailure{kBookFaultDamaged, "it is truncated"} : FailureOf(ret);
        return false;
    }
    CountText(*mobi, *rawml, noTextBytes, repair, book);
    if (book.textBytes > 0 && book.textLostBytes >= book.textBytes) {
        failure = {kBookFaultDamaged, listCut ? "it is truncated" : "none of its text can be read"};
        return false;
    }
    if (linksLeftOut) {
        book.repairs.push_back("its links could not be rebuilt; the text is converted without them");
    }

    book.title = Trimmed(TakeString(mobi_meta_get_title(mobi.get())));
    if (book.title.empty()) {
        char fullName[kFullNameMax + 1] = {};
        if (mobi_get_fullname(mobi.get(), fullName, kFullNameMax) == MOBI_SUCCESS) {
            book.title = Trimmed(fullName);
        }
    }
    if (book.title.empty() && mobi->ph) {
        book.title = Trimmed(mobi->ph->name);
    }
    const std::vector<std::string> languages = SplitFactList(TakeString(mobi_meta_get_language(mobi.get())));
    book.language = languages.empty() ? std::string() : languages.front();

    for (const MOBIPart* part = rawml->markup; part; part = part->next) {
        if (part->type == T_HTML && part->data) {
            book.parts.push_back({part->uid, std::string(reinterpret_cast<const char*>(part->data), part->size)});
        }
    }
    if (book.parts.empty()) {
        failure = {kBookFaultDamaged, "it holds no text"};
        return false;
    }
    book.kf8 = mobi_is_rawml_kf8(rawml.get());
    // The first flow of a KF8 book is its text, already in the markup parts.
    if (book.kf8) {
        for (const MOBIPart* flow = rawml->flow ? rawml->flow->next : nullptr; flow; flow = flow->next) {
            if ((flow->type == T_CSS || flow->type == T_SVG) && flow->data) {
                BookFile sheet{ResourceName("flow", *flow), mobi_get_filemeta_by_type(flow->type).extension,
                               std::string(reinterpret_cast<const char*>(flow->data), flow->size), {}};
                (flow->type == T_CSS ? book.styleSheets : book.resources).push_back(std::move(sheet));
            }
        }
    }
    for (const MOBIPart* resource = rawml->resources; resource; resource = resource->next) {
        if (!resource->data) {
            continue;
        }
        if (resource->type == T_NCX) {
            ReadNcx(*resource, book.toc);
        } else if (resource->type == T_OPF) {
            ReadGuide(*resource, book.contentsPage);
        } else if (IsImageType(resource->type) || resource->type == T_TTF || resource->type == T_OTF) {
            book.resources.push_back({ResourceName("resource", *resource),
                                      mobi_get_filemeta_by_type(resource->type).extension,
                                      std::string(reinterpret_cast<const char*>(resource->data), resource->size),
                                      {}});
        }
    }
    ReadExthFacts(*mobi, book);
    for (const std::string& author : book.facts.authors) {
        book.author += (book.author.empty() ? "" : "; ") + author;
    }
    // In old PalmDOC text books libmobi counts pictures from the first record,
    // not from the first picture, and names the n-th picture "resource<n-1>.dat".
    if (!mobi_is_mobipocket(mobi.get())) {
        size_t imageNumber = 0;
        for (BookFile& resource : book.resources) {
            if (resource.extension == "ttf" || resource.extension == "otf" || resource.extension == "svg") {
                continue;
            }
            char alias[32];
            snprintf(alias, sizeof alias, "resource%05zu.dat", imageNumber++);
            resource.otherNames.push_back(alias);
        }
    }
    return true;
}
