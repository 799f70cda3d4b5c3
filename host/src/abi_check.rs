//! Reads `core/abi.h` and compares every value it defines, every field of every struct
//! it declares (name, type and the offset it asserts), every struct's asserted size and
//! every entry point's signature with the mirrors in `abi.rs` and `entry.rs`. The
//! engine's compiler checks the same file's assertions against its own layouts, so a
//! number changed on one side alone fails here or there.

use std::any::type_name;
use std::collections::BTreeMap;
use std::ffi::c_void;
use std::mem::{size_of, MaybeUninit};
use std::os::raw::c_char;

use crate::abi::*;
use crate::entry::Engine;

/// The values of `abi.h`'s `#define`s, by name.
fn values() -> Vec<(&'static str, u64)> {
    vec![
        ("SPLISE_CALL_SITE", CALL_SITE.into()),
        ("SPLISE_NO_SPAN", NO_SPAN.into()),
        ("SPLISE_GROUP", GROUP.into()),
        ("SPLISE_IDENT", IDENT.into()),
        ("SPLISE_PUNCT", PUNCT.into()),
        ("SPLISE_LITERAL", LITERAL.into()),
        ("SPLISE_PARENTHESIS", PARENTHESIS.into()),
        ("SPLISE_BRACE", BRACE.into()),
        ("SPLISE_BRACKET", BRACKET.into()),
        ("SPLISE_NONE", NONE.into()),
        ("SPLISE_ALONE", ALONE.into()),
        ("SPLISE_JOINT", JOINT.into()),
        ("SPLISE_OK", OK.into()),
        ("SPLISE_REFUSED", REFUSED.into()),
        ("SPLISE_OUT_INPUT", OUT_INPUT.into()),
        ("SPLISE_OUT_HOST", OUT_HOST.into()),
        ("SPLISE_OUT_PUNCT", OUT_PUNCT.into()),
        ("SPLISE_OUT_GROUP", OUT_GROUP.into()),
        ("SPLISE_UNCHANGED", UNCHANGED.into()),
        ("SPLISE_REWRITTEN", REWRITTEN.into()),
        ("SPLISE_ERROR", ERROR.into()),
        ("SPLISE_FAILED", FAILED.into()),
    ]
}

/// The Rust type of each C type name, as `type_name` writes it.
fn rust_type(c: &str) -> String {
    match c {
        "void" => type_name::<c_void>().into(),
        "char" => type_name::<c_char>().into(),
        "uint8_t" => type_name::<u8>().into(),
        "uint32_t" => type_name::<u32>().into(),
        "size_t" => type_name::<usize>().into(),
        "splise_record" => type_name::<Record>().into(),
        "splise_input" => type_name::<Input>().into(),
        "splise_token" => type_name::<Token>().into(),
        "splise_host" => type_name::<HostCalls>().into(),
        "splise_out" => type_name::<Out>().into(),
        "splise_result" => type_name::<ExpandResult>().into(),
        "splise_workspace" => type_name::<Workspace>().into(),
        _ => format!("<no mirror of {c}>"),
    }
}

/// A field's or a struct's name, offset and Rust type, as the mirror has them.
struct Field {
    name: &'static str,
    at: usize,
    ty: &'static str,
}

fn type_of<T>(_: *const T) -> &'static str {
    type_name::<T>()
}

/// The size and the fields of `$t`; the pattern makes the list complete.
macro_rules! mirror {
    ($c:literal, $t:ident { $($field:ident),* }) => {{
        #[allow(dead_code)]
        fn complete(value: $t) {
            let $t { $($field: _),* } = value;
        }
        let value = MaybeUninit::<$t>::uninit();
        let base = value.as_ptr();
        let fields = vec![$(
            Field {
                name: stringify!($field),
                // SAFETY: only a field's address is taken, inside the value's own storage.
                at: unsafe { std::ptr::addr_of!((*base).$field) } as usize - base as usize,
                // SAFETY: as above.
                ty: type_of(unsafe { std::ptr::addr_of!((*base).$field) }),
            },
        )*];
        ($c, size_of::<$t>(), fields)
    }};
}

