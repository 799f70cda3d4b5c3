// The text the compiler reads from attribute values made with macro calls, shown
// by the deprecation lint made an error.
#![deny(deprecated)]

macro_rules! wrapper {
    ($name:ident($t:ty), $field:ident) => {
        splise::item! {
            #[deprecated = "Wraps `" stringify!($t) "` as " [<$field:snake>] "."]
            pub struct $name(pub $t);

            #[cfg_attr(all(), deprecated = "Makes " stringify!($name) " from " [<$field:snake>] ".")]
            pub fn [<make_ $field:snake>]() {}
        }
    };
}

wrapper!(Bytes(Vec<u8>), FieldName);

fn main() {
    let _ = Bytes(Vec::new());
    make_field_name();
}
