// The boundary under faults: a host call that refuses, an allocation that fails, and an
// exception thrown from a host call all end as one `compile_error!` on the invocation
// (or, when even that cannot be made, a FAILED answer that the Rust half reports at the
// call site), with a well-formed result and nothing leaked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "../abi.h"
#include "../messages.h"
#include "test_host.h"

// Allocation failure on demand: while armed, the allocation that brings the count to
// `fail_at` throws std::bad_alloc. Every other test runs with it disarmed.
namespace {
long g_allocations = 0;
long g_fail_at = 0;
} // namespace

void *operator new(std::size_t size) {
    if (g_fail_at > 0 && ++g_allocations == g_fail_at) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace splise::test {
namespace {

// Exercises every host call: an identifier, a literal, an environment variable, a joined
// attribute value, and an error at the end (for the compile_error! tokens).
constexpr const char *kEverything =
    "fn [<get_ x>]() {} const N: u8 = [<1 u8>]; struct [<env!(\"A\") :camel>]; "
    "#[doc = \"a \" \u00ABb\u00BB] #[doc = \"\\t\" b] #[a(b = \"c\" d)] \u00ABx\u00BB::y [<e "
    ":bogus>]";

void set_env(TestHost &host) { host.env = {{"A", "a_b"}}; }

// One call; the result is read (and so checked) with allocations disarmed.
Expansion expand_checked(TestHost &host, const std::string &source, long fail_at = 0) {
    const splise_input &input = host.start(source);
    g_allocations = 0;
    g_fail_at = fail_at;
    splise_result result = splise_expand(&input, &host.host());
    g_fail_at = 0;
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
    for (Call call : {Call::MakeIdent, Call::LiteralFromStr, Call::StringLiteral, Call::EnvVar}) {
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

bool allocation_failures_work() {
    g_allocations = 0;
    g_fail_at = 1;
    bool thrown = false;
    try {
        ::operator delete(::operator new(1)); // a call, which no compiler elides
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    g_fail_at = 0;
    return thrown;
}

// Every allocation of the call fails in turn; each answer is well-formed and frees all
// it took (the sanitizer and valgrind runs check the freeing).
TEST(Fault, AllocationFailureAnywhere) {
    if (!allocation_failures_work())
        GTEST_SKIP() << "operator new is not ours here (valgrind replaces it)";
    TestHost probe;
    set_env(probe);
    Expansion full = expand_checked(probe, kEverything);
    ASSERT_EQ(full.outcome, SPLISE_ERROR);
    ASSERT_EQ(full.message, "unsupported modifier");
    long failed = 0;
    for (long n = 1;; ++n) {
        TestHost host;
        set_env(host);
        // Each round on a thread of its own: the engine keeps its buffers per thread, and
        // a fresh thread makes every one of them grow again.
        Expansion x;
        std::thread([&] { x = expand_checked(host, kEverything, n); }).join();
        if (g_allocations < n) break; // the call made fewer allocations: all were tried
        // A failure inside a host call is a refusal, which the engine reports as an
        // error, or as FAILED when it was one of the compile_error! tokens.
        if (x.outcome == SPLISE_FAILED && x.message == msg::kOutOfMemory)
            ++failed;
        else if (x.outcome == SPLISE_FAILED)
            EXPECT_EQ(x.message, msg::kHostRefused) << n;
        else
            EXPECT_EQ(x.outcome, SPLISE_ERROR) << n;
    }
    EXPECT_GT(failed, 10);
}

// An exception from a host call is caught at the engine's entry.
splise_status throwing_make_ident(void *, const char *, size_t, uint32_t, splise_token *) {
    throw std::logic_error("a host call that throws");
}

TEST(Fault, ExceptionInsideTheEngineFails) {
    TestHost host;
    const splise_input &input = host.start("a [<b c>] d");
    splise_host calls = host.host();
    calls.make_ident = &throwing_make_ident;
    splise_result result = splise_expand(&input, &calls);
    Expansion x = host.read(result);
    splise_free(&result);
    EXPECT_EQ(x.outcome, SPLISE_FAILED);
    EXPECT_EQ(x.message, msg::kInternalError);
}

} // namespace
} // namespace splise::test
