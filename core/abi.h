/* The C ABI between the Rust half (crate splise-host, host/src/) and the C++ engine.
 *
 * One macro invocation is one call of splise_expand. The Rust half flattens the
 * input into a preorder table of plain records over one UTF-8 arena, passes a
 * table of host calls, and reads back a preorder table of output records.
 * Spans never cross: both sides speak of span ids, indexes into a table that the
 * Rust half keeps. Span id 0 is always the call site of the invocation.
 *
 * Only plain structs of fixed-width integers and pointers, and function pointers, cross;
 * no exception or panic does. Every host call reports a refusal as a status, never by
 * unwinding. Each side asserts the layouts and the values of the constants below, and a
 * test of the Rust half (host/src/abi_check.rs) reads this file and compares every value,
 * field, offset, size and entry-point signature in it with the Rust mirror's.
 */
#ifndef SPLISE_ABI_H
#define SPLISE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The span id of Span::call_site(), always present. */
#define SPLISE_CALL_SITE 0u
/* "No span given": the token keeps the span it has. No record or token has this id. */
#define SPLISE_NO_SPAN 0xFFFFFFFFu

/* Only fixed-width integers cross: each set of values below is a plain integer type with
 * #defined values (a C enum's size is the compiler's choice). */

/* The kind of a token tree. */
typedef uint8_t splise_kind;
#define SPLISE_GROUP 0
#define SPLISE_IDENT 1
#define SPLISE_PUNCT 2
#define SPLISE_LITERAL 3

typedef uint8_t splise_delimiter;
#define SPLISE_PARENTHESIS 0
#define SPLISE_BRACE 1
#define SPLISE_BRACKET 2
#define SPLISE_NONE 3

typedef uint8_t splise_spacing;
#define SPLISE_ALONE 0
#define SPLISE_JOINT 1

/* One input token tree, in preorder. A group is followed by its subtree. */
typedef struct splise_record {
    splise_kind kind;
    splise_delimiter delimiter; /* group */
    splise_spacing spacing;     /* punct */
    uint8_t raw;                /* ident: 1 when written r#name (the text excludes r#) */
    uint32_t ch;                /* punct: its character */
    uint32_t text_off;          /* ident, literal: the text in the arena (see the elision rule) */
    uint32_t text_len;
    uint32_t span; /* span id; for a group the span of the whole group */
    uint32_t size; /* group: number of records in its subtree, itself excluded */
} splise_record;

typedef struct splise_input {
    const splise_record *records;
    size_t count;
    const char *arena; /* UTF-8 text of identifiers and literals */
    size_t arena_len;
} splise_input;

/* What the engine relies on in the input (asserted where SPLISE_CHECK_CONTRACT is defined,
 * in debug and fuzz builds of the engine):
 *   - `records` holds `count` records and `arena` holds `arena_len` bytes of UTF-8; either
 *     may be null when its length is 0. `count` is below SPLISE_NO_SPAN.
 *   - Every field holds one of its values: `kind` a splise_kind; a group's `delimiter` a
 *     splise_delimiter; a punct's `spacing` a splise_spacing and its `ch` a printable
 *     ASCII character (the compiler gives one of = < > ! ~ + - * / % ^ & | @ . , ; : # $
 *     ? '); an identifier's `raw` 0 or 1.
 *   - Sizes nest: the subtree of a group lies inside the group that holds it, and the
 *     top-level trees fill the table exactly.
 *   - Texts lie in the arena: text_off + text_len <= arena_len.
 *   - No record's span is SPLISE_NO_SPAN.
 *
 * The elision rule: an identifier or a literal carries its text (and an identifier its
 * raw flag) only where the engine reads it, which is at any depth inside a bracket group
 * that may be an operation (its first tree is a `<` punct) or an attribute (the tree just
 * before it, in the same group, is a `#` or `!` punct). The host may leave every other
 * text out, as the Rust half does: its record then has text_off, text_len and raw 0.
 * The engine's answer is the same with and without elision. Where the host gives texts,
 * no identifier or literal has an empty one. */

/* A token that the host created on the Rust side and keeps until the call ends: an
 * identifier or a literal. */
typedef struct splise_token {
    uint32_t handle;  /* refer to it in output as SPLISE_OUT_HOST */
    uint32_t span;    /* span id of the token's span */
    splise_kind kind; /* SPLISE_IDENT or SPLISE_LITERAL */
    uint8_t raw;      /* ident: 1 for a raw identifier */
    const char *text; /* ident (without r#), literal: UTF-8, valid until the call ends
                       * (the text offered: until the host call returns) */
    size_t text_len;
} splise_token;

/* The answer of a host call. */
typedef uint32_t splise_status;
#define SPLISE_OK 0u
#define SPLISE_REFUSED 1u /* LexError, invalid identifier, panic caught, or "not set" */

