#include "host.h"

#include <utility>

namespace splise_legacy {

// ---- TokenStream ----

// Groups nest as vectors of trees that hold streams, so letting go of the last owner
// of a deeply nested stream would recurse once per level and can overflow the stack.
// When a tree inside owns a nested vector alone, the nested vectors are let go from a
// worklist instead, innermost ones last.
void TokenStream::release(std::shared_ptr<std::vector<TokenTree>> trees) noexcept {
    bool deep = false;
    for (const TokenTree &tree : *trees)
        if (tree.stream_.trees_ && tree.stream_.trees_.use_count() == 1) {
            deep = true;
            break;
        }
    if (!deep) return;
    try {
        std::vector<std::shared_ptr<std::vector<TokenTree>>> work;
        work.push_back(std::move(trees));
        while (!work.empty()) {
            std::shared_ptr<std::vector<TokenTree>> top = std::move(work.back());
            work.pop_back();
            if (top.use_count() != 1) continue; // another owner keeps it alive
            for (TokenTree &tree : *top)
                if (tree.stream_.trees_) work.push_back(std::move(tree.stream_.trees_));
        }
    } catch (...) {
        // Only the worklist allocates; without memory what is left goes recursively.
    }
}

size_t TokenStream::stop() const { return trees_ ? trees_->size() : end_; }

bool TokenStream::is_empty() const { return start() >= stop(); }

size_t TokenStream::step(size_t pos) const {
    if (trees_) return pos + 1;
    return pos + 1 + input_->records[pos].size;
}

TokenTree TokenStream::at(size_t pos) const {
    if (trees_) return (*trees_)[pos];
    return TokenTree::from_record(input_, static_cast<uint32_t>(pos));
}

size_t TokenStream::len() const {
    if (trees_) return trees_->size();
    size_t n = 0;
    for (size_t pos = begin_; pos < end_; pos = step(pos))
        ++n;
    return n;
}

// Makes this stream the only owner of a vector of its trees, so it can grow.
void TokenStream::own() {
    if (trees_ && trees_.use_count() == 1) return;
    auto trees = std::make_shared<std::vector<TokenTree>>();
    for (size_t pos = start(); pos < stop(); pos = step(pos))
        trees->push_back(at(pos));
    trees_ = std::move(trees);
    input_ = nullptr;
    begin_ = end_ = 0;
}

void TokenStream::push(TokenTree tree) {
    // An input tree as it came, right after the input range this stream views, only widens
    // the view: a walk that changes nothing builds no vector and copies no tree.
    if (!trees_ && tree.input_index() != TokenTree::kNone && !tree.span_was_set()) {
        const splise_input *input = tree.stream().input_;
        uint32_t index = tree.input_index();
        uint32_t next = index + 1 + input->records[index].size;
        if (begin_ == end_) {
            input_ = input;
            begin_ = index;
            end_ = next;
            return;
        }
        if (input_ == input && end_ == index) {
            end_ = next;
            return;
        }
    }
    own();
    trees_->push_back(std::move(tree));
}

void TokenStream::extend(const TokenStream &other) {
    if (other.is_empty()) return;
    if (is_empty() && !trees_) {
        *this = other;
        return;
    }
    if (!trees_ && !other.trees_ && input_ == other.input_ && end_ == other.begin_) {
        end_ = other.end_;
        return;
    }
    own();
    for (size_t pos = other.start(); pos < other.stop(); pos = other.step(pos))
        trees_->push_back(other.at(pos));
}

std::optional<TokenTree> TokenStream::Iter::next() {
    if (at_end()) return std::nullopt;
    TokenTree tree = stream_.at(pos_);
    pos_ = stream_.step(pos_);
    return tree;
}

std::optional<TokenTree> TokenStream::Iter::peek() const {
    if (at_end()) return std::nullopt;
    return stream_.at(pos_);
}

bool TokenStream::Iter::peek_is_punct(char32_t ch) const {
    return !at_end() && stream_.is_punct_at(pos_, ch);
}

bool TokenStream::is_punct_at(size_t pos, char32_t ch) const {
    if (trees_) return (*trees_)[pos].is_punct(ch);
    const splise_record &r = input_->records[pos];
    return r.kind == SPLISE_PUNCT && r.ch == ch;
}

// ---- TokenTree ----

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream) {
    TokenTree t;
    t.kind_ = Kind::Group;
    t.delimiter_ = delimiter;
    t.stream_ = std::move(stream);
    return t;
}

TokenTree TokenTree::punct(char32_t ch, Spacing spacing) {
    TokenTree t;
    t.kind_ = Kind::Punct;
    t.ch_ = ch;
    t.spacing_ = spacing;
    return t;
}

