//! A `$crate::` segment kept as it came names the crate of the macro that wrote it, here
//! used from this test, another crate.

splise_crate_paths::shape_api!(Circle);

#[test]
fn crate_segment_from_another_crate() {
    let made: splise_crate_paths::shapes::CircleBuilder = make_builder();
    assert_eq!(made, imported::Builder { radius: 1 });
}

// Here the operation is written in this crate and `$crate` comes in a `path` fragment
// from the other one: only `$crate` kept as it came still names that crate.
macro_rules! builder_of {
    ($p:path) => {
        splise::item! {
            fn made_here() -> [<$p Builder>] {
                [<$p:snake _new>]()
            }
        }
    };
}

splise_crate_paths::with_circle!(builder_of);

#[test]
fn crate_segment_in_a_path_fragment() {
    assert_eq!(made_here(), splise_crate_paths::shapes::circle_new());
}
