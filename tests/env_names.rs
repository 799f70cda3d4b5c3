//! `env!` names decoded as the compiler decodes the string literal, through the real
//! compiler. Cargo sets CARGO_PKG_NAME for the compiler that expands this test.

macro_rules! join {
    ($($piece:tt)*) => {
        splise::expr!(stringify!([<$($piece)*>]))
    };
}

macro_rules! doc_of {
    (#[doc = $doc:literal]) => {
        $doc
    };
}

#[test]
fn names_are_decoded_as_the_compilers_env_decodes_them() {
    let names = [
        join!(crate_ env!("CARGO\x5fPKG_NAME")),
        join!(crate_ env!("CARGO\u{5f}PKG\u{5_f}NAME")),
        join!(crate_ env!("CARGO_PKG_\
                           NAME")),
        join!(crate_ env!(r"CARGO_PKG_NAME")),
        join!(crate_ env!(r#"CARGO_PKG_NAME"#)),
    ];
    assert_eq!(names, ["crate_splise"; 5]);
    // The compiler's own macro agrees.
    assert_eq!(env!("CARGO\x5fPKG\u{5f}NAME"), "splise");
}

#[test]
fn names_inside_attribute_values_are_decoded_too() {
    let docs = [
        splise::expr!(doc_of!(#[doc = "of " [<crate_ env!("CARGO\x5fPKG_NAME")>]])),
        splise::expr!(doc_of!(#[doc = "of " [<crate_ env!(r#"CARGO_PKG_NAME"#)>]])),
    ];
    assert_eq!(docs, ["of crate_splise"; 2]);
}
