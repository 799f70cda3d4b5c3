//! Build identifiers, lifetimes, literals and doc strings from pieces inside
//! `macro_rules!` macros.
//!
//! A `macro_rules!` macro can pass names around but cannot make new ones: writing
//! `get_$field` gives two tokens, not the identifier `get_x`. Wrap the generated
//! code in [`splise!`], [`item!`] or [`expr!`] (three names for the same macro) and
//! write `[<get_ $field>]` instead: the bracket group is replaced by one identifier
//! joined from its pieces.
//!
//! ```
//! macro_rules! getters {
//!     ($name:ident { $($field:ident: $ty:ty),* }) => {
//!         splise::item! {
//!             pub struct $name { $($field: $ty),* }
//!
//!             impl $name {
//!                 $(
//!                     #[doc = "Returns the `" $field "` field."]
//!                     pub fn [<get_ $field>](&self) -> &$ty { &self.$field }
//!                 )*
//!             }
//!         }
//!     };
//! }
//!
//! getters!(Point { x: i32, y: i32 });
//!
//! let p = Point { x: 1, y: 2 };
//! assert_eq!((*p.get_x(), *p.get_y()), (1, 2));
//! ```
//!
//! # What building it needs
//!
//! - **A C++17 compiler**: g++, clang++ or MSVC. splise's engine is C++17, which
//!   its build script compiles. It uses the compiler that `CXX` names, otherwise
//!   `c++` (on Windows, Visual Studio's `cl.exe` for MSVC targets and `g++` for GNU
//!   ones), and stops with a message naming the packages that provide one when
//!   there is none. Only the C library is linked: no C++ library enters the
//!   compiler.
//! - **Rust 1.65** or newer.
//!
//! | Host | How it is tested |
//! |---|---|
//! | x86_64 and i686 Linux; x86_64 Windows, GNU (under Wine); aarch64 Linux (under qemu, but the doctests) | the test suite, inside a real rustc of the host |
//! | s390x Linux (under qemu) | the engine's own unit tests |
//! | Windows, MSVC; macOS, arm64 and x86_64; Linux, musl | the build only, its objects checked |
//!
//! # What the macros do
//!
//! The macros do three things with their input, and hand everything else back
//! unchanged, with its spans:
//!
//! 1. [Operations](#operations) `[< ... >]` join their pieces into one identifier,
//!    lifetime or literal.
//! 2. [Attribute values](#joined-attribute-values) of several string-like pieces,
//!    as in `#[doc = "Returns " $what "."]`, become one string literal; with
//!    macro calls among them, as in `#[doc = "Wraps " stringify!($t) "."]`, one
//!    `concat!` call.
//! 3. [Invisible groups](#macro-variables-and-invisible-groups) that the compiler
//!    puts around macro variables are dissolved where they would get in the way.
//!
//! Mistakes in the pieces are ordinary [compile errors](#errors) on the tokens at
//! fault.
//!
//! # The three macros
//!
//! [`splise!`], [`item!`] and [`expr!`] behave identically; the names only tell a
//! reader where the invocation stands. Their input can be anything: items,
//! statements, an expression, or a whole `impl` block. Operations are found at any
//! depth of nesting.
//!
//! ```
//! splise::item! {
//!     fn [<answer _ 42>]() -> u32 { 42 }
//! }
//!
//! let n = splise::expr!([<answer_ 42>]());
//! assert_eq!(n, 42);
//! ```
//!
//! # Operations
//!
//! An operation is a bracket group whose contents are a `<`, one or more pieces,
//! and a `>`. Its pieces are joined in order, with nothing between them:
//!
//! | Piece | Contributes | Example | Joined |
//! |---|---|---|---|
//! | identifier | its name; a raw identifier without `r#` | `[<get_ x>]`, `[<x r#type>]` | `get_x`, `xtype` |
//! | `_` | an underscore | `[<a _ b>]` | `a_b` |
//! | string literal | its text without the quotes, `-` becomes `_` | `[<"foo-bar" _baz>]` | `foo_bar_baz` |
//! | raw string `r"..."` | its text without `r` and the quotes | `[<r"ab" c>]` | `abc` |
//! | character literal | the character; `'\u{..}'` gives the character it names | `[<a 'b' '\u{63}'>]` | `abc` |
//! | integer literal | as written, suffix included | `[<x 1u8>]` | `x1u8` |
//! | `'` | puts one `'` at the front of the result: a lifetime | `[<'a _b>]` | `'a_b` |
//! | `env!("NAME")` | the value of an environment variable, `-` becomes `_` | `[<v_ env!("CARGO_PKG_NAME")>]` | `v_splise` |
//! | `:lower`, `:upper`, `:snake`, `:camel`, `:pascal`, `:lower_camel`, `:kebab` | converts the piece just before it | `[<Point:snake>]` | `point` |
//! | `:raw` | marks the result: a keyword becomes a raw identifier | `[<Type:lower:raw>]` | `r#type` |
//! | `::` | separates the segments of a [path](#paths), each joined on its own | `[<m _impl :: f _x>]` | `m_impl::f_x` |
//!
//! A macro variable is a piece as well: `$field:ident` gives its identifier, and a
//! variable of another fragment kind (`$t:ty`, `$l:literal`, `$p:path`,
//! `$lt:lifetime`) gives the pieces it holds.
//!
//! ```
//! macro_rules! joined {
//!     ($($piece:tt)*) => { splise::expr!(stringify!([< $($piece)* >])) };
//! }
//!
//! assert_eq!(joined!(get_ x), "get_x");
//! assert_eq!(joined!(x r#type), "xtype");
//! assert_eq!(joined!(a _ b), "a_b");
//! assert_eq!(joined!("foo-bar" _baz), "foo_bar_baz");
//! assert_eq!(joined!(r"ab" c), "abc");
//! assert_eq!(joined!(a 'b' '\u{63}'), "abc");
//! assert_eq!(joined!(x 1u8), "x1u8");
//! assert_eq!(joined!('a _b), "'a_b");
//! assert_eq!(joined!(a 'b), "'ab");
//!
//! macro_rules! builder_of {
//!     ($t:ty) => { splise::expr!(stringify!([<$t Builder>])) };
//! }
//! assert_eq!(builder_of!(Point), "PointBuilder");
//! ```
//!
//! Byte literals and byte strings, floats, and strings holding `#`, `\`, `.` or
//! `+` (escapes, raw strings with `#`, exponents) cannot be pieces: they are
//! refused with "unsupported literal".
//!
//! ## What the joined text becomes
//!
//! - A literal when it begins with an ASCII digit: `[<1 u8>]` is the literal
//!   `1u8`, `[<1 _000 u32>]` is `1_000u32`.
//! - A lifetime when an apostrophe is among the pieces, wherever it stands:
//!   `[<'a b>]` and `[<a 'b>]` are both `'ab`. At most one apostrophe is allowed.
//! - An identifier otherwise. It is raw only when the operation is marked
//!   [`:raw`](#raw-identifiers) and the result is a keyword, so a joined
//!   keyword such as `[<f n>]` is the keyword `fn`.
//!
//! The identifier or lifetime carries the span of the whole `[< ... >]` group, so
//! it has the hygiene of the place where the operation is written (see
//! [Limits](#limits)); a literal gets the span the compiler gives new literals.
//!
//! ```
//! macro_rules! borrowing {
//!     ($name:ident) => {
//!         splise::item! {
//!             fn $name<[<'src _ $name>]>(text: &[<'src _ $name>] str) -> &[<'src _ $name>] str {
//!                 &text[..1]
//!             }
//!         }
//!     };
//! }
//! borrowing!(first);
//! assert_eq!(first("xyz"), "x");
//!
//! let n = splise::expr!([<1 _000 u32>]);
//! assert_eq!(n, 1_000u32);
//!
//! // A joined keyword is the keyword.
//! splise::item! { [<f n>] keyword() -> u8 { 1 } }
//! assert_eq!(keyword(), 1);
//! ```
//!
//! ## Paths
//!
//! A `::` among the pieces, written or inside a `$p:path` or `$t:ty` variable,
//! separates the segments of a path, and the result is that path. Each segment is
//! joined from its own pieces, with the modifiers and the errors above. A variable
//! holding a path gives its segments: the pieces before it join its first segment
//! and those after it its last, and a modifier right after it converts its last
//! segment only. A leading `::` is kept.
//!
//! A segment that is one identifier alone is kept as it came, with its span and
//! raw flag, so that `$crate`, `crate`, `self`, `super` and `Self` keep their
//! meaning; a joined segment carries the span of the `[< ... >]` group, and so do
//! the `::` between segments. A path can be a type, an expression, a pattern or
//! the path of a `use`.
//!
//! ```
//! mod model {
//!     pub struct PointBuilder(pub u8);
//!     pub fn point_new() -> u8 { 1 }
//! }
//!
//! macro_rules! builder {
//!     ($t:ty) => {
//!         splise::item! {
//!             fn builder() -> [<$t Builder>] { [<$t Builder>](2) }
//!             fn new() -> u8 { [<$t:snake _new>]() }
//!             use [<$t Builder>] as Builder;
//!         }
//!     };
//! }
//! builder!(model::Point);
//! let Builder(two) = builder();
//! assert_eq!((new(), two), (1, 2));
//!
//! macro_rules! joined {
//!     ($($piece:tt)*) => { splise::expr!(stringify!([< $($piece)* >])) };
//! }
//! macro_rules! getter_of {
//!     ($p:path) => { splise::expr!(stringify!([<get_ $p>])) };
//! }
//! // stringify! writes the `::` that a macro made with spaces around it.
//! assert_eq!(joined!(::std::io:: Error Kind), ":: std :: io :: ErrorKind");
//! assert_eq!(joined!(m _impl :: f _x), "m_impl :: f_x");
//! assert_eq!(joined!(m :: Type:lower:raw), "m :: r#type");
//! assert_eq!(getter_of!(a::b), "get_a :: b");
//! ```
//!
//! An empty segment (`[<a :: :: b>]`, `[<a ::>]`) and a `'` in a path are refused;
//! a type with generic arguments, such as `Vec<u8>`, is no path of pieces and
//! fails with "unexpected punct" on its `<`.
//!
//! ## Case modifiers
//!
//! A `:` followed by a modifier name converts the piece just before it (only that
//! piece; a modifier after a modifier converts the result of the first). The case
//! mappings are Unicode 17.0's full mappings: those of Rust's `str::to_lowercase`
//! and `str::to_uppercase` on a toolchain whose `char::UNICODE_VERSION` is 17.0.
//! An older toolchain's differ on the characters that later versions added.
//!
//! | Modifier | Does | Example | Joined |
//! |---|---|---|---|
//! | `:lower` | lowercase | `[<FOO:lower _bar>]` | `foo_bar` |
//! | `:upper` | uppercase, a character may become several | `[<"straße":upper>]` | `STRASSE` |
//! | `:snake` | `_` before each uppercase letter that neither starts the piece nor follows `_`, then lowercase | `[<FooBar:snake>]` | `foo_bar` |
//! | `:camel`, `:pascal` | uppercases the first character and each one after `_`, drops the `_`, lowercases a character after an uppercase one: PascalCase | `[<foo_bar:camel>]`, `[<foo_bar:pascal>]` | `FooBar` |
//! | `:lower_camel` | as `:camel`, but the first character (past any `_`) is lowercased | `[<foo_bar:lower_camel>]` | `fooBar` |
//! | `:kebab` | as `:snake`, then every `_` becomes `-` (for attribute values) | `#[doc = "--" MaxWait:kebab]` | `#[doc = "--max-wait"]` |
//!
//! `:pascal` is `:camel` under the name that other tools give it; both give
//! `FooBar`. `:pascal`, `:lower_camel` and `:kebab` are additions of this crate,
//! as is [`:raw`](#raw-identifiers). `:lower_camel` is for names that must match
//! another language's: JSON fields, JavaScript and WebAssembly bindings. A function or
//! field named with it needs `#[allow(non_snake_case)]`, or the compiler warns
//! that the name is not snake case. `:kebab` is for command-line flags,
//! configuration keys and JSON fields, as in `#[serde(rename = "" $field:kebab)]`;
//! since no identifier holds a `-`, it is useful in [attribute
//! values](#joined-attribute-values) only.
//!
//! ```
//! macro_rules! joined {
//!     ($($piece:tt)*) => { splise::expr!(stringify!([< $($piece)* >])) };
//! }
//!
//! assert_eq!(joined!(FOO:lower _bar), "foo_bar");
//! assert_eq!(joined!(FooBar:snake), "foo_bar");
//! assert_eq!(joined!(FooBar:snake:upper), "FOO_BAR");
//! assert_eq!(joined!(foo_bar:camel), "FooBar");
//! assert_eq!(joined!(FOO_BAR:camel), "FooBar");
//! assert_eq!(joined!(foo_bar:pascal), "FooBar");
//! assert_eq!(joined!(a b:upper), "aB");
//! assert_eq!(joined!(user_id:lower_camel), "userId");
//! assert_eq!(joined!(FooBar:lower_camel), "fooBar");
//! assert_eq!(joined!(XMLParser:lower_camel), "xmlparser");
//!
//! // Unicode case mappings, with the Greek final sigma when lowercasing.
//! assert_eq!(joined!("straße":upper), "STRASSE");
//! assert_eq!(joined!("ΟΔΟΣ":lower), "οδος");
//! assert_eq!(joined!("été_x":camel), "ÉtéX");
//!
//! // :kebab, where a `-` can stand: in an attribute value.
//! macro_rules! doc_of {
//!     (#[doc = $doc:literal]) => { $doc };
//! }
//! macro_rules! flag_doc {
//!     ($field:ident) => { splise::expr!(doc_of!(#[doc = "--" $field:kebab])) };
//! }
//! assert_eq!(flag_doc!(MaxWaitMs), "--max-wait-ms");
//! assert_eq!(flag_doc!(XMLParser), "--x-m-l-parser");
//!
//! // A :lower_camel method name.
//! struct User;
//! impl User {
//!     splise::item! {
//!         #[allow(non_snake_case)]
//!         fn [<user_id:lower_camel>](&self) -> u8 { 1 }
//!     }
//! }
//! assert_eq!(User.userId(), 1);
//! ```
//!
//! ### How the modifiers treat names
//!
//! Acronyms, digits, underscores, mixed case and letters beyond ASCII follow
//! from the rules above, with nothing special for any of them:
//!
//! | Piece | `:snake` | `:camel`, `:pascal` | `:lower_camel` | `:kebab` |
//! |---|---|---|---|---|
//! | `XMLParser` | `x_m_l_parser` | `Xmlparser` | `xmlparser` | `x-m-l-parser` |
//! | `HTTPServer` | `h_t_t_p_server` | `Httpserver` | `httpserver` | `h-t-t-p-server` |
//! | `foo1bar` | `foo1bar` | `Foo1bar` | `foo1bar` | `foo1bar` |
//! | `TMPG_M2HH3` | `t_m_p_g_m2_h_h3` | `TmpgM2Hh3` | `tmpgM2Hh3` | `t-m-p-g-m2-h-h3` |
//! | `k8s` | `k8s` | `K8s` | `k8s` | `k8s` |
//! | `_x` | `_x` | `X` | `x` | `-x` |
//! | `x_` | `x_` | `X` | `x` | `x-` |
//! | `a__b` | `a__b` | `AB` | `aB` | `a--b` |
//! | `fooBAR` | `foo_b_a_r` | `FooBar` | `fooBar` | `foo-b-a-r` |
//! | `Straße` | `straße` | `Straße` | `straße` | `straße` |
//! | `ΟΔΟΣ` | `ο_δ_ο_σ` | `Οδοσ` | `οδοσ` | `ο-δ-ο-σ` |
//!
//! So an acronym is split letter by letter by `:snake` and `:kebab`, and loses its
//! capitals after the first in the camel forms; a digit is neither upper nor lower
//! case, so it splits nothing and the letter after it keeps its case; the camel
//! forms drop every `_`, and `:snake` keeps them. `ß` stays, since none of these
//! uppercases it (`:upper` makes it `SS`). The `Σ` of `ΟΔΟΣ` becomes the final `ς`
//! only under `:lower`, which lowercases the piece as a whole: after the `_` of
//! `:snake` it no longer ends a word, and the camel forms lowercase one character
//! at a time.
//!
//! Each row, through the real macro, in attribute values, where every result
//! can stand (in an operation the conversions are the same):
//!
//! ```
//! macro_rules! doc_of {
//!     (#[doc = $doc:literal]) => { $doc };
//! }
//! macro_rules! row {
//!     ($piece:tt) => {{
//!         let camel = splise::expr!(doc_of!(#[doc = "" $piece:camel]));
//!         assert_eq!(splise::expr!(doc_of!(#[doc = "" $piece:pascal])), camel);
//!         [
//!             splise::expr!(doc_of!(#[doc = "" $piece:snake])),
//!             camel,
//!             splise::expr!(doc_of!(#[doc = "" $piece:lower_camel])),
//!             splise::expr!(doc_of!(#[doc = "" $piece:kebab])),
//!         ]
//!     }};
//! }
//!
//! assert_eq!(row!(XMLParser), ["x_m_l_parser", "Xmlparser", "xmlparser", "x-m-l-parser"]);
//! assert_eq!(row!(HTTPServer), ["h_t_t_p_server", "Httpserver", "httpserver", "h-t-t-p-server"]);
//! assert_eq!(row!(foo1bar), ["foo1bar", "Foo1bar", "foo1bar", "foo1bar"]);
//! assert_eq!(row!(TMPG_M2HH3), ["t_m_p_g_m2_h_h3", "TmpgM2Hh3", "tmpgM2Hh3", "t-m-p-g-m2-h-h3"]);
//! assert_eq!(row!(k8s), ["k8s", "K8s", "k8s", "k8s"]);
//! assert_eq!(row!(_x), ["_x", "X", "x", "-x"]);
//! assert_eq!(row!(x_), ["x_", "X", "x", "x-"]);
//! assert_eq!(row!(a__b), ["a__b", "AB", "aB", "a--b"]);
//! assert_eq!(row!(fooBAR), ["foo_b_a_r", "FooBar", "fooBar", "foo-b-a-r"]);
//! assert_eq!(row!("Straße"), ["straße", "Straße", "straße", "straße"]);
//! assert_eq!(row!("ΟΔΟΣ"), ["ο_δ_ο_σ", "Οδοσ", "οδοσ", "ο-δ-ο-σ"]);
//! ```
//!
//! ## Raw identifiers
//!
//! `:raw` keeps a name usable when a join makes a keyword. With `$v` holding
//! `Type`, `[<$v:lower>]` is the keyword `type`, which no longer parses as a
//! name; `[<$v:lower:raw>]` is the raw identifier `r#type`. `:raw` converts
//! nothing: it stands after a piece like a modifier and marks the whole result,
//! however often it is written (`[<Loop:raw:lower>]` is `r#loop` too). Then:
//!
//! - a result that is a keyword of any edition (`as`, `async`, `fn`, `gen`,
//!   `type`, `try`, `yield` and the rest, reserved ones such as `abstract` and
//!   `become` included) becomes a raw identifier, with the span of the operation;
//! - a result that would be a literal or a lifetime, or is `self`, `Self`,
//!   `super`, `crate` or `_`, fails, as in `` `"self"` cannot be a raw identifier ``;
//! - any other result is the plain identifier it would be without `:raw`; weak
//!   keywords such as `union` and `macro_rules` are ordinary names.
//!
//! `:raw` is an addition of this crate, and is known in operations only: in an
//! attribute value it is an unsupported modifier.
//!
//! ```
//! macro_rules! fields {
//!     ($name:ident { $($variant:ident),* }) => {
//!         splise::item! {
//!             pub struct $name { $(pub [<$variant:lower:raw>]: u32),* }
//!         }
//!     };
//! }
//! fields!(Counts { Type, Loop, Name });
//! let c = Counts { r#type: 1, r#loop: 2, name: 3 };
//! assert_eq!(c.r#type + c.r#loop + c.name, 6);
//!
//! macro_rules! joined {
//!     ($($piece:tt)*) => { splise::expr!(stringify!([< $($piece)* >])) };
//! }
//! assert_eq!(joined!(Type:lower:raw), "r#type");
//! assert_eq!(joined!(get_ type:raw), "get_type");
//! assert_eq!(joined!(union:raw), "union");
//! ```
//!
//! `:snake` puts an underscore before every uppercase letter, so an acronym is
//! split letter by letter: `[<XMLParser:snake>]` is `x_m_l_parser`.
//!
//! ## `env!` pieces
//!
//! `env!("NAME")` stands for the value of the environment variable `NAME` as the
//! compiler sees it while it expands the macro, with every `-` replaced by `_`.
//! Cargo sets `CARGO_PKG_NAME` and its kin for every crate it builds; a variable
//! that is not set (or is not valid UTF-8) is a compile error.
//!
//! ```
//! // This doctest is built by Cargo for the package `splise`.
//! let name = splise::expr!(stringify!([<crate_ env!("CARGO_PKG_NAME"):upper>]));
//! assert_eq!(name, "crate_SPLISE");
//! ```
//!
//! The argument must be one string literal, plain or raw, and names the variable
//! as the compiler's own `env!` reads it: `env!("CARGO\x5fPKG_NAME")` and
//! `env!(r"CARGO_PKG_NAME")` read `CARGO_PKG_NAME`, while a message quotes the
//! name as written. Cargo does not know that the expansion read the variable, so
//! changing a variable of your own does not rebuild the crate by itself; use a
//! build script's `cargo:rerun-if-env-changed=NAME` when that matters.
//!
//! # Joined attribute values
//!
//! Inside the input, an attribute `#[path = value]` (or `#![...]`) whose value is
//! two or more string-like pieces gets one string literal as its value: the pieces
//! joined, with case modifiers applied. This is how a doc comment mentions a macro
//! variable. String-like pieces are string literals (raw ones included), numbers,
//! identifiers (also the results of operations), `'`, case modifiers, and macro
//! variables holding one of these. Entries of an attribute list are joined the
//! same way: `#[deprecated(note = "use " $new " instead")]`.
//!
//! ```
//! macro_rules! constants {
//!     ($($name:ident = $value:expr),*) => {
//!         splise::item! {
//!             $(
//!                 #[doc = "The value of `" $name "`, as a `u32`."]
//!                 pub const [<$name:upper>]: u32 = $value;
//!
//!                 #[deprecated(note = "use " [<$name:upper>] " instead")]
//!                 pub const [<OLD_ $name:upper>]: u32 = $value;
//!             )*
//!         }
//!     };
//! }
//! constants!(width = 640, height = 480);
//! assert_eq!(WIDTH * HEIGHT, 307_200);
//!
//! // What the compiler sees, made visible with `stringify!`:
//! macro_rules! seen {
//!     ($($t:tt)*) => { stringify!($($t)*) };
//! }
//! macro_rules! documented {
//!     ($t:ident) => { splise::expr!(seen!(#[doc = "Makes a " $t " value."] fn f() {})) };
//! }
//! assert_eq!(documented!(Point), r#"#[doc = "Makes a Point value."] fn f() {}"#);
//! ```
//!
//! Only the shape counts, never the attribute's name. An attribute whose value is
//! one piece, or holds anything else (an operator, a byte string, a character
//! literal), is left as written.
//!
//! ## Macro calls in attribute values
//!
//! A value may also hold macro calls: a path, `!` and one group, such as
//! `stringify!($t)`, `concat!(...)`, `env!("NAME")`, `include_str!("doc.md")` or
//! a macro of your own. When every other piece is string-like, the value becomes
//! one `::core::concat!(...)` call, which the compiler expands in attribute values
//! (`doc`, `deprecated`, `must_use`, and these inside `cfg_attr`): each macro call
//! is passed to it with its tokens as they came (operations inside it replaced),
//! and each run of the other pieces between them is joined into one string
//! literal, as above. This is how a doc comment names a type: a `$t:ty` is no
//! string-like piece, but `stringify!($t)` is a macro call.
//!
//! ```
//! macro_rules! wrapper {
//!     ($name:ident($t:ty), $field:ident) => {
//!         splise::item! {
//!             #[doc = "Wraps `" stringify!($t) "` as " [<$field:snake>] "."]
//!             pub struct $name(pub $t);
//!         }
//!     };
//! }
//! // The doc text is "Wraps `Vec<u8>` as field_name."
//! wrapper!(Bytes(Vec<u8>), FieldName);
//!
//! // What the compiler sees, made visible with `stringify!`:
//! macro_rules! seen {
//!     ($($t:tt)*) => { stringify!($($t)*) };
//! }
//! assert_eq!(
//!     // (without the spaces, which differ from one toolchain to the next)
//!     splise::expr!(seen!(#[doc = "v" env!("CARGO_PKG_VERSION") "-" x:upper])).replace(' ', ""),
//!     r#"#[doc=::core::concat!("v",env!("CARGO_PKG_VERSION"),"-X")]"#,
//! );
//! ```
//!
//! - A value with no macro call is one string literal, as above; one that is a
//!   single macro call and nothing else is left as written. Inside a splise
//!   operation, `env!("NAME")` is still an [`env!` piece](#env-pieces), read by
//!   splise itself.
//! - A modifier cannot follow a macro call, since its text is not known when
//!   splise runs: `#[doc = stringify!($t) :lower]` is an error. An identifier
//!   right after a `:` or a `'` is a modifier's or a lifetime's name, never a
//!   macro call: `#[doc = "a" :kebab!()]` is left as written.
//! - Entries of attribute lists are treated the same way, as in
//!   `#[cfg_attr(feature = "x", doc = "a " stringify!($t))]`. Where the compiler
//!   takes no macro call, as in `#[deprecated(note = ...)]`, its own error says
//!   so, on the list's group.
//! - The `::core::concat!` path, its parentheses and commas are located at the
//!   attribute (the brackets, or the list's group) with the invocation's name
//!   resolution, so the path finds the crate `core` in every edition; the joined
//!   literals carry the attribute's span, as a joined value does.
//!
//! # Macro variables and invisible groups
//!
//! The compiler wraps a macro variable of most fragment kinds (`$t:ty`, `$e:expr`,
//! `$p:path`, `$l:literal`, ...) in an invisible group that keeps its tokens
//! together. Inside the macros' input:
//!
//! - inside an operation, an invisible group's tokens are pieces like any other;
//! - a group that holds exactly one path (`a::b::C`), one literal or one lifetime
//!   is replaced by its tokens, so `$p::new()` with `$p:path` parses;
//! - any invisible group right before or after a `::` is replaced by its tokens, so
//!   `$t::new()` works for `$t:ty` holding `Vec::<u8>`;
//! - every other invisible group stays, so `$e * 2` with `$e:expr` holding `1 + 2`
//!   is still 6;
//! - inside attributes, groups are not unwrapped; a group holding one string-like
//!   token counts as that token when the value is joined.
//!
//! ```
//! macro_rules! new_of {
//!     ($t:ty) => { splise::expr!($t::new()) };
//! }
//! let v: Vec<u8> = new_of!(Vec::<u8>);
//! assert!(v.is_empty());
//! let s: String = new_of!(String);
//! assert!(s.is_empty());
//!
//! macro_rules! twice {
//!     ($e:expr) => { splise::expr!($e * 2) };
//! }
//! assert_eq!(twice!(1 + 2), 6);
//! ```
//!
//! # Errors
//!
//! A malformed operation or attribute value does not make the macro fail: its
//! whole output becomes one `compile_error!` whose message points at the tokens at
//! fault. Every message a user can meet:
//!
//! | Message | Cause | Example |
//! |---|---|---|
//! | `unexpected punct` | a punctuation mark other than `'`, `:` and `_` | `[<a - b>]` |
//! | `unexpected token` | a parenthesised, bracketed or braced group | `[<a (b)>]` |
//! | `unsupported literal` | a literal that cannot be part of a name | `[<get_ 1.5>]`, `[<a b'x'>]` |
//! | ``expected identifier after `:` `` | a `:` without a modifier name | `[<x:>]`, `[<x: :y>]` |
//! | `a path segment cannot be empty` | a `::` with no piece before it, other than a leading one, or none after it | `[<a :: :: b>]`, `[<a ::>]` |
//! | `a lifetime cannot be a path` | a `'` in an operation with a `::` | `[<'a :: b>]` |
//! | `unsupported modifier` | a name other than those above, which are lower case, or `:raw` in an attribute value | `[<x:Upper>]`, `#[doc = "a" :raw]` |
//! | `unexpected modifier` | a modifier with no piece before it | `[<:lower x>]` |
//! | `unexpected lifetime` | a second `'` | `[<'a 'b>]` |
//! | `no such env var: "UNSET"` | the variable is not set, or not UTF-8 | `[<x env!("UNSET")>]` |
//! | ``expected `(` `` | `env!` not followed by parentheses | `[<x env!["A"]>]`, `[<x env!>]` |
//! | ``expected `(` after `env!` `` | `env!` as the last tokens of an invisible group, which only another proc macro can hand over (no `macro_rules!` fragment ends in `env!`) | |
//! | `expected string literal as argument to env! macro` | empty parentheses | `[<x env!()>]` |
//! | `expected string literal` | anything but a string literal, plain or raw, without prefix or suffix | `[<x env!(A)>]` |
//! | `unexpected token in env! macro` | more than one token in the parentheses | `[<x env!("A", "B")>]` |
//! | `` `"ab c"` is not a valid identifier `` | the joined text is no identifier | `[<a "b c">]` |
//! | `` `"0x"` is not a valid literal `` | the joined text begins with a digit but is no literal | `[<0 x>]` |
//! | `` `"self"` cannot be a raw identifier `` | a result marked `:raw` that is a literal, a lifetime or a name no raw identifier can have | `[<self:raw>]` |
//! | `` `"A\\N"` is not a valid string literal `` | a joined attribute value does not read back as a string literal | `#[doc = "a\n" :upper]` |
//! | `a modifier cannot follow a macro call` | a modifier right after a macro call in an attribute value | `#[doc = stringify!(x) :upper]` |
//!
//! Messages beginning with "splise:" report a failure of the macro itself, which
//! should never happen; please report one if you see it.
//!
//! Each of the following fails to compile (which is all that rustdoc checks); its
//! comment gives the message the compiler shows, which the UI tests under
//! `tests/ui` check.
//!
//! ```compile_fail
//! splise::item! { fn [<a - b>]() {} } // unexpected punct
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<a (b)>]() {} } // unexpected token
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<get_ 1.5>]() {} } // unsupported literal
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x: :y>]() {} } // expected identifier after `:`
//! ```
//!
//! ```compile_fail
//! splise::item! { type T = [<a :: :: b>]; } // a path segment cannot be empty
//! ```
//!
//! ```compile_fail
//! splise::item! { fn f<'a>(x: &[<'a :: b>] u8) {} } // a lifetime cannot be a path
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x:Upper>]() {} } // unsupported modifier
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<:lower x>]() {} } // unexpected modifier
//! ```
//!
//! ```compile_fail
//! splise::item! { struct S<[<'a 'b>]>(&'a u8); } // unexpected lifetime
//! ```
//!
//! ```compile_fail
//! // no such env var: "SPLISE_DOC_SURELY_UNSET"
//! splise::item! { fn [<x env!("SPLISE_DOC_SURELY_UNSET")>]() {} }
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x env!["HOME"]>]() {} } // expected `(`
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x env!()>]() {} } // expected string literal as argument to env! macro
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x env!(HOME)>]() {} } // expected string literal
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<x env!("A", "B")>]() {} } // unexpected token in env! macro
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<a "b c">]() {} } // `"ab c"` is not a valid identifier
//! ```
//!
//! ```compile_fail
//! splise::item! { const Y: u8 = [<0 x>]; } // `"0x"` is not a valid literal
//! ```
//!
//! ```compile_fail
//! splise::item! { fn [<self:raw>]() {} } // `"self"` cannot be a raw identifier
//! ```
//!
//! ```compile_fail
//! splise::item! {
//!     // `"A\\N"` is not a valid string literal
//!     #[doc = "a\n" :upper]
//!     fn f() {}
//! }
//! ```
//!
//! ```compile_fail
//! splise::item! {
//!     // a modifier cannot follow a macro call
//!     #[doc = "Wraps " stringify!(Vec<u8>) :upper]
//!     fn f() {}
//! }
//! ```
//!
//! # Limits
//!
//! - Hygiene: a name made by an operation has the span of the `[< ... >]` group. An
//!   item (a function, a type, a constant) is visible wherever the macro's caller
//!   can see it, but a local variable or a label made inside a `macro_rules!` body
//!   is visible only to that body's own tokens, as any local written there would be.
//! - The macros see only the tokens of their own input. An operation in the
//!   output of another macro called inside them is not expanded, since that macro
//!   runs later: put the `splise::item!` inside that macro's body instead.
//! - Nothing is kept between invocations and no file is read; `env!` pieces are
//!   the only input besides the tokens.

