//! Build names from pieces inside `macro_rules!` macros.
//!
//! `[<get_ $field>]` becomes `get_x`, `[<$name:camel Builder>]` becomes `PointBuilder`,
//! and `#[doc = "Creates a " $ty "."]` becomes one doc string.

use proc_macro::TokenStream;

mod host;
#[cfg(test)]
mod unicode_check;

/// Expands every `[< ... >]` operation and joined attribute value in its input.
#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    host::expand(input)
}

/// The same as [`splise!`], for item position.
#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    splise(input)
}

/// The same as [`splise!`], for expression position.
#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    splise(input)
}
