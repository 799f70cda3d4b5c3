//! The compiler's half of splise's boundary with its C++ engine (see splise's `core/abi.h`).
//!
//! This crate is part of `splise` and has no API of its own to rely on: `splise`, the
//! proc-macro crate, compiles and links the engine and hands its entry points to
//! [`expand`]. It is a crate of its own so that cargo compiles it while the engine
//! compiles, rather than after.
//!
//! One invocation: flatten the input into preorder records, call the engine once,
//! answer its host calls, and rebuild the output from its records. Each group is
//! taken apart once and each rebuilt group is made with one `from_iter`.
//!
//! Token text is read only where the engine reads it. Identifiers and literals carry
//! their text and raw flag only inside a bracket group that may be an operation (its
//! first tree is a `<` punct) or an attribute (the tree before it is a `#` or `!`
//! punct), at any depth within it. Everywhere else their records have kind, span and
//! the rest, but an empty text.
//!
//! Every count, offset, length, span id and handle crosses with a checked conversion.
//! An invocation whose tables would not fit the ABI's `u32` fields is refused whole,
//! with one error at the call site, before the engine sees any of it.
//!
//! The buffers are kept per thread and reused from one invocation to the next; no
//! compiler handle (`Span`, `TokenTree`) in them outlives the invocation.

use std::cell::RefCell;
use std::ffi::c_void;
use std::fmt::Write;
use std::os::raw::c_char;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::str::FromStr;

extern crate proc_macro;

use proc_macro::token_stream::IntoIter;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

pub mod abi {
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

    impl Record {
        /// A record of `kind` with every other field 0.
        pub fn new(kind: u8) -> Record {
            Record {
                kind,
                delimiter: 0,
                spacing: 0,
                raw: 0,
                ch: 0,
                text_off: 0,
                text_len: 0,
                span: 0,
                size: 0,
            }
        }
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
    pub type IdentCall =
        unsafe extern "C" fn(*mut c_void, *const c_char, usize, u32, *mut Token) -> Status;

    #[repr(C)]
    pub struct Host {
        pub ctx: *mut c_void,
        pub make_ident: IdentCall,
        pub literal_from_str: TextCall,
        pub string_literal: TextCall,
        pub env_var: unsafe extern "C" fn(
            *mut c_void,
            *const c_char,
            usize,
            *mut *const c_char,
            *mut usize,
        ) -> Status,
        pub make_raw_ident: IdentCall,
    }

    #[repr(C)]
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

    /// `splise_workspace`, opaque: the engine's buffers for one thread's calls.
    #[repr(C)]
    pub struct Workspace {
        _opaque: [u8; 0],
    }

    /// The engine's entry points, as `splise` links them.
    pub struct Engine {
        pub workspace_new: unsafe extern "C" fn() -> *mut Workspace,
        pub workspace_free: unsafe extern "C" fn(*mut Workspace),
        pub expand: unsafe extern "C" fn(*mut Workspace, *const Input, *const Host) -> ExpandResult,
        pub free: unsafe extern "C" fn(*mut ExpandResult),
    }

