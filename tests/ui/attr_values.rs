// Errors inside an attribute value that is being joined.
splise::item! { #[doc = "a" :nope] fn a() {} }
splise::item! { #[doc = :lower "a"] fn b() {} }
splise::item! { #[doc = 'a 'b] fn c() {} }
splise::item! { #[doc = "a" : "b"] fn d() {} }
splise::item! { #[doc = "a\n" :upper] fn e() {} }
splise::item! { #[doc = "a"x "b"] fn f() {} }
splise::item! { #[outer(x, doc = "a" :nope)] fn g() {} }

fn main() {}