fn mirrors() -> Vec<(&'static str, usize, Vec<Field>)> {
    vec![
        mirror!(
            "splise_record",
            Record {
                kind,
                delimiter,
                spacing,
                raw,
                ch,
                text_off,
                text_len,
                span,
                size
            }
        ),
        mirror!(
            "splise_input",
            Input {
                records,
                count,
                arena,
                arena_len
            }
        ),
        mirror!(
            "splise_token",
            Token {
                handle,
                span,
                kind,
                raw,
                text,
                text_len
            }
        ),
        mirror!(
            "splise_host",
            HostCalls {
                ctx,
                make_ident,
                literal_from_str,
                string_literal,
                env_var,
                make_raw_ident
            }
        ),
        mirror!(
            "splise_out",
            Out {
                kind,
                delimiter,
                spacing,
                located,
                ch,
                index,
                span,
                count,
                size
            }
        ),
        mirror!(
            "splise_result",
            ExpandResult {
                outcome,
                records,
                count,
                message,
                message_len,
                owner
            }
        ),
    ]
}

/// `abi.h`, read and parsed.
struct Header {
    defines: BTreeMap<String, u64>,
    typedefs: BTreeMap<String, String>,
    /// Each struct's fields in order: name and C type (a function pointer as
    /// `ret (*)(params)`).
    structs: Vec<(String, Vec<(String, String)>)>,
    /// `sizeof(struct) == n` and `offsetof(struct, field) == n`, as asserted.
    sizes: BTreeMap<String, usize>,
    offsets: BTreeMap<(String, String), usize>,
    /// Each entry point: name, return type and parameter types.
    functions: Vec<(String, String, Vec<String>)>,
}

fn strip_comments(text: &str) -> String {
    let mut out = String::new();
    let mut rest = text;
    while let Some(i) = rest.find("/*").into_iter().chain(rest.find("//")).min() {
        out.push_str(&rest[..i]);
        let end = if rest[i..].starts_with("/*") {
            rest[i..].find("*/").map(|e| i + e + 2)
        } else {
            rest[i..].find('\n').map(|e| i + e)
        };
        rest = &rest[end.unwrap_or(rest.len())..];
    }
    out.push_str(rest);
    out
}

/// Evaluates `8 + 2 * SPLISE_P` and the like.
fn evaluate(expr: &str) -> usize {
    expr.split('+')
        .map(|term| {
            term.split('*')
                .map(|factor| match factor.trim() {
                    "SPLISE_P" => size_of::<*const c_void>(),
                    n => n
                        .parse()
                        .unwrap_or_else(|_| panic!("abi.h: cannot evaluate {expr}")),
                })
                .product::<usize>()
        })
        .sum()
}

/// `const char *text` into its type, `const char *`, and its name.
fn declaration(decl: &str) -> (String, String) {
    let decl = decl.trim();
    let split = decl
        .rfind(|c: char| !(c.is_ascii_alphanumeric() || c == '_'))
        .map_or(0, |i| i + 1);
    (decl[..split].trim().to_string(), decl[split..].to_string())
}

/// The parameter types of `(void *ctx, size_t len)`; none for `(void)`.
fn parameters(list: &str) -> Vec<String> {
    if list.trim() == "void" {
        return Vec::new();
    }
    list.split(',').map(|p| declaration(p).0).collect()
}

/// A function's or a function pointer's type: `ret (*)(params)` or a name's `ret` and
/// `(params)`, split at the name.
fn function(decl: &str) -> Option<(String, String, Vec<String>)> {
    let open = decl.find('(')?;
    let close = decl.rfind(')')?;
    let head = decl[..open].trim();
    if let Some(inner) = decl[open..].strip_prefix("(*") {
        // A function pointer field: `ret (*name)(params)`.
        let name_end = inner.find(')')?;
        let name = inner[..name_end].trim().to_string();
        let params_open = open + 2 + name_end + 1;
        let params = &decl[params_open..].trim()[1..];
        let params = &params[..params.rfind(')')?];
        return Some((name, head.to_string(), parameters(params)));
    }
    let (ret, name) = declaration(head);
    Some((name, ret, parameters(&decl[open + 1..close])))
}