    // The layout `core/abi.h` asserts on its side; P is the size of a pointer.
    const P: usize = std::mem::size_of::<usize>();
    macro_rules! layout {
        ($t:ty, $size:expr, $($field:ident @ $at:expr),* $(,)?) => {
            const _: () = {
                assert!(std::mem::size_of::<$t>() == $size);
                // One value per struct: evaluating a const is part of every compile.
                let value = std::mem::MaybeUninit::<$t>::uninit();
                let (value, base) = (value.as_ptr(), value.as_ptr().cast::<u8>());
                // SAFETY: only field addresses are taken, inside the value's own storage,
                // and both pointers of each difference are into that value.
                unsafe {$(
                    let field = std::ptr::addr_of!((*value).$field).cast::<u8>();
                    assert!(field.offset_from(base) == $at as isize);
                )*}
            };
        };
    }
    layout!(Record, 24, kind @ 0, delimiter @ 1, spacing @ 2, raw @ 3, ch @ 4, text_off @ 8,
        text_len @ 12, span @ 16, size @ 20);
    layout!(Input, 4 * P, records @ 0, count @ P, arena @ 2 * P, arena_len @ 3 * P);
    layout!(Token, 16 + 2 * P, handle @ 0, kind @ 4, spacing @ 5, raw @ 6, delimiter @ 7,
        ch @ 8, span @ 12, text @ 16, text_len @ 16 + P);
    layout!(Host, 6 * P, ctx @ 0, make_ident @ P, literal_from_str @ 2 * P,
        string_literal @ 3 * P, env_var @ 4 * P, make_raw_ident @ 5 * P);
    layout!(Out, 20, kind @ 0, delimiter @ 1, spacing @ 2, reserved @ 3, ch @ 4, index @ 8,
        span @ 12, count @ 16);
    layout!(ExpandResult, 6 * P, outcome @ 0, records @ P, count @ 2 * P, message @ 3 * P,
        message_len @ 4 * P, owner @ 5 * P);
}

/// Reported when the engine's output breaks its own rules; never expected.
const INTERNAL_ERROR: &str = "splise: internal error in the macro engine";

/// The largest value of the ABI's `u32` fields; span ids and handles stay below it,
/// so that none is `SPLISE_NO_SPAN`.
const ABI_MAX: u32 = abi::NO_SPAN;

/// A buffer that grew past this many bytes is freed at the end of an invocation
/// rather than kept for the next one.
const KEEP_BYTES: usize = 1 << 20;

/// At most this many texts made for the engine keep their strings, each of at most
/// this many bytes.
const KEEP_TEXTS: usize = 256;
const KEEP_TEXT_BYTES: usize = 4096;

thread_local! {
    /// This thread's buffers between invocations: empty, with their capacity.
    static SPARE: RefCell<Option<Box<State>>> = const { RefCell::new(None) };
}

pub use abi::Engine;

/// Expands one invocation of any of splise's macros with `engine`.
///
/// # Safety
///
/// The entry points of `engine` must be `splise_workspace_new`, `splise_workspace_free`,
/// `splise_expand` and `splise_free` of an engine built from the same `core/abi.h`.
pub unsafe fn expand(input: TokenStream, engine: &'static Engine) -> TokenStream {
    // The buffers are taken out for the call; a reentrant call (never expected)
    // finds the spare already taken and starts with fresh ones. Each thread's
    // workspace keeps the engine that made it, which also frees it.
    let mut state = SPARE
        .try_with(|spare| spare.try_borrow_mut().ok().and_then(|mut s| s.take()))
        .ok()
        .flatten()
        .unwrap_or_else(|| Box::new(State::new(engine)));
    let output = state.expand(input, ABI_MAX);
    state.clear();
    let _ = SPARE.try_with(|spare| {
        if let Ok(mut spare) = spare.try_borrow_mut() {
            *spare = Some(state);
        }
    });
    output
}

/// `n` as a `u32` id (a span id, a handle) below `max`.
fn id(n: usize, max: u32) -> Option<u32> {
    u32::try_from(n).ok().filter(|&n| n < max)
}

/// `n` as a `u32` count, offset or length no larger than `max`.
fn fit(n: usize, max: u32) -> Option<u32> {
    u32::try_from(n).ok().filter(|&n| n <= max)
}

/// An id from the engine as an index.
fn index(n: u32) -> Option<usize> {
    usize::try_from(n).ok()
}

/// Whether `tree` is a `<` punct, as the first tree of an operation is.
fn is_lt(tree: &Option<TokenTree>) -> bool {
    matches!(tree, Some(TokenTree::Punct(p)) if p.as_char() == '<')
}

/// Empties `v`, keeping its allocation unless it grew large.
fn recycle<T>(v: &mut Vec<T>) {
    v.clear();
    if v.capacity().saturating_mul(std::mem::size_of::<T>()) > KEEP_BYTES {
        *v = Vec::new();
    }
}

fn recycle_string(s: &mut String, keep: usize) {
    s.clear();
    if s.capacity() > keep {
        *s = String::new();
    }
}

/// A limit of the ABI's tables that an invocation passed.
#[cfg_attr(test, derive(Debug, PartialEq))]
enum Overflow {
    /// More token trees than span ids below the limit.
    Tokens(u32),
    /// More bytes of text than an arena offset can reach.
    Text(u32),
}

impl Overflow {
    fn message(&self) -> String {
        match self {
            Overflow::Tokens(n) => {
                format!("splise cannot expand an invocation of more than {n} tokens")
            }
            Overflow::Text(n) => format!(
                "splise cannot expand an invocation whose operations and attributes \
                 hold more than {n} bytes of text"
            ),
        }
    }
}

/// The input table as the engine reads it. `max` is the largest count, offset or
/// length it may hold; span ids stay below `max`.
struct Table {
    records: Vec<abi::Record>,
    arena: String,
    max: u32,
}

impl Table {
    fn new() -> Table {
        Table {
            records: Vec::new(),
            arena: String::new(),
            max: 0,
        }
    }

