#include "attr.h"

#include "macro_call.h"

namespace splise::attr {

namespace {

// ---- Shapes of attribute contents ----

enum class Form : uint8_t { Other, NameValue, List };

struct Shape {
    Form form = Form::Other;
    uint32_t prefix_len = 0; // the leading colons and the path: the trees before `=` or the list
    Tree list;               // List: the parenthesised group
    Calls calls = Calls::Unknown; // NameValue: whether the value holds a macro call
};

// The value after `=`: two or more pieces, each a string-like tree or a macro call.
// A lone macro call is a value as it stands.
bool is_joinable_value(const Invocation &host, Trees &it, Calls &calls) {
    size_t value_len = 0;
    calls = Calls::None;
    bool after_mark = false;
    while (!it.at_end()) {
        ++value_len;
        Tree tree = it.peek();
        if (!(after_mark && tree.is_ident()) && take_macro_call(host, it, tree)) {
            calls = Calls::Some;
            after_mark = false;
            continue;
        }
        if (!is_stringlike(host, tree)) return false;
        after_mark = is_mark(tree);
        it.skip();
    }
    return value_len >= 2;
}

// Reads an optional leading `::` and a `::`-separated path, then the `=` of the
// name-value form or a parenthesised group that ends the contents.
Shape classify(const Invocation &host, Trees it) {
    uint32_t leading_colons = 0, path_len = 0;
    while (!it.at_end()) {
        Tree tree = it.next();
        switch (tree.kind) {
        case Kind::Ident:
            if (leading_colons == 1 || path_len % 3 != 0) return {};
            ++path_len;
            break;
        case Kind::Punct:
            if (tree.ch == ':' && leading_colons < 2 && path_len == 0) {
                ++leading_colons;
            } else if (tree.ch == ':' && path_len % 3 != 0) {
                ++path_len;
            } else if (tree.ch == '=' && path_len % 3 == 1) {
                Calls calls = Calls::Unknown;
                if (!is_joinable_value(host, it, calls)) return {};
                return Shape{Form::NameValue, leading_colons + path_len, Tree(), calls};
            } else {
                return {};
            }
            break;
        case Kind::Literal:
            return {};
        case Kind::Group:
            if (tree.delimiter == Delimiter::Parenthesis && path_len % 3 == 1 && it.at_end())
                return Shape{Form::List, leading_colons + path_len, tree};
            return {};
        }
    }
    return {};
}

// One list being examined: its own call's input and span, and where its rewritten
// form is being written.
struct ListFrame {
    ListFrame(const Invocation &host, Trees contents_, Span span_, const Shape &shape,
              size_t start_)
        : contents(contents_), span(span_), prefix_len(shape.prefix_len),
          list_span(shape.list.span), entries(Trees::inside(host, shape.list)),
          entry_begin(entries.pos()), start(start_) {}

