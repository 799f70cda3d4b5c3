//! Getters, setters and a builder generated from field names.
//!
//! Run with `cargo run --example accessors`.

macro_rules! record {
    ($name:ident { $($field:ident: $ty:ty),* $(,)? }) => {
        splise::item! {
            #[derive(Debug, Default, Clone, PartialEq)]
            pub struct $name {
                $($field: $ty,)*
            }

            impl $name {
                $(
                    #[doc = "Returns the `" $field "` field."]
                    pub fn [<get_ $field>](&self) -> &$ty {
                        &self.$field
                    }

                    #[doc = "Sets the `" $field "` field."]
                    pub fn [<set_ $field>](&mut self, value: $ty) {
                        self.$field = value;
                    }
                )*

                /// The names of the fields, in upper case.
                pub const FIELDS: &'static [&'static str] = &[$(stringify!([<$field:upper>])),*];
            }

            #[doc = "Builds a [`" $name "`] one field at a time."]
            #[derive(Default)]
            pub struct [<$name Builder>] {
                inner: $name,
            }

            impl [<$name Builder>] {
                $(
                    pub fn [<with_ $field>](mut self, value: $ty) -> Self {
                        self.inner.$field = value;
                        self
                    }
                )*

                pub fn build(self) -> $name {
                    self.inner
                }
            }
        }
    };
}

record!(Point {
    x: i32,
    y: i32,
    label: String
});

fn main() {
    let mut p = PointBuilder::default()
        .with_x(3)
        .with_y(4)
        .with_label("origin".into())
        .build();
    println!("built:       {p:?}");
    p.set_x(*p.get_x() * 10);
    println!("get_x:       {}", p.get_x());
    println!("get_y:       {}", p.get_y());
    println!("get_label:   {}", p.get_label());
    println!("FIELDS:      {:?}", Point::FIELDS);
}