    /// Adds a record; its span id is its index + 1, id 0 being the call site.
    fn push(&mut self, mut record: abi::Record) -> Result<(), Overflow> {
        record.span = id(self.records.len() + 1, self.max).ok_or_else(|| self.tokens())?;
        self.records.push(record);
        Ok(())
    }

    /// Writes the text of `token` straight into the arena, for `record`.
    fn write_text(
        &mut self,
        record: &mut abi::Record,
        token: &dyn std::fmt::Display,
    ) -> Result<(), Overflow> {
        let start = self.arena.len();
        let _ = write!(self.arena, "{token}");
        self.text(record, start)
    }

    /// Gives `record` the text written to the arena from `start` on; an identifier
    /// written `r#name` is the raw identifier `name`.
    fn text(&self, record: &mut abi::Record, start: usize) -> Result<(), Overflow> {
        let text = || Overflow::Text(self.max);
        let end = fit(self.arena.len(), self.max).ok_or_else(text)?;
        let mut off = fit(start, self.max).ok_or_else(text)?;
        if record.kind == abi::IDENT && self.arena[start..].starts_with("r#") {
            record.raw = 1;
            off += 2;
        }
        record.text_off = off;
        record.text_len = end - off;
        Ok(())
    }

    /// The refusal for one record too many: span ids 1 to `max - 1` are all taken.
    fn tokens(&self) -> Overflow {
        Overflow::Tokens(self.max.saturating_sub(1))
    }

    /// Sets the size of the group at record `open`, whose subtree is complete.
    fn close(&mut self, open: usize) -> Result<(), Overflow> {
        let size = self.records.len() - open - 1;
        let size = fit(size, self.max).ok_or_else(|| self.tokens())?;
        self.records[open].size = size;
        Ok(())
    }
}

/// What the engine's host calls reach: the spans by id, and the tokens made for it.
struct Host {
    spans: Vec<Span>,
    made: Vec<TokenTree>,
    texts: Texts,
    /// Span ids and handles stay below this.
    max: u32,
}

/// Texts handed to the engine. Each has a string of its own, whose bytes stay put
/// until the invocation ends; the strings are reused by later invocations.
struct Texts {
    strings: Vec<String>,
    used: usize,
}

impl Texts {
    fn new() -> Texts {
        Texts {
            strings: Vec::new(),
            used: 0,
        }
    }

    /// An empty string for the next text.
    fn next(&mut self) -> &mut String {
        if self.used == self.strings.len() {
            self.strings.push(String::new());
        }
        let s = &mut self.strings[self.used];
        self.used += 1;
        s.clear();
        s
    }

