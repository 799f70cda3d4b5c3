// env! pieces: a variable that is not set, and malformed arguments.
splise::item! { fn [<x env!("SPLISE_TEST_SURELY_UNSET")>]() {} }
splise::item! { fn [<x env!("A=B")>]() {} }
splise::item! { fn [<x env!()>]() {} }
splise::item! { fn [<x env!(A)>]() {} }
splise::item! { fn [<x env!("A", "B")>]() {} }
splise::item! { fn [<x env!["A"]>]() {} }
splise::item! { fn [<x env! y>]() {} }

fn main() {}
