//! The one error an invocation gives at its call site when it cannot be expanded.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The engine's output broke its own rules; never expected.
pub(crate) const INTERNAL_ERROR: &str = "splise: internal error in the macro engine";

/// A buffer could not grow; the same text as the engine's own (`core/messages.h`).
pub(crate) const OUT_OF_MEMORY: &str = "splise: the macro engine ran out of memory";

/// Why an invocation is refused whole.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub(crate) enum Failure {
    /// More token trees than span ids below the limit.
    Tokens(u32),
    /// More bytes of text than an arena offset can reach.
    Text(u32),
    /// One of the Rust half's buffers could not grow.
    OutOfMemory,
    /// The engine's answer broke its promises (see `core/abi.h`).
    Internal,
}

impl Failure {
    pub(crate) fn message(&self) -> String {
        match self {
            Failure::Tokens(n) => {
                format!("splise cannot expand an invocation of more than {n} tokens")
            }
            Failure::Text(n) => format!(
                "splise cannot expand an invocation whose operations and attributes \
                 hold more than {n} bytes of text"
            ),
            Failure::OutOfMemory => OUT_OF_MEMORY.to_owned(),
            Failure::Internal => INTERNAL_ERROR.to_owned(),
        }
    }

    /// `compile_error! { "message" }` at the call site.
    pub(crate) fn to_stream(&self) -> TokenStream {
        let message = match self {
            Failure::OutOfMemory => OUT_OF_MEMORY,
            Failure::Internal => INTERNAL_ERROR,
            _ => return compile_error(&self.message()),
        };
        compile_error(message)
    }
}

/// `compile_error! { "message" }` at the call site.
pub(crate) fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
    let mut body = TokenTree::Literal(Literal::string(message));
    body.set_span(span);
    let mut group = Group::new(Delimiter::Brace, TokenStream::from(body));
    group.set_span(span);
    TokenStream::from_iter([
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(group),
    ])
}
