/*
 * Copies a string byte by byte, replacing what its place in the page cannot hold: one function
 * serves element text, the other addresses in attributes.
 */
#include "HtmlText.h"

#include <cctype>

// Quotes stay as they are, so the result fits between tags but not inside a quoted attribute
// value.
std::string EscapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
            out += c;
    }
    return out;
}

// Escapes already present are kept and only the first "#" stays, so "a b%20c#d#e" becomes
// "a%20b%20c#d%23e". A percent sign without two hex digits after it becomes "%25".
std::string UriAttribute(const std::string& address)
{
    static const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    bool fragment = false;
    for (std::size_t at = 0; at < address.size(); ++at) {
        const char c = address[at];
        if (c == '%' && at + 2 < address.size() + 0 && isHex(address[at + 1]) && isHex(address[at + 2])) {
            out += c;
        } else if (allowed.find(c) != std::string::npos && !(c == '#' && fragment)) {
            fragment = fragment || c == '#';
            out += c == '&' ? "&amp;" : std::string(1, c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

