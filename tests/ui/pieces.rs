// Tokens that are no piece of a name.
splise::item! { fn [<a - b>]() {} }
splise::item! { fn [<a (b)>]() {} }
splise::item! { struct S<[<'a 'b>]>(&'a u8); }

fn main() {}
