#pragma once
// Decodes a book's text records one by one, so that a damaged record costs
// only its own text: each is kept as far as it decodes, cut back to before
// a tag it leaves open and filled with blanks to its full length (the later
// records keep their places), then all are stored uncompressed for libmobi.
// A control byte in the text (NUL and the like) becomes a blank: libmobi
// ends the text at a NUL.

#include "PalmDatabase.h"

#include <cstddef>
#include <string>
#include <vector>

// True for a byte that is no text: C0 controls but tab, line feed and
// carriage return, and DEL.
bool IsControlByte(unsigned char byte);

// One PalmDOC record into at most limit bytes. False when the data is
// damaged; text keeps what decoded before the damage.
bool DecodePalmDoc(const std::string& data, size_t limit, std::string& text);

// The HUFF/CDIC tables of a book, and the records compressed with them.
class HuffCdic {
public:
    virtual ~HuffCdic() = default;
    // From the HUFF record and the CDIC records after it; false when they are damaged.
    bool Load(const std::vector<std::string>& tables);
    // Like DecodePalmDoc; also false when the record takes more than
    // kMostCodesPerRecord codes, its dictionary's entries expanded.
    bool Decode(const std::string& data, size_t limit, std::string& text) const;
    // True when decoding the record takes at most kMostCodesPerRecord codes.
    // Counted without decoding: an entry whose codes name entries whose codes
    // name entries... may stand for more work than any book needs.
    bool DecodesWithinBounds(const std::string& data) const;

    // A record of text never needs more: 4096 bytes, a code for each, and
    // the few levels of entries around them.
    static constexpr uint64_t kMostCodesPerRecord = uint64_t{1} << 20;

private:
    // Calls visit(entry index) for each code of the bit string; false when a
    // code names no entry or visit said to stop (then stopped is set).
    template <typename Visit>
    bool ForEachCode(const unsigned char* data, size_t size, Visit visit) const;
    bool DecodeBits(const unsigned char* data, size_t size, int depth, size_t limit, std::string& text,
                    uint64_t& codes) const;
    uint64_t EntryCost(uint32_t index, int depth, std::vector<uint64_t>& costs) const;

    uint32_t table1[256] = {};
    uint32_t minCodes[33] = {};
    uint32_t maxCodes[33] = {};
    uint32_t codeBits = 0;                 // a CDIC record holds 2^codeBits symbols
    std::vector<uint32_t> symbolOffsets;
    std::vector<std::string> symbols;      // each CDIC record's data after its header
    mutable std::vector<uint64_t> entryCosts;     // each entry's work once counted; 0: not yet
};

struct TextRescue {
    bool changed = false;                  // the text records were stored anew, uncompressed
    std::vector<size_t> damagedRecords;    // record numbers in the file
    size_t textRecords = 0;
    size_t readableRecords = 0;            // records that gave any text
    size_t blankBytes = 0;                 // blanks standing for text that did not decode
    size_t controlBytes = 0;               // control bytes that became blanks
    size_t garbledBytes = 0;               // of those, the ones in records that did not decode: no text
    std::string problem;                   // damage that keeps whole parts unread
    std::string note;                      // for the log: which records are damaged
    std::string controlNote;               // for the log: the control bytes replaced
};

// Decodes the text of record 0's header and of a hybrid's KF8 header and
// stores it uncompressed in database.
TextRescue RescueText(PalmDatabase& database);

// True when a record among the book's text records is no text (a picture,
// an index: moved there by damage). Such a record counts as damaged.
bool HasStrayTextRecords(const PalmDatabase& database);

// True when a HUFF/CDIC text record of the book would take more work than
// any book needs (libmobi bounds how deep its dictionary goes, not how much
// work a record makes): such a book is decoded here, with that bound.
bool HasUnboundedText(const PalmDatabase& database);
