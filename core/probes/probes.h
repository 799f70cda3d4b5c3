// Probes of engine functions for tests that compare them with the compiler or with
// Rust's std. They are built into the unit tests, and into the crate's own tests when
// SPLISE_PROBES=1; the shipped engine has none of them.
#ifndef SPLISE_PROBES_H
#define SPLISE_PROBES_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The engine's Unicode functions, by `op`.
enum : uint32_t {
    SPLISE_U_LOWER_STR = 0,  // lowercase of a whole string, with Final_Sigma
    SPLISE_U_UPPER_STR = 1,  // uppercase of a whole string
    SPLISE_U_LOWER_CHAR = 2, // full lowercase mapping of each character, no context
    SPLISE_U_UPPER_CHAR = 3, // full uppercase mapping of each character
    SPLISE_U_IS_UPPER = 4,   // "1" or "0" for the first character's Uppercase property
    SPLISE_U_DEBUG = 5       // debug quoting of the text
};

// Runs Unicode function `op` on `len` bytes of `text`; writes at most `cap` bytes of the
// answer to `out` and returns its full length (0 when it could not be made).
size_t splise_unicode_probe(uint32_t op, const char *text, size_t len, char *out, size_t cap);

// The engine's literal check: 1 when the engine takes a joined `text` for one literal
// token (and would ask the host to make it), else 0.
int splise_literal_probe(const char *text, size_t len);

// What a joined `text` marked `:raw` becomes.
enum : int32_t {
    SPLISE_RAW_REFUSED = 0, // no raw identifier: `self`, `_`, a literal, a lifetime
    SPLISE_RAW_KEYWORD = 1, // a keyword of some edition, made a raw identifier
    SPLISE_RAW_PLAIN = 2    // made as if unmarked
};
int32_t splise_raw_probe(const char *text, size_t len);

} // extern "C"

#endif
