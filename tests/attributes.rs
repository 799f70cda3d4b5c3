//! Attribute values joined into one string literal, through the real compiler.

// Hands back what the (already rewritten) attribute holds.
macro_rules! doc_of {
    (#[doc = $doc:literal]) => {
        $doc
    };
}

macro_rules! attr_of {
    (#[$($attr:tt)*]) => {
        stringify!($($attr)*)
    };
}

macro_rules! constructor_doc {
    ($ret:ident) => {
        splise::expr!(doc_of!(#[doc = "Creates a new " $ret " value."]))
    };
}

#[test]
fn doc_value_from_a_macro_variable() {
    assert_eq!(constructor_doc!(Point), "Creates a new Point value.");
}

#[test]
fn pieces_keep_their_values() {
    let cases: &[(&str, &str)] = &[
        (splise::expr!(doc_of!(#[doc = "a\n" "b"])), "a\nb"),
        (splise::expr!(doc_of!(#[doc = r"a\b" "c"])), "a\\bc"),
        (
            splise::expr!(doc_of!(#[doc = r#"say "hi""# x])),
            "say \"hi\"x",
        ),
        (splise::expr!(doc_of!(#[doc = r"é" "a"])), "éa"),
        (splise::expr!(doc_of!(#[doc = "é" "a"])), "éa"),
        (splise::expr!(doc_of!(#[doc = "x" 1])), "x1"),
        (splise::expr!(doc_of!(#[doc = "x" r#type])), "xtype"),
        (splise::expr!(doc_of!(#[doc = "x" y:upper])), "xY"),
        (splise::expr!(doc_of!(#[doc = "a" 'b])), "'ab"),
        (splise::expr!(doc_of!(#[doc = "x" [<a b>]])), "xab"),
        (splise::expr!(doc_of!(#[doc = "x" [<type:raw>]])), "xtype"),
        // The identifier made is the compiler's, in NFC: e + U+0301 becomes U+00E9.
        (splise::expr!(doc_of!(#[doc = "x" [<"é">]])), "x\u{e9}"),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
}

#[test]
fn list_entries_are_joined_and_other_shapes_pass() {
    assert_eq!(
        splise::expr!(attr_of!(#[outer(x, doc = "a" "b")])),
        "outer(x, doc = \"ab\")"
    );
    assert_eq!(
        splise::expr!(attr_of!(#[a(b(doc = "x" "y"), c = "p" "q")])),
        "a(b(doc = \"xy\"), c = \"pq\")"
    );
    assert_eq!(
        splise::expr!(attr_of!(#[doc = "a" + "b"])),
        "doc = \"a\" + \"b\""
    );
    assert_eq!(splise::expr!(attr_of!(#[derive(Debug)])), "derive(Debug)");
}

macro_rules! documented {
    ($name:ident) => {
        splise::item! {
            #[doc = "The `" $name "` constant."]
            pub const [<$name:upper>]: &str = stringify!($name);
        }
    };
}

documented!(answer);

#[test]
fn doc_attributes_on_generated_items() {
    assert_eq!(ANSWER, "answer");
}

// `:kebab` spells names as command-line flags and configuration keys do.
macro_rules! doc {
    ($($value:tt)*) => {
        splise::expr!(doc_of!(#[doc = $($value)*]))
    };
}

macro_rules! renamed {
    ($f:ident) => {
        splise::expr!(attr_of!(#[serde(rename = "" $f:kebab)]))
    };
}

#[test]
fn kebab_case_values() {
    let cases: &[(&str, &str)] = &[
        (doc!("flag --" FooBar:kebab), "flag --foo-bar"),
        (doc!("" XMLParser:kebab), "x-m-l-parser"),
        (doc!("" _Foo:kebab), "-foo"),
        (doc!("" "ΟΔΟΣ":kebab), "ο-δ-ο-σ"),
        (doc!("" FooBar:kebab:upper), "FOO-BAR"),
        (doc!(a b:kebab), "ab"),
        (renamed!(MaxWait), "serde(rename = \"max-wait\")"),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
}

// Macro calls among the pieces: the value becomes one `::core::concat!` call. Each
// item below gets its attribute through `read_doc!`, which puts it on the item and
// also makes a constant of the very same value, so the test reads the text that the
// compiler computed for the doc attribute.
macro_rules! read_doc {
    ($doc_const:ident, #[doc = $doc:expr] $item:item) => {
        #[doc = $doc]
        $item
        pub const $doc_const: &str = $doc;
    };
    ($doc_const:ident, #[cfg_attr($pred:meta, doc = $doc:expr)] $item:item) => {
        #[cfg_attr($pred, doc = $doc)]
        $item
        pub const $doc_const: &str = $doc;
    };
}

macro_rules! wrapper {
    ($name:ident($t:ty), $field:ident) => {
        splise::item! {
            read_doc! {
                [<$name:upper _DOC>],
                #[doc = "Wraps `" stringify!($t) "` as " [<$field:snake>] "."]
                pub struct $name(pub $t);
            }
        }
    };
}

wrapper!(Bytes(Vec<u8>), FieldName);
wrapper!(Pair(Option<(u8, &'static str)>), PairValue);

#[macro_export]
macro_rules! version {
    () => {
        "1.2"
    };
}

macro_rules! more_docs {
    ($name:ident) => {
        splise::item! {
            read_doc! {
                INCLUDED_DOC,
                #[doc = "From " $name:kebab ": " include_str!("attributes.rs")]
                pub struct Included;
            }
            read_doc! {
                USER_MACRO_DOC,
                #[doc = "Version " version!() " of `" $name "`, " version![] version! {} "."]
                pub struct FromUserMacro;
            }
            read_doc! {
                CRATE_PATH_DOC,
                #[doc = "Version " $crate::version!() "."]
                pub struct FromCratePath;
            }
            read_doc! {
                CFG_ATTR_DOC,
                #[cfg_attr(all(), doc = "In cfg_attr: " stringify!($name) " " $name:snake)]
                pub struct InCfgAttr;
            }
            read_doc! {
                ENV_DOC,
                #[doc = "Package " env!("CARGO_PKG_NAME") " " ::core::stringify!(x)]
                pub struct FromEnv;
            }
        }
    };
}

more_docs!(MoreDocs);

// A macro variable that holds a macro call counts as one.
macro_rules! doc_from_expr {
    ($e:expr) => {
        splise::item! {
            read_doc! {
                EXPR_DOC,
                #[doc = "From " $e "."]
                pub struct FromExpr;
            }
        }
    };
}

doc_from_expr!(concat!("an ", stringify!(expr)));

#[test]
fn macro_calls_in_doc_values() {
    assert_eq!(BYTES_DOC, "Wraps `Vec<u8>` as field_name.");
    assert_eq!(
        PAIR_DOC,
        "Wraps `Option<(u8, &'static str)>` as pair_value."
    );
    assert!(INCLUDED_DOC.starts_with("From more-docs: //! Attribute values joined"));
    assert!(INCLUDED_DOC.ends_with("// the end of attributes.rs\n"));
    assert_eq!(USER_MACRO_DOC, "Version 1.2 of `MoreDocs`, 1.21.2.");
    assert_eq!(CRATE_PATH_DOC, "Version 1.2.");
    assert_eq!(CFG_ATTR_DOC, "In cfg_attr: MoreDocs more_docs");
    assert_eq!(EXPR_DOC, "From an expr.");
    assert_eq!(ENV_DOC, "Package splise x");
    let _ = (
        Bytes(vec![1]).0,
        Pair(None).0,
        Included,
        FromUserMacro,
        FromCratePath,
        InCfgAttr,
        FromEnv,
        FromExpr,
    );
}

#[test]
fn macro_calls_in_attribute_tokens() {
    // What the compiler gets, made visible with `stringify!`, whose spacing differs
    // from one toolchain to the next.
    let cases: &[(&str, &str)] = &[
        (
            splise::expr!(attr_of!(#[doc = "a" m!(x) b:upper])),
            r#"doc=::core::concat!("a",m!(x),"B")"#,
        ),
        (
            splise::expr!(attr_of!(#[cfg_attr(x, doc = "a" stringify!(b))])),
            r#"cfg_attr(x,doc=::core::concat!("a",stringify!(b)))"#,
        ),
        // A lone macro call, and a value with another piece, stay as they are.
        (
            splise::expr!(attr_of!(#[doc = stringify!(b)])),
            "doc=stringify!(b)",
        ),
        (
            splise::expr!(attr_of!(#[doc = m!(x) + "b"])),
            r#"doc=m!(x)+"b""#,
        ),
    ];
    for (got, want) in cases {
        assert_eq!(got.replace(' ', ""), *want);
    }
}
// the end of attributes.rs
