/* The C ABI between the Rust half (host/src/lib.rs) and the C++ engine.
 *
 * One macro invocation is one call of splise_expand. The Rust half flattens the
 * input into a preorder table of plain records over one UTF-8 arena, passes a
 * table of host calls, and reads back a preorder table of output records.
 * Spans never cross: both sides speak of span ids, indexes into a table that the
 * Rust half keeps. Span id 0 is always the call site of the invocation.
 *
 * Only plain structs, enums and function pointers cross; no exception or panic
 * does. Every host call reports a refusal as a status, never by unwinding.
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
/* "No span given": the token keeps the span it has. */
#define SPLISE_NO_SPAN 0xFFFFFFFFu

typedef enum splise_kind {
    SPLISE_GROUP = 0,
    SPLISE_IDENT = 1,
    SPLISE_PUNCT = 2,
    SPLISE_LITERAL = 3
} splise_kind;

typedef enum splise_delimiter {
    SPLISE_PARENTHESIS = 0,
    SPLISE_BRACE = 1,
    SPLISE_BRACKET = 2,
    SPLISE_NONE = 3
} splise_delimiter;

typedef enum splise_spacing { SPLISE_ALONE = 0, SPLISE_JOINT = 1 } splise_spacing;

/* One input token tree, in preorder. A group is followed by its subtree. */
typedef struct splise_record {
    uint8_t kind;      /* splise_kind */
    uint8_t delimiter; /* group: splise_delimiter */
    uint8_t spacing;   /* punct: splise_spacing */
    uint8_t raw;       /* ident: 1 when written r#name (the text excludes r#) */
    uint32_t ch;       /* punct: its character */
    uint32_t text_off; /* ident, literal: the text in the arena */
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

/* A token that the host created on the Rust side and keeps until the call ends. */
typedef struct splise_token {
    uint32_t handle;   /* refer to it in output as SPLISE_OUT_HOST */
    uint8_t kind;      /* splise_kind of the token */
    uint8_t spacing;   /* punct: splise_spacing */
    uint8_t raw;       /* ident: raw flag */
    uint8_t delimiter; /* group: splise_delimiter */
    uint32_t ch;       /* punct: its character */
    uint32_t span;     /* span id of the token's span */
    const char *text;  /* ident (without r#), literal: text, valid until the call ends */
    size_t text_len;
} splise_token;

typedef enum splise_status {
    SPLISE_OK = 0,
    SPLISE_REFUSED = 1 /* LexError, invalid identifier, panic caught, or "not set" */
} splise_status;

/* Calls the engine makes into the host. `ctx` is the host's own pointer. */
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

typedef enum splise_out_kind {
    SPLISE_OUT_INPUT = 0, /* input record `index` as it came (subtree included) */
    SPLISE_OUT_HOST = 1,  /* host token `index` */
    SPLISE_OUT_PUNCT = 2, /* a new punct `ch` with `spacing` */
    SPLISE_OUT_GROUP = 3  /* a new group `delimiter`; its `count` children follow, and
                             `index` is the number of records in its subtree */
} splise_out_kind;

/* One output tree, in preorder. `span` is a span id to set on the tree, or
 * SPLISE_NO_SPAN to keep its own (a new punct or group then has the call site). */
typedef struct splise_out {
    uint8_t kind; /* splise_out_kind */
    uint8_t delimiter;
    uint8_t spacing;
    uint8_t reserved;
    uint32_t ch;
    uint32_t index;
    uint32_t span;
    uint32_t count;
} splise_out;

typedef enum splise_outcome {
    SPLISE_UNCHANGED = 0, /* return the input stream itself */
    SPLISE_REWRITTEN = 1, /* return the output records */
    SPLISE_ERROR = 2,     /* the output records are one compile_error! invocation */
    SPLISE_FAILED = 3 /* the engine failed inside; the host reports `message` at the call site */
} splise_outcome;

typedef struct splise_result {
    uint8_t outcome; /* splise_outcome */
    const splise_out *records;
    size_t count;
    const char *message; /* SPLISE_FAILED: static UTF-8 text */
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

/* The layout both halves rely on; host/src/lib.rs asserts the same numbers. P is the
 * size of a pointer, which is also that of size_t on every supported host. */
#define SPLISE_P sizeof(void *)
#define SPLISE_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "." #field)
static_assert(sizeof(size_t) == SPLISE_P, "size_t is pointer-sized");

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

static_assert(sizeof(splise_token) == 16 + 2 * SPLISE_P, "splise_token");
SPLISE_AT(splise_token, handle, 0);
SPLISE_AT(splise_token, kind, 4);
SPLISE_AT(splise_token, spacing, 5);
SPLISE_AT(splise_token, raw, 6);
SPLISE_AT(splise_token, delimiter, 7);
SPLISE_AT(splise_token, ch, 8);
SPLISE_AT(splise_token, span, 12);
SPLISE_AT(splise_token, text, 16);
SPLISE_AT(splise_token, text_len, 16 + SPLISE_P);

static_assert(sizeof(splise_host) == 6 * SPLISE_P, "splise_host");
SPLISE_AT(splise_host, ctx, 0);
SPLISE_AT(splise_host, make_ident, SPLISE_P);
SPLISE_AT(splise_host, literal_from_str, 2 * SPLISE_P);
SPLISE_AT(splise_host, string_literal, 3 * SPLISE_P);
SPLISE_AT(splise_host, env_var, 4 * SPLISE_P);
SPLISE_AT(splise_host, make_raw_ident, 5 * SPLISE_P);

static_assert(sizeof(splise_out) == 20, "splise_out");
SPLISE_AT(splise_out, kind, 0);
SPLISE_AT(splise_out, delimiter, 1);
SPLISE_AT(splise_out, spacing, 2);
SPLISE_AT(splise_out, reserved, 3);
SPLISE_AT(splise_out, ch, 4);
SPLISE_AT(splise_out, index, 8);
SPLISE_AT(splise_out, span, 12);
SPLISE_AT(splise_out, count, 16);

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