use proc_macro::TokenStream;

#[cfg(test)]
mod literal_check;
#[cfg(test)]
mod unicode_check;

// The checks of literal_check and unicode_check call the engine's test probes, which
// only a build with SPLISE_PROBES=1 has; without them the run lists them as ignored.
#[cfg(all(test, not(splise_probes)))]
mod without_probes {
    #[test]
    #[ignore = "needs SPLISE_PROBES=1, as tools/test-all sets: the engine against rustc's lexer"]
    fn literal_check() {}

    #[test]
    #[ignore = "needs SPLISE_PROBES=1, as tools/test-all sets: the engine against std's Unicode"]
    fn unicode_check() {}
}

// The engine's entry points (`core/abi.h`), in the archive that build.rs links.
static ENGINE: splise_host::Engine = splise_host::linked_engine!();

/// Expands every `[< ... >]` operation and joined attribute value in its input.
///
/// See the [crate documentation](crate) for the pieces, the case modifiers and
/// the errors.
///
/// ```
/// macro_rules! flags {
///     ($($flag:ident),*) => {
///         splise::splise! {
///             $(pub const [<$flag:upper>]: &str = stringify!([<$flag:camel>]);)*
///         }
///     };
/// }
/// flags!(read_only, hidden);
/// assert_eq!((READ_ONLY, HIDDEN), ("ReadOnly", "Hidden"));
/// ```
#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    // SAFETY: ENGINE holds the entry points of the engine that build.rs builds from core/.
    unsafe { splise_host::expand(input, &ENGINE) }
}

/// The same as [`splise!`], for item position.
///
/// ```
/// macro_rules! unit_types {
///     ($($name:ident),*) => {
///         splise::item! {
///             $(
///                 #[doc = "The unit `" $name "`."]
///                 #[derive(Debug, Clone, Copy, PartialEq)]
///                 pub struct [<$name:camel>](pub f64);
///             )*
///         }
///     };
/// }
/// unit_types!(meters, square_meters);
/// assert_eq!(SquareMeters(2.0), SquareMeters(2.0));
/// let _ = Meters(1.5);
/// ```
#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    splise(input)
}

/// The same as [`splise!`], for expression position.
///
/// ```
/// struct Config { max_depth: u32 }
/// impl Config {
///     fn get_max_depth(&self) -> u32 { self.max_depth }
/// }
///
/// macro_rules! get {
///     ($value:expr, $field:ident) => { splise::expr!($value.[<get_ $field>]()) };
/// }
/// assert_eq!(get!(Config { max_depth: 3 }, max_depth), 3);
/// ```
#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    splise(input)
}
