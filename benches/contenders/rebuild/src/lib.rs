//! Benchmark contender: the floor of any macro that rewrites something inside every group.
//!
//! Takes every group apart once, reads every token's text, and builds every group
//! anew with one `from_iter` over its trees, as a macro must that changes a token
//! somewhere inside each group.

use std::fmt::Write;
use std::hint::black_box;

use proc_macro::{Group, TokenStream, TokenTree};

fn rebuild(input: TokenStream) -> TokenStream {
    // Each open group: the group taken apart, its iterator, and its rebuilt trees.
    let mut stack: Vec<(Option<Group>, proc_macro::token_stream::IntoIter, Vec<TokenTree>)> =
        vec![(None, input.into_iter(), Vec::new())];
    let mut text = String::new();
    loop {
        let top = stack.last_mut().expect("the root stays");
        let Some(tree) = top.1.next() else {
            let (group, _, trees) = stack.pop().expect("checked");
            let stream = TokenStream::from_iter(trees);
            match (group, stack.last_mut()) {
                (Some(g), Some(parent)) => {
                    let mut new = Group::new(g.delimiter(), stream);
                    new.set_span(g.span());
                    parent.2.push(TokenTree::Group(new));
                }
                _ => return stream,
            }
            continue;
        };
        match tree {
            TokenTree::Group(g) => {
                let inner = g.stream().into_iter();
                stack.push((Some(g), inner, Vec::new()));
            }
            TokenTree::Ident(ref i) => {
                text.clear();
                let _ = write!(text, "{i}");
                black_box(&text);
                top.2.push(tree);
            }
            TokenTree::Literal(ref l) => {
                text.clear();
                let _ = write!(text, "{l}");
                black_box(&text);
                top.2.push(tree);
            }
            TokenTree::Punct(_) => top.2.push(tree),
        }
    }
}

#[proc_macro]
pub fn splise(input: TokenStream) -> TokenStream {
    rebuild(input)
}

#[proc_macro]
pub fn item(input: TokenStream) -> TokenStream {
    rebuild(input)
}

#[proc_macro]
pub fn expr(input: TokenStream) -> TokenStream {
    rebuild(input)
}
