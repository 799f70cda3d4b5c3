//! Deep input through the real compiler. rustc 1.95 on an 8 MiB main thread accepts about
//! 10,580 nested groups in one macro invocation; here the macro, built in debug as users
//! get it, takes 10,000 nested groups, rewrites the operation at the bottom and rebuilds
//! every group above it, or hands back its input untouched when there is nothing to do.
#![recursion_limit = "2048"]

// Wraps the body in 10 groups per step, for each of `$outer` × `$inner` steps, then
// calls `$m!` with the result.
macro_rules! nest {
    ($m:ident [] $full:tt [] $body:tt) => {
        $m!($body)
    };
    ($m:ident [$o:tt $($outer:tt)*] [$($full:tt)*] [] $body:tt) => {
        nest!($m [$($outer)*] [$($full)*] [$($full)*] $body)
    };
    ($m:ident $outer:tt $full:tt [$i:tt $($inner:tt)*] $body:tt) => {
        nest!($m $outer $full [$($inner)*] (((((((((($body)))))))))))
    };
}

// 25 × 40 steps of 10 groups: 10,000 groups around the operation.
macro_rules! ten_thousand_deep {
    ($m:ident $body:tt) => {
        nest!($m
            [x x x x x x x x x x x x x x x x x x x x x x x x x]
            [x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x]
            [] $body)
    };
}

macro_rules! through_splise {
    ($body:tt) => {
        splise::expr! { stringify!($body) }
    };
}

#[test]
fn ten_thousand_nested_groups_around_an_operation() {
    let text: &str = ten_thousand_deep!(through_splise([<dee p_ est>]));
    assert_eq!(text.matches('(').count(), 10_001);
    assert_eq!(text.matches(')').count(), 10_001);
    assert!(text.contains("deep_est"), "the operation was not rewritten");
    assert!(!text.contains('<'), "the operation was left in place");
}

#[test]
fn ten_thousand_nested_groups_unchanged() {
    let text: &str = ten_thousand_deep!(through_splise(deepest));
    assert_eq!(text.matches('(').count(), 10_001);
    assert!(text.contains("deepest"));
}
