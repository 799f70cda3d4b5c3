//! Compares the engine's Unicode functions with Rust's std on every code point:
//! the per-character case mappings, the Uppercase property, debug quoting, and
//! whole-string lowercasing (Final_Sigma) and uppercasing.

// The probes are compiled into the engine only for the crate's own tests, with
// SPLISE_PROBES=1 (as tools/test-all runs them), which build.rs marks `splise_probes`.
#![cfg(all(test, splise_probes))]

use std::ffi::c_char;
use std::fmt::{self, Write as _};
use std::thread;

extern "C" {
    fn splise_unicode_probe(
        op: u32,
        text: *const c_char,
        len: usize,
        out: *mut c_char,
        cap: usize,
    ) -> usize;
}

const LOWER_STR: u32 = 0;
const UPPER_STR: u32 = 1;
const LOWER_CHAR: u32 = 2;
const UPPER_CHAR: u32 = 3;
const IS_UPPER: u32 = 4;
const DEBUG: u32 = 5;

/// Mismatches found so far: their number and the first few, described.
#[derive(Default)]
struct Mismatches {
    count: usize,
    first: Vec<String>,
}

const SHOWN: usize = 10;

/// Runs the engine's operation `op` on `text`, answering into `buf`.
fn probe<'b>(op: u32, text: &str, buf: &'b mut Vec<u8>) -> &'b [u8] {
    loop {
        let cap = buf.len();
        // SAFETY: the engine reads `text.len()` bytes of `text` and writes at most `cap` to `buf`.
        let len = unsafe {
            splise_unicode_probe(
                op,
                text.as_ptr().cast(),
                text.len(),
                buf.as_mut_ptr().cast(),
                cap,
            )
        };
        if len <= cap {
            return &buf[..len];
        }
        buf.resize(len, 0);
    }
}

struct Checker {
    buf: Vec<u8>,
    text: String,
    expected: String,
    found: Mismatches,
}

impl Checker {
    fn expect(&mut self, op: u32, name: &str) {
        let engine = probe(op, &self.text, &mut self.buf);
        if engine == self.expected.as_bytes() {
            return;
        }
        self.found.count += 1;
        if self.found.first.len() < SHOWN {
            let engine = String::from_utf8_lossy(engine).into_owned();
            self.found.first.push(format!(
                "{name} of {:?}: engine {engine:?}, std {:?}",
                self.text, self.expected
            ));
        }
    }

    /// Sets the input text and std's answer for it.
    fn set(&mut self, text: fmt::Arguments, expected: impl FnOnce(&str, &mut String)) {
        self.text.clear();
        self.text.write_fmt(text).expect("writing to a String");
        self.expected.clear();
        expected(&self.text, &mut self.expected);
    }

    fn check(&mut self, c: char) {
        self.set(format_args!("{c}"), |_, e| e.extend(c.to_lowercase()));
        self.expect(LOWER_CHAR, "char::to_lowercase");
        self.set(format_args!("{c}"), |_, e| e.extend(c.to_uppercase()));
        self.expect(UPPER_CHAR, "char::to_uppercase");
        self.set(format_args!("{c}"), |_, e| {
            e.push(if c.is_uppercase() { '1' } else { '0' })
        });
        self.expect(IS_UPPER, "char::is_uppercase");
        self.set(format_args!("{c}"), |t, e| e.push_str(&t.to_uppercase()));
        self.expect(UPPER_STR, "str::to_uppercase");
        self.set(format_args!("{c}"), debug);
        self.expect(DEBUG, "Debug");
        self.set(format_args!("a{c}b"), debug);
        self.expect(DEBUG, "Debug");
        // Sigma with `c` before it, after it, or between it and a letter. The space
        // is neither cased nor case-ignorable, so each word is judged on its own.
        self.set(format_args!("A{c}Σ AΣ{c} AΣ{c}a {c}Σ Σ{c}"), |t, e| {
            e.push_str(&t.to_lowercase())
        });
        self.expect(LOWER_STR, "str::to_lowercase");
    }
}

fn debug(text: &str, out: &mut String) {
    write!(out, "{text:?}").expect("writing to a String");
}

/// Checks the code points `range`, skipping surrogates.
fn check_range(range: std::ops::Range<u32>) -> Mismatches {
    let mut checker = Checker {
        buf: vec![0; 64],
        text: String::new(),
        expected: String::new(),
        found: Mismatches::default(),
    };
    for c in range.filter_map(char::from_u32) {
        checker.check(c);
    }
    checker.found
}

#[test]
fn engine_agrees_with_std_on_every_code_point() {
    const END: u32 = char::MAX as u32 + 1;
    let workers = thread::available_parallelism().map_or(4, |n| n.get()) as u32;
    let chunk = (END + workers - 1) / workers;
    let results: Vec<Mismatches> = thread::scope(|scope| {
        let handles: Vec<_> = (0..workers)
            .map(|i| scope.spawn(move || check_range(i * chunk..END.min((i + 1) * chunk))))
            .collect();
        handles
            .into_iter()
            .map(|h| h.join().expect("a checker thread panicked"))
            .collect()
    });
    let count: usize = results.iter().map(|m| m.count).sum();
    let first: Vec<&str> = results
        .iter()
        .flat_map(|m| m.first.iter().map(String::as_str))
        .take(SHOWN)
        .collect();
    assert!(
        count == 0,
        "{count} mismatches with std (Unicode {:?}), first:\n{}",
        char::UNICODE_VERSION,
        first.join("\n")
    );
}
