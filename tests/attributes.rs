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
