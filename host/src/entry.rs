//! The entry: one invocation's buffers, this thread's and used in place, the call of the
//! engine, and what its answer comes to.

use std::cell::RefCell;
use std::ptr::NonNull;

use proc_macro::{Span, TokenStream, TokenTree};

use crate::abi;
use crate::buffers::{recycle, recycle_string, KEEP_BYTES};
use crate::calls;
use crate::fail::{compile_error, Failure};
use crate::flatten::{flatten, Frame, Table};
use crate::rebuild::{rebuild, Open};
use crate::tokens::Tokens;

/// The largest value of the ABI's `u32` fields; span ids and handles stay below it, so
/// that none is `SPLISE_NO_SPAN`.
pub(crate) const ABI_MAX: u32 = abi::NO_SPAN;

/// The engine's entry points, as `splise` links them.
pub struct Engine {
    pub workspace_new: unsafe extern "C" fn() -> *mut abi::Workspace,
    pub workspace_free: unsafe extern "C" fn(*mut abi::Workspace),
    pub expand: unsafe extern "C" fn(
        *mut abi::Workspace,
        *const abi::Input,
        *const abi::HostCalls,
    ) -> abi::ExpandResult,
    pub free: unsafe extern "C" fn(*mut abi::ExpandResult),
}

thread_local! {
    /// This thread's buffers between invocations: empty, with their capacity.
    static SPARE: RefCell<Option<State>> = const { RefCell::new(None) };
}

/// Expands one invocation of any of splise's macros with `engine`.
///
/// # Safety
///
/// The entry points of `engine` must be `splise_workspace_new`, `splise_workspace_free`,
/// `splise_expand` and `splise_free` of an engine built from the same `core/abi.h`.
pub unsafe fn expand(input: TokenStream, engine: &'static Engine) -> TokenStream {
    // The buffers are used in place. A reentrant call (never expected) finds them
    // borrowed, and a call after the thread's buffers are gone finds none: both start
    // with fresh ones. Each thread's workspace keeps the engine that made it, which also
    // frees it.
    let mut input = Some(input);
    let spare = SPARE.try_with(|spare| match spare.try_borrow_mut() {
        Ok(mut spare) => match input.take() {
            Some(input) => Some(spare.get_or_insert_with(|| State::new(engine)).run(input)),
            None => None,
        },
        Err(_) => None,
    });
    if let Ok(Some(output)) = spare {
        return output;
    }
    match input {
        Some(input) => State::new(engine).run(input),
        None => TokenStream::new(),
    }
}

/// The engine's workspace of this thread, made at its first call and freed with the
/// thread's buffers.
pub(crate) struct OwnedWorkspace {
    pub(crate) engine: &'static Engine,
    work: Option<NonNull<abi::Workspace>>,
}

impl OwnedWorkspace {
    pub(crate) fn new(engine: &'static Engine) -> OwnedWorkspace {
        OwnedWorkspace { engine, work: None }
    }

    /// The workspace, or null when the engine could not make one (it then reports that
    /// it ran out of memory, and the next call tries again).
    pub(crate) fn get(&mut self) -> *mut abi::Workspace {
        if let Some(work) = self.work {
            return work.as_ptr();
        }
        // SAFETY: no arguments; the engine answers a new workspace or null.
        let work = unsafe { (self.engine.workspace_new)() };
        self.work = NonNull::new(work);
        work
    }
}

impl Drop for OwnedWorkspace {
    fn drop(&mut self) {
        if let Some(work) = self.work.take() {
            // SAFETY: made by the engine's workspace_new, freed once, and no result uses it.
            unsafe { (self.engine.workspace_free)(work.as_ptr()) };
        }
    }
}

/// One invocation's buffers: the input table, the tokens the engine names (the input
/// trees among them), and the stacks of the flattening and of the rebuild.
pub(crate) struct State {
    pub(crate) table: Table,
    pub(crate) tokens: Tokens,
    frames: Vec<Frame>,
    open: Vec<Open>,
    /// The children of every open output group, innermost last, then the top level's.
    children: Vec<TokenTree>,
    pub(crate) work: OwnedWorkspace,
}

/// Empties the buffers of an invocation that a panic ends, while its handles are valid.
struct Running<'a>(&'a mut State);

impl Drop for Running<'_> {
    fn drop(&mut self) {
        if std::thread::panicking() {
            self.0.clear();
        }
    }
}

