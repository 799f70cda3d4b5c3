//! The compiler's half of splise's boundary with its C++ engine (see splise's `core/abi.h`).
//!
//! This crate is part of `splise` and has no API of its own to rely on: `splise`, the
//! proc-macro crate, compiles and links the engine and hands its entry points to
//! `expand`. It is a crate of its own so that cargo compiles it while the engine
//! compiles, rather than after.
//!
//! One invocation: flatten the input into preorder records, call the engine once,
//! answer its host calls, and rebuild the output from its records. Each group is
//! taken apart once and each rebuilt group is made with one `from_iter`.
//!
//! Every count, offset, length, span id and handle is checked against the ABI's `u32`
//! fields. An invocation whose tables would not fit is refused whole, with one error at
//! the call site, before the engine sees any of it; so is one during which a buffer of
//! this crate could not grow, with the engine's own "ran out of memory" error.
//!
//! The buffers are kept per thread and reused from one invocation to the next; no
//! compiler handle (`Span`, `TokenTree`) in them outlives the invocation.

// Users build proc macros without optimisation, where a plain `match` costs less than
// the closure of `Option::map`.
#![allow(clippy::manual_map)]

extern crate proc_macro;

mod abi;
#[cfg(test)]
mod abi_check;
mod buffers;
mod calls;
mod entry;
mod fail;
mod flatten;
mod rebuild;
#[cfg(test)]
mod tests;
mod tokens;

#[doc(hidden)]
pub use abi::{ExpandResult, HostCalls, Input, Workspace};
#[doc(hidden)]
pub use entry::{expand, Engine};