TokenTree TokenTree::from_record(const splise_input *input, uint32_t index) {
    const splise_record &r = input->records[index];
    TokenTree t;
    t.kind_ = static_cast<Kind>(r.kind);
    t.input_ = index;
    t.span_ = Span{r.span};
    switch (t.kind_) {
    case Kind::Group:
        t.delimiter_ = static_cast<Delimiter>(r.delimiter);
        t.stream_ = TokenStream::of_input(input, index + 1, index + 1 + r.size);
        break;
    case Kind::Punct:
        // An empty view that remembers the table, so that pushing the tree can widen a view.
        t.stream_ = TokenStream::of_input(input, index + 1, index + 1);
        t.ch_ = r.ch;
        t.spacing_ = static_cast<Spacing>(r.spacing);
        break;
    case Kind::Ident:
    case Kind::Literal:
        t.stream_ = TokenStream::of_input(input, index + 1, index + 1);
        t.raw_ = r.raw != 0;
        t.text_ = std::string_view(input->arena + r.text_off, r.text_len);
        break;
    }
    return t;
}

TokenTree TokenTree::from_host(const splise_token &token) {
    TokenTree t;
    t.kind_ = static_cast<Kind>(token.kind);
    t.host_ = token.handle;
    t.span_ = Span{token.span};
    t.ch_ = token.ch;
    t.spacing_ = static_cast<Spacing>(token.spacing);
    t.delimiter_ = static_cast<Delimiter>(token.delimiter);
    t.raw_ = token.raw != 0;
    if (token.text) t.text_ = std::string_view(token.text, token.text_len);
    return t;
}

// ---- Host ----

std::optional<TokenTree> Host::ident_new(std::string_view text, Span span) const {
    splise_token token{};
    if (calls_.make_ident(calls_.ctx, text.data(), text.size(), span.id, &token) != SPLISE_OK)
        return std::nullopt;
    return TokenTree::from_host(token);
}

std::optional<TokenTree> Host::literal_from_str(std::string_view text) const {
    splise_token token{};
    if (calls_.literal_from_str(calls_.ctx, text.data(), text.size(), &token) != SPLISE_OK)
        return std::nullopt;
    return TokenTree::from_host(token);
}

std::optional<TokenTree> Host::stream_first_from_str(std::string_view text, size_t *count) const {
    splise_token token{};
    size_t n = 0;
    if (calls_.stream_first_from_str(calls_.ctx, text.data(), text.size(), &token, &n) !=
            SPLISE_OK ||
        n == 0)
        return std::nullopt;
    if (count) *count = n;
    return TokenTree::from_host(token);
}

std::optional<TokenTree> Host::literal_string(std::string_view text) const {
    splise_token token{};
    if (calls_.string_literal(calls_.ctx, text.data(), text.size(), &token) != SPLISE_OK)
        return std::nullopt;
    return TokenTree::from_host(token);
}

std::optional<std::string_view> Host::env_var(std::string_view name) const {
    const char *value = nullptr;
    size_t len = 0;
    if (calls_.env_var(calls_.ctx, name.data(), name.size(), &value, &len) != SPLISE_OK)
        return std::nullopt;
    return std::string_view(value ? value : "", len);
}

// ---- Output ----

namespace {

splise_out out_record(splise_out_kind kind, const TokenTree &tree, uint32_t index) {
    splise_out r{};
    r.kind = static_cast<uint8_t>(kind);
    r.index = index;
    r.span = tree.span_was_set() ? tree.span().id : SPLISE_NO_SPAN;
    return r;
}

} // namespace

void emit(const TokenStream &stream, std::vector<splise_out> &out) {
    // An explicit stack keeps deep nesting off the machine stack. Trees are read in
    // place: a view of the input gives its records' indexes without making trees.
    struct Frame {
        const TokenStream *stream;
        size_t pos;
        size_t header; // the group's own record, whose subtree size is set when it ends
    };
    constexpr size_t kRoot = ~size_t{0};
    std::vector<Frame> stack;
    stack.push_back(Frame{&stream, stream.start(), kRoot});
    while (!stack.empty()) {
        Frame &f = stack.back();
        const TokenStream &s = *f.stream;
        if (f.pos >= s.stop()) {
            if (f.header != kRoot)
                out[f.header].index = static_cast<uint32_t>(out.size() - f.header - 1);
            stack.pop_back();
            continue;
        }
        if (!s.trees_) {
            splise_out r{};
            r.kind = SPLISE_OUT_INPUT;
            r.index = static_cast<uint32_t>(f.pos);
            r.span = SPLISE_NO_SPAN;
            out.push_back(r);
            f.pos = s.step(f.pos);
            continue;
        }
        const TokenTree &t = (*s.trees_)[f.pos++];
        if (t.input_index() != TokenTree::kNone) {
            out.push_back(out_record(SPLISE_OUT_INPUT, t, t.input_index()));
        } else if (t.host_handle() != TokenTree::kNone) {
            out.push_back(out_record(SPLISE_OUT_HOST, t, t.host_handle()));
        } else if (t.is_punct()) {
            splise_out r = out_record(SPLISE_OUT_PUNCT, t, 0);
            r.ch = t.as_char();
            r.spacing = static_cast<uint8_t>(t.spacing());
            out.push_back(r);
        } else {
            splise_out r = out_record(SPLISE_OUT_GROUP, t, 0);
            r.delimiter = static_cast<uint8_t>(t.delimiter());
            r.count = static_cast<uint32_t>(t.stream().len());
            out.push_back(r);
            // `f` dangles from here
            stack.push_back(Frame{&t.stream(), t.stream().start(), out.size() - 1});
        }
    }
}

} // namespace splise
