//! The compiler's tokens of one invocation that the engine names: the input's trees,
//! by record, which flattening fills and the rebuild takes; the tokens the host calls
//! make; the texts handed to the engine. Span ids and handles index them.

use std::mem::ManuallyDrop;

use proc_macro::{Group, Ident, Literal, Punct, Span, TokenTree};

use crate::abi;
use crate::buffers::{display, grow_string, recycle_string, reserve};

/// At most this many texts made for the engine keep their strings, each of at most
/// this many bytes.
const KEEP_TEXTS: usize = 256;
const KEEP_TEXT_BYTES: usize = 4096;

/// The tree of one record. None has drop glue, so that the table of them empties at
/// once: a group the output did not take is forgotten rather than dropped, since its
/// stream is a handle that the compiler frees with every other handle of the invocation
/// when it ends, and a drop would ask the compiler for it one group at a time.
pub(crate) enum Slot {
    Ident(Ident),
    Punct(Punct),
    Literal(Literal),
    Group(ManuallyDrop<Group>),
    /// Handed to the output, which took the tree; its span stays for the span ids that
    /// name it (None only for a stand-in that never had a tree).
    Taken(Option<proc_macro::Span>),
}

impl Slot {
    /// The span of the record's tree, taken or not.
    #[inline(always)]
    pub(crate) fn span(&self) -> Option<proc_macro::Span> {
        match self {
            Slot::Ident(ident) => Some(ident.span()),
            Slot::Punct(punct) => Some(punct.span()),
            Slot::Literal(literal) => Some(literal.span()),
            Slot::Group(group) => Some(group.span()),
            Slot::Taken(span) => *span,
        }
    }
}

/// The trees of the records: record `i` has span id `i + 1`, id 0 being the call site.
pub(crate) struct Trees {
    pub(crate) slots: Vec<Slot>,
}

impl Trees {
    pub(crate) fn new() -> Trees {
        Trees { slots: Vec::new() }
    }
}

/// A token made for the engine: an identifier or a literal.
pub(crate) enum Made {
    Ident(Ident),
    Literal(Literal),
}

impl Made {
    pub(crate) fn tree(&self) -> TokenTree {
        match self {
            Made::Ident(ident) => TokenTree::Ident(ident.clone()),
            Made::Literal(literal) => TokenTree::Literal(literal.clone()),
        }
    }

    pub(crate) fn span(&self) -> Span {
        match self {
            Made::Ident(ident) => ident.span(),
            Made::Literal(literal) => literal.span(),
        }
    }
}

/// What the engine's host calls reach in one invocation: the trees whose spans it names
/// by id, and the tokens made for it with their texts.
pub(crate) struct Tokens {
    pub(crate) trees: Trees,
    /// Span id 0; set for each invocation.
    pub(crate) call_site: Option<Span>,
    pub(crate) made: Vec<Made>,
    pub(crate) texts: Texts,
    /// Span ids and handles stay below this.
    pub(crate) max: u32,
    /// A buffer could not grow during a host call: the invocation fails as a whole.
    pub(crate) out_of_memory: bool,
    /// The engine offered an identifier's text as ASCII that is not: the invocation
    /// fails with an internal error.
    pub(crate) broken_promise: bool,
}

impl Tokens {
    pub(crate) fn new() -> Tokens {
        Tokens {
            trees: Trees::new(),
            call_site: None,
            made: Vec::new(),
            texts: Texts::new(),
            max: 0,
            out_of_memory: false,
            broken_promise: false,
        }
    }
}

/// The span of span id `id`: the call site, a record's tree, or a token made in this
/// invocation; None for an id that is none of these.
pub(crate) fn span_of(
    id: u32,
    call_site: Option<Span>,
    slots: &[Slot],
    made: &[Made],
) -> Option<Span> {
    if id == abi::CALL_SITE {
        return call_site;
    }
    let i = id as usize - 1;
    if i < slots.len() {
        return slots[i].span();
    }
    let h = i - slots.len();
    if h < made.len() {
        return Some(made[h].span());
    }
    None
}

/// Texts handed to the engine. Each has a string of its own, whose bytes stay put until
/// the invocation ends; the strings are reused by later invocations.
pub(crate) struct Texts {
    strings: Vec<String>,
    used: usize,
}

impl Texts {
    pub(crate) fn new() -> Texts {
        Texts {
            strings: Vec::new(),
            used: 0,
        }
    }

    /// An empty string for the next text, whose bytes stay put until the invocation
    /// ends; None when memory is short.
    pub(crate) fn next(&mut self) -> Option<&mut String> {
        if self.used == self.strings.len() {
            if self.used == self.strings.capacity() && !reserve(&mut self.strings, 1) {
                return None;
            }
            self.strings.push(String::new());
        }
        let s = &mut self.strings[self.used];
        self.used += 1;
        s.clear();
        Some(s)
    }

    /// A copy of `text` kept so; None when memory is short.
    pub(crate) fn keep(&mut self, text: &str) -> Option<&str> {
        let s = self.next()?;
        if !grow_string(s, text.len()) {
            return None;
        }
        s.push_str(text);
        Some(s)
    }

    /// What `token` displays, kept so; None when memory is short.
    pub(crate) fn display(&mut self, token: &dyn std::fmt::Display) -> Option<&str> {
        let s = self.next()?;
        if !display(s, token) {
            return None;
        }
        Some(s)
    }

    pub(crate) fn clear(&mut self) {
        // Most invocations keep no text here: there is nothing to empty.
        if self.used == 0 {
            return;
        }
        let used = self.used.min(KEEP_TEXTS);
        self.strings.truncate(KEEP_TEXTS);
        for s in &mut self.strings[..used] {
            recycle_string(s, KEEP_TEXT_BYTES);
        }
        self.used = 0;
    }
}
