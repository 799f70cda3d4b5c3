//! Splise operations through the real compiler, fed by `macro_rules!` fragments.

#![allow(
    non_camel_case_types,
    non_snake_case,
    non_upper_case_globals,
    dead_code
)]

macro_rules! getters {
    ($name:ident { $($field:ident),* }) => {
        splise::item! {
            struct $name { $($field: u32),* }
            impl $name {
                $(fn [<get_ $field>](&self) -> u32 { self.$field })*
            }
            struct [<$name:camel Builder>];
            const [<$name:snake:upper _FIELDS>]: usize = [$(stringify!($field)),*].len();
        }
    };
}

getters!(point_value { x, y });

#[test]
fn names_from_identifier_fragments() {
    let p = point_value { x: 1, y: 2 };
    assert_eq!((p.get_x(), p.get_y()), (1, 2));
    let _: PointValueBuilder = PointValueBuilder;
    assert_eq!(POINT_VALUE_FIELDS, 2);
}

// The operation expanded by `expr!` in expression position, then stringified.
macro_rules! name_of {
    ($($piece:tt)*) => {
        splise::expr!(stringify!([< $($piece)* >]))
    };
}

macro_rules! join {
    ($($piece:tt)*) => {
        splise::splise! { stringify!([< $($piece)* >]) }
    };
}

#[test]
fn joined_names() {
    let cases: &[(&str, &str)] = &[
        (join!(get_ x), "get_x"),
        (join!(FooBar:snake), "foo_bar"),
        (join!(FooBar:snake:upper), "FOO_BAR"),
        (join!(foo_bar:camel), "FooBar"),
        (join!(XMLParser:snake), "x_m_l_parser"),
        (join!(a "b-c" 'd' _ e), "ab_cd_e"),
        (join!(x r#type), "xtype"),
        (join!(r#fn), "fn"),
        (join!('a b), "'ab"),
        (join!(x '\u{41}'), "xA"),
        (join!(1 u8), "1u8"),
        (join!("straße":upper), "STRASSE"),
        (join!("ΟΔΟΣ":lower), "οδος"),
        (join!("ΟΔΟΣ":camel), "Οδοσ"),
        (join!("ßa":camel), "SSa"),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
    assert_eq!(name_of!(a), "a");
    assert_eq!(name_of!(get_ FooBar:snake), "get_foo_bar");
}

macro_rules! lifetime_fn {
    ($l:ident) => {
        splise::item! {
            // The lifetime is spelled out on purpose: it is what the test joins.
            #[allow(clippy::needless_lifetimes)]
            fn borrow<[<'x $l>]>(v: &[<'x $l>] str) -> &[<'x $l>] str { v }
        }
    };
}
lifetime_fn!(input);

#[test]
fn lifetimes_and_literals() {
    assert_eq!(borrow("x"), "x");
    let n = splise::expr!([<1 u8>]);
    assert_eq!(n, 1u8);
    let big = splise::expr!([<10_000 u64>]);
    assert_eq!(big, 10_000u64);
}

macro_rules! typed {
    ($t:ty, $lit:literal) => {
        splise::expr!({
            let v: $t = $lit;
            v
        })
    };
}

#[test]
fn fragments_of_other_kinds_pass_through() {
    assert_eq!(typed!(u8, 5), 5);
    assert_eq!(typed!(&str, "s"), "s");
}

#[test]
fn env_pieces() {
    // Cargo sets CARGO_PKG_NAME for the compiler that expands this test.
    assert_eq!(join!(crate_ env!("CARGO_PKG_NAME")), "crate_splise");
}

#[test]
fn entry_points_agree() {
    macro_rules! all_three {
        ($n:ident) => {{
            splise::item! { fn [<$n _item>]() -> u8 { 1 } }
            let a = splise::expr!([<$n _item>]());
            let b = splise::splise!([<$n _item>]());
            (a, b)
        }};
    }
    assert_eq!(all_three!(f), (1, 1));
}

// `:lower_camel` names methods after fields the way another language spells them.
macro_rules! json_names {
    ($name:ident { $($field:ident),* }) => {
        splise::item! {
            struct $name;
            impl $name {
                $(
                    #[doc = "The JSON name of `" $field "`: `" $field:lower_camel "`."]
                    fn [<$field:lower_camel>](&self) -> &'static str {
                        stringify!([<$field:lower_camel>])
                    }
                )*
            }
        }
    };
}

json_names!(Record {
    user_id,
    created_at,
    URL_PATH
});

macro_rules! doc_of {
    (#[doc = $doc:literal]) => {
        $doc
    };
}

macro_rules! field_doc {
    ($field:ident) => {
        splise::expr!(doc_of!(#[doc = "Field `" $field:lower_camel "`"]))
    };
}

#[test]
fn lower_camel_methods_and_docs() {
    let r = Record;
    assert_eq!(
        (r.userId(), r.createdAt(), r.urlPath()),
        ("userId", "createdAt", "urlPath")
    );
    assert_eq!(field_doc!(created_at), "Field `createdAt`");
}

// `:raw` keeps names that come out as keywords usable: fields named after variants.
macro_rules! fields_of {
    ($name:ident { $($variant:ident),* }) => {
        splise::item! {
            struct $name { $([<$variant:lower:raw>]: u8),* }
        }
    };
}

fields_of!(Kinds { Type, Loop, Name });

macro_rules! raw_lower {
    ($t:ident) => {
        splise::expr!(stringify!([<$t:lower:raw>]))
    };
}

macro_rules! raw_getter {
    ($f:ident) => {
        splise::expr!(stringify!([<get_ $f:raw>]))
    };
}

#[test]
fn raw_marks_keywords() {
    let k = Kinds {
        r#type: 1,
        r#loop: 2,
        name: 3,
    };
    assert_eq!((k.r#type, k.r#loop, k.name), (1, 2, 3));
    let cases: &[(&str, &str)] = &[
        (raw_lower!(Type), "r#type"),
        (raw_lower!(Name), "name"),
        (raw_getter!(type), "get_type"),
        (join!(r#loop:raw), "r#loop"),
        (join!(async:raw), "r#async"),
        (join!(Loop:raw:lower), "r#loop"),
        (join!(gen:raw), "r#gen"),
        (join!(union:raw), "union"),
        (join!(macro_rules:raw), "macro_rules"),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
}
