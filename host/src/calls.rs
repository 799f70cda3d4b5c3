//! The host calls: what the engine asks of the compiler while it expands, answered on
//! the Rust side. Only the `extern "C"` shims touch the engine's pointers; what they
//! call takes and returns values.

use std::ffi::c_void;
use std::os::raw::c_char;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::str::FromStr;

use proc_macro::{Ident, Literal};

use crate::abi;
use crate::buffers::reserve;
use crate::tokens::{span_of, Made, Tokens};

impl Tokens {
    /// Keeps a token made for the engine and describes it, with the text it displays,
    /// or with `shown`, the text of an identifier known to display it (after `r#` when
    /// raw), and whether it is raw; None when its handle or span id would not fit below
    /// the limit, or memory is short.
    fn keep<'a>(&'a mut self, made: Made, shown: Option<(&'a str, bool)>) -> Option<abi::Token> {
        let handle = self.made.len();
        let span = self.trees.slots.len() + 1 + handle;
        if span >= self.max as usize {
            return None;
        }
        if handle == self.made.capacity() && !reserve(&mut self.made, 1) {
            self.out_of_memory = true;
            return None;
        }
        let ident = matches!(made, Made::Ident(_));
        let (raw, text) = match shown {
            // The text the engine offered, handed back as it came: the engine copies it.
            Some((text, raw)) => (raw, text),
            None => {
                let kept = match &made {
                    Made::Ident(ident) => self.texts.display(ident),
                    Made::Literal(literal) => self.texts.display(literal),
                };
                let Some(kept) = kept else {
                    self.out_of_memory = true;
                    return None;
                };
                // A raw identifier displays as `r#name`; the engine is given `name`.
                let b = kept.as_bytes();
                let raw = ident && b.len() > 2 && b[0] == b'r' && b[1] == b'#';
                (raw, if raw { &kept[2..] } else { kept })
            }
        };
        self.made.push(made);
        Some(abi::Token {
            // Both below `max`, a u32.
            handle: handle as u32,
            span: span as u32,
            kind: if ident { abi::IDENT } else { abi::LITERAL },
            raw: u8::from(raw),
            text: text.as_ptr().cast(),
            text_len: text.len(),
        })
    }

    /// Answers one host call on `text`.
    fn answer(&mut self, call: Call, text: &str) -> Option<abi::Token> {
        match call {
            Call::Ident { span, raw, ascii } => {
                let span = span_of(span, self.call_site, &self.trees.slots, &self.made)?;
                let made = if raw {
                    Ident::new_raw(text, span)
                } else {
                    Ident::new(text, span)
                };
                // The compiler puts an identifier's text in NFC, which leaves ASCII as
                // it is: such an identifier displays the text it was made from.
                let shown = if ascii { Some((text, raw)) } else { None };
                self.keep(Made::Ident(made), shown)
            }
            Call::Literal => match Literal::from_str(text) {
                Ok(literal) => self.keep(Made::Literal(literal), None),
                Err(_) => None,
            },
            Call::String => self.keep(Made::Literal(Literal::string(text)), None),
        }
    }

    /// The value of the environment variable `name`, kept until the invocation ends.
    fn env_value(&mut self, name: &str) -> Option<(*const c_char, usize)> {
        let value = std::env::var(name).ok()?;
        match self.texts.keep(&value) {
            Some(kept) => Some((kept.as_ptr().cast(), kept.len())),
            None => {
                self.out_of_memory = true;
                None
            }
        }
    }
}

/// What the engine asks of a host call that makes a token, beside its text.
enum Call {
    /// `Ident::new`, or `Ident::new_raw` with `raw`, on span id `span`; `ascii` when
    /// the engine offers the text as ASCII.
    Ident { span: u32, raw: bool, ascii: bool },
    /// `Literal::from_str`.
    Literal,
    /// `Literal::string`.
    String,
}

#[cfg(test)]
thread_local! {
    /// Test builds only: the panics that `guarded` caught on this thread.
    pub(crate) static CAUGHT: std::cell::Cell<usize> = const { std::cell::Cell::new(0) };
}

/// Runs `f` on the host; no panic unwinds into the engine, and a panic's payload is
/// forgotten rather than dropped, since its drop could panic in turn.
#[inline(always)]
fn guarded<R>(f: impl FnOnce() -> Option<R>) -> Option<R> {
    match catch_unwind(AssertUnwindSafe(f)) {
        Ok(answer) => answer,
        Err(payload) => {
            std::mem::forget(payload);
            #[cfg(test)]
            CAUGHT.with(|caught| caught.set(caught.get() + 1));
            None
        }
    }
}

