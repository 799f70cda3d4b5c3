// Paths that an operation refuses, each on its own tokens.
splise::item! { type A = [<a :: :: b>]; }
splise::item! { type B = [<a ::>]; }
splise::item! { fn f<'a>(x: &[<'a :: b>] u8) {} }

macro_rules! builder {
    ($t:ty) => { splise::item! { type C = [<$t Builder>]; } };
}
builder!(Vec<u8>);

fn main() {}
