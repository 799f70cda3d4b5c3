// Input without anything to rewrite comes back as the very tokens the user wrote,
// so the compiler's own errors point at them.
splise::item! {
    fn f() -> u32 {
        "not a number"
    }
}

fn main() {}
