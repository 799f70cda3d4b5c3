//! The compiler's half of the boundary with the C++ engine (see `core/abi.h`).
//!
//! One invocation: flatten the input into preorder records, call the engine once,
//! answer its host calls, and rebuild the output from its records. Each group is
//! taken apart once and each rebuilt group is made with one `from_iter`.

use std::ffi::c_void;
use std::fmt::Write;
use std::os::raw::c_char;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

mod abi {
    //! Mirrors of the declarations in `core/abi.h`.
    use std::ffi::c_void;
    use std::os::raw::c_char;

    pub const GROUP: u8 = 0;
    pub const IDENT: u8 = 1;
    pub const PUNCT: u8 = 2;
    pub const LITERAL: u8 = 3;

    pub const NO_SPAN: u32 = u32::MAX;

    pub const OK: u32 = 0;
    pub const REFUSED: u32 = 1;

    pub const OUT_INPUT: u8 = 0;
    pub const OUT_HOST: u8 = 1;
    pub const OUT_PUNCT: u8 = 2;
    pub const OUT_GROUP: u8 = 3;

    pub const UNCHANGED: u8 = 0;
    pub const FAILED: u8 = 3;

    #[repr(C)]
    #[derive(Clone, Copy)]
    pub struct Record {
        pub kind: u8,
        pub delimiter: u8,
        pub spacing: u8,
        pub raw: u8,
        pub ch: u32,
        pub text_off: u32,
        pub text_len: u32,
        pub span: u32,
        pub size: u32,
    }

    #[repr(C)]
    pub struct Input {
        pub records: *const Record,
        pub count: usize,
        pub arena: *const c_char,
        pub arena_len: usize,
    }

    #[repr(C)]
    pub struct Token {
        pub handle: u32,
        pub kind: u8,
        pub spacing: u8,
        pub raw: u8,
        pub delimiter: u8,
        pub ch: u32,
        pub span: u32,
        pub text: *const c_char,
        pub text_len: usize,
    }

    pub type Status = u32;
    pub type TextCall =
        unsafe extern "C" fn(*mut c_void, *const c_char, usize, *mut Token) -> Status;

    #[repr(C)]
    pub struct Host {
        pub ctx: *mut c_void,
        pub make_ident:
            unsafe extern "C" fn(*mut c_void, *const c_char, usize, u32, *mut Token) -> Status,
        pub literal_from_str: TextCall,
        pub stream_first_from_str: unsafe extern "C" fn(
            *mut c_void,
            *const c_char,
            usize,
            *mut Token,
            *mut usize,
        ) -> Status,
        pub string_literal: TextCall,
        pub env_var: unsafe extern "C" fn(
            *mut c_void,
            *const c_char,
            usize,
            *mut *const c_char,
            *mut usize,
        ) -> Status,
    }

    #[repr(C)]
    #[derive(Clone, Copy)]
    pub struct Out {
        pub kind: u8,
        pub delimiter: u8,
        pub spacing: u8,
        pub reserved: u8,
        pub ch: u32,
        pub index: u32,
        pub span: u32,
        pub count: u32,
    }

    #[repr(C)]
    pub struct ExpandResult {
        pub outcome: u8,
        pub records: *const Out,
        pub count: usize,
        pub message: *const c_char,
        pub message_len: usize,
        pub owner: *mut c_void,
    }

    extern "C" {
        pub fn splise_expand(input: *const Input, host: *const Host) -> ExpandResult;
        pub fn splise_free(result: *mut ExpandResult);
    }
}

/// What one invocation keeps on the Rust side: the input trees and spans the
/// records point at, and the tokens made for the engine.
struct State {
    records: Vec<abi::Record>,
    arena: String,
    spans: Vec<Span>,
    trees: Vec<Option<TokenTree>>,
    made: Vec<TokenTree>,
    texts: Vec<String>,
}

/// Reported when the engine's output breaks its own rules; never expected.
const INTERNAL_ERROR: &str = "splise: internal error in the macro engine";

