//! Benchmark floor: the three macros of splise, expanding the bench's workloads to exactly
//! the program that splise produces with only the bridge calls that no implementation can
//! avoid.
//!
//! - Every group is taken apart once (one `into_iter` of its stream).
//! - A token's text is read only inside operations `[< ... >]` and attribute values.
//! - One `Ident::new` (a `Literal::from_str` for a number) per operation, with the span of
//!   the operation's bracket group; one `Literal::string` per joined attribute value, with
//!   the span of the attribute's bracket group.
//! - One `TokenStream::from_iter` per group on the path to a change; every other group is
//!   handed back as it came, and the input itself when nothing changed.
//! - ASCII-only case conversion and no error reporting: input that the workloads do not
//!   hold (an `env!` piece, a non-ASCII name, an escape in a joined string, a list-form
//!   attribute, a group pending before a `::`) panics or passes through as it is, and
//!   `benches/run.py` compares every expanded program with splise's.

use std::fmt::Write;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, TokenStream, TokenTree};

/// What the previous trees of one level were, as far as attributes and `::` care.
#[derive(Clone, Copy, PartialEq)]
enum Look {
    Other,
    Pound,
    PoundBang,
    JointColon,
    DoubleColon,
}

#[derive(Default)]
struct Walker {
    /// Output trees of every open level; each level owns the tail from where it began.
    out: Vec<TokenTree>,
    /// The text being joined for one operation or attribute value.
    text: String,
    /// Scratch for a case conversion that changes the length of a piece.
    piece: String,
}

fn is_punct(tree: &TokenTree, ch: char) -> bool {
    matches!(tree, TokenTree::Punct(p) if p.as_char() == ch)
}

/// `< pieces >` with at least one piece and no `>` among them; `rest` follows the `<`.
fn is_operation(rest: &[TokenTree]) -> bool {
    match rest.iter().position(|t| is_punct(t, '>')) {
        Some(end) => end > 0 && end + 1 == rest.len(),
        None => false,
    }
}

/// Exactly one path, literal or lifetime.
fn is_single_interpolation(trees: &[TokenTree]) -> bool {
    match trees {
        [TokenTree::Literal(_)] => true,
        [TokenTree::Punct(q), TokenTree::Ident(_)] => q.as_char() == '\'',
        [TokenTree::Ident(_), rest @ ..] => {
            rest.len() % 3 == 0
                && rest.chunks(3).all(|c| match c {
                    [TokenTree::Punct(a), TokenTree::Punct(b), TokenTree::Ident(_)] => {
                        a.as_char() == ':'
                            && a.spacing() == Spacing::Joint
                            && b.as_char() == ':'
                            && b.spacing() == Spacing::Alone
                    }
                    _ => false,
                })
        }
        _ => false,
    }
}

fn is_stringlike(tree: &TokenTree) -> bool {
    match tree {
        TokenTree::Ident(_) => true,
        TokenTree::Punct(p) => {
            p.as_char() == '\'' || (p.as_char() == ':' && p.spacing() == Spacing::Alone)
        }
        TokenTree::Literal(l) => {
            let text = l.to_string();
            !text.starts_with('b') && !text.starts_with('\'')
        }
        TokenTree::Group(g) if g.delimiter() == Delimiter::None => {
            panic!("floor: an invisible group in an attribute value")
        }
        TokenTree::Group(_) => false,
    }
}

/// ASCII case conversion of `piece` by modifier `name`, into `out`.
fn convert(name: &str, piece: &str, out: &mut String) {
    assert!(piece.is_ascii(), "floor: case conversion is ASCII-only");
    out.clear();
    match name {
        "upper" => out.extend(piece.chars().map(|c| c.to_ascii_uppercase())),
        "lower" => out.extend(piece.chars().map(|c| c.to_ascii_lowercase())),
        "snake" => {
            let mut prev = '_';
            for c in piece.chars() {
                if c.is_ascii_uppercase() && prev != '_' {
                    out.push('_');
                }
                out.push(c.to_ascii_lowercase());
                prev = c;
            }
        }
        "camel" => {
            let mut prev = '_';
            for c in piece.chars() {
                if c == '_' {
                } else if prev == '_' {
                    out.push(c.to_ascii_uppercase());
                } else if prev.is_ascii_uppercase() {
                    out.push(c.to_ascii_lowercase());
                } else {
                    out.push(c);
                }
                prev = c;
            }
        }
        _ => panic!("floor: unsupported modifier {name}"),
    }
}

