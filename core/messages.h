// Every message that a user of the macros can see, in one place.
#ifndef SPLISE_MESSAGES_H
#define SPLISE_MESSAGES_H

namespace splise::msg {

// Framing of a `[< ... >]` operation.
inline constexpr const char *kExpectedOperation = "expected `[< ... >]`";
inline constexpr const char *kExpectedOpen = "expected `<`";
inline constexpr const char *kExpectedClose = "expected `>`";
inline constexpr const char *kUnexpectedInput = "unexpected input, expected `[< ... >]`";
inline constexpr const char *kUnsupportedLiteral = "unsupported literal";

// Pieces of an operation or of an attribute value.
inline constexpr const char *kUnexpectedToken = "unexpected token";
inline constexpr const char *kUnexpectedPunct = "unexpected punct";
inline constexpr const char *kExpectedIdentAfterColon = "expected identifier after `:`";
inline constexpr const char *kExpectedParenAfterEnv = "expected `(` after `env!`";
inline constexpr const char *kExpectedParen = "expected `(`";
inline constexpr const char *kExpectedEnvArgument =
    "expected string literal as argument to env! macro";
inline constexpr const char *kExpectedStringLiteral = "expected string literal";
inline constexpr const char *kUnexpectedTokenInEnv = "unexpected token in env! macro";

// Paths: pieces with `::` between them.
inline constexpr const char *kEmptyPathSegment = "a path segment cannot be empty";
inline constexpr const char *kLifetimePath = "a lifetime cannot be a path";

// Joining the pieces.
inline constexpr const char *kUnexpectedLifetime = "unexpected lifetime";
inline constexpr const char *kNoSuchEnvVar = "no such env var: "; // + debug-quoted name
inline constexpr const char *kUnexpectedModifier = "unexpected modifier";
inline constexpr const char *kUnsupportedModifier = "unsupported modifier";
// A modifier after a macro call in an attribute value, whose text is not known yet.
inline constexpr const char *kModifierAfterMacroCall = "a modifier cannot follow a macro call";

// The joined token: "`" + debug-quoted text + one of these.
inline constexpr const char *kNotValidLiteral = "` is not a valid literal";
inline constexpr const char *kNotValidIdent = "` is not a valid identifier";
// A result marked `:raw` that no raw identifier can spell.
inline constexpr const char *kCannotBeRaw = "` cannot be a raw identifier";

// A joined attribute value that does not read back as one string literal:
// "`" + debug-quoted text + this.
inline constexpr const char *kNotValidStringLiteral = "` is not a valid string literal";

// Failures of the engine itself, reported at the invocation.
inline constexpr const char *kInternalError = "splise: internal error in the macro engine";
inline constexpr const char *kOutOfMemory = "splise: the macro engine ran out of memory";
inline constexpr const char *kHostRefused =
    "splise: the compiler refused a token that the macro engine made";

} // namespace splise::msg

#endif