pub fn expand(input: TokenStream) -> TokenStream {
    let mut state = State {
        records: Vec::new(),
        arena: String::new(),
        spans: vec![Span::call_site()],
        trees: Vec::new(),
        made: Vec::new(),
        texts: Vec::new(),
    };
    state.flatten(input.clone());

    let table = abi::Input {
        records: state.records.as_ptr(),
        count: state.records.len(),
        arena: state.arena.as_ptr().cast(),
        arena_len: state.arena.len(),
    };
    let host = abi::Host {
        ctx: (&mut state as *mut State).cast(),
        make_ident,
        literal_from_str,
        stream_first_from_str,
        string_literal,
        env_var,
    };
    // SAFETY: the tables outlive the call, and the engine never unwinds.
    let mut result = unsafe { abi::splise_expand(&table, &host) };
    let output = match result.outcome {
        abi::UNCHANGED => input,
        abi::FAILED => {
            // SAFETY: the engine's failure messages are static UTF-8 text.
            let message = unsafe { slice(result.message.cast(), result.message_len) };
            compile_error(&String::from_utf8_lossy(message))
        }
        _ => {
            // SAFETY: the records stay valid until splise_free below.
            let out = unsafe { slice(result.records, result.count) };
            state
                .rebuild(out)
                .unwrap_or_else(|| compile_error(INTERNAL_ERROR))
        }
    };
    // SAFETY: `result` came from splise_expand and is given back once.
    unsafe { abi::splise_free(&mut result) };
    output
}

/// # Safety
/// `ptr` must point at `len` valid values, or `len` must be 0.
unsafe fn slice<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(ptr, len)
    }
}

fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
    let mut body = TokenTree::Literal(Literal::string(message));
    body.set_span(span);
    let mut group = Group::new(Delimiter::Brace, TokenStream::from(body));
    group.set_span(span);
    TokenStream::from_iter([
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(group),
    ])
}

