//! Growing and emptying the Rust half's buffers. They grow with `try_reserve`, so that
//! running out of memory is one error at the call site, as it is in the engine.

/// Buffers that grew past this many bytes are freed at the end of an invocation
/// rather than kept for the next one.
pub(crate) const KEEP_BYTES: usize = 1 << 20;

/// Room for `n` more elements in `v`; false when memory is short.
pub(crate) fn reserve<T>(v: &mut Vec<T>, n: usize) -> bool {
    v.capacity() - v.len() >= n || (!fail_now() && v.try_reserve(n).is_ok())
}

/// Room for `n` more bytes in `s`; false when memory is short.
pub(crate) fn grow_string(s: &mut String, n: usize) -> bool {
    s.capacity() - s.len() >= n || (!fail_now() && s.try_reserve(n).is_ok())
}

/// Writes what is displayed into a string that grows with `try_reserve`; a failed
/// reservation ends the write with an error.
pub(crate) struct Writer<'a>(pub(crate) &'a mut String);

impl std::fmt::Write for Writer<'_> {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        if !grow_string(self.0, s.len()) {
            return Err(std::fmt::Error);
        }
        self.0.push_str(s);
        Ok(())
    }
}

/// Appends the display of `token` to `s`; false when memory is short.
pub(crate) fn display(s: &mut String, token: &dyn std::fmt::Display) -> bool {
    std::fmt::write(&mut Writer(s), format_args!("{token}")).is_ok()
}

/// Empties `v`, keeping its allocation unless it grew large.
pub(crate) fn recycle<T>(v: &mut Vec<T>) {
    v.clear();
    if v.capacity() * std::mem::size_of::<T>() > KEEP_BYTES {
        *v = Vec::new();
    }
}

/// Empties `s`, keeping its allocation unless it is larger than `keep` bytes.
pub(crate) fn recycle_string(s: &mut String, keep: usize) {
    s.clear();
    if s.capacity() > keep {
        *s = String::new();
    }
}

#[cfg(not(test))]
fn fail_now() -> bool {
    false
}

#[cfg(test)]
thread_local! {
    /// Test builds only: the reservations still to succeed before one fails.
    static FAIL_AFTER: std::cell::Cell<Option<usize>> = const { std::cell::Cell::new(None) };
}

/// Test builds only: the reservation after the next `n` fails, once.
#[cfg(test)]
pub(crate) fn fail_after(n: usize) {
    FAIL_AFTER.with(|f| f.set(Some(n)));
}

#[cfg(test)]
fn fail_now() -> bool {
    FAIL_AFTER.with(|f| match f.get() {
        Some(0) => {
            f.set(None);
            true
        }
        Some(n) => {
            f.set(Some(n - 1));
            false
        }
        None => false,
    })
}
