//! An enum with a constructor, a predicate and a name for every variant, all
//! generated from one list of snake-case names.
//!
//! Run with `cargo run --example enum_methods`.

macro_rules! states {
    ($name:ident { $($state:ident),* $(,)? }) => {
        splise::item! {
            #[doc = "The states of a `" $name "`."]
            #[derive(Debug, Clone, Copy, PartialEq, Eq)]
            pub enum $name {
                $(
                    #[doc = "The `" $state "` state."]
                    [<$state:camel>],
                )*
            }

            impl $name {
                /// Every state, in declaration order.
                pub const ALL: &'static [$name] = &[$($name::[<$state:camel>]),*];

                $(
                    #[doc = "Makes the `" [<$state:camel>] "` state."]
                    pub const fn $state() -> Self {
                        $name::[<$state:camel>]
                    }

                    #[doc = "Whether this is the `" [<$state:camel>] "` state."]
                    pub fn [<is_ $state>](&self) -> bool {
                        matches!(self, $name::[<$state:camel>])
                    }
                )*

                /// The state's name as written in a configuration file.
                pub fn config_name(&self) -> &'static str {
                    match self {
                        $($name::[<$state:camel>] => stringify!([<$state:upper>]),)*
                    }
                }
            }
        }
    };
}

states!(Connection {
    idle,
    connecting,
    waiting_for_reply,
    closed
});

fn main() {
    let c = Connection::waiting_for_reply();
    println!("state:                {c:?}");
    println!("is_waiting_for_reply: {}", c.is_waiting_for_reply());
    println!("is_idle:              {}", c.is_idle());
    for state in Connection::ALL {
        println!("{:<21} {}", format!("{state:?}"), state.config_name());
    }
}
