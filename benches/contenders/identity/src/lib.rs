//! Benchmark contender: the three macros of splise, each returning its input untouched.

use proc_macro::TokenStream;

#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    input
}

#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    input
}

#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    input
}