    fn clear(&mut self) {
        let used = self.used.min(KEEP_TEXTS);
        self.strings.truncate(KEEP_TEXTS);
        for s in &mut self.strings[..used] {
            recycle_string(s, KEEP_TEXT_BYTES);
        }
        self.used = 0;
    }
}

/// One group being flattened.
struct Frame {
    trees: IntoIter,
    /// The group's first tree when it was read ahead, to be taken before `trees`.
    first: Option<TokenTree>,
    /// The group's record, or `ROOT` for the invocation's input.
    open: usize,
    /// Identifiers and literals here carry their text: inside an operation or an attribute.
    text: bool,
    /// The tree just before is a `#` or `!` punct.
    after_mark: bool,
}

const ROOT: usize = usize::MAX;

/// An output group whose children are still coming; they are `children[start..]`.
struct Open {
    delimiter: Delimiter,
    span: u32,
    count: usize,
    start: usize,
}

/// One invocation's buffers: the input table, the input tree of each record, the
/// host side, and the stacks of the flattening and of the rebuild.
struct State {
    table: Table,
    /// The input tree of each record, taken when the output uses it.
    trees: Vec<Option<TokenTree>>,
    host: Host,
    frames: Vec<Frame>,
    open: Vec<Open>,
    /// The children of every open output group, innermost last, then the top level's.
    children: Vec<TokenTree>,
    work: Workspace,
}

/// The engine's workspace of this thread, made at its first call and freed with the
/// thread's buffers.
struct Workspace {
    engine: &'static Engine,
    work: Option<std::ptr::NonNull<abi::Workspace>>,
}

impl Workspace {
    /// The workspace, or null when the engine could not make one (it then reports that
    /// it ran out of memory, and the next call tries again).
    fn get(&mut self) -> *mut abi::Workspace {
        if self.work.is_none() {
            // SAFETY: no arguments; the engine answers a new workspace or null.
            self.work = std::ptr::NonNull::new(unsafe { (self.engine.workspace_new)() });
        }
        self.work.map_or(std::ptr::null_mut(), |w| w.as_ptr())
    }
}

impl Drop for Workspace {
    fn drop(&mut self) {
        if let Some(work) = self.work.take() {
            // SAFETY: made by the engine's workspace_new, freed once, and no result uses it.
            unsafe { (self.engine.workspace_free)(work.as_ptr()) };
        }
    }
}

impl State {
    /// Empty buffers; no trait impl, since each costs every cold build's compile.
    fn new(engine: &'static Engine) -> State {
        State {
            table: Table::new(),
            trees: Vec::new(),
            host: Host {
                spans: Vec::new(),
                made: Vec::new(),
                texts: Texts::new(),
                max: 0,
            },
            frames: Vec::new(),
            open: Vec::new(),
            children: Vec::new(),
            work: Workspace { engine, work: None },
        }
    }

    /// Expands one invocation with tables limited to `max` (see `Table`).
    fn expand(&mut self, input: TokenStream, max: u32) -> TokenStream {
        self.table.max = max;
        self.host.max = max;
        self.host.spans.push(Span::call_site());
        if let Err(overflow) = self.flatten(input.clone()) {
            return compile_error(&overflow.message());
        }

        let table = abi::Input {
            records: self.table.records.as_ptr(),
            count: self.table.records.len(),
            arena: self.table.arena.as_ptr().cast(),
            arena_len: self.table.arena.len(),
        };
        let calls = abi::Host {
            ctx: (&mut self.host as *mut Host).cast(),
            make_ident,
            literal_from_str,
            string_literal,
            env_var,
            make_raw_ident,
        };
        let work = self.work.get();
        // SAFETY: the tables, the host side and the workspace outlive the call, the host
        // calls touch nothing the tables point at, and the engine never unwinds.
        let mut result = unsafe { (self.work.engine.expand)(work, &table, &calls) };
        let output = match result.outcome {
            abi::UNCHANGED => input,
            abi::FAILED => {
                // SAFETY: the engine's failure messages are static UTF-8 text.
                let message = unsafe { slice(result.message.cast(), result.message_len) };
                compile_error(&String::from_utf8_lossy(message))
            }
            _ => {
                // SAFETY: the records stay valid until the engine frees them below.
                let out = unsafe { slice(result.records, result.count) };
                self.rebuild(out)
                    .unwrap_or_else(|| compile_error(INTERNAL_ERROR))
            }
        };
        // SAFETY: `result` came from the engine's expand and is given back once.
        unsafe { (self.work.engine.free)(&mut result) };
        output
    }