fn parse(text: &str) -> Header {
    let text = strip_comments(text);
    let mut header = Header {
        defines: BTreeMap::new(),
        typedefs: BTreeMap::new(),
        structs: Vec::new(),
        sizes: BTreeMap::new(),
        offsets: BTreeMap::new(),
        functions: Vec::new(),
    };
    let mut code = String::new();
    for line in text.lines() {
        let line = line.trim();
        if let Some(define) = line.strip_prefix("#define ") {
            let mut words = define.split_whitespace();
            let (Some(name), Some(value)) = (words.next(), words.next()) else {
                continue;
            };
            let value = value.trim_end_matches('u');
            let value = match value
                .strip_prefix("0x")
                .or_else(|| value.strip_prefix("0X"))
            {
                Some(hex) => u64::from_str_radix(hex, 16).ok(),
                None => value.parse().ok(),
            };
            if let Some(value) = value {
                header.defines.insert(name.to_string(), value);
            }
        } else if !line.starts_with('#') && line != "extern \"C\" {" && line != "}" {
            code.push_str(line);
            code.push(' ');
        }
    }
    // The structs' bodies first, then the statements left: typedefs, assertions and the
    // entry points.
    let mut rest = code.as_str();
    let mut left = String::new();
    while let Some(at) = rest.find("typedef struct ") {
        let after = &rest[at + "typedef struct ".len()..];
        let end = after.find(';').expect("abi.h: a typedef without its end");
        let (Some(open), true) = (after.find('{'), after.find('{') < Some(end)) else {
            // An opaque struct.
            left.push_str(&rest[..at]);
            rest = &after[end + 1..];
            continue;
        };
        let close = after.find('}').expect("abi.h: a struct without its end");
        let fields = after[open + 1..close]
            .split(';')
            .map(str::trim)
            .filter(|f| !f.is_empty())
            .map(field)
            .collect();
        header
            .structs
            .push((after[..open].trim().to_string(), fields));
        left.push_str(&rest[..at]);
        let tail = &after[close..];
        rest = &tail[tail.find(';').expect("abi.h: a struct without its name") + 1..];
    }
    left.push_str(rest);
    for statement in left.split(';') {
        let s = statement.trim();
        if let Some(rest) = s.strip_prefix("typedef ") {
            let (ty, name) = declaration(rest);
            header.typedefs.insert(name, ty);
        } else if let Some(rest) = s.strip_prefix("static_assert(sizeof(") {
            let Some((name, rest)) = rest.split_once(") == ") else {
                continue;
            };
            if let Some((size, _)) = rest.split_once(',') {
                if !size.contains("sizeof") {
                    header.sizes.insert(name.to_string(), evaluate(size));
                }
            }
        } else if let Some(rest) = s.strip_prefix("SPLISE_AT(") {
            let args: Vec<&str> = rest.trim_end_matches(')').split(',').collect();
            assert_eq!(args.len(), 3, "abi.h: SPLISE_AT({rest}");
            let key = (args[0].trim().to_string(), args[1].trim().to_string());
            header.offsets.insert(key, evaluate(args[2]));
        } else if !s.starts_with("static_assert") {
            if let Some(f) = function(s) {
                if f.0.starts_with("splise_") {
                    header.functions.push(f);
                }
            }
        }
    }
    header
}

/// One field declaration: its name and C type.
fn field(decl: &str) -> (String, String) {
    match function(decl) {
        Some((name, ret, params)) if decl.contains("(*") => {
            (name, format!("{ret} (*)({})", params.join(", ")))
        }
        _ => {
            let (ty, name) = declaration(decl);
            (name, ty)
        }
    }
}

/// The Rust type of a C type: pointers, typedefs and function pointers included.
fn mirror_type(header: &Header, c: &str) -> String {
    let c = c.trim();
    if let Some(open) = c.find(" (*)(") {
        let ret = mirror_type(header, &c[..open]);
        let params: Vec<String> = c[open + 5..c.len() - 1]
            .split(", ")
            .filter(|p| !p.is_empty())
            .map(|p| mirror_type(header, p))
            .collect();
        return signature(&ret, &params);
    }
    if let Some(pointee) = c.strip_suffix('*') {
        let pointee = pointee.trim();
        return match pointee.strip_prefix("const ") {
            Some(p) if !p.contains('*') => format!("*const {}", mirror_type(header, p)),
            _ if pointee.ends_with("const") => {
                format!(
                    "*const {}",
                    mirror_type(header, &pointee[..pointee.len() - 5])
                )
            }
            _ => format!("*mut {}", mirror_type(header, pointee)),
        };
    }
    match header.typedefs.get(c) {
        Some(ty) if ty != c && !ty.starts_with("struct ") => mirror_type(header, ty),
        _ => rust_type(c),
    }
}

/// A function pointer's type as `type_name` writes it.
fn signature(ret: &str, params: &[String]) -> String {
    let ret = if ret == type_name::<c_void>() {
        String::new()
    } else {
        format!(" -> {ret}")
    };
    format!("unsafe extern \"C\" fn({}){ret}", params.join(", "))
}

fn engine_entry_points() -> Vec<Field> {
    mirror!(
        "engine",
        Engine {
            workspace_new,
            workspace_free,
            expand,
            free
        }
    )
    .2
}

fn read_header() -> Header {
    let path = concat!(env!("CARGO_MANIFEST_DIR"), "/../core/abi.h");
    let text = std::fs::read_to_string(path).unwrap_or_else(|e| panic!("{path}: {e}"));
    parse(&text)
}