/// What the engine's answer comes to.
pub(crate) enum Answer<'a> {
    Unchanged,
    Failed(&'a [u8]),
    Records(&'a [abi::Out]),
}

impl State {
    /// Empty buffers; no trait impl, since each costs every cold build's compile.
    pub(crate) fn new(engine: &'static Engine) -> State {
        State {
            table: Table::new(),
            tokens: Tokens::new(),
            frames: Vec::new(),
            open: Vec::new(),
            children: Vec::new(),
            work: OwnedWorkspace::new(engine),
        }
    }

    /// Expands one invocation, and empties the buffers for the next, also when a panic
    /// ends the invocation: no compiler handle may outlive it in the thread's buffers.
    fn run(&mut self, input: TokenStream) -> TokenStream {
        let running = Running(self);
        let output = running.0.expand(input, ABI_MAX);
        running.0.clear();
        output
    }

    /// Expands one invocation with tables limited to `max` (see `Table`).
    fn expand(&mut self, input: TokenStream, max: u32) -> TokenStream {
        self.table.max = max;
        self.tokens.max = max;
        self.tokens.call_site = Some(Span::call_site());
        let flattened = flatten(
            input.clone(),
            &mut self.table,
            &mut self.tokens.trees,
            &mut self.frames,
        );
        if let Err(failure) = flattened {
            return failure.to_stream();
        }
        let output = self.call(|state, answer| match answer {
            Answer::Unchanged => Ok(None),
            Answer::Failed(message) => Ok(Some(compile_error(&String::from_utf8_lossy(message)))),
            Answer::Records(out) => match state.rebuild(out) {
                Ok(stream) => Ok(Some(stream)),
                Err(failure) => Err(failure),
            },
        });
        match output {
            Ok(Some(stream)) => {
                // Its handle goes with the invocation's others (see `Slot`).
                std::mem::forget(input);
                stream
            }
            Ok(None) => input,
            Err(failure) => failure.to_stream(),
        }
    }

    /// The stream of the engine's records (see `rebuild`).
    pub(crate) fn rebuild(&mut self, out: &[abi::Out]) -> Result<TokenStream, Failure> {
        rebuild(out, &mut self.tokens, &mut self.open, &mut self.children)
    }

    /// Calls the engine on the table and hands its answer to `read`, before the engine
    /// frees it. A host call that ran out of memory makes the whole call fail so.
    pub(crate) fn call<R>(
        &mut self,
        read: impl FnOnce(&mut State, Answer<'_>) -> Result<R, Failure>,
    ) -> Result<R, Failure> {
        let table = abi::Input {
            records: self.table.records.as_ptr(),
            count: self.table.records.len(),
            arena: self.table.arena.as_ptr().cast(),
            arena_len: self.table.arena.len(),
        };
        let calls = abi::HostCalls {
            ctx: (&mut self.tokens as *mut Tokens).cast(),
            make_ident: calls::make_ident,
            literal_from_str: calls::literal_from_str,
            string_literal: calls::string_literal,
            env_var: calls::env_var,
            make_raw_ident: calls::make_raw_ident,
        };
        let work = self.work.get();
        let engine = self.work.engine;
        // SAFETY: the tables, the tokens and the workspace outlive the call, the host
        // calls touch nothing the tables point at, and the engine never unwinds.
        let mut result = unsafe { (engine.expand)(work, &table, &calls) };
        let answer = if self.tokens.out_of_memory {
            Err(Failure::OutOfMemory)
        } else if self.tokens.broken_promise {
            Err(Failure::Internal)
        } else {
            match result.outcome {
                abi::UNCHANGED => read(self, Answer::Unchanged),
                abi::FAILED => {
                    // SAFETY: the engine's failure messages are static UTF-8 text.
                    let message = unsafe { bytes(result.message.cast(), result.message_len) };
                    read(self, Answer::Failed(message))
                }
                abi::REWRITTEN | abi::ERROR => {
                    // SAFETY: the records stay valid until the engine frees them below.
                    let out = unsafe { bytes(result.records, result.count) };
                    read(self, Answer::Records(out))
                }
                _ => Err(Failure::Internal),
            }
        };
        // SAFETY: `result` came from the engine's expand and is given back once.
        unsafe { (engine.free)(&mut result) };
        answer
    }

    /// Empties every buffer, dropping every compiler handle in them but the groups'
    /// streams, which are forgotten (see `Slot`).
    pub(crate) fn clear(&mut self) {
        recycle(&mut self.table.records);
        recycle_string(&mut self.table.arena, KEEP_BYTES);
        recycle(&mut self.tokens.trees.slots);
        recycle(&mut self.tokens.made);
        self.tokens.texts.clear();
        self.tokens.call_site = None;
        self.tokens.out_of_memory = false;
        self.tokens.broken_promise = false;
        recycle(&mut self.frames);
        recycle(&mut self.open);
        recycle(&mut self.children);
    }
}

/// # Safety
/// `ptr` must point at `len` valid values that outlive `'a`, or `len` must be 0.
unsafe fn bytes<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    if len == 0 {
        &[]
    } else {
        // SAFETY: the caller's promise. This is `slice::from_raw_parts` without the
        // checks it makes in debug builds.
        unsafe { &*std::ptr::slice_from_raw_parts(ptr, len) }
    }
}
