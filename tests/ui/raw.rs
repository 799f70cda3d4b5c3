// `:raw` on a result that no raw identifier can spell, with nothing before it, misspelled,
// or in an attribute value.
splise::item! { fn [<self:raw>]() {} }
splise::item! { struct S<[<'a x:raw>]>(&'ax u8); }
splise::item! { const C: u8 = [<1 x:raw>]; }
splise::item! { fn [<:raw x>]() {} }
splise::item! { fn [<x:Raw>]() {} }
splise::item! { #[doc = "a" :raw] fn a() {} }

fn main() {}
