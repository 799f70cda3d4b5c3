// Unit tests of the Unicode helpers: UTF-8 coding, case mappings, Final_Sigma,
// the Uppercase and identifier properties, debug quoting and the C probe.
#include "unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "probes/probes.h"

namespace {

namespace u = splise::unicode;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The engine's functions append to its own text type; these give std::string back.
std::string str(const splise::Text &t) { return std::string(t.view()); }

std::string lower_chars(std::u32string_view chars) {
    splise::Text out;
    for (char32_t c : chars) {
        u::append_lower(c, out);
    }
    return str(out);
}

std::string upper_chars(std::u32string_view chars) {
    splise::Text out;
    for (char32_t c : chars) {
        u::append_upper(c, out);
    }
    return str(out);
}

// What one of the engine's appending functions makes of `s`.
std::string made(void (*append)(splise::Str, splise::Text &), std::string_view s) {
    splise::Text out;
    append(s, out);
    return str(out);
}

std::string to_lower(std::string_view s) { return made(u::to_lower, s); }
std::string to_upper(std::string_view s) { return made(u::to_upper, s); }
std::string debug_quote(std::string_view s) { return made(u::append_debug_quote, s); }

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t pos = 0; pos < s.size();)
        out.push_back(u::decode_next(s, pos));
    return out;
}

std::string encode(std::u32string_view chars) {
    splise::Text out;
    for (char32_t c : chars)
        u::append_utf8(c, out);
    return str(out);
}

TEST(Unicode, LowercasesWholeStringsWithFinalSigma) {
    const Pairs cases = {
        {"ΟΔΟΣ", "οδος"},           // word-final capital sigma
        {"ΣΑ", "σα"},               // no cased letter before
        {"Σ", "σ"},                 // alone
        {"ΑΣΑ", "ασα"},             // cased letter after
        {"ΑΣ ΑΣ", "ας ας"},         // each word ends in a final sigma
        {"Α.Σ", "α.ς"},             // '.' is case-ignorable before the sigma
        {"ΑΣ\u0301", "ας\u0301"},   // a combining mark after it is skipped
        {"ΑΣ\u0301Α", "ασ\u0301α"}, // ... and so is it before a letter
        {"1Σ", "1σ"},               // a digit is not cased
        {"\u0130", "i\u0307"},      // İ: the unconditional full mapping
        {"ẞ", "ß"},                 // capital sharp s
        {"HeLLo_World", "hello_world"},
    };
    for (const auto &[in, want] : cases) {
        EXPECT_EQ(to_lower(in), want) << in;
    }
}

TEST(Unicode, UppercasesWithFullMappings) {
    const Pairs cases = {
        {"straße", "STRASSE"},
        {"ﬁ", "FI"},
        {"ŉ", "\u02BCN"},
        {"ΐ", "\u0399\u0308\u0301"}, // three characters
        {"ǅ", "Ǆ"},                  // titlecase letter to its capital
        {"ı", "I"},
        {"i", "I"}, // no Turkish rule
        {"ΟΔΟΣ", "ΟΔΟΣ"},
        {"a1_b", "A1_B"},
    };
    for (const auto &[in, want] : cases) {
        EXPECT_EQ(to_upper(in), want) << in;
    }
}

TEST(Unicode, CharacterMappingsHaveNoContext) {
    EXPECT_EQ(lower_chars(U"ΟΔΟΣ"), "οδοσ");
    EXPECT_EQ(lower_chars(U"\u0130"), "i\u0307");
    EXPECT_EQ(lower_chars(U"AZaz09"), "azaz09");
    EXPECT_EQ(upper_chars(U"ßa"), "SSA");
    EXPECT_EQ(upper_chars(U"\u0149"), "\u02BCN");
    // Code points without a mapping, unassigned ones included, map to themselves.
    EXPECT_EQ(lower_chars(U"日\U0010FFFF"), "日\U0010FFFF");
    EXPECT_EQ(upper_chars(U"日\U0010FFFF"), "日\U0010FFFF");
}

