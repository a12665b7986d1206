/*
 * Turns HTML character references into UTF-8 and escapes text for XML. DecodeCharacterReferences
 * goes from one ampersand to the next and leaves "&#" forms to DecodeNumeric and others to a
 * lookup in NamedReferences; both yield a code point for AppendUtf8. What neither recognises stays
 * as written, so decoding reports no failure.
 */
#include "base/HtmlEntities.h"

#include "base/TextUtils.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace {

// The HTML 4 named references, plus "apos".
const std::unordered_map<std::string_view, char32_t>& NamedReferences()
{
    // Built once, on the first call, and shared from then on; the keys are views of string
    // literals, which live as long as the program. Names are case-sensitive: "dagger" and "Dagger"
    // differ.
    static const std::unordered_map<std::string_view, char32_t> table = [] {
        std::unordered_map<std::string_view, char32_t> map;
        // U+00A0 to U+00FF in order.
        static constexpr std::string_view kLatin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
            "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
            "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
            "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
            "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
            "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
            "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
            "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
            "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
            "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};
        // The position in the list gives the code point, so no name may be added, dropped or
        // moved. "copy" is entry 9 counted from 0, hence 0xA0 + 9 = 0xA9.
        char32_t codePoint = 0xA0;
        for (std::string_view name : kLatin1)
            map.emplace(name, codePoint++);
        // Greek capitals U+0391 to U+03A9 (U+03A2 is unassigned), small U+03B1 to U+03C9.
        static constexpr std::string_view kGreekCapitals[] = {
            "Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota",
            "Kappa", "Lambda", "Mu", "Nu", "Xi", "Omicron", "Pi", "Rho", "",
            "Sigma", "Tau", "Upsilon", "Phi", "Chi", "Psi", "Omega"};
        codePoint = 0x391;
        for (std::string_view name : kGreekCapitals) {
            // The empty entry holds the place of U+03A2 without adding a name: "Rho" is 0x391 + 16
            // = 0x3A1, and "Sigma" comes out as 0x3A3.
            if (!name.empty())
                map.emplace(name, codePoint);
            ++codePoint;
        }
        static constexpr std::string_view kGreekSmall[] = {
            "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
            "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi", "rho", "sigmaf",
            "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"};
        // No gap is needed here, as "sigmaf" fills the place at 0x3B1 + 17 = 0x3C2.
        codePoint = 0x3B1;
        for (std::string_view name : kGreekSmall)
            map.emplace(name, codePoint++);

        // These code points do not form one run, so each name carries its own, in decimal.
        static constexpr std::pair<std::string_view, char32_t> kOthers[] = {
            {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
            {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
            {"fnof", 402}, {"circ", 710}, {"tilde", 732},
            {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
            {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205},
            {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216},
            {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222},
            {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226}, {"hellip", 8230},
            {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249},
            {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260}, {"euro", 8364},
            {"image", 8465}, {"weierp", 8472}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
            {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
            {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
            {"hArr", 8660},
            {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711},
            {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721},
            {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734},
            {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746},
            {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776},
            {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834},
            {"sup", 8835}, {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853},
            {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
            {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971},
            {"lang", 9001}, {"rang", 9002}, {"loz", 9674},
            {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830}};
        for (const auto& [name, value] : kOthers)
            map.emplace(name, value);
        return map;
    }();
    return table;
}

// What HTML makes of the C1 range in a numeric reference: the Windows-1252
// characters that old books meant by them (0 where it keeps the control).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Returns -1 for a character that is no digit in the base, which ends the scan in DecodeNumeric.
int DigitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The numeric reference "&#...;" at text[start]: its character and length.
bool DecodeNumeric(std::string_view text, std::size_t start, char32_t& codePoint, std::size_t& length)
{
    std::size_t pos = start + 2;
    int base = 10;
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
        base = 16;
        ++pos;
    }
    const std::size_t digitsStart = pos;
    uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos], base);
        if (digit < 0)
            break;
        // The largest value still multiplied is 0x10FFFF, and 0x10FFFF * 16 + 15 = 0x10FFFFF fits
        // 32 bits. The digits of a longer number are still read, to reach its semicolon.
        if (value <= 0x10FFFF)
            value = value * base + digit;      // stops growing once out of range
    }
    // "&#;" and "&#65" are not taken as references; the outputs stay untouched and the caller
    // keeps the text.
    if (pos == digitsStart || pos >= text.size() || text[pos] != ';')
        return false;
    length = pos + 1 - start;
    // Zero, surrogates and numbers beyond Unicode become the replacement character. "&#146;" is
    // 0x92, entry 18 of the table, hence U+2019; "&#129;" finds 0 there and stays U+0081.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        codePoint = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0)
        codePoint = kWindows1252[value - 0x80];
    else
        codePoint = value;
    return true;
}

} // namespace

std::string DecodeCharacterReferences(const std::string& text)
{
    // Must not be less than the longest name in the table, or that name would stay undecoded. The
    // limit spares a lookup when the next semicolon belongs to later text.
    constexpr std::size_t kLongestName = 8;     // "thetasym"
    std::string out;
    // A decoded character takes no more bytes than its reference, so this is room enough.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, amp - pos);
        char32_t codePoint = 0;
        std::size_t length = 0;
        if (amp + 1 < text.size() && text[amp + 1] == '#') {
            if (DecodeNumeric(text, amp, codePoint, length)) {
                AppendUtf8(out, codePoint);
                pos = amp + length;
                continue;
            }
        } else {
            const std::size_t semicolon = text.find(';', amp + 1);
            if (semicolon != std::string::npos && semicolon - amp - 1 <= kLongestName) {
                const std::string_view name(text.data() + amp + 1, semicolon - amp - 1);
                const auto found = NamedReferences().find(name);
                if (found != NamedReferences().end()) {
                    AppendUtf8(out, found->second);
                    // Reading goes on behind the semicolon, so a decoded ampersand starts no new
                    // reference: "&amp;lt;" gives "&lt;".
                    pos = semicolon + 1;
                    continue;
                }
            }
        }
        // Only the ampersand is passed over, so a reference close behind is still found. In "AT&T
        // &amp; x" the first try looks up "T &amp" and fails, and the second ampersand then
        // decodes.
        out += '&';
        pos = amp + 1;
    }
    return out;
}

std::string EscapeXmlText(const std::string& text)
{
    // The ampersand of an existing reference is escaped too: "&lt;" becomes "&amp;lt;".
    // Apostrophes stay, so an attribute value must stand in double quotes. UTF-8 sequences pass
    // unchanged, as the four escaped characters are ASCII.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}
