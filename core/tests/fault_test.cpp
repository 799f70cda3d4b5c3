// The boundary under faults: a host call that refuses and an allocation that fails
// end as one `compile_error!` on the invocation, or, when even that cannot be made, a
// FAILED answer that the Rust half reports at the call site, with a well-formed result
// and nothing leaked.
#include <gtest/gtest.h>

#include <string>

#include "../abi.h"
#include "../messages.h"
#include "fault_memory.h"
#include "test_host.h"

namespace splise::test {
namespace {

// Exercises every host call: an identifier, a raw one, a literal, an environment variable,
// a joined attribute value, and an error at the end (for the compile_error! tokens).
constexpr const char *kEverything =
    "fn [<get_ x>]() {} fn [<Type:lower:raw>]() {} const N: u8 = [<1 u8>]; "
    "struct [<env!(\"A\") :camel>]; "
    "#[doc = \"a \" \u00ABb\u00BB] #[doc = \"\\t\" b] #[a(b = \"c\" d)] \u00ABx\u00BB::y [<e "
    ":bogus>]";

void set_env(TestHost &host) { host.env = {{"A", "a_b"}}; }

// One call; the result is read (and so checked) with allocations disarmed.
Expansion expand_checked(TestHost &host, const std::string &source, long fail_at = 0) {
    const splise_input &input = host.start(source);
    fail_allocation(fail_at);
    splise_result result = host.expand(input);
    fail_allocation(0);
    Expansion x;
    try {
        x = host.read(result);
    } catch (const BadResult &e) {
        ADD_FAILURE() << source << "\n" << e.what();
    }
    splise_free(&result);
    return x;
}

TEST(Fault, EachRefusedHostCallIsAnError) {
    struct Case {
        Call call;
        const char *input;
        const char *message;
        const char *at; // the tokens the error points at
    };
    const Case cases[] = {
        {Call::MakeIdent, "[<a b>]", "`\"ab\"` is not a valid identifier", "[<a b>]"},
        {Call::LiteralFromStr, "[<1 u8>]", "`\"1u8\"` is not a valid literal", "[<1 u8>]"},
        {Call::StringLiteral, "#[doc = \"a\" \"b\"]", "`\"ab\"` is not a valid string literal",
         "[doc = \"a\" \"b\"]"},
        {Call::LiteralFromStr, "#[doc = \"\\t\" b]", "`\"\\\\tb\"` is not a valid string literal",
         "[doc = \"\\t\" b]"},
        {Call::EnvVar, "[<env!(\"A\")>]", "no such env var: \"A\"", "\"A\""},
        {Call::MakeRawIdent, "[<type:raw>]", "`\"type\"` cannot be a raw identifier",
         "[<type:raw>]"},
    };
    for (const Case &c : cases) {
        TestHost host;
        set_env(host);
        host.refuse_next(c.call);
        Expansion x = expand_checked(host, c.input);
        EXPECT_EQ(x.outcome, SPLISE_ERROR) << c.input;
        EXPECT_EQ(x.message, c.message) << c.input;
        EXPECT_EQ(x.begin, c.at) << c.input;
    }
}

// Without the tokens of compile_error! itself, the engine answers FAILED with its message.
TEST(Fault, RefusedErrorTokensFail) {
    for (Call call : {Call::MakeIdent, Call::StringLiteral}) {
        TestHost host;
        host.refuse_all(call);
        Expansion x = expand_checked(host, "[<a :bogus>]");
        EXPECT_EQ(x.outcome, SPLISE_FAILED);
        EXPECT_EQ(x.message, msg::kHostRefused);
    }
}

// Whichever call is refused, the answer is well-formed: an error or FAILED, never a crash.
TEST(Fault, AnyRefusalAnywhere) {
    for (Call call : {Call::MakeIdent, Call::LiteralFromStr, Call::StringLiteral, Call::EnvVar,
                      Call::MakeRawIdent}) {
        TestHost probe;
        set_env(probe);
        expand_checked(probe, kEverything);
        unsigned calls = probe.calls(call);
        ASSERT_GT(calls, 0u);
        for (unsigned n = 1; n <= calls; ++n) {
            TestHost host;
            set_env(host);
            host.refuse_nth(call, n);
            Expansion x = expand_checked(host, kEverything);
            EXPECT_TRUE(x.outcome == SPLISE_ERROR || x.outcome == SPLISE_FAILED)
                << static_cast<int>(call) << " " << n;
        }
        TestHost host;
        set_env(host);
        host.refuse_all(call);
        Expansion x = expand_checked(host, kEverything);
        EXPECT_TRUE(x.outcome == SPLISE_ERROR || x.outcome == SPLISE_FAILED);
    }
}

// Every allocation of the call fails in turn; each answer is well-formed and frees all
// it took (the sanitizer and valgrind runs check the freeing).
TEST(Fault, AllocationFailureAnywhere) {
    TestHost probe;
    set_env(probe);
    Expansion full = expand_checked(probe, kEverything);
    ASSERT_EQ(full.outcome, SPLISE_ERROR);
    ASSERT_EQ(full.message, "unsupported modifier");
    long failed = 0;
    for (long n = 1;; ++n) {
        // A fresh host has a fresh workspace, so that every buffer grows again.
        TestHost host;
        set_env(host);
        Expansion x = expand_checked(host, kEverything, n);
        if (allocations_seen() < n) break; // the call made fewer allocations: all were tried
        // Any failed allocation in the engine is reported as running out of memory.
        EXPECT_EQ(x.outcome, SPLISE_FAILED) << n;
        EXPECT_EQ(x.message, msg::kOutOfMemory) << n;
        ++failed;
    }
    EXPECT_GT(failed, 10);
}

// A workspace that grew in one call and failed in the next is clean again after it.
TEST(Fault, WorkspaceRecoversAfterFailure) {
    TestHost host;
    set_env(host);
    expand_checked(host, kEverything);
    // The buffers kept their memory, so a larger input is needed to make one grow.
    std::string large;
    for (int i = 0; i < 300; ++i)
        large += "[<a_ b>] #[doc = \"x\" y] ";
    Expansion x = expand_checked(host, large, 1);
    EXPECT_EQ(x.outcome, SPLISE_FAILED);
    EXPECT_EQ(x.message, msg::kOutOfMemory);
    Expansion again = expand_checked(host, "[<a_ b>]");
    EXPECT_EQ(again.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(again.text, "a_b");
}

// Without a workspace (the host could not make one), the call reports running out of memory.
TEST(Fault, NoWorkspaceIsOutOfMemory) {
    TestHost host;
    const splise_input &input = host.start("a [<b c>] d");
    splise_result result = splise_expand(nullptr, &input, &host.host());
    Expansion x = host.read(result);
    splise_free(&result);
    EXPECT_EQ(x.outcome, SPLISE_FAILED);
    EXPECT_EQ(x.message, msg::kOutOfMemory);
}

} // namespace
} // namespace splise::test
