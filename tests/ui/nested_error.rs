// An error deep inside the input replaces the whole output with one compile_error!.
macro_rules! make {
    ($name:ident) => {
        splise::item! {
            mod m {
                pub fn f() {
                    if true { let [<$name:nope>] = 1; }
                }
            }
            fn never_emitted() {}
        }
    };
}
make!(value);

fn main() {
    never_emitted();
}
