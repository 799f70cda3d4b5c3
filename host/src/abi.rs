//! Mirrors of the declarations in `core/abi.h`, with the layouts and values that file
//! asserts on its side. A test (`abi_check`) reads `core/abi.h` and compares every
//! value, layout and signature there with these.

use std::ffi::c_void;
use std::os::raw::c_char;

pub const GROUP: u8 = 0;
pub const IDENT: u8 = 1;
pub const PUNCT: u8 = 2;
pub const LITERAL: u8 = 3;

pub const PARENTHESIS: u8 = 0;
pub const BRACE: u8 = 1;
pub const BRACKET: u8 = 2;
pub const NONE: u8 = 3;

pub const ALONE: u8 = 0;
pub const JOINT: u8 = 1;

pub const CALL_SITE: u32 = 0;
pub const NO_SPAN: u32 = u32::MAX;

/// `splise_status`.
pub type Status = u32;
pub const OK: Status = 0;
pub const REFUSED: Status = 1;

pub const OUT_INPUT: u8 = 0;
pub const OUT_HOST: u8 = 1;
pub const OUT_PUNCT: u8 = 2;
pub const OUT_GROUP: u8 = 3;

pub const UNCHANGED: u8 = 0;
pub const REWRITTEN: u8 = 1;
pub const ERROR: u8 = 2;
pub const FAILED: u8 = 3;

/// `splise_record`.
#[repr(C)]
pub struct Record {
    pub kind: u8,
    pub delimiter: u8,
    pub spacing: u8,
    pub raw: u8,
    pub ch: u32,
    pub text_off: u32,
    pub text_len: u32,
    pub span: u32,
    pub size: u32,
}

/// `splise_input`.
#[repr(C)]
pub struct Input {
    pub records: *const Record,
    pub count: usize,
    pub arena: *const c_char,
    pub arena_len: usize,
}

/// `splise_token`.
#[repr(C)]
pub struct Token {
    pub handle: u32,
    pub span: u32,
    pub kind: u8,
    pub raw: u8,
    pub text: *const c_char,
    pub text_len: usize,
}

pub type TextCall = unsafe extern "C" fn(*mut c_void, *const c_char, usize, *mut Token) -> Status;
pub type IdentCall =
    unsafe extern "C" fn(*mut c_void, *const c_char, usize, u32, *mut Token) -> Status;
pub type EnvCall = unsafe extern "C" fn(
    *mut c_void,
    *const c_char,
    usize,
    *mut *const c_char,
    *mut usize,
) -> Status;

/// `splise_host`: the table of host calls.
#[repr(C)]
pub struct HostCalls {
    pub ctx: *mut c_void,
    pub make_ident: IdentCall,
    pub literal_from_str: TextCall,
    pub string_literal: TextCall,
    pub env_var: EnvCall,
    pub make_raw_ident: IdentCall,
}

/// `splise_out`.
#[repr(C)]
pub struct Out {
    pub kind: u8,
    pub delimiter: u8,
    pub spacing: u8,
    /// 1: the call site's span located at `span`.
    pub located: u8,
    pub ch: u32,
    pub index: u32,
    pub span: u32,
    pub count: u32,
    pub size: u32,
}

/// `splise_result`.
#[repr(C)]
pub struct ExpandResult {
    pub outcome: u8,
    pub records: *const Out,
    pub count: usize,
    pub message: *const c_char,
    pub message_len: usize,
    pub owner: *mut c_void,
}

/// `splise_workspace`, opaque: the engine's buffers for one thread's calls.
#[repr(C)]
pub struct Workspace {
    _opaque: [u8; 0],
}

/// The engine's entry points as a `splise_host::Engine`, declared here once: the crate
/// that links the engine's archive makes its `Engine` with this, since only that crate's
/// link has the archive.
#[doc(hidden)]
#[macro_export]
macro_rules! linked_engine {
    () => {{
        extern "C" {
            fn splise_workspace_new() -> *mut $crate::Workspace;
            fn splise_workspace_free(work: *mut $crate::Workspace);
            fn splise_expand(
                work: *mut $crate::Workspace,
                input: *const $crate::Input,
                calls: *const $crate::HostCalls,
            ) -> $crate::ExpandResult;
            fn splise_free(result: *mut $crate::ExpandResult);
        }
        $crate::Engine {
            workspace_new: splise_workspace_new,
            workspace_free: splise_workspace_free,
            expand: splise_expand,
            free: splise_free,
        }
    }};
}

/// The offset of `$field` in `$t`, in a constant.
macro_rules! offset {
    ($t:ty, $field:ident) => {{
        let value = std::mem::MaybeUninit::<$t>::uninit();
        let base = value.as_ptr();
        // SAFETY: only a field's address is taken, inside the value's own storage, and
        // both pointers of the difference are into that value.
        unsafe {
            std::ptr::addr_of!((*base).$field)
                .cast::<u8>()
                .offset_from(base.cast::<u8>())
        }
    }};
}

/// Asserts the size of `$t` and the offset of each field.
macro_rules! layout {
    ($t:ty, $size:expr, $($field:ident @ $at:expr),* $(,)?) => {
        assert!(std::mem::size_of::<$t>() == $size);
        $(assert!(offset!($t, $field) == $at as isize);)*
    };
}

// The values and layouts that `core/abi.h` asserts; `p` is the size of a pointer.
const _: () = {
    assert!(CALL_SITE == 0 && NO_SPAN == 0xFFFF_FFFF);
    assert!(GROUP == 0 && IDENT == 1 && PUNCT == 2 && LITERAL == 3);
    assert!(PARENTHESIS == 0 && BRACE == 1 && BRACKET == 2 && NONE == 3);
    assert!(ALONE == 0 && JOINT == 1);
    assert!(OK == 0 && REFUSED == 1);
    assert!(OUT_INPUT == 0 && OUT_HOST == 1 && OUT_PUNCT == 2 && OUT_GROUP == 3);
    assert!(UNCHANGED == 0 && REWRITTEN == 1 && ERROR == 2 && FAILED == 3);
    // Every u32 of the ABI converts to an index with `as usize`.
    let p = std::mem::size_of::<usize>();
    assert!(p >= 4 && std::mem::size_of::<*const c_char>() == p);

    layout!(Record, 24, kind @ 0, delimiter @ 1, spacing @ 2, raw @ 3, ch @ 4, text_off @ 8,
        text_len @ 12, span @ 16, size @ 20);
    layout!(Input, 4 * p, records @ 0, count @ p, arena @ 2 * p, arena_len @ 3 * p);
    layout!(Token, 8 + 3 * p, handle @ 0, span @ 4, kind @ 8, raw @ 9, text @ 8 + p,
        text_len @ 8 + 2 * p);
    layout!(HostCalls, 6 * p, ctx @ 0, make_ident @ p, literal_from_str @ 2 * p,
        string_literal @ 3 * p, env_var @ 4 * p, make_raw_ident @ 5 * p);
    layout!(Out, 24, kind @ 0, delimiter @ 1, spacing @ 2, located @ 3, ch @ 4, index @ 8,
        span @ 12, count @ 16, size @ 20);
    layout!(ExpandResult, 6 * p, outcome @ 0, records @ p, count @ 2 * p, message @ 3 * p,
        message_len @ 4 * p, owner @ 5 * p);
};
