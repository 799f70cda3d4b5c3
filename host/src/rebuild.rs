//! Rebuilding: the engine's preorder output records into a stream, each rebuilt group
//! made with one `from_iter`. The records are checked against the engine's promises
//! first, so that an answer that breaks them is refused whole before any of it is used.

use proc_macro::{Delimiter, Group, Punct, Spacing, TokenStream, TokenTree};

use crate::abi;
use crate::buffers::reserve;
use crate::calls::{span_of, Host};
use crate::fail::Failure;
use crate::flatten::Slot;

/// An output group whose children are still coming; they are `children[start..]`.
pub(crate) struct Open {
    delimiter: Delimiter,
    span: u32,
    start: usize,
    /// The children still to come in the group around it.
    outer_left: usize,
}

/// Checks `out` against what `rebuild` relies on: known kinds, delimiters, spacings and
/// punct characters; input indexes below `inputs`, handles below `made` and span ids of
/// either or the call site; no input tree given twice; every group complete. Answers
/// the deepest nesting of groups. `used` and `pending` are scratch buffers.
pub(crate) fn check(
    out: &[abi::Out],
    inputs: usize,
    made: usize,
    used: &mut Vec<u64>,
    pending: &mut Vec<u32>,
) -> Result<usize, Failure> {
    let spans = 1 + inputs + made;
    let words = (inputs + 63) / 64;
    used.clear();
    if !reserve(used, words) {
        return Err(Failure::OutOfMemory);
    }
    used.resize(words, 0);
    let used = &mut used[..];
    pending.clear();
    // The groups open around the record, and the children still to come in the innermost.
    let mut depth = 0;
    let mut deepest = 0;
    let mut left = 0;
    let mut i = 0;
    while i < out.len() {
        let r = &out[i];
        i += 1;
        if depth > 0 {
            left -= 1;
        }
        if r.span != abi::NO_SPAN && r.span as usize >= spans {
            return Err(Failure::Internal);
        }
        match r.kind {
            abi::OUT_INPUT => {
                let k = r.index as usize;
                if k >= inputs {
                    return Err(Failure::Internal);
                }
                let bit = 1u64 << (k % 64);
                if used[k / 64] & bit != 0 {
                    return Err(Failure::Internal);
                }
                used[k / 64] |= bit;
            }
            abi::OUT_HOST => {
                if r.index as usize >= made {
                    return Err(Failure::Internal);
                }
            }
            abi::OUT_PUNCT => {
                // The characters Punct::new takes; it panics on any other.
                let known = matches!(
                    r.ch,
                    0x21 | 0x23..=0x27 | 0x2A..=0x2F | 0x3A..=0x40 | 0x5E | 0x7C | 0x7E
                );
                if !known || r.spacing > abi::JOINT {
                    return Err(Failure::Internal);
                }
            }
            abi::OUT_GROUP => {
                if r.delimiter > abi::NONE {
                    return Err(Failure::Internal);
                }
                if pending.len() == pending.capacity() && !reserve(pending, 1) {
                    return Err(Failure::OutOfMemory);
                }
                pending.push(left);
                depth += 1;
                if depth > deepest {
                    deepest = depth;
                }
                left = r.count;
            }
            _ => return Err(Failure::Internal),
        }
        while depth > 0 && left == 0 {
            depth -= 1;
            left = match pending.pop() {
                Some(outer) => outer,
                None => return Err(Failure::Internal),
            };
        }
    }
    if depth > 0 {
        return Err(Failure::Internal);
    }
    Ok(deepest)
}

/// The stream of the engine's records `out`, which `check` passed with `deepest`,
/// taking input trees from `host`.
pub(crate) fn rebuild(
    out: &[abi::Out],
    deepest: usize,
    host: &mut Host,
    open: &mut Vec<Open>,
    children: &mut Vec<TokenTree>,
) -> Result<TokenStream, Failure> {
    // Each record makes at most one tree, so that no push below needs to grow.
    if !reserve(children, out.len()) || !reserve(open, deepest) {
        return Err(Failure::OutOfMemory);
    }
    let call_site = host.call_site;
    let slots = &mut host.trees.slots[..];
    let groups = &mut host.trees.groups[..];
    let made = &host.made[..];
    let mut depth = 0;
    let mut left = 0;
    let mut i = 0;
    while i < out.len() {
        let r = &out[i];
        i += 1;
        let mut tree = match r.kind {
            abi::OUT_INPUT => match take(slots, groups, r.index as usize) {
                Some(tree) => tree,
                None => return Err(Failure::Internal),
            },
            abi::OUT_HOST => made[r.index as usize].tree(),
            abi::OUT_PUNCT => {
                let spacing = if r.spacing == abi::JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                // An ASCII character: `check` passed it.
                TokenTree::Punct(Punct::new(r.ch as u8 as char, spacing))
            }
            _ => {
                let delimiter = match r.delimiter {
                    abi::PARENTHESIS => Delimiter::Parenthesis,
                    abi::BRACE => Delimiter::Brace,
                    abi::BRACKET => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                open.push(Open {
                    delimiter,
                    span: r.span,
                    start: children.len(),
                    outer_left: left,
                });
                depth += 1;
                left = r.count as usize;
                if left > 0 {
                    continue;
                }
                // An empty group closes at once.
                let top = match open.pop() {
                    Some(top) => top,
                    None => return Err(Failure::Internal),
                };
                depth -= 1;
                left = top.outer_left;
                let mut group = Group::new(top.delimiter, TokenStream::new());
                if top.span != abi::NO_SPAN {
                    match span_of(top.span, call_site, slots, groups, made) {
                        Some(span) => group.set_span(span),
                        None => return Err(Failure::Internal),
                    }
                }
                TokenTree::Group(group)
            }
        };
        if r.span != abi::NO_SPAN && r.kind != abi::OUT_GROUP {
            match span_of(r.span, call_site, slots, groups, made) {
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
            let mut group = Group::new(top.delimiter, stream);
            if top.span != abi::NO_SPAN {
                match span_of(top.span, call_site, slots, groups, made) {
                    Some(span) => group.set_span(span),
                    None => return Err(Failure::Internal),
                }
            }
            children.push(TokenTree::Group(group));
        }
    }
    Ok(TokenStream::from_iter(children.drain(..)))
}

/// Input tree `k` for the output, which takes it; None when it was taken before.
fn take(slots: &mut [Slot], groups: &mut [Option<Group>], k: usize) -> Option<TokenTree> {
    let tree = match &slots[k] {
        Slot::Ident(ident) => TokenTree::Ident(ident.clone()),
        Slot::Punct(punct) => TokenTree::Punct(punct.clone()),
        Slot::Literal(literal) => TokenTree::Literal(literal.clone()),
        Slot::Group(g) => TokenTree::Group(groups[*g].take()?),
        Slot::Taken(_) => return None,
    };
    slots[k] = Slot::Taken(tree.span());
    Some(tree)
}
