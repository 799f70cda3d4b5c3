// The engine's C entry points: the workspace kept from one call to the next (entry.h),
// and one invocation's expansion or its error, handed out as output records.
#include "entry.h"

#include "abi.h"
#include "expand.h"
#include "messages.h"

#ifdef SPLISE_CHECK_CONTRACT
#include <stdio.h>
#include <stdlib.h>
#endif

namespace splise {

// ---- The workspace ----

void Workspace::reset() {
    // A failure ended its own call; the next starts clean.
    each_buffer(*this, [](auto &buffer) { buffer.restart(); });
}

#ifndef SPLISE_KEEP_MAX
#define SPLISE_KEEP_MAX (size_t{1} << 16) // elements; the fuzz build lowers it to let go often
#endif
void Workspace::clear() {
    // A huge invocation's buffers are let go rather than kept for the next one.
    each_buffer(*this, [](auto &buffer) {
        constexpr size_t kKeep = SPLISE_KEEP_MAX;
        if (buffer.capacity() > kKeep) buffer.release();
    });
    reset();
}

bool Workspace::any_failed() const {
    bool failed = false;
    each_buffer(*this, [&failed](const auto &buffer) { failed = failed || buffer.failed(); });
    return failed;
}

// ---- The contract ----

#ifdef SPLISE_CHECK_CONTRACT
void contract_broken(const char *what, const char *file, int line) {
    fprintf(stderr, "%s:%d: the ABI's precondition `%s` does not hold\n", file, line, what);
    abort();
}

namespace {

// The end of the tree at `i`, which lies before `end`.
size_t tree_end(const splise_input &input, size_t i, size_t end) {
    const splise_record &r = input.records[i];
    if (r.kind != SPLISE_GROUP) return i + 1;
    SPLISE_EXPECT(r.size < end - i);
    return i + 1 + r.size;
}

} // namespace

void check_input(const splise_input &input) {
    SPLISE_EXPECT(input.records != nullptr || input.count == 0);
    SPLISE_EXPECT(input.arena != nullptr || input.arena_len == 0);
    SPLISE_EXPECT(input.count < SPLISE_NO_SPAN);
    for (size_t i = 0; i < input.count; ++i) {
        const splise_record &r = input.records[i];
        SPLISE_EXPECT(r.kind <= SPLISE_LITERAL);
        SPLISE_EXPECT(r.span != SPLISE_NO_SPAN);
        switch (r.kind) {
        case SPLISE_GROUP:
            SPLISE_EXPECT(r.delimiter <= SPLISE_NONE);
            // Sizes nest: the group's children fill its subtree exactly.
            for (size_t end = tree_end(input, i, input.count), j = i + 1; j < end;)
                j = tree_end(input, j, end);
            break;
        case SPLISE_PUNCT:
            SPLISE_EXPECT(r.spacing <= SPLISE_JOINT);
            SPLISE_EXPECT(r.ch > 0x20 && r.ch < 0x7F);
            break;
        default:
            SPLISE_EXPECT(r.kind == SPLISE_LITERAL || r.raw <= 1);
            SPLISE_EXPECT(r.text_off <= input.arena_len &&
                          r.text_len <= input.arena_len - r.text_off);
            break;
        }
    }
    // The top-level trees fill the table exactly.
    for (size_t j = 0; j < input.count;)
        j = tree_end(input, j, input.count);
}
#endif

} // namespace splise

// ---- The entry point ----

struct splise_workspace {
    splise::Workspace work;
};

namespace splise {

// A placement form of our own, so that no C++ library header is needed.
struct Place {};

} // namespace splise

void *operator new(size_t, void *at, splise::Place) noexcept { return at; }
void operator delete(void *, void *, splise::Place) noexcept {}

namespace {

splise_result failed(const char *message) {
    splise_result r{};
    r.outcome = SPLISE_FAILED;
    r.message = message;
    r.message_len = strlen(message);
    return r;
}

// Whether a buffer could not grow during the call.
bool out_of_memory(const splise::Workspace &w, const splise::Error &error) {
    return error.is_oom() || w.any_failed();
}

} // namespace

extern "C" splise_workspace *splise_workspace_new(void) {
    void *block = splise::resize_block(nullptr, sizeof(splise_workspace));
    if (!block) return nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed over through the C ABI
    return new (block, splise::Place{}) splise_workspace();
}

extern "C" void splise_workspace_free(splise_workspace *work) {
    if (!work) return;
    work->~splise_workspace();
    splise::free_block(work);
}

// A large invocation: more records or arena bytes than these; the fuzz build lowers both.
#ifndef SPLISE_LARGE_RECORDS
#define SPLISE_LARGE_RECORDS 4096
#endif
#ifndef SPLISE_LARGE_ARENA
#define SPLISE_LARGE_ARENA 65536
#endif

namespace {

// What one call comes to: an outcome, with the message of a failure.
struct Answer {
    splise_outcome outcome;
    const char *failure;
};

Answer run(splise::Workspace &work, const splise_input &input, const splise_host &calls) {
    using namespace splise;
    Scan scan(input, work.scan);
    if (work.scan.failed()) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (!scan.any()) return {SPLISE_UNCHANGED, nullptr};
    Invocation host(input, calls, work.out, work.made);
    Error error;
    bool modified = false;
    bool expanded = expand(host, scan, work, modified, error);
    if (out_of_memory(work, error)) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (expanded)
        return {modified ? splise_outcome{SPLISE_REWRITTEN} : splise_outcome{SPLISE_UNCHANGED},
                nullptr};
    work.out.clear();
    bool made = to_compile_error(error, host, work.out);
    if (out_of_memory(work, error)) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (!made) return {SPLISE_FAILED, msg::kHostRefused};
    return {SPLISE_ERROR, nullptr};
}

} // namespace

extern "C" splise_result splise_expand(splise_workspace *workspace, const splise_input *input,
                                       const splise_host *calls) {
    using namespace splise;
    if (!workspace) return failed(msg::kOutOfMemory);
#ifdef SPLISE_CHECK_CONTRACT
    SPLISE_EXPECT(input != nullptr && calls != nullptr);
    check_input(*input);
#endif
    Workspace *work = &workspace->work;
    work->reset();
    // Only a large invocation can leave buffers worth letting go of.
    work->large = input->count > SPLISE_LARGE_RECORDS || input->arena_len > SPLISE_LARGE_ARENA;

    Answer answer = run(*work, *input, *calls);
    splise_result r{};
    r.outcome = static_cast<uint8_t>(answer.outcome);
    if (answer.outcome == SPLISE_UNCHANGED || answer.outcome == SPLISE_FAILED) {
        // No records are handed out, so the workspace is done with at once.
        work->done();
        return answer.failure ? failed(answer.failure) : r;
    }
    r.records = work->out.data();
    r.count = work->out.size();
    r.owner = workspace;
    return r;
}

extern "C" void splise_free(splise_result *result) {
    if (!result) return;
    auto *workspace = static_cast<splise_workspace *>(result->owner);
    result->owner = nullptr;
    result->records = nullptr;
    result->count = 0;
    if (workspace) workspace->work.done();
}
