//! Outside a macro invocation every `proc_macro` call panics, so these tests drive what
//! runs without one: the host calls (each panics inside, and the engine must see a
//! refusal), the workspace, the limits, a stand-in engine answering crafted records, and
//! buffers whose reservation fails on demand.

use std::cell::RefCell;
use std::ffi::c_void;
use std::os::raw::c_char;
use std::sync::atomic::{AtomicUsize, Ordering};

use proc_macro::TokenStream;

use crate::abi;
use crate::buffers::fail_after;
use crate::calls;
use crate::entry::{Answer, Engine, OwnedWorkspace, State, ABI_MAX};
use crate::fail::{Failure, INTERNAL_ERROR, OUT_OF_MEMORY};
use crate::flatten::{flatten, text, Table};
use crate::tokens::{Made, Slot, Tokens, Trees};

// An engine that makes and frees workspaces, counting them, and answers the records
// that a test puts in ANSWER, after running the test's host calls.
static MADE: AtomicUsize = AtomicUsize::new(0);
static FREED: AtomicUsize = AtomicUsize::new(0);

thread_local! {
    static ANSWER: RefCell<(u8, Vec<abi::Out>)> = const { RefCell::new((abi::UNCHANGED, Vec::new())) };
    static ASK: RefCell<Option<fn(&abi::HostCalls)>> = const { RefCell::new(None) };
}

unsafe extern "C" fn workspace_new() -> *mut abi::Workspace {
    MADE.fetch_add(1, Ordering::SeqCst);
    Box::into_raw(Box::new(0u8)).cast()
}

unsafe extern "C" fn workspace_free(work: *mut abi::Workspace) {
    FREED.fetch_add(1, Ordering::SeqCst);
    // SAFETY: made by `workspace_new` above.
    drop(unsafe { Box::from_raw(work.cast::<u8>()) });
}

unsafe extern "C" fn stand_in(
    _: *mut abi::Workspace,
    _: *const abi::Input,
    calls: *const abi::HostCalls,
) -> abi::ExpandResult {
    // SAFETY: the host passes its table of calls.
    let calls = unsafe { &*calls };
    if let Some(ask) = ASK.with(|a| *a.borrow()) {
        ask(calls);
    }
    ANSWER.with(|a| {
        let a = a.borrow();
        abi::ExpandResult {
            outcome: a.0,
            records: a.1.as_ptr(),
            count: a.1.len(),
            message: std::ptr::null(),
            message_len: 0,
            owner: std::ptr::null_mut(),
        }
    })
}

unsafe extern "C" fn no_free(_: *mut abi::ExpandResult) {}

static STAND_IN: Engine = Engine {
    workspace_new,
    workspace_free,
    expand: stand_in,
    free: no_free,
};

fn token() -> abi::Token {
    abi::Token {
        handle: 0,
        span: 0,
        kind: 0,
        raw: 0,
        text: std::ptr::null(),
        text_len: 0,
    }
}

fn out(kind: u8) -> abi::Out {
    abi::Out {
        kind,
        delimiter: 0,
        spacing: 0,
        located: 0,
        ch: 0,
        index: 0,
        span: abi::NO_SPAN,
        count: 0,
        size: 0,
    }
}

/// A state whose input has `inputs` trees, each already taken by the output, so that
/// none needs the compiler.
fn state_with(inputs: usize) -> State {
    let mut state = State::new(&STAND_IN);
    state.tokens.max = ABI_MAX;
    for _ in 0..inputs {
        state.tokens.trees.slots.push(Slot::Taken(None));
    }
    state
}

/// What `answer` comes to: the failure, or Ok when the stream would be built.
fn read(state: &mut State, outcome: u8, answer: Vec<abi::Out>) -> Result<(), Failure> {
    ANSWER.with(|a| *a.borrow_mut() = (outcome, answer));
    let result = state.call(|state, answer| match answer {
        Answer::Records(records) => state.rebuild(records).map(|_| ()),
        _ => Ok(()),
    });
    ANSWER.with(|a| a.borrow_mut().1.clear());
    result
}

