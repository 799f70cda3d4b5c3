//! Flattening: the input stream into the engine's preorder records over one arena, with
//! each record's tree kept for the output.
//!
//! Token text is read only where the engine reads it (the elision rule of `core/abi.h`):
//! identifiers and literals carry their text and raw flag only inside a bracket group
//! that may be an operation (its first tree is a `<` punct) or an attribute (the tree
//! before it is a `#` or `!` punct), at any depth within it. Everywhere else their
//! records have kind, span and the rest, but an empty text.

use std::mem::ManuallyDrop;

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};

use crate::abi;
use crate::buffers::{reserve, Writer};
use crate::fail::Failure;
use crate::tokens::{Slot, Trees};

/// The input table as the engine reads it. `max` is the largest count, offset or length
/// it may hold; span ids stay below `max`.
pub(crate) struct Table {
    pub(crate) records: Vec<abi::Record>,
    pub(crate) arena: String,
    pub(crate) max: u32,
}

impl Table {
    pub(crate) fn new() -> Table {
        Table {
            records: Vec::new(),
            arena: String::new(),
            max: 0,
        }
    }
}

/// One group being flattened.
pub(crate) struct Frame {
    trees: IntoIter,
    /// The group's record, or `ROOT` for the invocation's input.
    open: usize,
    /// Identifiers and literals here carry their text: inside an operation or an attribute.
    text: bool,
    /// The tree just before is a `#` or `!` punct.
    after_mark: bool,
    /// The next tree is the first of a bracket group whose text is not yet read: a `<`
    /// makes it an operation.
    first: bool,
}

const ROOT: usize = usize::MAX;

/// Preorder records of `input`, with an explicit stack of the groups around the one
/// being read.
pub(crate) fn flatten(
    input: TokenStream,
    table: &mut Table,
    trees: &mut Trees,
    frames: &mut Vec<Frame>,
) -> Result<(), Failure> {
    // Span ids 1 to `max - 1` are for records.
    let max = table.max as usize;
    let mut frame = Frame {
        trees: input.into_iter(),
        open: ROOT,
        text: false,
        after_mark: false,
        first: false,
    };
    // Records so far, and how many the record and slot tables have room for.
    let mut n = table.records.len();
    let mut room = make_room(table, trees, n, frame.trees.size_hint().0)?;
    loop {
        let tree = match frame.trees.next() {
            Some(tree) => tree,
            None => {
                if frame.open == ROOT {
                    return Ok(());
                }
                // The subtree is smaller than the table, whose length fits.
                table.records[frame.open].size = (n - frame.open - 1) as u32;
                frame = match frames.pop() {
                    Some(outer) => outer,
                    None => return Ok(()),
                };
                continue;
            }
        };
        if n + 1 >= max {
            return Err(Failure::Tokens(table.max.saturating_sub(1)));
        }
        if n == room {
            room = make_room(table, trees, n, 1)?;
        }
        let after_mark = frame.after_mark;
        let first = frame.first;
        frame.after_mark = false;
        frame.first = false;
        let mut record = abi::Record {
            kind: abi::GROUP,
            delimiter: 0,
            spacing: 0,
            raw: 0,
            ch: 0,
            text_off: 0,
            text_len: 0,
            span: (n + 1) as u32,
            size: 0,
        };
        match tree {
            TokenTree::Group(group) => {
                let bracket = match group.delimiter() {
                    Delimiter::Parenthesis => {
                        record.delimiter = abi::PARENTHESIS;
                        false
                    }
                    Delimiter::Brace => {
                        record.delimiter = abi::BRACE;
                        false
                    }
                    Delimiter::Bracket => {
                        record.delimiter = abi::BRACKET;
                        true
                    }
                    Delimiter::None => {
                        record.delimiter = abi::NONE;
                        false
                    }
                };
                // An attribute: the engine reads the text inside.
                let text = frame.text || (bracket && after_mark);
                let inner = group.stream().into_iter();
                if frames.len() == frames.capacity() && !reserve(frames, 1) {
                    return Err(Failure::OutOfMemory);
                }
                table.records.push(record);
                trees.slots.push(Slot::Group(ManuallyDrop::new(group)));
                n += 1;
                let hint = inner.size_hint().0;
                if room - n < hint {
                    room = make_room(table, trees, n, hint)?;
                }
                let inner = Frame {
                    trees: inner,
                    open: n - 1,
                    text,
                    after_mark: false,
                    first: bracket && !text,
                };
                frames.push(frame);
                frame = inner;
            }
            TokenTree::Punct(punct) => {
                let ch = punct.as_char();
                record.kind = abi::PUNCT;
                record.ch = ch as u32;
                if let Spacing::Joint = punct.spacing() {
                    record.spacing = abi::JOINT;
                }
                frame.after_mark = ch == '#' || ch == '!';
                // An operation: the engine reads the text inside, from this `<` on.
                if first && ch == '<' {
                    frame.text = true;
                }
                table.records.push(record);
                trees.slots.push(Slot::Punct(punct));
                n += 1;
            }
            TokenTree::Ident(ident) => {
                record.kind = abi::IDENT;
                // Elsewhere text_off, text_len and raw stay 0: the engine never reads them.
                if frame.text {
                    if let Some(failure) = text(&mut table.arena, &ident, true, &mut record, max) {
                        return Err(failure);
                    }
                }
                table.records.push(record);
                trees.slots.push(Slot::Ident(ident));
                n += 1;
            }
            TokenTree::Literal(literal) => {
                record.kind = abi::LITERAL;
                if frame.text {
                    if let Some(failure) = text(&mut table.arena, &literal, false, &mut record, max)
                    {
                        return Err(failure);
                    }
                }
                table.records.push(record);
                trees.slots.push(Slot::Literal(literal));
                n += 1;
            }
        }
    }
}

/// Room for `more` records after the first `n` (at least one), in both the record and
/// the slot table; answers how many records both have room for.
fn make_room(
    table: &mut Table,
    trees: &mut Trees,
    n: usize,
    more: usize,
) -> Result<usize, Failure> {
    let more = if more == 0 { 1 } else { more };
    if !reserve(&mut table.records, more) || !reserve(&mut trees.slots, more) {
        return Err(Failure::OutOfMemory);
    }
    let records = table.records.capacity();
    let slots = trees.slots.capacity();
    let room = if records < slots { records } else { slots };
    debug_assert!(room >= n + more);
    Ok(room)
}

/// Writes `token`'s text into the arena for `record`; an identifier written `r#name` is
/// the raw identifier `name`. The arena stays within `max` bytes. Answers the failure,
/// if any (no `Result`, whose `?` costs each text at opt-level 0).
pub(crate) fn text(
    arena: &mut String,
    token: &dyn std::fmt::Display,
    ident: bool,
    record: &mut abi::Record,
    max: usize,
) -> Option<Failure> {
    let mut start = arena.len();
    if std::fmt::write(&mut Writer(arena), format_args!("{token}")).is_err() {
        arena.truncate(start);
        return Some(Failure::OutOfMemory);
    }
    let b = arena.as_bytes();
    let end = b.len();
    if ident && end > start + 2 && b[start] == b'r' && b[start + 1] == b'#' {
        record.raw = 1;
        start += 2;
    }
    if end > max {
        return Some(Failure::Text(max as u32));
    }
    // Both fit: the arena stays within `max`, a u32.
    record.text_off = start as u32;
    record.text_len = (end - start) as u32;
    None
}
