//! An exported macro whose operations start with `$crate::`, so that splise's tests use
//! them from another crate, where `$crate` names this one.

pub mod shapes {
    #[derive(Debug, PartialEq, Eq)]
    pub struct CircleBuilder {
        pub radius: u32,
    }

    pub fn circle_new() -> CircleBuilder {
        CircleBuilder { radius: 1 }
    }
}

/// Items in the caller's crate that name `shapes::<$name>Builder` of this crate: as a
/// type, in a call, and in a `use`.
#[macro_export]
macro_rules! shape_api {
    ($name:ident) => {
        splise::item! {
            #[doc = "Makes a `" stringify!($name) "Builder`."]
            pub fn make_builder() -> [<$crate::shapes:: $name Builder>] {
                [<$crate::shapes:: $name:snake _new>]()
            }
            pub mod imported {
                pub use [<$crate::shapes:: $name Builder>] as Builder;
            }
        }
    };
}

/// Calls `$m!` with a path to `shapes::Circle` that starts with `$crate`, so that the
/// caller's operation gets a `$crate` that names this crate.
#[macro_export]
macro_rules! with_circle {
    ($m:ident) => {
        $m!($crate::shapes::Circle);
    };
}
