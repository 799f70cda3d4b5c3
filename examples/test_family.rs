//! A family of test functions, one per row of a table, each named from its row.
//!
//! Run the tests with `cargo test --example test_family`; `cargo run --example
//! test_family` checks the same table and prints the test names.

/// Reads a size such as `512`, `4k` or `2M` (powers of 1024).
pub fn parse_size(text: &str) -> Option<u64> {
    let (digits, unit) = match text.char_indices().find(|(_, c)| !c.is_ascii_digit()) {
        Some((i, _)) => text.split_at(i),
        None => (text, ""),
    };
    let shift = match unit {
        "" => 0,
        "k" => 10,
        "M" => 20,
        "G" => 30,
        _ => return None,
    };
    digits.parse::<u64>().ok()?.checked_mul(1 << shift)
}

macro_rules! size_cases {
    ($($name:ident: $input:literal => $want:expr;)*) => {
        splise::item! {
            #[cfg(test)]
            mod parse_size_cases {
                $(
                    #[doc = "`parse_size(" $input ")` is `" $name "`."]
                    #[test]
                    fn [<parses_ $name>]() {
                        assert_eq!(super::parse_size($input), $want);
                    }
                )*
            }

            /// Each row: the test's name, the input and the expected size.
            const CASES: &[(&str, &str, Option<u64>)] = &[
                $((stringify!([<parses_ $name>]), $input, $want),)*
            ];
        }
    };
}

size_cases! {
    bytes: "512" => Some(512);
    kibibytes: "4k" => Some(4096);
    mebibytes: "2M" => Some(2 << 20);
    unknown_unit: "3x" => None;
    no_digits: "k" => None;
    overflow: "99999999999G" => None;
}

fn main() {
    for (name, input, want) in CASES {
        let verdict = if parse_size(input) == *want {
            "ok"
        } else {
            "FAILED"
        };
        println!("{name:<20} {input:>14} {verdict}");
    }
}