/// The host and the text of a host call; None for a text that is not UTF-8.
///
/// # Safety
/// `ctx` must be the `Tokens` passed to the engine, not otherwise borrowed during the
/// call, and `text` must point at `len` bytes (or `len` be 0). When `ascii` the engine
/// offers the text as ASCII: one that is not UTF-8 makes the invocation fail.
#[inline(always)]
unsafe fn arguments<'a>(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    ascii: bool,
) -> (&'a mut Tokens, Option<&'a str>) {
    // SAFETY: the caller's promise; the engine passes back the ctx it was given.
    let host = unsafe { &mut *ctx.cast::<Tokens>() };
    let bytes: &[u8] = if len == 0 {
        &[]
    } else {
        // SAFETY: the caller's promise that `text` points at `len` bytes. This is
        // `slice::from_raw_parts` without the checks it makes in debug builds.
        unsafe { &*std::ptr::slice_from_raw_parts(text.cast::<u8>(), len) }
    };
    // An offered text is all ASCII, the engine promises: one that is not even UTF-8
    // breaks that promise. Whether it is ASCII, which only decides that the identifier
    // displays it, costs a debug build's expansions about 4 % more to check, and is
    // checked in test builds only.
    match std::str::from_utf8(bytes) {
        #[cfg(test)]
        Ok(text) if ascii && !text.is_ascii() => {
            host.broken_promise = true;
            (host, None)
        }
        Ok(text) => (host, Some(text)),
        Err(_) => {
            host.broken_promise = ascii;
            (host, None)
        }
    }
}

/// Runs a host call that makes a token, and writes the token to `out`.
///
/// # Safety
/// As for `arguments` (`ascii` when `call` says the engine offers its text as ASCII),
/// and `out` valid to write.
#[inline(always)]
unsafe fn make(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    call: Call,
    out: *mut abi::Token,
) -> abi::Status {
    let ascii = matches!(call, Call::Ident { ascii: true, .. });
    // SAFETY: the caller's promise.
    let (host, text) = unsafe { arguments(ctx, text, len, ascii) };
    let Some(text) = text else {
        return abi::REFUSED;
    };
    // The token stays here rather than travel back through the unwinding guard.
    let mut token = None;
    if guarded(|| {
        token = host.answer(call, text);
        Some(())
    })
    .is_none()
    {
        return abi::REFUSED;
    }
    match token {
        Some(token) => {
            // SAFETY: the caller's promise that `out` is valid to write.
            unsafe { out.write(token) };
            abi::OK
        }
        None => abi::REFUSED,
    }
}

/// Whether the engine offers the identifier's text as ASCII: it then hands the call a
/// token whose text is the text given (see `core/abi.h`).
///
/// # Safety
/// `out` must point at an initialized token.
#[inline(always)]
unsafe fn offered(out: *const abi::Token) -> bool {
    // SAFETY: the caller's promise.
    !unsafe { (*out).text }.is_null()
}

/// # Safety
/// As for the shims below.
#[inline(always)]
unsafe fn ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    raw: bool,
    out: *mut abi::Token,
) -> abi::Status {
    // SAFETY: the engine passes an initialized token to fill.
    let ascii = unsafe { offered(out) };
    let call = Call::Ident { span, raw, ascii };
    // SAFETY: the engine passes its ctx, a text of `len` bytes and a token to fill, and
    // offers only a text that is all ASCII (see `core/abi.h`).
    unsafe { make(ctx, text, len, call, out) }
}

pub(crate) unsafe extern "C" fn make_ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    out: *mut abi::Token,
) -> abi::Status {
    // SAFETY: the engine's arguments, passed on as they came.
    unsafe { ident(ctx, text, len, span, false, out) }
}

pub(crate) unsafe extern "C" fn make_raw_ident(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    span: u32,
    out: *mut abi::Token,
) -> abi::Status {
    // SAFETY: the engine's arguments, passed on as they came.
    unsafe { ident(ctx, text, len, span, true, out) }
}

pub(crate) unsafe extern "C" fn literal_from_str(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    // SAFETY: the engine passes its ctx, a text of `len` bytes and a token to fill.
    unsafe { make(ctx, text, len, Call::Literal, out) }
}

pub(crate) unsafe extern "C" fn string_literal(
    ctx: *mut c_void,
    text: *const c_char,
    len: usize,
    out: *mut abi::Token,
) -> abi::Status {
    // SAFETY: the engine passes its ctx, a text of `len` bytes and a token to fill.
    unsafe { make(ctx, text, len, Call::String, out) }
}

pub(crate) unsafe extern "C" fn env_var(
    ctx: *mut c_void,
    name: *const c_char,
    len: usize,
    value: *mut *const c_char,
    value_len: *mut usize,
) -> abi::Status {
    // SAFETY: the engine passes its ctx and a name of `len` bytes.
    let (host, name) = unsafe { arguments(ctx, name, len, false) };
    let Some(name) = name else {
        return abi::REFUSED;
    };
    match guarded(|| host.env_value(name)) {
        Some((text, text_len)) => {
            // SAFETY: the engine passes valid pointers for the value.
            unsafe {
                value.write(text);
                value_len.write(text_len);
            }
            abi::OK
        }
        None => abi::REFUSED,
    }
}
