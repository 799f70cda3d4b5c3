// Literal pieces that cannot become part of a name, and joined texts that are
// neither an identifier nor a literal.
splise::item! { fn [<get_ 1.5>]() {} }
splise::item! { fn [<a b'x'>]() {} }
splise::item! { fn [<a "b c">]() {} }
splise::item! { const X: u8 = [<1 "x">]; }
splise::item! { const Y: u8 = [<0 x>]; }
splise::item! { const Z: u8 = [<1 e>]; }

fn main() {}
