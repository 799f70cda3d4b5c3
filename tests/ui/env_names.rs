// env! names are decoded before the lookup; the message quotes each as written.
splise::item! { fn [<x env!("SPLISE\x5fTEST_SURELY_UNSET")>]() {} }
splise::item! { fn [<x env!(r"SPLISE\x5fTEST_SURELY_UNSET")>]() {} }
splise::item! { fn [<x env!("SPLISE\0TEST")>]() {} }
splise::item! { fn [<x env!(b"A")>]() {} }

fn main() {}
