// Case modifiers with nothing to convert, with an unknown name, or without a name.
splise::item! { fn [<:lower x>]() {} }
splise::item! { fn [<x:nope>]() {} }
splise::item! { fn [<x:Upper>]() {} }
splise::item! { fn [<x:>]() {} }
splise::item! { fn [<x: :y>]() {} } // an Alone `:` makes no `::`

fn main() {}