    /// Empties every buffer, dropping every compiler handle in them.
    fn clear(&mut self) {
        recycle(&mut self.table.records);
        recycle_string(&mut self.table.arena, KEEP_BYTES);
        recycle(&mut self.trees);
        recycle(&mut self.host.spans);
        recycle(&mut self.host.made);
        self.host.texts.clear();
        recycle(&mut self.frames);
        recycle(&mut self.open);
        recycle(&mut self.children);
    }

    /// Preorder records of `input`, with an explicit stack of open groups; the text
    /// of identifiers and literals only where the engine reads it (see the module doc).
    fn flatten(&mut self, input: TokenStream) -> Result<(), Overflow> {
        let State {
            table,
            trees,
            host,
            frames,
            ..
        } = self;
        frames.push(Frame {
            trees: input.into_iter(),
            first: None,
            open: ROOT,
            text: false,
            after_mark: false,
        });
        while let Some(frame) = frames.last_mut() {
            let Some(tree) = frame.first.take().or_else(|| frame.trees.next()) else {
                let open = frame.open;
                frames.pop();
                if open != ROOT {
                    table.close(open)?;
                }
                continue;
            };
            let after_mark = std::mem::replace(&mut frame.after_mark, false);
            let mut record = abi::Record::new(abi::GROUP);
            let mut inner = None;
            let span = match &tree {
                TokenTree::Group(g) => {
                    record.kind = abi::GROUP;
                    record.delimiter = delimiter_code(g.delimiter());
                    let mut children = g.stream().into_iter();
                    let mut first = None;
                    // An operation or an attribute: the engine reads the text inside. The
                    // first tree of a bracket group is read ahead to see whether it is `<`.
                    let text = frame.text
                        || (g.delimiter() == Delimiter::Bracket
                            && (after_mark || {
                                first = children.next();
                                is_lt(&first)
                            }));
                    inner = Some(Frame {
                        trees: children,
                        first,
                        open: table.records.len(),
                        text,
                        after_mark: false,
                    });
                    g.span()
                }
                TokenTree::Ident(i) => {
                    record.kind = abi::IDENT;
                    // Elsewhere text_off, text_len and raw stay 0: the engine never reads them.
                    if frame.text {
                        table.write_text(&mut record, i)?;
                    }
                    i.span()
                }
                TokenTree::Punct(p) => {
                    record.kind = abi::PUNCT;
                    record.ch = p.as_char() as u32;
                    record.spacing = u8::from(p.spacing() == Spacing::Joint);
                    frame.after_mark = matches!(p.as_char(), '#' | '!');
                    p.span()
                }
                TokenTree::Literal(l) => {
                    record.kind = abi::LITERAL;
                    if frame.text {
                        table.write_text(&mut record, l)?;
                    }
                    l.span()
                }
            };
            table.push(record)?;
            host.spans.push(span);
            trees.push(Some(tree));
            if let Some(inner) = inner {
                frames.push(inner);
            }
        }
        Ok(())
    }

