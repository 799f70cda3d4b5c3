//! A `$crate::` segment kept as it came names the crate of the macro that wrote it, here
//! used from this test, another crate.

splise_crate_paths::shape_api!(Circle);

#[test]
fn crate_segment_from_another_crate() {
    let made: splise_crate_paths::shapes::CircleBuilder = make_builder();
    assert_eq!(made, imported::Builder { radius: 1 });
}
