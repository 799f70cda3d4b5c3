//! Benchmark contender: the floor of any macro that must look at every token.
//!
//! Takes every group apart once, reads every token's kind, text, spacing and span,
//! and returns its input.

use std::hint::black_box;

use proc_macro::{TokenStream, TokenTree};

fn probe(input: TokenStream) -> TokenStream {
    let mut stack = vec![input.clone().into_iter()];
    let mut text = String::new();
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            continue;
        };
        black_box(tree.span());
        match tree {
            TokenTree::Group(g) => {
                black_box(g.delimiter());
                stack.push(g.stream().into_iter());
            }
            TokenTree::Ident(i) => {
                use std::fmt::Write;
                text.clear();
                let _ = write!(text, "{i}");
                black_box(&text);
            }
            TokenTree::Punct(p) => {
                black_box((p.as_char(), p.spacing()));
            }
            TokenTree::Literal(l) => {
                use std::fmt::Write;
                text.clear();
                let _ = write!(text, "{l}");
                black_box(&text);
            }
        }
    }
    input
}

#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    probe(input)
}

#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    probe(input)
}

#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    probe(input)
}
