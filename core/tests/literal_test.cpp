// The numeric-literal check: which digit-led texts the compiler's lexer reads as
// one literal token without an error, and that the host never sees the others.
#include "literal.h"

#include <gtest/gtest.h>

#include <string>

#include "test_host.h"

namespace splise {
namespace {

TEST(Literal, NumericTextsAreCheckedBeforeTheHostSeesThem) {
    // A suffix is any identifier: which ones a type takes is judged where the literal is
    // used. An `e` after hexadecimal digits is a digit.
    for (const char *yes :
         {"1",         "1u8",  "0x1F", "0b1010", "0o17",     "1_000", "1.5",  "1e10",
          "1.5e-3f64", "1E+5", "1.",   "1foo",   "0xABCi64", "1é",    "1u7",  "0x1e5",
          "0x1E",      "0b1a", "0O7",  "1_e5",   "1e_5",     "0e5",   "00b1", "1.5x"})
        EXPECT_TRUE(is_numeric_literal(yes)) << yes;
    // A `.` after digits of a base other than 10, or an `e` after binary or octal
    // digits, makes a float of that base, which the lexer refuses.
    for (const char *no : {"",      "x",       "0x",    "0b",     "0b2",
                           "0o8",   "0x_",     "1e",    "1e+",    "1.e5",
                           "1..2",  "1.5.3",   "1._5",  "1 2",    "1\"",
                           "1-",    "1.x",     "1ex",   "1😀",     "1é\u0301x\u00b7-",
                           "0b1e5", "0o7E",    "0b1E",  "0o7e+1", "0b1_e",
                           "0b1.",  "0o7.5",   "0x1.5", "0b_",    "0xé",
                           "1e_",   "1\u0301", "1.é",   "1'"})
        EXPECT_FALSE(is_numeric_literal(no)) << no;

    // The host is not asked for a text that fails the check.
    test::TestHost h;
    test::Expansion e = h.run("[<0 x>]");
    EXPECT_EQ(e.message, "`\"0x\"` is not a valid literal");
    EXPECT_EQ(h.calls(test::Call::LiteralFromStr), 0u);
}

// The string literals env! takes, and their values as the compiler decodes them.
TEST(Literal, StrLiteralValues) {
    struct {
        const char *text, *value; // null: not such a literal
    } cases[] = {
        {"\"a\"", "a"},
        {"\"\"", ""},
        {"\"a\\x5fb\\u{5f}c\\u{1_F600}\"", "a_b_c\U0001F600"},
        {"\"\\n\\r\\t\\\\\\'\\\"\"", "\n\r\t\\'\""},
        {"\"a\\\n \t\n b\"", "ab"},
        {"\"é\"", "é"},
        {"r\"a\\x5f\"", "a\\x5f"},
        {"r#\"say \"hi\"\"#", "say \"hi\""},
        {"r##\"a\"#b\"##", "a\"#b"},
        {"r#\"a\"#b\"#", nullptr},
        {"r#\"a\"", nullptr},
        {"r\"a\"#", nullptr},
        {"b\"a\"", nullptr},
        {"\"a\"x", nullptr},
        {"\"\\q\"", nullptr},
        {"'a'", nullptr},
    };
    for (const auto &c : cases) {
        Str text = c.text;
        EXPECT_EQ(is_str_literal(text), c.value != nullptr) << c.text;
        if (!c.value) continue;
        Text value;
        str_literal_value(text, value);
        EXPECT_EQ(std::string(value.view()), c.value) << c.text;
    }
}

} // namespace
} // namespace splise