#[test]
fn every_value_of_abi_h_is_the_mirrors() {
    let header = read_header();
    let ours: BTreeMap<String, u64> = values()
        .into_iter()
        .map(|(name, value)| (name.to_string(), value))
        .collect();
    assert_eq!(
        header.defines.keys().collect::<Vec<_>>(),
        ours.keys().collect::<Vec<_>>(),
        "the values abi.h defines"
    );
    for (name, value) in &ours {
        assert_eq!(header.defines.get(name), Some(value), "the value of {name}");
    }
}

#[test]
fn every_struct_of_abi_h_has_the_mirrors_fields_sizes_and_offsets() {
    let header = read_header();
    let mirrors = mirrors();
    let names = |v: Vec<&str>| v.into_iter().map(String::from).collect::<Vec<_>>();
    assert_eq!(
        header
            .structs
            .iter()
            .map(|s| s.0.clone())
            .collect::<Vec<_>>(),
        names(mirrors.iter().map(|m| m.0).collect()),
        "the structs of abi.h"
    );
    for ((c_name, c_fields), (name, size, fields)) in header.structs.iter().zip(&mirrors) {
        assert_eq!(header.sizes.get(c_name), Some(size), "the size of {name}");
        assert_eq!(
            c_fields.iter().map(|f| f.0.clone()).collect::<Vec<_>>(),
            names(fields.iter().map(|f| f.name).collect()),
            "the fields of {name}, in order"
        );
        let mut at = 0;
        for ((c_field, c_type), field) in c_fields.iter().zip(fields) {
            let key = (c_name.clone(), c_field.clone());
            let asserted = header.offsets.get(&key).copied();
            assert_eq!(asserted, Some(field.at), "the offset of {name}.{c_field}");
            assert!(
                field.at >= at,
                "{name}.{c_field} comes after the field before it"
            );
            at = field.at;
            assert_eq!(
                mirror_type(&header, c_type),
                field.ty,
                "the type of {name}.{c_field}"
            );
        }
    }
    assert_eq!(
        header.offsets.len(),
        mirrors.iter().map(|m| m.2.len()).sum::<usize>(),
        "abi.h asserts the offset of every field, and of none else"
    );
}

#[test]
fn every_entry_point_of_abi_h_has_the_mirrors_signature() {
    let header = read_header();
    let ours = engine_entry_points();
    assert_eq!(
        header
            .functions
            .iter()
            .map(|f| f.0.clone())
            .collect::<Vec<_>>(),
        ours.iter()
            .map(|f| format!("splise_{}", f.name))
            .collect::<Vec<_>>(),
        "the entry points of abi.h"
    );
    for ((name, ret, params), field) in header.functions.iter().zip(&ours) {
        let ret = mirror_type(&header, ret);
        let params: Vec<String> = params.iter().map(|p| mirror_type(&header, p)).collect();
        assert_eq!(
            signature(&ret, &params),
            field.ty,
            "the signature of {name}"
        );
    }
}

#[test]
fn the_reader_of_abi_h_sees_what_is_there() {
    let header = parse(
        "#define SPLISE_A 0xFFu /* x */\ntypedef uint8_t k;\n\
         typedef struct s { k a; const char **b; int (*f)(void *ctx, size_t n); } s;\n\
         static_assert(sizeof(s) == 8 + 2 * SPLISE_P, \"s\");\nSPLISE_AT(s, b, SPLISE_P);\n\
         void splise_g(s *x,\n const s *y);\n",
    );
    assert_eq!(header.defines.get("SPLISE_A"), Some(&0xFF));
    assert_eq!(
        header.typedefs.get("k").map(String::as_str),
        Some("uint8_t")
    );
    let fields = &header.structs[0].1;
    let fields: Vec<(&str, &str)> = fields.iter().map(|(n, t)| (&n[..], &t[..])).collect();
    assert_eq!(
        fields,
        [
            ("a", "k"),
            ("b", "const char **"),
            ("f", "int (*)(void *, size_t)")
        ]
    );
    let p = size_of::<usize>();
    assert_eq!(header.sizes.get("s"), Some(&(8 + 2 * p)));
    assert_eq!(header.offsets.get(&("s".into(), "b".into())), Some(&p));
    let g = &header.functions[0];
    assert_eq!((&g.0[..], &g.1[..]), ("splise_g", "void"));
    assert_eq!(g.2, ["s *", "const s *"]);
    assert_eq!(
        mirror_type(&header, "const char **"),
        format!("*mut *const {}", type_name::<c_char>())
    );
}
