//! Operations and attribute values are found wherever they stand: deep inside other
//! groups, in inner attributes, and in the brackets of a macro call.

macro_rules! inner_doc_of {
    (#![doc = $doc:literal]) => {
        $doc
    };
}

#[test]
fn joins_at_any_depth_and_position() {
    let cases: &[(&str, &str)] = &[
        (splise::expr!(inner_doc_of!(#![doc = "a" "b"])), "ab"),
        (
            splise::expr!(stringify!({ ([#[doc = "a" "b"] x]) })),
            "{ ([#[doc = \"ab\"] x]) }",
        ),
        (
            splise::expr!(stringify!(f(#[doc = "a" [<b r#type>]] y))),
            "f(#[doc = \"abtype\"] y)",
        ),
        (
            splise::expr!(stringify!(
                #[a(b(doc = "x" "y"))]
                z
            )),
            "#[a(b(doc = \"xy\"))] z",
        ),
        (splise::expr!(stringify!(v![[<a _ 1>]])), "v! [a_1]"),
        (splise::expr!(stringify!([x, [[<a b>]]])), "[x, [ab]]"),
        (splise::expr!(stringify!(# x [<a b>] ! y)), "# x ab! y"),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
}