/* Calls the engine makes into the host. `ctx` is the host's own pointer. A call that
 * answers SPLISE_OK has filled its out-parameters; one that refuses has written nothing
 * the engine reads. The token `out` arrives zeroed, except that make_ident and
 * make_raw_ident may be handed text and text_len equal to their own text and length,
 * which the engine does only when that text is all ASCII (the Rust half fails the
 * invocation with an internal error for one that is not UTF-8, and in its own tests for
 * one that is not ASCII): the identifier then displays
 * it (after r# when raw), and the host may answer with text and text_len as they came,
 * without reading back what the compiler displays. The engine keeps its own copy of a
 * text so answered, which need last only until the host call returns.
 *
 * What the engine relies on in the tokens made (asserted alongside the input):
 *   - make_ident and make_raw_ident make an SPLISE_IDENT (raw 1 only from make_raw_ident),
 *     literal_from_str and string_literal an SPLISE_LITERAL;
 *   - the text is non-empty UTF-8, and the span is not SPLISE_NO_SPAN;
 *   - handles are consecutive: each token made in a call has the handle after the one
 *     made before it in the same call;
 *   - env_var's value is UTF-8 of `value_len` bytes (null when it is empty). */
typedef struct splise_host {
    void *ctx;
    /* Ident::new(text, span): a plain identifier. */
    splise_status (*make_ident)(void *ctx, const char *text, size_t len, uint32_t span,
                                splise_token *out);
    /* Literal::from_str(text): exactly one literal. */
    splise_status (*literal_from_str)(void *ctx, const char *text, size_t len, splise_token *out);
    /* Literal::string(text): a string literal with the call-site span. */
    splise_status (*string_literal)(void *ctx, const char *text, size_t len, splise_token *out);
    /* The process environment: REFUSED when not set or not UTF-8. The value stays
     * valid until the call ends. */
    splise_status (*env_var)(void *ctx, const char *name, size_t len, const char **value,
                             size_t *value_len);
    /* Ident::new_raw(text, span): a raw identifier, asked for keywords only. */
    splise_status (*make_raw_ident)(void *ctx, const char *text, size_t len, uint32_t span,
                                    splise_token *out);
} splise_host;

/* The kind of an output record. */
typedef uint8_t splise_out_kind;
#define SPLISE_OUT_INPUT 0 /* input record `index` as it came (subtree included) */
#define SPLISE_OUT_HOST 1  /* host token `index`, by its handle */
#define SPLISE_OUT_PUNCT 2 /* a new punct `ch` with `spacing` */
#define SPLISE_OUT_GROUP 3 /* a new group `delimiter`; its `count` children follow */

/* One output tree, in preorder. `span` is a span id to set on the tree, or
 * SPLISE_NO_SPAN to keep its own (a new punct or group then has the call site). With
 * `located` 1, the tree gets the call site's span located at `span`
 * (Span::call_site().located_at): the location of `span`, the call site's resolution.
 *
 * What the engine promises: every kind, delimiter and spacing one of its values; a
 * punct's `ch` one of the characters the compiler gives (listed above); `located` 0 or 1,
 * and 1 only with a span id given; a group's `count`
 * children follow it, in `size` records; the records end with every group complete; an
 * input record is given at most once and never inside another one given; a host token
 * only when made in this call; a span id only that of a record, of a token made in this
 * call, or SPLISE_CALL_SITE. The Rust half checks each record before it uses it, all but
 * the nesting of input records, and answers an internal error for one that breaks these. */
typedef struct splise_out {
    splise_out_kind kind;
    splise_delimiter delimiter; /* group */
    splise_spacing spacing;     /* punct */
    uint8_t located;            /* 1: `span` gives the location, the call site the resolution */
    uint32_t ch;                /* punct */
    uint32_t index;             /* input: the record's index; host: the token's handle */
    uint32_t span;
    uint32_t count; /* group: number of children */
    uint32_t size;  /* group: number of records in its subtree, itself excluded */
} splise_out;

/* What a call came to. */
typedef uint8_t splise_outcome;
#define SPLISE_UNCHANGED 0 /* return the input stream itself */
#define SPLISE_REWRITTEN 1 /* return the output records */
#define SPLISE_ERROR 2     /* the output records are one compile_error! invocation */
#define SPLISE_FAILED 3    /* the engine failed inside; the host reports `message` */

typedef struct splise_result {
    splise_outcome outcome;
    const splise_out *records;
    size_t count;
    const char *message; /* SPLISE_FAILED: static UTF-8 text, shown at the call site */
    size_t message_len;
    void *owner; /* the workspace the records live in; give the result back to splise_free */
} splise_result;

/* The buffers of one thread's calls, kept from one call to the next. The host makes
 * one per thread, hands it to each call, and frees it when the thread ends; a call
 * made while the thread's workspace is lent out gets a workspace of its own. */
typedef struct splise_workspace splise_workspace;

/* A new workspace, or null when memory is short (splise_expand then reports that). */
splise_workspace *splise_workspace_new(void);

/* Frees a workspace that no result still uses. Null is ignored. */
void splise_workspace_free(splise_workspace *work);

/* Expands one invocation in `work`, whose records the result holds until splise_free.
 * Never unwinds; running out of memory or an internal failure becomes SPLISE_FAILED. */
splise_result splise_expand(splise_workspace *work, const splise_input *input,
                            const splise_host *calls);