    Trees contents;      // copied as it came when no entry changed
    Span span;           // given to the rebuilt group
    uint32_t prefix_len; // path trees kept in front of the rebuilt group
    Span list_span;      // given to the entries' literals and rebuilt groups
    Trees entries;
    uint32_t entry_begin; // where the entry being gathered starts
    size_t start;         // where this list's result starts in the output
    size_t header = 0;    // the rebuilt group's record
    uint32_t count = 0;   // trees in the rebuilt group so far
    bool list_modified = false;
    bool has_comma = false;
    Tree comma; // the `,` that ended the entry being examined
};

// Starts a list's result: its path, then the header of the group that may replace it.
bool open_list(const Invocation &host, ListFrame &frame, Records &out) {
    copy_trees(host, frame.contents, out, frame.prefix_len);
    return open_group(out, frame.header);
}

// Ends a list's result; returns how many trees it is.
uint32_t close_list(const Invocation &host, ListFrame &frame, Records &out) {
    if (frame.list_modified) {
        close_group(out, frame.header, Delimiter::Parenthesis, frame.span, frame.count);
        return frame.prefix_len + 1;
    }
    (void)out.resize(frame.start);
    return copy_trees(host, frame.contents, out);
}

// The result of one entry has gone into its list: the `,` that ended it follows.
void deliver(const Invocation &host, ListFrame &frame, uint32_t trees, Records &out) {
    frame.count += trees;
    if (frame.has_comma) {
        copy_tree(host, frame.comma, out);
        ++frame.count;
        frame.has_comma = false;
    }
}

} // namespace

bool is_stringlike(const Invocation &host, const Tree &tree) {
    // Invisible groups of one tree are looked through at any depth, without recursion.
    Tree t = tree;
    while (t.is_group() && t.delimiter == Delimiter::None) {
        Trees it = Trees::inside(host, t);
        if (it.at_end()) return false;
        Tree only = it.next();
        if (!it.at_end()) return false;
        t = only;
    }
    switch (t.kind) {
    case Kind::Ident:
        return true;
    case Kind::Punct:
        return t.ch == '\'' || (t.ch == ':' && t.spacing == Spacing::Alone);
    case Kind::Literal:
        return !t.text.empty() && t.text[0] != 'b' && t.text[0] != '\'';
    case Kind::Group:
        return false;
    }
    return false;
}

bool expand_attr(Invocation &host, Trees contents, Span span, bool &modified, Records &out,
                 uint32_t &count, segment::Join &join, Error &error) {
    out.clear();
    Shape shape = classify(host, contents);
    if (shape.form == Form::Other) return true;
    if (shape.form == Form::NameValue) {
        modified = true;
        return do_splise_name_value_attr(host, contents, span, shape.prefix_len, out, count, join,
                                         error, shape.calls);
    }

    // Lists nest to any depth, so the entries that are lists themselves are examined
    // on an explicit stack rather than by recursion.
    Buffer<ListFrame> stack;
    if (!stack.push_back(ListFrame(host, contents, span, shape, out.size())) ||
        !open_list(host, stack.back(), out)) {
        error = Error::oom();
        return false;
    }
    for (;;) {
        ListFrame &top = stack.back();
        if (!top.entries.at_end() && !top.entries.peek_is_punct(',')) {
            top.entries.skip();
            continue;
        }
        uint32_t entry_end = top.entries.pos();
        if (top.entries.at_end() && entry_end == top.entry_begin) {
            // The list is done: its result goes to the list that holds it as an entry.
            bool changed = top.list_modified;
            uint32_t trees = close_list(host, top, out);
            if (stack.size() == 1) {
                if (changed) {
                    modified = true;
                    count = trees;
                } else {
                    out.clear(); // the contents stay as they came
                }
                return true;
            }
            stack.pop_back();
            ListFrame &parent = stack.back();
            if (changed) parent.list_modified = true;
            deliver(host, parent, trees, out);
            continue;
        }

        Trees entry(host, top.entries.table(), top.entry_begin, entry_end);
        top.has_comma = !top.entries.at_end();
        if (top.has_comma) top.comma = top.entries.next();
        top.entry_begin = top.entries.pos();
        Shape inner = classify(host, entry);
        switch (inner.form) {
        case Form::Other:
            deliver(host, top, copy_trees(host, entry, out), out);
            break;
        case Form::NameValue: {
            top.list_modified = true;
            uint32_t trees = 0;
            if (!do_splise_name_value_attr(host, entry, top.list_span, inner.prefix_len, out, trees,
                                           join, error, inner.calls))
                return false;
            deliver(host, top, trees, out);
            break;
        }
        case Form::List: {
            Span list_span = top.list_span;
            // `top` dangles after this; the loop takes stack.back() anew.
            if (!stack.push_back(ListFrame(host, entry, list_span, inner, out.size())) ||
                !open_list(host, stack.back(), out)) {
                error = Error::oom();
                return false;
            }
            break;
        }
        }
    }
}

} // namespace splise::attr