    /// Rebuilds the engine's preorder output records into a stream; None when the
    /// records break the engine's promises (an unknown index, an input tree twice,
    /// a group left open).
    fn rebuild(&mut self, out: &[abi::Out]) -> Option<TokenStream> {
        let State {
            trees,
            host,
            open,
            children,
            ..
        } = self;
        for r in out {
            let tree = match r.kind {
                abi::OUT_INPUT => Some(trees.get_mut(index(r.index)?)?.take()?),
                abi::OUT_HOST => Some(host.made.get(index(r.index)?)?.clone()),
                abi::OUT_PUNCT => {
                    let spacing = if r.spacing == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    Some(TokenTree::Punct(Punct::new(char::from_u32(r.ch)?, spacing)))
                }
                abi::OUT_GROUP => {
                    open.push(Open {
                        delimiter: delimiter_of(r.delimiter),
                        span: r.span,
                        count: index(r.count)?,
                        start: children.len(),
                    });
                    None
                }
                _ => return None,
            };
            if let Some(mut tree) = tree {
                if r.span != abi::NO_SPAN {
                    tree.set_span(*host.spans.get(index(r.span)?)?);
                }
                children.push(tree);
            }
            // Close every group whose children are all there.
            while let Some(top) = open.last() {
                if children.len() - top.start != top.count {
                    break;
                }
                let top = open.pop()?;
                let stream = TokenStream::from_iter(children.drain(top.start..));
                let mut group = Group::new(top.delimiter, stream);
                if top.span != abi::NO_SPAN {
                    group.set_span(*host.spans.get(index(top.span)?)?);
                }
                children.push(TokenTree::Group(group));
            }
        }
        if !open.is_empty() {
            return None;
        }
        Some(TokenStream::from_iter(children.drain(0..)))
    }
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

impl Host {
    /// Keeps a token made for the engine and describes it in `token`; refused when
    /// its handle or span id would not fit below the limit. `made_from` is the text
    /// of a plain identifier made from it, when that is the identifier's own text.
    fn keep(
        &mut self,
        tree: TokenTree,
        made_from: Option<&str>,
        token: *mut abi::Token,
    ) -> abi::Status {
        let (Some(handle), Some(span)) = (
            id(self.made.len(), self.max),
            id(self.spans.len(), self.max),
        ) else {
            return abi::REFUSED;
        };
        let text = self.texts.next();
        let (kind, ch, spacing, delimiter) = match &tree {
            TokenTree::Group(g) => (abi::GROUP, 0, 0, delimiter_code(g.delimiter())),
            TokenTree::Ident(i) => {
                match made_from {
                    Some(from) => text.push_str(from),
                    None => {
                        let _ = write!(text, "{i}");
                    }
                }
                (abi::IDENT, 0, 0, 0)
            }
            TokenTree::Punct(p) => {
                let spacing = u8::from(p.spacing() == Spacing::Joint);
                (abi::PUNCT, p.as_char() as u32, spacing, 0)
            }
            TokenTree::Literal(l) => {
                let _ = write!(text, "{l}");
                (abi::LITERAL, 0, 0, 0)
            }
        };
        // A raw identifier displays as `r#name`; the engine is given `name`.
        let raw = kind == abi::IDENT && text.starts_with("r#");
        let text = if raw { &text[2..] } else { &text[..] };
        // SAFETY: the engine passes a valid pointer to a token to fill.
        unsafe {
            *token = abi::Token {
                handle,
                kind,
                spacing,
                raw: u8::from(raw),
                delimiter,
                ch,
                span,
                text: text.as_ptr().cast(),
                text_len: text.len(),
            };
        }
        self.spans.push(tree.span());
        self.made.push(tree);
        abi::OK
    }
}

/// What the engine asks of a host call, beside its text.
enum Call {
    /// `Ident::new`, or `Ident::new_raw` with `raw`, on span id `span`.
    Ident { span: u32, raw: bool },
    /// `Literal::from_str`.
    Literal,
    /// `Literal::string`.
    String,
    /// The value of the environment variable, answered in `value` and `len`.
    Env {
        value: *mut *const c_char,
        len: *mut usize,
    },
}

/// Runs one host call for the engine: no panic may unwind into C++.
///
/// # Safety
/// `ctx` must be the `Host` passed to the engine, `text` valid UTF-8 of `len` bytes,
/// and `out` and the pointers in `call` valid to write.
unsafe fn host_call(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    call: Call,
    out: *mut abi::Token,
) -> abi::Status {
    let host = &mut *ctx.cast::<Host>();
    let bytes = slice(text.cast::<u8>(), len);
    // ASCII needs no UTF-8 check, which costs more than this test.
    let ascii = bytes.is_ascii();
    let text = if ascii {
        // SAFETY: ASCII bytes are valid UTF-8.
        std::str::from_utf8_unchecked(bytes)
    } else {
        let Ok(text) = std::str::from_utf8(bytes) else {
            return abi::REFUSED;
        };
        text
    };
    catch_unwind(AssertUnwindSafe(|| host.answer(call, text, ascii, out))).unwrap_or(abi::REFUSED)
}

impl Host {
    /// Answers one host call on `text`, which is ASCII when `ascii`.
    fn answer(&mut self, call: Call, text: &str, ascii: bool, out: *mut abi::Token) -> abi::Status {
        // A plain identifier reads back as the text it was made from when that is ASCII;
        // the compiler puts other text in NFC, so the identifier's own text is read then.
        let (tree, made_from) = match call {
            Call::Ident { span, raw } => {
                let Some(&span) = index(span).and_then(|i| self.spans.get(i)) else {
                    return abi::REFUSED;
                };
                if raw {
                    (TokenTree::Ident(Ident::new_raw(text, span)), None)
                } else {
                    let made_from = if ascii { Some(text) } else { None };
                    (TokenTree::Ident(Ident::new(text, span)), made_from)
                }
            }
            Call::Literal => match Literal::from_str(text) {
                Ok(literal) => (TokenTree::Literal(literal), None),
                Err(_) => return abi::REFUSED,
            },
            Call::String => (TokenTree::Literal(Literal::string(text)), None),
            Call::Env { value, len } => {
                let Ok(v) = std::env::var(text) else {
                    return abi::REFUSED;
                };
                let slot = self.texts.next();
                *slot = v;
                // SAFETY: the engine passes valid pointers for the value.
                unsafe {
                    *value = slot.as_ptr().cast();
                    *len = slot.len();
                }
                return abi::OK;
            }
        };
        self.keep(tree, made_from, out)
    }
}

unsafe extern "C" fn make_ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, Call::Ident { span, raw: false }, out)
}

