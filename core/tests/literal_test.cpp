// The numeric-literal check: which digit-led texts the compiler's lexer reads as
// one literal token without an error, and that the host never sees the others.
#include "literal.h"

#include <gtest/gtest.h>

#include "test_host.h"

namespace splise {
namespace {

TEST(Literal, NumericTextsAreCheckedBeforeTheHostSeesThem) {
    for (const char *yes : {"1", "1u8", "0x1F", "0b1010", "0o17", "1_000", "1.5", "1e10",
                            "1.5e-3f64", "1E+5", "1.", "1foo", "0xABCi64", "1é"})
        EXPECT_TRUE(is_numeric_literal(yes)) << yes;
    for (const char *no :
         {"",     "x",     "0x",   "0b",  "0b2", "0o8", "0x_", "1e",  "1e+", "1.e5",
          "1..2", "1.5.3", "1._5", "1 2", "1\"", "1-",  "1.x", "1ex", "1😀",  "1é\u0301x\u00b7-"})
        EXPECT_FALSE(is_numeric_literal(no)) << no;

    // The host is not asked for a text that fails the check.
    test::TestHost h;
    test::Expansion e = h.run("[<0 x>]");
    EXPECT_EQ(e.message, "`\"0x\"` is not a valid literal");
    EXPECT_EQ(h.calls(test::Call::LiteralFromStr), 0u);
}

} // namespace
} // namespace splise
