//! A C interface for a Rust type: `extern "C"` functions named `<type>_<operation>`
//! in snake case, each with a doc comment that names the C function.
//!
//! Run with `cargo run --example ffi_exports`.

/// A counter that C code holds through a pointer.
#[derive(Debug, Default)]
pub struct HitCounter {
    hits: u64,
}

impl HitCounter {
    fn record(&mut self, n: u64) -> u64 {
        self.hits += n;
        self.hits
    }

    fn hits(&self) -> u64 {
        self.hits
    }
}

// For a type `T` and its methods `m(args) -> R`, exports `t_new`, `t_free` and one
// `t_m(this, args) -> R` per method.
macro_rules! c_api {
    ($ty:ident { $(fn $method:ident($($arg:ident: $arg_ty:ty),*) -> $ret:ty;)* }) => {
        splise::item! {
            #[doc = "C: `" $ty "* " [<$ty:snake _new>] "(void)`. Free the result with `" [<$ty:snake _free>] "`."]
            #[no_mangle]
            pub extern "C" fn [<$ty:snake _new>]() -> *mut $ty {
                Box::into_raw(Box::default())
            }

            #[doc = "C: `void " [<$ty:snake _free>] "(" $ty "*)`. Accepts NULL."]
            ///
            /// # Safety
            /// `this` is NULL or a pointer from the matching `_new`, not yet freed.
            #[no_mangle]
            pub unsafe extern "C" fn [<$ty:snake _free>](this: *mut $ty) {
                if !this.is_null() {
                    // SAFETY: the caller passes a pointer made by Box::into_raw.
                    drop(unsafe { Box::from_raw(this) });
                }
            }

            $(
                #[doc = "C: `" [<$ty:snake _ $method>] "`, calls `" $ty "::" $method "`."]
                ///
                /// # Safety
                /// `this` is a live pointer from the matching `_new`.
                #[no_mangle]
                pub unsafe extern "C" fn [<$ty:snake _ $method>](this: *mut $ty $(, $arg: $arg_ty)*) -> $ret {
                    // SAFETY: the caller passes a live, unaliased pointer.
                    let this = unsafe { &mut *this };
                    this.$method($($arg),*)
                }
            )*

            /// The names of the exported C functions.
            pub const C_FUNCTIONS: &[&str] = &[
                stringify!([<$ty:snake _new>]),
                stringify!([<$ty:snake _free>]),
                $(stringify!([<$ty:snake _ $method>]),)*
            ];
        }
    };
}

c_api!(HitCounter {
    fn record(n: u64) -> u64;
    fn hits() -> u64;
});

fn main() {
    // Called here as C code would call them.
    let counter = hit_counter_new();
    // SAFETY: `counter` comes from hit_counter_new and is freed once, at the end.
    unsafe {
        hit_counter_record(counter, 2);
        println!("record(3):   {}", hit_counter_record(counter, 3));
        println!("hits:        {}", hit_counter_hits(counter));
        hit_counter_free(counter);
    }
    println!("C functions: {C_FUNCTIONS:?}");
}
