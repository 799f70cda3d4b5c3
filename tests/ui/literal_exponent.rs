// An `e` after octal digits starts an exponent: the joined text is refused with one
// error on the operation, before the compiler's lexer sees it.
macro_rules! lit { ($($p:tt)*) => { splise::expr!([< $($p)* >]) }; }
const X: f64 = lit!(0o7 E);

fn main() {}
