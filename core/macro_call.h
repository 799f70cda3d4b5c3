// A macro call standing in an attribute's value, which both the test of which values
// join (attr.cpp) and the joining itself (attr_value.cpp) look for.
#ifndef SPLISE_MACRO_CALL_H
#define SPLISE_MACRO_CALL_H

#include "host.h"

namespace splise::attr {

// A macro call at `it`, whose first tree `first` the caller has read: an optional
// leading `::`, identifiers separated by `::`, a `!` and one delimited group; or an
// invisible group holding exactly one, at any depth. When there is one, moves `it`
// past it.
bool take_macro_call(const Invocation &host, Trees &it, const Tree &first);

// A `'` or an Alone `:`: the identifier right after it is a lifetime's or a modifier's
// name, never the path of a macro call.
bool is_mark(const Tree &tree);

} // namespace splise::attr

#endif
