//! Paths as pieces of an operation through the real compiler: `[<$p Builder>]` with a
//! `path` or `ty` fragment, modifiers on the last segment, a leading `::`, raw
//! segments and written ones, each result used as a type, in a call and in a `use`.

#![allow(non_camel_case_types, non_snake_case, dead_code)]

mod model {
    #[derive(Debug, PartialEq)]
    pub struct Point {
        pub x: i32,
    }
    #[derive(Debug, PartialEq)]
    pub struct PointBuilder {
        pub x: i32,
    }
    pub fn Point_make(x: i32) -> Point {
        Point { x }
    }
    pub fn point_new() -> Point {
        Point { x: 1 }
    }
    pub struct r#type(pub u8);
    pub fn r#loop() -> u8 {
        7
    }
}

mod m_impl {
    pub fn f_x() -> &'static str {
        "f_x"
    }
    pub struct f_Type;
}

// A `path` fragment: the pieces after it join its last segment.
macro_rules! with_path {
    ($p:path) => {
        splise::item! {
            fn path_type(b: [<$p Builder>]) -> i32 { b.x }
            fn path_call() -> i32 { [<$p _make>](3).x }
            fn path_use() -> i32 {
                use [<$p Builder>] as B;
                let [<$p Builder>] { x } = B { x: 4 };
                x
            }
        }
    };
}

with_path!(model::Point);

#[test]
fn path_fragment() {
    assert_eq!(path_type(model::PointBuilder { x: 2 }), 2);
    assert_eq!(path_call(), 3);
    assert_eq!(path_use(), 4);
}

// A `ty` fragment holding a path, and a modifier that converts its last segment only.
macro_rules! with_type {
    ($t:ty) => {
        splise::item! {
            fn type_type() -> [<$t Builder>] { [<$t Builder>] { x: 5 } }
            fn type_call() -> $t { [<$t:snake _new>]() }
            fn type_use() -> i32 {
                use [<$t:snake _new>] as new;
                new().x
            }
        }
    };
}

with_type!(crate::model::Point);

#[test]
fn type_fragment_and_snake_last_segment() {
    assert_eq!(type_type(), model::PointBuilder { x: 5 });
    assert_eq!(type_call(), model::Point { x: 1 });
    assert_eq!(type_use(), 1);
}

// A `ty` holding one name joins as an identifier, as before paths were pieces.
macro_rules! plain_type {
    ($t:ty) => {
        splise::item! { struct [<$t _Builder>]; }
    };
}

plain_type!(Point);

// A leading `::`, written, with the rest of the path joined from pieces.
#[test]
fn leading_colons() {
    splise::item! {
        let kind: [<::std::io:: Error Kind>] = [<::std::io:: Error Kind>]::Other;
        assert_eq!(kind, std::io::ErrorKind::Other);
        assert_eq!([<::core::mem:: size _of>]::<u16>(), 2);
        use [<::std::collections:: Hash Map>] as Map;
        let map: Map<u8, u8> = Map::new();
        assert!(map.is_empty());
    }
}

// A raw keyword as the last segment, from `:raw` or as it came.
macro_rules! with_raw {
    ($m:ident, $ty:ident, $f:ident) => {
        splise::item! {
            fn raw_type() -> [<$m :: $ty:raw>] { [<$m :: $ty:raw>](9) }
            fn raw_call() -> u8 { [<$m :: $f:raw>]() + [<$m :: r#loop>]() }
            fn raw_use() -> u8 {
                use [<$m :: $f:raw>] as l;
                l()
            }
        }
    };
}

with_raw!(model, type, loop);

#[test]
fn raw_segments() {
    assert_eq!(raw_type().0, 9);
    assert_eq!(raw_call(), 14);
    assert_eq!(raw_use(), 7);
}

// Segments written in the operation, each joined from its pieces.
macro_rules! written {
    ($m:ident, $f:ident, $t:ident) => {
        splise::item! {
            fn written_call() -> &'static str { [<$m _impl :: $f _x>]() }
            fn written_type() -> [<$m _impl :: $f _ $t>] { [<$m _impl :: $f _ $t>] }
            fn written_use() -> &'static str {
                use [<$m _impl :: $f _x>] as f;
                f()
            }
        }
    };
}

written!(m, f, Type);

#[test]
fn written_segments() {
    assert_eq!(written_call(), "f_x");
    let m_impl::f_Type = written_type();
    assert_eq!(written_use(), "f_x");
}

// `self`, `super` and `crate` as they came keep their meaning.
mod outer {
    pub fn here() -> u8 {
        1
    }
    pub mod inner {
        pub fn up() -> u8 {
            splise::item! { [<super :: he re>]() + [<self :: also>]() + [<crate::outer :: here>]() }
        }
        fn also() -> u8 {
            2
        }
    }
}

#[test]
fn path_keywords_keep_their_meaning() {
    assert_eq!(outer::inner::up(), 4);
}