unsafe extern "C" fn make_raw_ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, Call::Ident { span, raw: true }, out)
}

unsafe extern "C" fn literal_from_str(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, Call::Literal, out)
}

unsafe extern "C" fn string_literal(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    host_call(ctx, text, len, Call::String, out)
}

unsafe extern "C" fn env_var(
    ctx: *mut c_void,
    name: *const c_char,
    len: usize,
    value: *mut *const c_char,
    value_len: *mut usize,
) -> abi::Status {
    let call = Call::Env {
        value,
        len: value_len,
    };
    host_call(ctx, name, len, call, std::ptr::null_mut())
}

#[cfg(test)]
mod tests {
    //! Outside a macro invocation every `proc_macro` call panics, so each host call here
    //! panics inside; the engine must see a refusal, never an unwinding panic.
    use super::*;
    use std::sync::atomic::{AtomicUsize, Ordering};

    // An engine that only makes and frees workspaces, counting them.
    static MADE: AtomicUsize = AtomicUsize::new(0);
    static FREED: AtomicUsize = AtomicUsize::new(0);

    unsafe extern "C" fn workspace_new() -> *mut abi::Workspace {
        MADE.fetch_add(1, Ordering::SeqCst);
        Box::into_raw(Box::new(0u8)).cast()
    }

    unsafe extern "C" fn workspace_free(work: *mut abi::Workspace) {
        FREED.fetch_add(1, Ordering::SeqCst);
        // SAFETY: made by `workspace_new` above.
        drop(unsafe { Box::from_raw(work.cast::<u8>()) });
    }

    unsafe extern "C" fn no_expand(
        _: *mut abi::Workspace,
        _: *const abi::Input,
        _: *const abi::Host,
    ) -> abi::ExpandResult {
        unreachable!("these tests expand nothing")
    }

    unsafe extern "C" fn no_free(_: *mut abi::ExpandResult) {}

