// The expansion of one invocation: the walk, the recognisers of splise operations
// and single interpolation groups, bracket parsing, and token construction.
#ifndef SPLISE_LEGACY_EXPAND_H
#define SPLISE_LEGACY_EXPAND_H

#include <string>
#include <vector>

#include "error.h"
#include "host.h"
#include "literal.h"
#include "segment.h"

namespace splise_legacy {

enum class Lookbehind : uint8_t {
    AfterJointColon,
    AfterDoubleColon,
    AfterPound,
    AfterPoundBang,
    Other
};

// Counts, over the input records, those where a rewrite can start, so that the walk
// copies a group with none of them inside without walking it.
class Scan {
  public:
    explicit Scan(const splise_input &input);
    bool any() const { return before_.back() > 0; }
    // Whether the subtree of the group at input record `group` holds such a record.
    bool inside(uint32_t group) const;

  private:
    const splise_input &input_;
    std::vector<uint32_t> before_; // before_[k]: such records among the first k
};

// Walks `input`; sets `modified` when the output differs from the input. With a
// scan of the input table, groups with nothing to rewrite inside are not walked.
Result<TokenStream> expand(const TokenStream &input, bool &modified, bool unwrap_interpolations,
                           const Host &host, const Scan *scan = nullptr);

// `< ... >`: a `<`, one or more trees none of which is a `>`, and a final `>`.
bool is_splise_operation(const TokenStream &contents);

// Exactly one path (`a::b`), one literal, or one lifetime (`'a`).
bool is_single_interpolation_group(const TokenStream &contents);

// The segments of one operation, with literal pieces rewritten into their text.
Result<segment::Segments> parse_bracket_as_segments(const TokenStream &stream, Span span);

// The token that replaces an operation: a literal, a lifetime or an identifier.
Result<TokenStream> splised_to_tokens(std::string text, Span span, const Host &host);

} // namespace splise

#endif