impl Walker {
    /// Walks one level, appending its output trees to `self.out`; true when they differ
    /// from the input trees.
    fn walk(&mut self, trees: impl Iterator<Item = TokenTree>, unwrap: bool) -> bool {
        let mut changed = false;
        let mut look = Look::Other;
        for tree in trees {
            let group = match tree {
                TokenTree::Group(g) => g,
                TokenTree::Punct(ref p) => {
                    look = match (p.as_char(), look) {
                        ('#', _) => Look::Pound,
                        ('!', Look::Pound) => Look::PoundBang,
                        (':', Look::JointColon) => Look::DoubleColon,
                        (':', _) if p.spacing() == Spacing::Joint => Look::JointColon,
                        _ => Look::Other,
                    };
                    self.out.push(tree);
                    continue;
                }
                _ => {
                    look = Look::Other;
                    self.out.push(tree);
                    continue;
                }
            };
            let before = look;
            look = Look::Other;
            let delimiter = group.delimiter();
            let mut inner = group.stream().into_iter();
            match delimiter {
                Delimiter::Bracket => {
                    let attr = matches!(before, Look::Pound | Look::PoundBang);
                    match inner.next() {
                        Some(first) if is_punct(&first, '<') => {
                            let rest: Vec<TokenTree> = inner.collect();
                            if is_operation(&rest) {
                                self.operation(&rest[..rest.len() - 1], &group);
                                changed = true;
                            } else {
                                let trees = std::iter::once(first).chain(rest);
                                changed |= self.group(group, trees, unwrap, attr);
                            }
                        }
                        Some(first) => {
                            let trees = std::iter::once(first).chain(inner);
                            changed |= self.group(group, trees, unwrap, attr);
                        }
                        None => self.out.push(TokenTree::Group(group)),
                    }
                }
                Delimiter::None => {
                    let trees: Vec<TokenTree> = inner.collect();
                    if unwrap && is_single_interpolation(&trees) {
                        self.out.extend(trees);
                        changed = true;
                    } else {
                        changed |= self.group(group, trees.into_iter(), unwrap, false);
                        if before == Look::DoubleColon {
                            let Some(TokenTree::Group(g)) = self.out.pop() else {
                                unreachable!()
                            };
                            self.out.extend(g.stream());
                            changed = true;
                        }
                    }
                }
                _ => changed |= self.group(group, inner, unwrap, false),
            }
        }
        changed
    }

    /// Walks a group's trees and appends the group: as it came when nothing inside it
    /// changed, else rebuilt from its new trees with its own span.
    fn group(
        &mut self,
        group: Group,
        trees: impl Iterator<Item = TokenTree>,
        unwrap: bool,
        attr: bool,
    ) -> bool {
        let start = self.out.len();
        let mut changed = self.walk(trees, unwrap && !attr);
        if attr {
            changed |= self.attribute(start, &group);
        }
        if changed {
            let stream = TokenStream::from_iter(self.out.drain(start..));
            let mut new = Group::new(group.delimiter(), stream);
            new.set_span(group.span());
            self.out.push(TokenTree::Group(new));
        } else {
            self.out.truncate(start);
            self.out.push(TokenTree::Group(group));
        }
        changed
    }

    /// Appends the token that one operation's pieces join into.
    fn operation(&mut self, pieces: &[TokenTree], group: &Group) {
        self.text.clear();
        let lifetime = self.join(pieces, false);
        let span = group.span();
        let text = &self.text;
        if !lifetime && text.starts_with(|c: char| c.is_ascii_digit()) {
            let literal: Literal = text.parse().expect("floor: not a literal");
            self.out.push(TokenTree::Literal(literal));
        } else {
            if lifetime {
                let mut quote = Punct::new('\'', Spacing::Joint);
                quote.set_span(span);
                self.out.push(TokenTree::Punct(quote));
            }
            self.out.push(TokenTree::Ident(Ident::new(text, span)));
        }
    }

