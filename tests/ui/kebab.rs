// `:kebab` where the result must be an identifier, and names it does not go by.
splise::item! { fn [<FooBar:kebab>]() {} }
splise::item! { #[doc = "a" b:Kebab] fn a() {} }
splise::item! { #[doc = "a" b:kebab_case] fn b() {} }
splise::item! { #[doc = "a" b:KEBAB] fn c() {} }

fn main() {}