fn delimiter_code(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

fn delimiter_of(code: u8) -> Delimiter {
    match code {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

impl State {
    fn span_id(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        (self.spans.len() - 1) as u32
    }

    /// Appends the text of a token to the arena; returns (offset, length).
    fn text(&mut self, token: &dyn std::fmt::Display) -> (u32, u32) {
        let start = self.arena.len();
        let _ = write!(self.arena, "{token}");
        (start as u32, (self.arena.len() - start) as u32)
    }

    fn record(&mut self, kind: u8, span: Span) -> abi::Record {
        abi::Record {
            kind,
            delimiter: 0,
            spacing: 0,
            raw: 0,
            ch: 0,
            text_off: 0,
            text_len: 0,
            span: self.span_id(span),
            size: 0,
        }
    }

    /// Preorder records of `input`, with an explicit stack of open groups.
    fn flatten(&mut self, input: TokenStream) {
        let mut stack: Vec<(proc_macro::token_stream::IntoIter, usize)> =
            vec![(input.into_iter(), usize::MAX)];
        while let Some((iter, _)) = stack.last_mut() {
            let Some(tree) = iter.next() else {
                let (_, open) = stack.pop().expect("a frame is open");
                if open != usize::MAX {
                    self.records[open].size = (self.records.len() - open - 1) as u32;
                }
                continue;
            };
            let mut inner = None;
            let record = match &tree {
                TokenTree::Group(g) => {
                    let mut r = self.record(abi::GROUP, g.span());
                    r.delimiter = delimiter_code(g.delimiter());
                    inner = Some(g.stream());
                    r
                }
                TokenTree::Ident(i) => {
                    let mut r = self.record(abi::IDENT, i.span());
                    (r.text_off, r.text_len) = self.text(i);
                    // A raw identifier displays as `r#name`; the record holds `name`.
                    if self.arena[r.text_off as usize..].starts_with("r#") {
                        r.raw = 1;
                        r.text_off += 2;
                        r.text_len -= 2;
                    }
                    r
                }
                TokenTree::Punct(p) => {
                    let mut r = self.record(abi::PUNCT, p.span());
                    r.ch = p.as_char() as u32;
                    r.spacing = (p.spacing() == Spacing::Joint) as u8;
                    r
                }
                TokenTree::Literal(l) => {
                    let mut r = self.record(abi::LITERAL, l.span());
                    (r.text_off, r.text_len) = self.text(l);
                    r
                }
            };
            self.records.push(record);
            self.trees.push(Some(tree));
            if let Some(stream) = inner {
                stack.push((stream.into_iter(), self.records.len() - 1));
            }
        }
    }

    /// Rebuilds the engine's preorder output records into a stream; None when the
    /// records break the engine's promises (an unknown index, an input tree twice).
    fn rebuild(&mut self, out: &[abi::Out]) -> Option<TokenStream> {
        // Each open group: its delimiter, span, number of children, and children.
        let mut stack: Vec<(Delimiter, u32, usize, Vec<TokenTree>)> =
            vec![(Delimiter::None, abi::NO_SPAN, usize::MAX, Vec::new())];
        for r in out {
            let tree = match r.kind {
                abi::OUT_INPUT => Some(self.trees.get_mut(r.index as usize)?.take()?),
                abi::OUT_HOST => Some(self.made.get(r.index as usize)?.clone()),
                abi::OUT_PUNCT => {
                    let spacing = if r.spacing == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    Some(TokenTree::Punct(Punct::new(char::from_u32(r.ch)?, spacing)))
                }
                abi::OUT_GROUP => {
                    let children = Vec::with_capacity(r.count as usize);
                    stack.push((
                        delimiter_of(r.delimiter),
                        r.span,
                        r.count as usize,
                        children,
                    ));
                    None
                }
                _ => return None,
            };
            if let Some(mut tree) = tree {
                if r.span != abi::NO_SPAN {
                    tree.set_span(*self.spans.get(r.span as usize)?);
                }
                stack.last_mut()?.3.push(tree);
            }
            // Close every group whose children are all there.
            while stack.len() > 1 && stack.last()?.3.len() == stack.last()?.2 {
                let (delimiter, span, _, children) = stack.pop()?;
                let mut group = Group::new(delimiter, TokenStream::from_iter(children));
                if span != abi::NO_SPAN {
                    group.set_span(*self.spans.get(span as usize)?);
                }
                stack.last_mut()?.3.push(TokenTree::Group(group));
            }
        }
        if stack.len() != 1 {
            return None;
        }
        Some(TokenStream::from_iter(stack.pop()?.3))
    }

    fn keep(&mut self, tree: TokenTree, token: *mut abi::Token) -> abi::Status {
        let (kind, text) = match &tree {
            TokenTree::Group(_) => (abi::GROUP, String::new()),
            TokenTree::Ident(i) => (abi::IDENT, i.to_string()),
            TokenTree::Punct(_) => (abi::PUNCT, String::new()),
            TokenTree::Literal(l) => (abi::LITERAL, l.to_string()),
        };
        let span = self.span_id(tree.span());
        let (raw, text) = match text.strip_prefix("r#") {
            Some(rest) if kind == abi::IDENT => (1, rest.to_owned()),
            _ => (0, text),
        };
        let (ch, spacing, delimiter) = match &tree {
            TokenTree::Punct(p) => (p.as_char() as u32, (p.spacing() == Spacing::Joint) as u8, 0),
            TokenTree::Group(g) => (0, 0, delimiter_code(g.delimiter())),
            _ => (0, 0, 0),
        };
        self.made.push(tree);
        self.texts.push(text);
        let text = self.texts.last().expect("just pushed");
        // SAFETY: the engine passes a valid pointer to a token to fill.
        unsafe {
            *token = abi::Token {
                handle: (self.made.len() - 1) as u32,
                kind,
                spacing,
                raw,
                delimiter,
                ch,
                span,
                text: text.as_ptr().cast(),
                text_len: text.len(),
            };
        }
        abi::OK
    }
}

/// Runs one host call for the engine: no panic may unwind into C++.
///
/// # Safety
/// `ctx` must be the `State` passed to the engine, and `text` valid UTF-8 of `len` bytes.
unsafe fn host_call(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    call: impl FnOnce(&mut State, &str) -> abi::Status,
) -> abi::Status {
    let state = &mut *ctx.cast::<State>();
    let Ok(text) = std::str::from_utf8(slice(text.cast::<u8>(), len)) else {
        return abi::REFUSED;
    };
    catch_unwind(AssertUnwindSafe(|| call(state, text))).unwrap_or(abi::REFUSED)
}

unsafe extern "C" fn make_ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, |state, text| {
        let span = state.spans[span as usize];
        let ident = Ident::new(text, span);
        state.keep(TokenTree::Ident(ident), out)
    })
}

unsafe extern "C" fn literal_from_str(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, |state, text| {
        match Literal::from_str(text) {
            Ok(literal) => state.keep(TokenTree::Literal(literal), out),
            Err(_) => abi::REFUSED,
        }
    })
}