/* Gives the result's records back to its workspace, which the next call may reuse. */
void splise_free(splise_result *result);

#ifdef __cplusplus
}

/* The layouts and values both halves rely on; host/src/abi.rs asserts the same numbers,
 * and host/src/abi_check.rs compares these assertions with them.
 * P is the size of a pointer, which is also that of size_t on every supported host. */
#define SPLISE_P sizeof(void *)
#define SPLISE_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "." #field)
static_assert(sizeof(size_t) == SPLISE_P, "size_t is pointer-sized");

static_assert(SPLISE_CALL_SITE == 0 && SPLISE_NO_SPAN == 0xFFFFFFFFu, "span ids");
static_assert(SPLISE_GROUP == 0 && SPLISE_IDENT == 1 && SPLISE_PUNCT == 2 && SPLISE_LITERAL == 3,
              "splise_kind");
static_assert(SPLISE_PARENTHESIS == 0 && SPLISE_BRACE == 1 && SPLISE_BRACKET == 2 &&
                  SPLISE_NONE == 3,
              "splise_delimiter");
static_assert(SPLISE_ALONE == 0 && SPLISE_JOINT == 1, "splise_spacing");
static_assert(SPLISE_OK == 0 && SPLISE_REFUSED == 1, "splise_status");
static_assert(SPLISE_OUT_INPUT == 0 && SPLISE_OUT_HOST == 1 && SPLISE_OUT_PUNCT == 2 &&
                  SPLISE_OUT_GROUP == 3,
              "splise_out_kind");
static_assert(SPLISE_UNCHANGED == 0 && SPLISE_REWRITTEN == 1 && SPLISE_ERROR == 2 &&
                  SPLISE_FAILED == 3,
              "splise_outcome");
static_assert(sizeof(splise_kind) == 1 && sizeof(splise_delimiter) == 1 &&
                  sizeof(splise_spacing) == 1 && sizeof(splise_out_kind) == 1 &&
                  sizeof(splise_outcome) == 1 && sizeof(splise_status) == 4,
              "value types");

static_assert(sizeof(splise_record) == 24, "splise_record");
SPLISE_AT(splise_record, kind, 0);
SPLISE_AT(splise_record, delimiter, 1);
SPLISE_AT(splise_record, spacing, 2);
SPLISE_AT(splise_record, raw, 3);
SPLISE_AT(splise_record, ch, 4);
SPLISE_AT(splise_record, text_off, 8);
SPLISE_AT(splise_record, text_len, 12);
SPLISE_AT(splise_record, span, 16);
SPLISE_AT(splise_record, size, 20);

static_assert(sizeof(splise_input) == 4 * SPLISE_P, "splise_input");
SPLISE_AT(splise_input, records, 0);
SPLISE_AT(splise_input, count, SPLISE_P);
SPLISE_AT(splise_input, arena, 2 * SPLISE_P);
SPLISE_AT(splise_input, arena_len, 3 * SPLISE_P);

static_assert(sizeof(splise_token) == 8 + 3 * SPLISE_P, "splise_token");
SPLISE_AT(splise_token, handle, 0);
SPLISE_AT(splise_token, span, 4);
SPLISE_AT(splise_token, kind, 8);
SPLISE_AT(splise_token, raw, 9);
SPLISE_AT(splise_token, text, 8 + SPLISE_P);
SPLISE_AT(splise_token, text_len, 8 + 2 * SPLISE_P);

static_assert(sizeof(splise_host) == 6 * SPLISE_P, "splise_host");
SPLISE_AT(splise_host, ctx, 0);
SPLISE_AT(splise_host, make_ident, SPLISE_P);
SPLISE_AT(splise_host, literal_from_str, 2 * SPLISE_P);
SPLISE_AT(splise_host, string_literal, 3 * SPLISE_P);
SPLISE_AT(splise_host, env_var, 4 * SPLISE_P);
SPLISE_AT(splise_host, make_raw_ident, 5 * SPLISE_P);

static_assert(sizeof(splise_out) == 24, "splise_out");
SPLISE_AT(splise_out, kind, 0);
SPLISE_AT(splise_out, delimiter, 1);
SPLISE_AT(splise_out, spacing, 2);
SPLISE_AT(splise_out, located, 3);
SPLISE_AT(splise_out, ch, 4);
SPLISE_AT(splise_out, index, 8);
SPLISE_AT(splise_out, span, 12);
SPLISE_AT(splise_out, count, 16);
SPLISE_AT(splise_out, size, 20);

static_assert(sizeof(splise_result) == 6 * SPLISE_P, "splise_result");
SPLISE_AT(splise_result, outcome, 0);
SPLISE_AT(splise_result, records, SPLISE_P);
SPLISE_AT(splise_result, count, 2 * SPLISE_P);
SPLISE_AT(splise_result, message, 3 * SPLISE_P);
SPLISE_AT(splise_result, message_len, 4 * SPLISE_P);
SPLISE_AT(splise_result, owner, 5 * SPLISE_P);

#undef SPLISE_AT
#undef SPLISE_P
#endif

#endif
