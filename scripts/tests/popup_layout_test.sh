#!/usr/bin/env bash
# Checks scripts/popup-layout on a small program built here with every function in a section of
# its own: the listed functions and the library code they call are gathered, our functions the
# list leaves out are not, a name no function has fails `check` and is a warning in `lenient`,
# and the written script links a program whose listed functions land in the gathered section.
#
#   popup_layout_test.sh SOURCE_DIR CXX
set -euo pipefail

source_dir=$1
cxx=$2
layout=$source_dir/scripts/popup-layout

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# grow() calls a library's template, instantiated in this object, which calls another;
# unlisted() is ours and runs only through listed(); overloaded() has two overloads; the lambda
# is listed by the variable that holds it.
cat >"$work/program.cpp" <<'EOF'
namespace library {
template <typename T> [[gnu::noinline]] T deeper(T x) { return x ^ 5; }
template <typename T> [[gnu::noinline]] T twice(T x) { return deeper(x) * 2; }
}  // namespace library
namespace quorle {
[[gnu::noinline]] int grow(int n) { return library::twice(n); }
[[gnu::noinline]] int unlisted(int x) { return x * 3; }
int (*volatile table)(int) = [](int x) { return x + 7; };
[[gnu::noinline]] int overloaded(int x) { return x + 1; }
[[gnu::noinline]] int overloaded(long x) { return static_cast<int>(x) + 2; }
[[gnu::noinline]] int listed(int n) {
    return grow(n) + unlisted(n) + overloaded(n) + overloaded(long{n}) + table(n);
}
}  // namespace quorle
int main(int argc, char**) { return quorle::listed(argc) == 0 ? 1 : 0; }
EOF
"$cxx" -std=c++20 -O2 -ffunction-sections -c "$work/program.cpp" -o "$work/program.o"

printf '# a comment\nquorle::listed\nquorle::grow\n\nquorle::overloaded\nquorle::table\n' >"$work/list"
"$layout" check "$work/popup.ld" "$work/list" "$work/program.o" 2>"$work/stderr" ||
    fail "check failed on a list of existing functions: $(cat "$work/stderr")"
for section in .text._ZN6quorle6listedEi .text._ZN6quorle4growEi .text._ZN6quorle10overloadedEi \
               .text._ZN6quorle10overloadedEl; do
    grep -qF "*($section)" "$work/popup.ld" || fail "$section is not gathered"
done
grep -q '_ZN6quorle.*table.*4_FUN' "$work/popup.ld" || fail "the lambda table holds is not gathered"
grep -qF '*(.text._ZN7library5twiceIiEET_S1_)' "$work/popup.ld" || fail "the template grow calls is not gathered"
grep -qF '*(.text._ZN7library6deeperIiEET_S1_)' "$work/popup.ld" || fail "the template it calls is not gathered"
grep -qF '_ZN6quorle8unlistedEi' "$work/popup.ld" && fail "unlisted() is gathered"

# The script links, and puts the listed functions in .text.popup.
"$cxx" -Wl,-T,"$work/popup.ld" "$work/program.o" -o "$work/program" || fail "the script does not link"
if [ -x "$work/program" ]; then
    "$work/program" || fail "the linked program does not run"
    read -r start size < <(readelf -SW "$work/program" |
        awk '$2 == ".text.popup" { print $4, $6 }')
    address=$(nm "$work/program" | awk '$3 == "_ZN6quorle6listedEi" { print $1 }')
    if [ -z "${start:-}" ] || [ -z "$address" ]; then
        fail "no .text.popup section or no listed() in the program"
    elif [ $((16#$address)) -lt $((16#$start)) ] || [ $((16#$address)) -ge $((16#$start + 16#$size)) ]; then
        fail "listed() at $address is outside .text.popup ($start, $size bytes)"
    fi
fi

# A name no function has: check fails and names it with its line; lenient warns and still
# writes a script that gathers the rest.
printf 'quorle::listed\nquorle::renamed\n' >"$work/stale"
if "$layout" check "$work/stale.ld" "$work/stale" "$work/program.o" 2>"$work/stderr"; then
    fail "check passed a list that names a missing function"
fi
grep -qF "$work/stale:2: no function named quorle::renamed" "$work/stderr" ||
    fail "check did not name the missing function: $(cat "$work/stderr")"
"$layout" lenient "$work/stale.ld" "$work/stale" "$work/program.o" 2>"$work/stderr" ||
    fail "lenient failed on a missing function"
grep -q 'warning: .*quorle::renamed' "$work/stderr" || fail "lenient did not warn"
grep -qF '*(.text._ZN6quorle6listedEi)' "$work/stale.ld" || fail "lenient dropped the functions that exist"

# An input it cannot read: lenient keeps the plain layout, check fails.
"$layout" lenient "$work/plain.ld" "$work/list" "$work/missing.o" 2>/dev/null ||
    fail "lenient failed on an unreadable input"
grep -q 'INSERT BEFORE .text' "$work/plain.ld" || fail "lenient wrote no script"
grep -qF '_ZN6quorle' "$work/plain.ld" && fail "the plain layout gathers functions"
"$layout" check "$work/none.ld" "$work/list" "$work/missing.o" 2>/dev/null &&
    fail "check passed an unreadable input"

# What scripts/popup-code keeps: our functions by their readable names, not the library's.
own=$("$layout" own "$work/program.o")
for name in main quorle::grow quorle::listed quorle::overloaded quorle::table quorle::unlisted; do
    grep -qxF "$name" <<<"$own" || fail "own does not list $name"
done
grep -q '^library::' <<<"$own" && fail "own lists the library's functions"

[ $failures -eq 0 ] || exit 1
echo "popup_layout_test: all checks passed"
