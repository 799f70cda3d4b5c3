//! In an attribute value, an identifier right after an Alone `:` or a `'` is a
//! modifier's or a lifetime's name, never the path of a macro call: a value such as
//! `"a" :kebab!()` holds a `!` and a group, which are no pieces, and stays as written.

#[test]
fn names_after_a_colon_or_quote_are_no_macro_calls() {
    let cases = [
        (
            splise::expr!(stringify!(#[doc = "a" :kebab!()])),
            stringify!(#[doc = "a" :kebab!()]),
        ),
        (
            splise::expr!(stringify!(#[doc = x!() :stringify!(y)])),
            stringify!(#[doc = x!() :stringify!(y)]),
        ),
        (
            splise::expr!(stringify!(#[cfg_attr(x, doc = "a" 'm!(b))])),
            stringify!(#[cfg_attr(x, doc = "a" 'm!(b))]),
        ),
    ];
    for (expanded, written) in cases {
        assert_eq!(expanded, written);
    }
}