unsafe extern "C" fn stream_first_from_str(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
    count: *mut usize,
) -> abi::Status {
    host_call(ctx, text, len, |state, text| {
        let Ok(stream) = TokenStream::from_str(text) else {
            return abi::REFUSED;
        };
        let mut trees = stream.into_iter();
        let Some(first) = trees.next() else {
            return abi::REFUSED;
        };
        // SAFETY: the engine passes a valid pointer for the count.
        unsafe { *count = 1 + trees.count() };
        state.keep(first, out)
    })
}

unsafe extern "C" fn string_literal(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, |state, text| {
        state.keep(TokenTree::Literal(Literal::string(text)), out)
    })
}

unsafe extern "C" fn env_var(
    ctx: *mut c_void,
    name: *const c_char,
    len: usize,
    value: *mut *const c_char,
    value_len: *mut usize,
) -> abi::Status {
    host_call(ctx, name, len, |state, name| {
        let Ok(v) = std::env::var(name) else {
            return abi::REFUSED;
        };
        state.texts.push(v);
        let v = state.texts.last().expect("just pushed");
        // SAFETY: the engine passes valid pointers for the value.
        unsafe {
            *value = v.as_ptr().cast();
            *value_len = v.len();
        }
        abi::OK
    })
}

#[cfg(test)]
mod tests {
    //! Outside a macro invocation every `proc_macro` call panics, so each host call here
    //! panics inside; the engine must see a refusal, never an unwinding panic.
    use super::*;
    use std::sync::atomic::{AtomicUsize, Ordering};

    fn token() -> abi::Token {
        abi::Token {
            handle: 0,
            kind: 0,
            spacing: 0,
            raw: 0,
            delimiter: 0,
            ch: 0,
            span: 0,
            text: std::ptr::null(),
            text_len: 0,
        }
    }

    #[test]
    fn a_panic_inside_a_host_call_is_a_refusal() {
        let mut state = State {
            records: Vec::new(),
            arena: String::new(),
            spans: Vec::new(),
            trees: Vec::new(),
            made: Vec::new(),
            texts: Vec::new(),
        };
        let ctx = (&mut state as *mut State).cast::<c_void>();
        let (text, len) = ("abc".as_ptr().cast::<c_char>(), 3);
        let mut out = token();
        let mut count = 0;
        static PANICS: AtomicUsize = AtomicUsize::new(0);
        let hook = std::panic::take_hook();
        std::panic::set_hook(Box::new(|_| {
            PANICS.fetch_add(1, Ordering::SeqCst);
        }));
        // SAFETY: `ctx` is a live State and `text` is UTF-8 of `len` bytes.
        let statuses = unsafe {
            [
                make_ident(ctx, text, len, 0, &mut out), // no span 0: an index panic
                literal_from_str(ctx, text, len, &mut out),
                stream_first_from_str(ctx, text, len, &mut out, &mut count),
                string_literal(ctx, text, len, &mut out),
                host_call(ctx, text, len, |_, _| panic!("a callback that panics")),
            ]
        };
        std::panic::set_hook(hook);
        assert_eq!(statuses, [abi::REFUSED; 5]);
        assert_eq!(PANICS.load(Ordering::SeqCst), 5); // each call did panic inside
        assert!(state.made.is_empty());
    }
}
