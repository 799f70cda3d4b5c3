//! Cold-build floor: a proc macro that returns its input, linked with an empty C++ library.

use proc_macro::TokenStream;

#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    input
}