    /// Joins pieces onto `self.text`; true when an apostrophe made it a lifetime (the `'`
    /// itself is not written).
    /// In an attribute value (`attr`) a string keeps its text as written between its quotes;
    /// in an operation its `-` become `_`.
    fn join(&mut self, pieces: &[TokenTree], attr: bool) -> bool {
        let mut lifetime = false;
        let mut piece = self.text.len();
        let mut i = 0;
        while i < pieces.len() {
            match &pieces[i] {
                TokenTree::Ident(id) => {
                    piece = self.text.len();
                    let _ = write!(self.text, "{id}");
                    if self.text[piece..].starts_with("r#") {
                        self.text.replace_range(piece..piece + 2, "");
                    }
                }
                TokenTree::Literal(l) => {
                    piece = self.text.len();
                    let _ = write!(self.text, "{l}");
                    let lit = &self.text[piece..];
                    assert!(!lit.contains('\\') && !lit.starts_with(['b', 'r']));
                    assert!(attr || !lit.contains(['#', '.', '+']));
                    if lit.starts_with(['"', '\'']) {
                        self.text.pop();
                        self.text.remove(piece);
                    }
                    if !attr && self.text[piece..].contains('-') {
                        let cut = self.text[piece..].replace('-', "_");
                        self.text.truncate(piece);
                        self.text.push_str(&cut);
                    }
                }
                TokenTree::Punct(p) if p.as_char() == '_' => {
                    piece = self.text.len();
                    self.text.push('_');
                }
                TokenTree::Punct(p) if p.as_char() == '\'' => lifetime = true,
                TokenTree::Punct(p) if p.as_char() == ':' => {
                    i += 1;
                    let Some(TokenTree::Ident(name)) = pieces.get(i) else {
                        panic!("floor: a `:` without a modifier");
                    };
                    let name = name.to_string();
                    convert(&name, &self.text[piece..], &mut self.piece);
                    self.text.truncate(piece);
                    self.text.push_str(&self.piece);
                }
                TokenTree::Group(g) if g.delimiter() == Delimiter::None => {
                    let inner: Vec<TokenTree> = g.stream().into_iter().collect();
                    lifetime |= self.join(&inner, attr);
                }
                other => panic!("floor: unsupported piece {other}"),
            }
            i += 1;
        }
        lifetime
    }

    /// Joins a name-value attribute whose value is two or more string-like trees into one
    /// string literal; `self.out[start..]` are the attribute's walked contents.
    fn attribute(&mut self, start: usize, group: &Group) -> bool {
        let contents = &self.out[start..];
        let mut at = 0;
        if contents.len() >= 2 && is_punct(&contents[0], ':') && is_punct(&contents[1], ':') {
            at = 2;
        }
        // The path: identifiers separated by `::`, then the `=`.
        loop {
            match contents.get(at) {
                Some(TokenTree::Ident(_)) => at += 1,
                _ => return false,
            }
            match contents.get(at..at + 2) {
                Some([a, b]) if is_punct(a, ':') && is_punct(b, ':') => at += 2,
                _ if contents.get(at).is_some_and(|t| is_punct(t, '=')) => break,
                _ => return false,
            }
        }
        let value = at + 1;
        if contents.len() - value < 2 || !contents[value..].iter().all(is_stringlike) {
            return false;
        }
        self.text.clear();
        let pieces: Vec<TokenTree> = self.out.drain(start + value..).collect();
        let lifetime = self.join(&pieces, true);
        assert!(!lifetime, "floor: a lifetime in an attribute value");
        assert!(
            !self.text.contains(['"', '\\']),
            "floor: an escape in a joined attribute value"
        );
        let mut literal = Literal::string(&self.text);
        literal.set_span(group.span());
        self.out.push(TokenTree::Literal(literal));
        true
    }
}

fn floor(input: TokenStream) -> TokenStream {
    let mut walker = Walker::default();
    if walker.walk(input.clone().into_iter(), true) {
        TokenStream::from_iter(walker.out)
    } else {
        input
    }
}

#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    floor(input)
}

#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    floor(input)
}

#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    floor(input)
}