#[test]
fn a_panic_inside_a_host_call_is_a_refusal() {
    let mut host = Tokens::new();
    host.max = ABI_MAX;
    let ctx = (&mut host as *mut Tokens).cast::<c_void>();
    let (text, len) = ("abc".as_ptr().cast::<c_char>(), 3);
    let missing = "SPLISE_TEST_UNSET_VARIABLE";
    let (mut value, mut value_len) = (std::ptr::null::<c_char>(), 0);
    let mut out = token();
    let caught = calls::CAUGHT.with(|c| c.get());
    // SAFETY: `ctx` is a live Tokens, the texts are UTF-8 of their lengths, and the answers
    // point at live values.
    let statuses = unsafe {
        [
            calls::make_ident(ctx, text, len, 0, &mut out), // no span 0: refused before any panic
            calls::make_raw_ident(ctx, text, len, 0, &mut out),
            calls::literal_from_str(ctx, text, len, &mut out),
            calls::string_literal(ctx, text, len, &mut out),
            calls::env_var(
                ctx,
                missing.as_ptr().cast(),
                missing.len(),
                &mut value,
                &mut value_len,
            ),
        ]
    };
    assert_eq!(statuses, [abi::REFUSED; 5]);
    // The literals panicked inside; the identifiers had no span 0, and the variable is unset.
    assert_eq!(calls::CAUGHT.with(|c| c.get()) - caught, 2);
    assert!(host.made.is_empty());
    assert!(
        value.is_null() && value_len == 0,
        "a refusal writes nothing"
    );
}

#[test]
fn each_thread_makes_and_frees_its_own_workspace() {
    let made = |_| {
        let mut work = OwnedWorkspace::new(&STAND_IN);
        let first = work.get();
        assert!(!first.is_null());
        assert_eq!(work.get(), first, "kept for the thread's next call");
        first as usize
        // dropped here, as the thread's buffers are when it ends
    };
    let before = (MADE.load(Ordering::SeqCst), FREED.load(Ordering::SeqCst));
    let threads: Vec<_> = (0..4)
        .map(|i| std::thread::spawn(move || made(i)))
        .collect();
    for t in threads {
        assert_ne!(t.join().unwrap(), 0);
    }
    // Other tests on other threads make workspaces too; these four are at least here.
    assert!(
        MADE.load(Ordering::SeqCst) - before.0 >= 4,
        "one workspace per thread"
    );
    assert!(FREED.load(Ordering::SeqCst) - before.1 >= 4, "each freed");
}

#[test]
fn texts_past_the_abi_widths_are_refused() {
    // Texts up to 4 bytes in all fit; a raw identifier's text excludes `r#`.
    let mut arena = String::new();
    let mut r = abi::Record {
        kind: abi::IDENT,
        delimiter: 0,
        spacing: 0,
        raw: 0,
        ch: 0,
        text_off: 0,
        text_len: 0,
        span: 1,
        size: 0,
    };
    assert_eq!(text(&mut arena, &"r#fn", true, &mut r, 4), None);
    assert_eq!((r.raw, r.text_off, r.text_len), (1, 2, 2));
    assert_eq!(
        text(&mut arena, &"x", false, &mut r, 4),
        Some(Failure::Text(4))
    );
}

#[test]
fn refusals_name_the_limit_passed() {
    let cases = [
        (
            Failure::Tokens(ABI_MAX - 1),
            "splise cannot expand an invocation of more than 4294967294 tokens",
        ),
        (
            Failure::Text(ABI_MAX),
            "splise cannot expand an invocation whose operations and attributes hold \
             more than 4294967295 bytes of text",
        ),
        (Failure::OutOfMemory, OUT_OF_MEMORY),
        (Failure::Internal, INTERNAL_ERROR),
    ];
    for (failure, message) in cases {
        assert_eq!(failure.message(), message);
    }
}

#[test]
fn the_messages_of_failures_are_the_engines() {
    let messages = include_str!("../../core/messages.h");
    for (name, text) in [
        ("kOutOfMemory", OUT_OF_MEMORY),
        ("kInternalError", INTERNAL_ERROR),
    ] {
        let line = format!("{name} = \"{text}\";");
        assert!(messages.contains(&line), "core/messages.h has `{line}`");
    }
}

