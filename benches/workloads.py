"""Workload generators for benches/run.py.

Each workload is written three ways over the same program:
  splise  the macro_rules! calls as a user writes them, `[< ... >]` operations included;
  plain   the same macro_rules! calls and invocations with every operation already
          resolved (names passed in as arguments), so that a contender that returns its
          input (identity, probe) hands the compiler the same final program;
  hand    the final program written out, no macro at all.
"""

import re

_TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|\d[\w.]*|\"[^\"]*\"|[(\[{]|[)\]}]|\S")


def count_trees(text):
    """Token trees in `text`: a group counts once, its closing delimiter not at all."""
    return sum(1 for t in _TOKEN.findall(text) if t not in (")", "]", "}"))


def camel(name):
    return "".join(p[:1].upper() + p[1:] for p in name.split("_") if p)


def names(n):
    words = ["speed", "width", "left_edge", "count", "mode", "port", "retry_limit", "scale"]
    return [f"{words[i % len(words)]}_{i}" for i in range(n)]


# ---- join-heavy: thousands of macro_rules! calls, each making items from pieces ----

_JOIN_SPLISE = """
macro_rules! make {
    ($name:ident) => {
        splise::item! {
            pub struct [<$name:camel Builder>] { pub value: u32 }
            pub const [<$name:upper _MAX>]: u32 = 7;
            impl [<$name:camel Builder>] {
                #[doc = "Returns the " $name " field, at most " [<$name:upper _MAX>] "."]
                pub fn [<get_ $name>](&self) -> u32 { self.value.min([<$name:upper _MAX>]) }
                pub fn [<set_ $name>](&mut self, v: u32) { self.value = v; }
            }
        }
    };
}
"""

_JOIN_PLAIN = """
macro_rules! make {
    ($name:ident, $camel:ident, $upper:ident, $get:ident, $set:ident, $doc:literal) => {
        splise::item! {
            pub struct $camel { pub value: u32 }
            pub const $upper: u32 = 7;
            impl $camel {
                #[doc = $doc]
                pub fn $get(&self) -> u32 { self.value.min($upper) }
                pub fn $set(&mut self, v: u32) { self.value = v; }
            }
        }
    };
}
"""

_JOIN_HAND = """
pub struct {camel} {{ pub value: u32 }}
pub const {upper}: u32 = 7;
impl {camel} {{
    #[doc = "{doc}"]
    pub fn get_{name}(&self) -> u32 {{ self.value.min({upper}) }}
    pub fn set_{name}(&mut self, v: u32) {{ self.value = v; }}
}}
"""


def join_heavy(calls):
    out = {"splise": [_JOIN_SPLISE], "plain": [_JOIN_PLAIN], "hand": []}
    for name in names(calls):
        c, u = camel(name) + "Builder", name.upper() + "_MAX"
        doc = f"Returns the {name} field, at most {u}."
        out["splise"].append(f"make!({name});\n")
        out["plain"].append(f'make!({name}, {c}, {u}, get_{name}, set_{name}, "{doc}");\n')
        out["hand"].append(_JOIN_HAND.format(name=name, camel=c, upper=u, doc=doc))
    # Trees the macro receives: the expanded body of one call, counted from the hand form
    # plus the operation frames that the hand form lacks.
    per_call = count_trees(_JOIN_SPLISE.split("splise::item!", 1)[1]) - 1
    return {k: "".join(v) for k, v in out.items()}, per_call * calls


# ---- pass-through: ordinary tokens in nested groups, nothing to rewrite ----

_PASS_FN = """
pub fn f{i}(a: u32, b: &[u32]) -> u32 {{
    let mut acc = (a + 1) * 3;
    for (k, v) in b.iter().enumerate() {{
        if k % 2 == 0 {{ acc = acc.wrapping_add(*v); }} else {{ acc ^= v << 1; }}
    }}
    match acc {{ 0 => 1, n if n > 10 => {{ n - [1u32, 2, 3][0] }} _ => acc }}
}}
"""


def pass_through(trees, invocations=20):
    per_fn = count_trees(_PASS_FN.format(i=0))
    fns = max(1, trees // per_fn)
    per_inv = max(1, fns // invocations)
    body, hand, i = [], [], 0
    while i < fns:
        chunk = "".join(_PASS_FN.format(i=j) for j in range(i, min(fns, i + per_inv)))
        body.append("splise::item! {\n" + chunk + "}\n")
        hand.append(chunk)
        i += per_inv
    src = "".join(body)
    return {"splise": src, "plain": src, "hand": "".join(hand)}, fns * per_fn


# ---- deep nesting: long chains of nested groups with one operation at the bottom ----


def deep_nesting(items, depth):
    out = {"splise": [], "plain": [], "hand": []}
    out["splise"].append("macro_rules! deep {\n    ($n:ident, $v:expr) => { splise::item! {\n")
    out["plain"].append("macro_rules! deep {\n    ($n:ident, $v:expr) => { splise::item! {\n")
    inner_s = "[<BASE_ $n>]"
    inner_p = "$v"
    for kind, inner in (("splise", inner_s), ("plain", inner_p)):
        expr = "(" * depth + inner + " + 1)" * depth
        out[kind].append(f"        pub const $n: u32 = {expr};\n    }} }};\n}}\n")
    for i in range(items):
        n = f"D{i}"
        base = f"BASE_{n}"
        for kind in out:
            out[kind].append(f"pub const {base}: u32 = {i};\n")
        out["splise"].append(f"deep!({n}, 0);\n")
        out["plain"].append(f"deep!({n}, {base});\n")
        out["hand"].append(f"pub const {n}: u32 = " + "(" * depth + base + " + 1)" * depth + ";\n")
    trees = items * (depth * 3 + 6)
    return {k: "".join(v) for k, v in out.items()}, trees


# ---- many small invocations inside generated test functions ----

_SMALL_SPLISE = """
macro_rules! case {
    ($name:ident, $v:literal) => {
        #[test]
        fn $name() {
            splise::item! { let [<$name _value>]: u32 = $v; }
            splise::item! { let [<$name _twice>] = [<$name _value>] * 2; }
            assert_eq!(splise::expr!([<$name _twice>]), $v * 2);
            assert!(splise::expr!([<$name _value>] + [<$name _twice>]) > 0);
        }
    };
}
"""

_SMALL_PLAIN = """
macro_rules! case {
    ($name:ident, $value:ident, $twice:ident, $v:literal) => {
        #[test]
        fn $name() {
            splise::item! { let $value: u32 = $v; }
            splise::item! { let $twice = $value * 2; }
            assert_eq!(splise::expr!($twice), $v * 2);
            assert!(splise::expr!($value + $twice) > 0);
        }
    };
}
"""

_SMALL_HAND = """
#[test]
fn {name}() {{
    let {name}_value: u32 = {v};
    let {name}_twice = {name}_value * 2;
    assert_eq!({name}_twice, {v} * 2);
    assert!({name}_value + {name}_twice > 0);
}}
"""


def many_small(tests):
    out = {"splise": [_SMALL_SPLISE], "plain": [_SMALL_PLAIN], "hand": []}
    for i, name in enumerate(names(tests)):
        name = "t_" + name
        v = i % 97 + 1
        out["splise"].append(f"case!({name}, {v});\n")
        out["plain"].append(f"case!({name}, {name}_value, {name}_twice, {v});\n")
        out["hand"].append(_SMALL_HAND.format(name=name, v=v))
    return {k: "".join(v) for k, v in out.items()}, tests * 4 * 7
