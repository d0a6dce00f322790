#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, as a packager would, and checks what lands
# there: the programs (and nothing of the tests or benchmarks), the manual pages, which man must
# render without a warning, the example configuration (the one the program prints), and the
# shell completions, the bash ones exercised.
#
#   install_test.sh SOURCE_DIR BUILD_DIR MAN_PAGES_BUILT(ON|OFF)
set -euo pipefail

source_dir=$1
build_dir=$2
man_built=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# Programs: exactly the user-facing ones, executable, and the launcher runs from its new home.
expected_programs="fuzzy-filter quorle quorlectl"
programs=$(ls "$prefix/bin" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$programs" = "$expected_programs" ] || fail "bin/ holds '$programs', expected '$expected_programs'"
for p in $expected_programs; do
    [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done
help=$("$prefix/bin/quorle" --help) || fail "installed quorle --help failed"
grep -q -- '--mode' <<<"$help" || fail "installed quorle --help does not list --mode"

# Manual pages: rendered by man without warnings, with the sections a reader looks for.
check_page() {
    local page=$1
    shift
    local file=$prefix/share/man/man1/$page.1 text warnings
    if [ ! -f "$file" ]; then
        fail "share/man/man1/$page.1 is missing"
        return
    fi
    warnings=$(mktemp)
    text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$warnings") || fail "man -l $page.1 failed"
    [ -s "$warnings" ] && fail "man reports for $page.1: $(cat "$warnings")"
    rm -f "$warnings"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -q "$page - " <<<"$text" || fail "$page.1 does not name $page"
    local section
    for section in "$@"; do
        grep -q "^$section\$" <<<"$text" || fail "$page.1 has no $section section"
    done
}
if [ "$man_built" = ON ]; then
    check_page quorle SYNOPSIS OPTIONS MODES KEYS DAEMON FILES ENVIRONMENT "EXIT STATUS"
    check_page quorlectl SYNOPSIS COMMANDS OUTPUT FILES ENVIRONMENT "EXIT STATUS"
fi

# The example configuration: installed with the documentation, and what the program prints.
example=$prefix/share/doc/quorle/config.example.ini
if [ ! -s "$example" ]; then
    fail "share/doc/quorle/config.example.ini is missing"
elif ! "$prefix/bin/quorle" --print-config | cmp -s - "$example"; then
    fail "quorle --print-config differs from share/doc/quorle/config.example.ini"
fi

# Completions, one per shell and program.
for f in share/bash-completion/completions/quorle share/bash-completion/completions/quorlectl \
         share/zsh/site-functions/_quorle share/zsh/site-functions/_quorlectl \
         share/fish/vendor_completions.d/quorle.fish \
         share/fish/vendor_completions.d/quorlectl.fish; do
    [ -s "$prefix/$f" ] || fail "$f is missing"
done

# The bash completions answer as a user would see them: COMPREPLY for the words typed so far.
complete_words() {
    local program=$1
    shift
    bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        "_$0"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " " | sed "s/ $//"
    ' "$program" "$prefix/share/bash-completion/completions/$program" "$program" "$@"
}
expect_completion() {
    local want=$1 program=$2
    shift 2
    local got
    got=$(complete_words "$program" "$@")
    [ "$got" = "$want" ] || fail "completing '$program $*' gave '$got', expected '$want'"
}
expect_completion "dmenu drun run script window" quorle -m ""
expect_completion "run" quorle --mode r
expect_completion "run" quorle --mode = r
expect_completion "--daemon --dump" quorle --d
expect_completion "--filter" quorle --f
expect_completion "--print-config --prompt" quorle --pr
expect_completion "help hide" quorlectl h
expect_completion "--help -h help hide show status toggle" quorlectl ""
expect_completion "--help --mode --source" quorlectl show --
expect_completion "--help --mode" quorlectl toggle --
expect_completion "--help" quorlectl status --
expect_completion "script" quorlectl toggle -m s
expect_completion "window" quorlectl show --mode = w

# The daemon's systemd user unit, when the source tree has one.
if ls "$source_dir"/dist/systemd/quorle.service* "$source_dir"/dist/quorle.service* \
      "$source_dir"/quorle/quorle.service* >/dev/null 2>&1; then
    unit=$prefix/lib/systemd/user/quorle.service
    if [ ! -s "$unit" ]; then
        fail "lib/systemd/user/quorle.service is missing"
    elif ! grep -q "^ExecStart=$prefix/bin/quorle " "$unit"; then
        fail "quorle.service does not start $prefix/bin/quorle: $(grep ExecStart "$unit")"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
if [ "$man_built" != ON ]; then
    # CTest reports this as skipped, not passed.
    echo "scdoc was not found at configure time: no manual pages to check" >&2
    exit 77
fi
echo "install into a temporary prefix: programs, manual pages and completions in place"
