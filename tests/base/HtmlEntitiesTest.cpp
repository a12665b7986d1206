/*
 * Runs a table of texts through DecodeCharacterReferences: named, decimal and hexadecimal
 * references, and input that must come back unchanged.
 */
#include "base/HtmlEntities.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DecodeCharacterReferences, Cases)
{
    struct Case { std::string text, want; };
    // Number 146 is 0x92, a right single quote in Windows-1252, hence U+2019. Zero, a surrogate,
    // 1114112 (one past U+10FFFF) and a number too big for 32 bits each give U+FFFD. Names are
    // case-sensitive and need their semicolon, so &AMP; and a bare &amp stay as written.
    for (const auto& c : std::vector<Case>{
             {"Tom &amp; Jerry", "Tom & Jerry"},
             {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
             {"&nbsp;&yuml;&eacute;&Eacute;", "\u00A0\u00FF\u00E9\u00C9"},                  // Latin-1 ends
             {"&Alpha;&Rho;&Sigma;&Omega;&alpha;&sigmaf;&omega;", "\u0391\u03A1\u03A3\u03A9\u03B1\u03C2\u03C9"},
             {"&thetasym;&hellip;&euro;&trade;&rArr;&sdot;&lang;&diams;", "\u03D1\u2026\u20AC\u2122\u21D2\u22C5\u2329\u2666"},
             {"&#65;&#x42;&#X43;&#x1F600;", "ABC\U0001F600"},
             {"&#233;&#xe9;", "\u00E9\u00E9"},
             {"&#146;&#150;&#x80;", "\u2019\u2013\u20AC"},        // old books' Windows-1252 numbers
             {"&#0;&#xD800;&#1114112;&#99999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
             {"&amp;amp;", "&amp;"},                             // decoded once only
             {"&unknown; &AMP; &amp &#; &#x; &#12a; & x;", "&unknown; &AMP; &amp &#; &#x; &#12a; & x;"},
             {"a & b &", "a & b &"},
             {"&&amp;;", "&&;"},
             {"", ""},
         }) {
        EXPECT_EQ(DecodeCharacterReferences(c.text), c.want) << c.text;
    }
}
