//! Compares the engine's numeric-literal check with the compiler itself on every
//! short digit-led text over a small alphabet, and the engine's judgement of a name
//! marked `:raw` with the compiler's keywords of every edition.
//!
//! The ground truth is what the compiler reports for the text as a token: a text is
//! valid when it lexes as exactly one literal token with no error. That is when
//! `Literal::from_str` yields a literal without reporting anything; the other texts
//! either make it refuse (several tokens) or make the lexer report errors at
//! `<proc-macro source code>`, which the engine must prevent by refusing them first
//! with its one error on the operation's span. A suffix is not judged here: `1x` is
//! one valid token that macros may take (`stringify!`, `$t:literal`), and where it
//! lands in an expression the compiler reports the suffix in the user's code, as for
//! a literal written by hand. So each text goes through a `$t:literal` matcher that
//! discards it, on a line of its own, and any error on that line is a refusal.

// The probes are compiled into the engine only for the crate's own tests, with
// SPLISE_PROBES=1 (as tools/test-all runs them), which build.rs marks `splise_probes`.
#![cfg(all(test, splise_probes))]

use std::collections::HashSet;
use std::ffi::c_char;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

extern "C" {
    fn splise_literal_probe(text: *const c_char, len: usize) -> i32;
    fn splise_raw_probe(text: *const c_char, len: usize) -> i32;
}

fn engine_accepts(text: &str) -> bool {
    // SAFETY: the engine reads `text.len()` bytes of `text` and keeps no pointer.
    unsafe { splise_literal_probe(text.as_ptr().cast(), text.len()) == 1 }
}

/// Digits of every base and none, the base and exponent letters, signs, hex and
/// non-hex suffix letters and one non-ASCII identifier letter.
const ALPHABET: &[char] = &[
    '0', '1', '7', '9', '_', '.', 'b', 'o', 'x', 'e', 'E', '+', '-', 'a', 'u', 'é',
];
const FIRST: &[char] = &['0', '1', '7', '9'];
const MAX_LEN: usize = 4;

/// Every text of at most `MAX_LEN` characters that starts with one of `FIRST`.
fn texts() -> Vec<String> {
    let mut all: Vec<String> = FIRST.iter().map(|c| c.to_string()).collect();
    let mut last = all.clone();
    for _ in 1..MAX_LEN {
        last = last
            .iter()
            .flat_map(|t| ALPHABET.iter().map(move |c| format!("{t}{c}")))
            .collect();
        all.extend_from_slice(&last);
    }
    all
}