    static COUNTING: Engine = Engine {
        workspace_new,
        workspace_free,
        expand: no_expand,
        free: no_free,
    };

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
        let mut host = Host {
            max: ABI_MAX,
            ..State::new(&COUNTING).host
        };
        let ctx = (&mut host as *mut Host).cast::<c_void>();
        let (text, len) = ("abc".as_ptr().cast::<c_char>(), 3);
        let missing = "SPLISE_TEST_UNSET_VARIABLE";
        let (mut value, mut value_len) = (std::ptr::null::<c_char>(), 0);
        let mut out = token();
        static PANICS: AtomicUsize = AtomicUsize::new(0);
        let hook = std::panic::take_hook();
        std::panic::set_hook(Box::new(|_| {
            PANICS.fetch_add(1, Ordering::SeqCst);
        }));
        // SAFETY: `ctx` is a live Host, the texts are UTF-8 of their lengths, and the
        // answers point at live values.
        let statuses = unsafe {
            [
                make_ident(ctx, text, len, 0, &mut out), // no span 0: refused before any panic
                make_raw_ident(ctx, text, len, 0, &mut out),
                literal_from_str(ctx, text, len, &mut out),
                string_literal(ctx, text, len, &mut out),
                env_var(
                    ctx,
                    missing.as_ptr().cast(),
                    missing.len(),
                    &mut value,
                    &mut value_len,
                ),
            ]
        };
        std::panic::set_hook(hook);
        assert_eq!(statuses, [abi::REFUSED; 5]);
        // The literals panicked inside; the identifiers had no span 0, and the variable
        // is unset.
        assert_eq!(PANICS.load(Ordering::SeqCst), 2);
        assert!(host.made.is_empty());
    }

    #[test]
    fn each_thread_makes_and_frees_its_own_workspace() {
        let made = |_| {
            let mut work = Workspace {
                engine: &COUNTING,
                work: None,
            };
            let first = work.get();
            assert!(!first.is_null());
            assert_eq!(work.get(), first, "kept for the thread's next call");
            first as usize
            // dropped here, as the thread's buffers are when it ends
        };
        let threads: Vec<_> = (0..4)
            .map(|i| std::thread::spawn(move || made(i)))
            .collect();
        for t in threads {
            assert_ne!(t.join().unwrap(), 0);
        }
        assert_eq!(MADE.load(Ordering::SeqCst), 4, "one workspace per thread");
        assert_eq!(FREED.load(Ordering::SeqCst), 4, "each freed once");
    }

    fn record(kind: u8) -> abi::Record {
        abi::Record::new(kind)
    }

    #[test]
    fn tables_past_the_abi_widths_are_refused() {
        // With a limit of 4, span ids 1..=3 fit: three records, the fourth is refused.
        let mut table = Table {
            max: 4,
            ..Table::new()
        };
        for span in 1..=3 {
            assert_eq!(table.push(record(abi::PUNCT)), Ok(()));
            assert_eq!(table.records.last().map(|r| r.span), Some(span));
        }
        assert_eq!(table.push(record(abi::PUNCT)), Err(Overflow::Tokens(3)));
        assert_eq!(table.records.len(), 3);

        // Texts up to 4 bytes in all fit; a raw identifier's text excludes `r#`.
        let mut r = record(abi::IDENT);
        table.arena.push_str("r#fn");
        assert_eq!(table.text(&mut r, 0), Ok(()));
        assert_eq!((r.raw, r.text_off, r.text_len), (1, 2, 2));
        let mut r = record(abi::LITERAL);
        table.arena.push('x');
        assert_eq!(table.text(&mut r, 4), Err(Overflow::Text(4)));

        // The ABI's own limit leaves the last id to SPLISE_NO_SPAN, for spans and handles.
        let last = usize::try_from(ABI_MAX).unwrap();
        assert_eq!(id(last - 1, ABI_MAX), Some(ABI_MAX - 1));
        assert_eq!(id(last, ABI_MAX), None);
        assert_eq!(id(usize::MAX, ABI_MAX), None);
        assert_eq!(fit(last, ABI_MAX), Some(ABI_MAX));
        if let Some(past) = last.checked_add(1) {
            assert_eq!(fit(past, ABI_MAX), None);
        }
    }

    #[test]
    fn refusals_name_the_limit_passed() {
        let table = Table {
            max: ABI_MAX,
            ..Table::new()
        };
        let cases = [
            (
                table.tokens(),
                "splise cannot expand an invocation of more than 4294967294 tokens",
            ),
            (
                Overflow::Text(ABI_MAX),
                "splise cannot expand an invocation whose operations and attributes hold \
                 more than 4294967295 bytes of text",
            ),
        ];
        for (overflow, message) in cases {
            assert_eq!(overflow.message(), message);
        }
    }
}