#[test]
fn broken_answers_are_internal_errors() {
    let group = |count, delimiter| abi::Out {
        count,
        delimiter,
        ..out(abi::OUT_GROUP)
    };
    let punct = |ch, spacing| abi::Out {
        ch,
        spacing,
        ..out(abi::OUT_PUNCT)
    };
    let input = |index| abi::Out {
        index,
        ..out(abi::OUT_INPUT)
    };
    let cases: Vec<(&str, u8, Vec<abi::Out>)> = vec![
        ("an unknown outcome", 7, vec![]),
        ("an unknown kind", abi::REWRITTEN, vec![out(9)]),
        ("an unknown input index", abi::REWRITTEN, vec![input(2)]),
        // What the second use of a tree finds: the output took it.
        ("an input tree used twice", abi::REWRITTEN, vec![input(1)]),
        (
            "an unknown handle",
            abi::REWRITTEN,
            vec![out(abi::OUT_HOST)],
        ),
        (
            "an unknown span id",
            abi::REWRITTEN,
            vec![abi::Out {
                span: 4,
                ..input(0)
            }],
        ),
        (
            "a located flag that is neither 0 nor 1",
            abi::REWRITTEN,
            vec![abi::Out {
                located: 2,
                span: abi::CALL_SITE,
                ..punct(u32::from('+'), 0)
            }],
        ),
        (
            "a located flag without a span",
            abi::REWRITTEN,
            vec![abi::Out {
                located: 1,
                ..punct(u32::from('+'), 0)
            }],
        ),
        ("an unknown delimiter", abi::ERROR, vec![group(0, 4)]),
        (
            "an unknown spacing",
            abi::REWRITTEN,
            vec![punct(u32::from('+'), 2)],
        ),
        (
            "a letter as a punct",
            abi::REWRITTEN,
            vec![punct(u32::from('a'), 0)],
        ),
        (
            "a quote as a punct",
            abi::REWRITTEN,
            vec![punct(u32::from('"'), 0)],
        ),
        ("no character", abi::REWRITTEN, vec![punct(0x11_0000, 0)]),
        ("a group left open", abi::REWRITTEN, vec![group(2, 0)]),
        (
            "groups left open inside each other",
            abi::REWRITTEN,
            vec![group(1, 0), group(1, 1), group(3, 2)],
        ),
    ];
    for (what, outcome, answer) in cases {
        let mut state = state_with(2);
        assert!(
            read(&mut state, outcome, answer) == Err(Failure::Internal),
            "{what}"
        );
    }
}

#[test]
fn slots_and_made_tokens_have_no_drop_glue() {
    // So that their tables empty at once, without a call per tree.
    assert!(!std::mem::needs_drop::<Slot>());
    assert!(!std::mem::needs_drop::<Made>());
}

#[test]
fn a_failed_reservation_is_the_engines_out_of_memory_error() {
    // Flattening: the first reservation of the record table fails.
    let (mut table, mut trees, mut frames) = (Table::new(), Trees::new(), Vec::new());
    table.max = ABI_MAX;
    fail_after(0);
    let flattened = flatten(TokenStream::new(), &mut table, &mut trees, &mut frames);
    assert!(flattened == Err(Failure::OutOfMemory));

    // Rebuilding: the reservation for the output's trees fails.
    let mut state = state_with(1);
    fail_after(0);
    let rebuilt = read(&mut state, abi::REWRITTEN, vec![out(abi::OUT_PUNCT)]);
    assert!(rebuilt == Err(Failure::OutOfMemory));

    // A host call: the string kept for a variable's value cannot grow. The call is
    // refused, and the whole invocation fails so, whatever the engine answers.
    fn ask(calls: &abi::HostCalls) {
        let name = "PATH";
        let (mut value, mut len) = (std::ptr::null::<c_char>(), 0);
        fail_after(0);
        // SAFETY: the host's own ctx, a UTF-8 name, and live answers.
        let status = unsafe {
            (calls.env_var)(
                calls.ctx,
                name.as_ptr().cast(),
                name.len(),
                &mut value,
                &mut len,
            )
        };
        assert_eq!(status, abi::REFUSED);
    }
    let mut state = state_with(0);
    ASK.with(|a| *a.borrow_mut() = Some(ask));
    let answered = read(&mut state, abi::UNCHANGED, vec![]);
    ASK.with(|a| *a.borrow_mut() = None);
    assert!(answered == Err(Failure::OutOfMemory));
    assert_eq!(Failure::OutOfMemory.message(), OUT_OF_MEMORY);
}

#[test]
fn an_identifier_offered_as_ascii_that_is_not_is_an_internal_error() {
    // The engine offers a text by handing the call a token whose text is the text given:
    // one that is not UTF-8 (checked in every build) or not ASCII (in test builds) breaks
    // its promise, and no identifier is made from it.
    fn offer(calls: &abi::HostCalls, text: &[u8]) {
        let mut out = token();
        out.text = text.as_ptr().cast();
        out.text_len = text.len();
        // SAFETY: the host's own ctx, a text of its length, and a token to fill.
        let status = unsafe {
            (calls.make_ident)(calls.ctx, out.text, out.text_len, abi::CALL_SITE, &mut out)
        };
        assert_eq!(status, abi::REFUSED);
    }
    let asks: [fn(&abi::HostCalls); 2] = [
        |calls| offer(calls, b"caf\xe9"),
        |calls| offer(calls, "caf\u{e9}".as_bytes()),
    ];
    for ask in asks {
        let mut state = state_with(0);
        ASK.with(|a| *a.borrow_mut() = Some(ask));
        let answered = read(&mut state, abi::UNCHANGED, vec![]);
        ASK.with(|a| *a.borrow_mut() = None);
        assert!(answered == Err(Failure::Internal));
        assert!(state.tokens.made.is_empty());
        state.clear();
        assert!(
            !state.tokens.broken_promise,
            "the next invocation starts afresh"
        );
    }
}