TEST(Unicode, UppercaseProperty) {
    const std::vector<std::pair<char32_t, bool>> cases = {
        {U'A', true},      {U'Z', true},          {U'a', false}, {U'_', false},
        {U'1', false},     {U'Σ', true},          {U'σ', false}, {U'ß', false},
        {U'ẞ', true},      {U'\u01C5', false},    // titlecase ǅ is not uppercase
        {U'\u2160', true}, {U'\U0001F130', true}, // Ⅰ and 🄰: Other_Uppercase
    };
    for (const auto &[c, want] : cases) {
        EXPECT_EQ(u::is_uppercase(c), want) << static_cast<unsigned>(c);
    }
}

TEST(Unicode, IdentifierProperties) {
    struct Case {
        char32_t c;
        bool start;
        bool cont;
    };
    const std::vector<Case> cases = {
        {U'a', true, true},
        {U'Z', true, true},
        {U'_', false, true}, // the lexer accepts `_` first by its own rule
        {U'9', false, true},
        {U'$', false, false},
        {U'\u00E9', true, true},       // é
        {U'\u0301', false, true},      // combining acute accent
        {U'\u00B7', false, true},      // middle dot: Other_ID_Continue
        {U'\u2118', true, true},       // ℘: Other_ID_Start
        {U'\u0660', false, true},      // Arabic-Indic digit zero
        {U'\u200D', false, true},      // zero width joiner, continue since Unicode 15.1
        {U'\u00A0', false, false},     // no-break space
        {U'\u2E2F', false, false},     // vertical tilde: Pattern_Syntax, though a letter
        {U'\U0001F600', false, false}, // emoji
        {U'\U00031350', true, true},   // CJK ideograph of extension H
        {U'\U0010FFFF', false, false},
    };
    for (const auto &[c, start, cont] : cases) {
        EXPECT_EQ(u::is_xid_start(c), start) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(u::is_xid_continue(c), cont) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Unicode, DebugQuoting) {
    const Pairs cases = {
        {"a\"b", R"("a\"b")"},
        {"", R"("")"},
        {"\\", R"("\\")"},
        {"it's", R"("it's")"},
        {std::string("\0\t\n\r", 4), R"("\0\t\n\r")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},              // controls
        {"e\u0301", R"("e\u{301}")"},                            // combining mark (Grapheme_Extend)
        {"\u200D\uFE0F", R"("\u{200d}\u{fe0f}")"},               // ZWJ, variation selector
        {"a b\u00A0c", "\"a b\\u{a0}c\""},                       // only U+0020 of Zs is printable
        {"\u2028\u2029\u200B", R"("\u{2028}\u{2029}\u{200b}")"}, // Zl, Zp, Cf
        {"\uE000\U0010FFFF", R"("\u{e000}\u{10ffff}")"},         // private use, unassigned
        {"é日本😀", "\"é日本😀\""},
    };
    for (const auto &[in, want] : cases) {
        EXPECT_EQ(debug_quote(in), want) << in;
    }
}

TEST(Unicode, DecodesMalformedUtf8Safely) {
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"a\xff", U"a\uFFFD"},
        {"\xe2\x82", U"\uFFFD\uFFFD"},                     // truncated at the end
        {"\xc0\x80", U"\uFFFD\uFFFD"},                     // overlong
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xe2\x28\xa1", U"\uFFFD(\uFFFD"},                // bad continuation
        {"aé€😀", U"aé€😀"},
    };
    for (const auto &[in, want] : cases) {
        EXPECT_EQ(decode(in), want);
    }
    std::size_t pos = 3;
    EXPECT_EQ(u::decode_next("abc", pos), U'\uFFFD');
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(to_lower("A\xff"), "a\uFFFD");
    EXPECT_EQ(debug_quote("\xff"), "\"\uFFFD\"");
}

TEST(Unicode, EncodesCodePoints) {
    EXPECT_EQ(encode(U"a\u00E9\u20AC\U0001F600\U0010FFFF"),
              "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    splise::Text out;
    u::append_utf8(0xD800, out);
    u::append_utf8(0x110000, out);
    EXPECT_EQ(str(out), "\uFFFD\uFFFD");
}

// Long ASCII texts are mapped eight bytes at a time: every byte, at every place of a
// word, against the byte's own mapping.
TEST(Unicode, AsciiTextsMappedWholeAgreeWithEachByte) {
    std::string all;
    for (int b = 0; b < 0x80; ++b)
        all += static_cast<char>(b);
    for (size_t shift = 0; shift < 8; ++shift) {
        const std::string text = all.substr(shift) + all.substr(0, shift);
        std::string lower, upper;
        for (char c : text) {
            lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        splise::Text got_lower, got_upper;
        u::to_lower(text, got_lower);
        u::to_upper(text, got_upper);
        EXPECT_EQ(str(got_lower), lower) << shift;
        EXPECT_EQ(str(got_upper), upper) << shift;
        EXPECT_TRUE(u::is_ascii(text));
        // A non-ASCII byte anywhere takes the Unicode path.
        EXPECT_FALSE(u::is_ascii(text + "\xC3\x89"));
        splise::Text mixed;
        u::to_lower(text.substr(0, 20) + "\xC3\x89", mixed);
        EXPECT_EQ(str(mixed), lower.substr(0, 20) + "\xC3\xA9") << shift;
    }
}

std::string probe(uint32_t op, std::string_view text) {
    const size_t len = splise_unicode_probe(op, text.data(), text.size(), nullptr, 0);
    std::string out(len, '\0');
    EXPECT_EQ(splise_unicode_probe(op, text.data(), text.size(), out.data(), out.size()), len);
    return out;
}

TEST(Unicode, Probe) {
    EXPECT_EQ(probe(SPLISE_U_LOWER_STR, "ΟΔΟΣ"), "οδος");
    EXPECT_EQ(probe(SPLISE_U_LOWER_CHAR, "ΟΔΟΣ"), "οδοσ");
    EXPECT_EQ(probe(SPLISE_U_UPPER_STR, "straße"), "STRASSE");
    EXPECT_EQ(probe(SPLISE_U_UPPER_CHAR, "straße"), "STRASSE");
    EXPECT_EQ(probe(SPLISE_U_IS_UPPER, "Ab"), "1");
    EXPECT_EQ(probe(SPLISE_U_IS_UPPER, "aB"), "0");
    EXPECT_EQ(probe(SPLISE_U_IS_UPPER, ""), "0");
    EXPECT_EQ(probe(SPLISE_U_DEBUG, "a\"b"), R"("a\"b")");
    EXPECT_EQ(probe(99, "abc"), "");

    // A short buffer gets a prefix and the full length back; nothing past `cap` is written.
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(splise_unicode_probe(SPLISE_U_UPPER_STR, "straße", 7, buf, 3), 7u);
    EXPECT_EQ(std::string(buf, 4), "STR#");
    // An empty answer into a buffer with room copies nothing.
    EXPECT_EQ(splise_unicode_probe(99, "abc", 3, buf, sizeof buf), 0u);
    EXPECT_EQ(splise_unicode_probe(SPLISE_U_LOWER_STR, nullptr, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf, 4), "STR#");
}

TEST(Probe, RawAndLiteral) {
    auto raw = [](std::string_view text) { return splise_raw_probe(text.data(), text.size()); };
    EXPECT_EQ(raw("type"), SPLISE_RAW_KEYWORD);
    EXPECT_EQ(raw("gen"), SPLISE_RAW_KEYWORD);
    EXPECT_EQ(raw("union"), SPLISE_RAW_PLAIN);
    EXPECT_EQ(raw("self"), SPLISE_RAW_REFUSED);
    EXPECT_EQ(raw("1x"), SPLISE_RAW_REFUSED);
    EXPECT_EQ(splise_literal_probe("1u8", 3), 1);
    EXPECT_EQ(splise_literal_probe("0b", 2), 0);
}

} // namespace