/// Which of `texts` the compiler takes without error, from one compile of a file with
/// text `i` on line `i + 2`.
fn compiler_accepts(texts: &[String]) -> Vec<bool> {
    let dir = std::env::temp_dir().join(format!("splise-literal-check-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("making a temporary directory");
    let source: PathBuf = dir.join("texts.rs");
    let mut file = String::from("macro_rules! one { ($t:literal) => {} }\n");
    for text in texts {
        file.push_str(&format!("one!({text});\n"));
    }
    fs::write(&source, file).expect("writing the generated file");
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(&rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata"])
        .arg("--error-format=short")
        .arg("-o")
        .arg(dir.join("texts.rmeta"))
        .arg(&source)
        .output()
        .unwrap_or_else(|e| panic!("running {rustc:?}: {e}"));
    fs::remove_dir_all(&dir).ok();
    let stderr = String::from_utf8_lossy(&output.stderr);

    let mut refused = HashSet::new();
    for (number, line) in error_lines(&stderr, &source) {
        assert!(
            (2..texts.len() + 2).contains(&number),
            "a diagnostic on no text's line: {line}"
        );
        refused.insert(number - 2);
    }
    (0..texts.len()).map(|i| !refused.contains(&i)).collect()
}

/// The errors of short diagnostics on `source` (`PATH:LINE:COLUMN: error...`), each
/// with its line number and the whole line.
fn error_lines<'a>(stderr: &'a str, source: &Path) -> Vec<(usize, &'a str)> {
    let prefix = format!("{}:", source.display());
    let mut errors = Vec::new();
    for line in stderr.lines() {
        let Some(rest) = line.strip_prefix(&prefix) else {
            continue;
        };
        let mut fields = rest.splitn(3, ':');
        let number: usize = fields.next().and_then(|n| n.parse().ok()).unwrap_or(0);
        let message = fields.nth(1).unwrap_or("").trim_start();
        if message.starts_with("error") {
            errors.push((number, line));
        }
    }
    errors
}

#[test]
fn engine_agrees_with_the_compiler_on_short_numeric_texts() {
    let texts = texts();
    let compiler = compiler_accepts(&texts);
    let verdict = |t: &str| compiler[texts.iter().position(|x| x == t).expect("a control text")];
    // Controls for the method: a lexer error on one line must not hide the macro
    // errors of later lines, nor a suffix count as an error.
    for (text, valid) in [("1", true), ("1u", true), ("0b", false), ("1-", false)] {
        assert_eq!(verdict(text), valid, "the compiler's verdict on {text:?}");
    }

    let disagreements: Vec<String> = texts
        .iter()
        .zip(&compiler)
        .filter(|(t, &c)| engine_accepts(t) != c)
        .map(|(t, &c)| format!("{t:?}: compiler {c}, engine {}", !c))
        .collect();
    let valid = compiler.iter().filter(|&&c| c).count();
    println!(
        "{} texts, {valid} of them one valid literal token",
        texts.len()
    );
    assert!(
        disagreements.is_empty(),
        "{} of {} texts judged otherwise than by the compiler, first:\n{}",
        disagreements.len(),
        texts.len(),
        disagreements[..disagreements.len().min(20)].join("\n")
    );
}

/// What the engine makes of a joined name marked `:raw` (`core/probes/probes.h`).
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
enum Raw {
    /// No raw identifier can have the name.
    Refused,
    /// A keyword of some edition: made a raw identifier.
    Keyword,
    /// Made as if unmarked.
    Plain,
}

fn engine_raw(word: &str) -> Raw {
    // SAFETY: the engine reads `word.len()` bytes of `word` and keeps no pointer.
    match unsafe { splise_raw_probe(word.as_ptr().cast(), word.len()) } {
        0 => Raw::Refused,
        1 => Raw::Keyword,
        2 => Raw::Plain,
        n => panic!("the raw probe answered {n}"),
    }
}

/// Names for the compiler to judge: the keywords of every edition, strict and reserved,
/// the weak ones, the path roots, and near misses. The compiler is the oracle, so a
/// word may be here whatever it is.
const WORDS: &[&str] = &[
    "as",
    "break",
    "const",
    "continue",
    "crate",
    "else",
    "enum",
    "extern",
    "false",
    "fn",
    "for",
    "if",
    "impl",
    "in",
    "let",
    "loop",
    "match",
    "mod",
    "move",
    "mut",
    "pub",
    "ref",
    "return",
    "self",
    "Self",
    "static",
    "struct",
    "super",
    "trait",
    "true",
    "type",
    "unsafe",
    "use",
    "where",
    "while",
    "async",
    "await",
    "dyn",
    "abstract",
    "become",
    "box",
    "do",
    "final",
    "macro",
    "override",
    "priv",
    "typeof",
    "unsized",
    "virtual",
    "yield",
    "try",
    "gen",
    "_",
    "union",
    "macro_rules",
    "raw",
    "safe",
    "auto",
    "default",
    "static_",
    "r",
    "Type",
    "types",
    "Fn",
    "FN",
    "main",
    "x",
    "selff",
    "Super",
    "async_",
    "awaits",
    "dyn_",
    "generic",
    "tryy",
    "yields",
    "unio",
    "frozen",
    "catch",
    "sizeof",
    "alignof",
    "offsetof",
    "pure",
    "proc",
    "is",
    "of",
];

/// The compiler's verdicts on each word, from one compile per edition: whether
/// `fn r#WORD` is refused, and whether `fn WORD` is refused in some edition.
fn compiler_raw(words: &[&str]) -> Vec<Raw> {
    let dir = std::env::temp_dir().join(format!("splise-raw-check-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("making a temporary directory");
    let source: PathBuf = dir.join("words.rs");
    // Word `i` is on lines `2 i + 1` (plain) and `2 i + 2` (raw).
    let mut file = String::new();
    for (i, word) in words.iter().enumerate() {
        file.push_str(&format!("mod p{i} {{ fn {word}() {{}} }}\n"));
        file.push_str(&format!("mod r{i} {{ fn r#{word}() {{}} }}\n"));
    }
    fs::write(&source, file).expect("writing the generated file");
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut keyword = vec![false; words.len()];
    let mut refused = vec![false; words.len()];
    for edition in ["2015", "2018", "2021", "2024"] {
        let output = Command::new(&rustc)
            .arg(format!("--edition={edition}"))
            .args([
                "--crate-type=lib",
                "--emit=metadata",
                "--error-format=short",
            ])
            .args(["-A", "dead_code", "-A", "non_snake_case"])
            .arg("-o")
            .arg(dir.join("words.rmeta"))
            .arg(&source)
            .output()
            .unwrap_or_else(|e| panic!("running {rustc:?}: {e}"));
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !stderr.contains("invalid value") && !stderr.contains("unknown edition"),
            "{rustc:?} does not know edition {edition}: {stderr}"
        );
        for (number, line) in error_lines(&stderr, &source) {
            assert!(
                (1..=2 * words.len()).contains(&number),
                "a diagnostic on no word's line: {line}"
            );
            let word = (number - 1) / 2;
            if number % 2 == 1 {
                keyword[word] = true;
            } else {
                refused[word] = true;
            }
        }
    }
    fs::remove_dir_all(&dir).ok();
    (0..words.len())
        .map(|i| match (refused[i], keyword[i]) {
            (true, _) => Raw::Refused,
            (false, true) => Raw::Keyword,
            (false, false) => Raw::Plain,
        })
        .collect()
}

#[test]
fn engine_agrees_with_the_compiler_on_raw_names() {
    let compiler = compiler_raw(WORDS);
    let verdict = |w: &str| compiler[WORDS.iter().position(|x| *x == w).expect("a control word")];
    // Controls for the method: each kind, an edition's own keyword, and a plain word
    // after a refused one.
    for (word, raw) in [
        ("fn", Raw::Keyword),
        ("dyn", Raw::Keyword),
        ("gen", Raw::Keyword),
        ("self", Raw::Refused),
        ("_", Raw::Refused),
        ("union", Raw::Plain),
        ("r", Raw::Plain),
    ] {
        assert_eq!(verdict(word), raw, "the compiler's verdict on {word:?}");
    }
    let disagreements: Vec<String> = WORDS
        .iter()
        .zip(&compiler)
        .filter(|(w, &c)| engine_raw(w) != c)
        .map(|(w, &c)| format!("{w:?}: compiler {c:?}, engine {:?}", engine_raw(w)))
        .collect();
    assert!(
        disagreements.is_empty(),
        "{} of {} names judged otherwise than by the compiler:\n{}",
        disagreements.len(),
        WORDS.len(),
        disagreements.join("\n")
    );
}
