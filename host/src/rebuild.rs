//! Rebuilding: the engine's preorder output records into a stream, each rebuilt group
//! made with one `from_iter`. Each record is checked against the engine's promises
//! before the compiler is asked for anything on its behalf.

use std::mem::ManuallyDrop;

use proc_macro::{Delimiter, Group, Punct, Spacing, TokenStream, TokenTree};

use crate::abi;
use crate::buffers::reserve;
use crate::fail::Failure;
use crate::tokens::{span_of, Made, Slot, Tokens};

/// An output group whose children are still coming; they are `children[start..]`.
pub(crate) struct Open {
    delimiter: Delimiter,
    span: u32,
    located: bool,
    start: usize,
    /// The children still to come in the group around it.
    outer_left: usize,
}

/// The stream of the engine's records `out`, taking input trees from `tokens`. Each record
/// is checked before it is used; an answer that breaks the engine's promises (an unknown
/// kind, delimiter, spacing or punct character, an input index, handle or span id not of
/// this invocation, an input tree given twice, a group left open) is an internal error.
pub(crate) fn rebuild(
    out: &[abi::Out],
    tokens: &mut Tokens,
    open: &mut Vec<Open>,
    children: &mut Vec<TokenTree>,
) -> Result<TokenStream, Failure> {
    // Each record makes at most one tree, so that no push of a tree needs to grow.
    if !reserve(children, out.len()) {
        return Err(Failure::OutOfMemory);
    }
    let call_site = tokens.call_site;
    let slots = &mut tokens.trees.slots[..];
    let made = &tokens.made[..];
    let spans = 1 + slots.len() + made.len();
    // The groups open (`open.len()`, counted here since each call of it costs at
    // opt-level 0), and the children still to come in the innermost.
    let mut depth = 0;
    let mut left = 0;
    let mut i = 0;
    while i < out.len() {
        let r = &out[i];
        i += 1;
        if r.span != abi::NO_SPAN && r.span as usize >= spans {
            return Err(Failure::Internal);
        }
        let located = match r.located {
            0 => false,
            1 if r.span != abi::NO_SPAN => true,
            _ => return Err(Failure::Internal),
        };
        let mut tree = match r.kind {
            abi::OUT_INPUT => {
                let k = r.index as usize;
                if k >= slots.len() {
                    return Err(Failure::Internal);
                }
                // The output takes the tree; a second use finds it taken.
                let slot = &mut slots[k];
                let span = slot.span();
                match std::mem::replace(slot, Slot::Taken(span)) {
                    Slot::Ident(ident) => TokenTree::Ident(ident),
                    Slot::Punct(punct) => TokenTree::Punct(punct),
                    Slot::Literal(literal) => TokenTree::Literal(literal),
                    Slot::Group(group) => TokenTree::Group(ManuallyDrop::into_inner(group)),
                    Slot::Taken(_) => return Err(Failure::Internal),
                }
            }
            abi::OUT_HOST => {
                let h = r.index as usize;
                if h >= made.len() {
                    return Err(Failure::Internal);
                }
                made[h].tree()
            }
            abi::OUT_PUNCT => {
                let spacing = match r.spacing {
                    abi::ALONE => Spacing::Alone,
                    abi::JOINT => Spacing::Joint,
                    _ => return Err(Failure::Internal),
                };
                // The characters Punct::new takes; it panics on any other.
                match r.ch {
                    0x21 | 0x23..=0x27 | 0x2A..=0x2F | 0x3A..=0x40 | 0x5E | 0x7C | 0x7E => {}
                    _ => return Err(Failure::Internal),
                }
                TokenTree::Punct(Punct::new(r.ch as u8 as char, spacing))
            }
            abi::OUT_GROUP => {
                let delimiter = match r.delimiter {
                    abi::PARENTHESIS => Delimiter::Parenthesis,
                    abi::BRACE => Delimiter::Brace,
                    abi::BRACKET => Delimiter::Bracket,
                    abi::NONE => Delimiter::None,
                    _ => return Err(Failure::Internal),
                };
                if r.count == 0 {
                    // An empty group is whole at once.
                    let stream = TokenStream::new();
                    match group(delimiter, stream, r.span, located, call_site, slots, made) {
                        Some(tree) => tree,
                        None => return Err(Failure::Internal),
                    }
                } else {
                    if open.len() == open.capacity() && !reserve(open, 1) {
                        return Err(Failure::OutOfMemory);
                    }
                    open.push(Open {
                        delimiter,
                        span: r.span,
                        located,
                        start: children.len(),
                        outer_left: left,
                    });
                    depth += 1;
                    left = r.count as usize;
                    continue;
                }
            }
            _ => return Err(Failure::Internal),
        };
        if r.span != abi::NO_SPAN && r.kind != abi::OUT_GROUP {
            match span_at(r.span, located, call_site, slots, made) {
                Some(span) => tree.set_span(span),
                None => return Err(Failure::Internal),
            }
        }
        children.push(tree);
        // Close every group whose children are now all there.
        while depth > 0 {
            left -= 1;
            if left > 0 {
                break;
            }
            let top = match open.pop() {
                Some(top) => top,
                None => return Err(Failure::Internal),
            };
            depth -= 1;
            left = top.outer_left;
            let stream = TokenStream::from_iter(children.drain(top.start..));
            match group(
                top.delimiter,
                stream,
                top.span,
                top.located,
                call_site,
                slots,
                made,
            ) {
                Some(tree) => children.push(tree),
                None => return Err(Failure::Internal),
            }
        }
    }
    if depth > 0 {
        return Err(Failure::Internal);
    }
    Ok(TokenStream::from_iter(children.drain(..)))
}

/// The span of span id `id`, or with `located` the call site's span located there; None
/// when the id names no span.
fn span_at(
    id: u32,
    located: bool,
    call_site: Option<proc_macro::Span>,
    slots: &[Slot],
    made: &[Made],
) -> Option<proc_macro::Span> {
    let span = span_of(id, call_site, slots, made)?;
    if located {
        return Some(call_site?.located_at(span));
    }
    Some(span)
}

/// The group of `stream`, with span id `span` (`located` as for `span_at`); None when the
/// id names no span.
fn group(
    delimiter: Delimiter,
    stream: TokenStream,
    span: u32,
    located: bool,
    call_site: Option<proc_macro::Span>,
    slots: &[Slot],
    made: &[Made],
) -> Option<TokenTree> {
    let mut group = Group::new(delimiter, stream);
    if span != abi::NO_SPAN {
        match span_at(span, located, call_site, slots, made) {
            Some(span) => group.set_span(span),
            None => return None,
        }
    }
    Some(TokenTree::Group(group))
}
