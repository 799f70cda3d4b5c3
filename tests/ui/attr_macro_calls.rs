// A modifier right after a macro call in an attribute value, whose text is not
// known when the value is joined; and a list where the compiler takes no macro call,
// reported at the list's group, where the `concat!` made of the value is located.
splise::item! { #[doc = "a" stringify!(b) :upper] fn a() {} }
splise::item! { #[doc = stringify!(b) :nope "c"] fn b() {} }
splise::item! { #[cfg_attr(all(), doc = "a" env!("CARGO_PKG_NAME") :snake)] fn c() {} }
splise::item! { #[deprecated(note = "a" stringify!(b))] fn d() {} }

fn main() {}
