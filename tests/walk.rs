//! The walk through the real compiler: invisible groups from `macro_rules!`
//! fragments, untouched input, and the three entry points.

#[derive(Default, Debug, PartialEq)]
struct Point {
    x: i32,
}

impl Point {
    fn new() -> Self {
        Point { x: 7 }
    }
}

mod shapes {
    #[derive(Default, Debug, PartialEq)]
    pub struct Square(pub u8);
    impl Square {
        pub fn new() -> Self {
            Square(4)
        }
    }
}

// `$t:ty` arrives as an invisible group; `<$t>::default()` needs it dissolved next to `::`.
macro_rules! default_of {
    ($t:ty) => {
        splise::expr!(<$t>::default())
    };
}

// `$p:path` arrives as an invisible group that stands right before `::`.
macro_rules! new_of {
    ($p:path) => {
        splise::expr!($p::new())
    };
}

// `$e:expr` is an invisible group holding several trees; it stays whole.
macro_rules! twice {
    ($e:expr) => {
        splise::splise!($e * 2)
    };
}

#[test]
fn types_and_paths_from_fragments_resolve() {
    assert_eq!(default_of!(Point), Point { x: 0 });
    assert_eq!(default_of!(shapes::Square), shapes::Square(0));
    assert_eq!(new_of!(Point), Point { x: 7 });
    assert_eq!(new_of!(shapes::Square), shapes::Square(4));
}

#[test]
fn expressions_keep_their_grouping() {
    // An invisible group keeps `1 + 2` together, as the compiler would.
    assert_eq!(twice!(1 + 2), 6);
}

splise::item! {
    /// Plain items pass through unchanged.
    pub fn untouched(a: u32, b: u32) -> u32 {
        let v = [a, b];
        v.iter().sum::<u32>() + { 1 }
    }
}

#[test]
fn input_without_operations_passes_through() {
    assert_eq!(untouched(2, 3), 6);
    assert_eq!(splise::expr!([1, 2, 3].len()), 3);
    // Bracket groups that are no operation: `[<>]`-like shapes stay as written.
    let v: Vec<(u8, u8)> = splise::expr!(vec![(1, 2)]);
    assert_eq!(v, [(1, 2)]);
}
