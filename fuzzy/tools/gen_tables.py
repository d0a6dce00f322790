#!/usr/bin/env python3
"""Generates fuzzy/src/tables.cpp: the simple case-folding pairs and the three accent tables.

Usage: gen_tables.py [CaseFolding.txt] [UnicodeData.txt] > fuzzy/src/tables.cpp
Defaults to the copies the Debian package unicode-data installs under /usr/share/unicode.
The output is committed, so building the library never needs this script.
"""
import re
import sys

CASE_FOLDING = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt"
UNICODE_DATA = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/unicode/UnicodeData.txt"

# Words that modify a letter's shape without naming another letter ("TURNED A" is still an A).
SHAPE_WORDS = {"TURNED", "REVERSED", "OPEN", "CLOSED", "DOTLESS", "SCRIPT", "LONG", "INVERTED",
               "BARRED", "SMALL", "CAPITAL", "LETTER", "STRETCHED", "SIDEWAYS", "TAILLESS"}


def case_folding():
    header = open(CASE_FOLDING, encoding="utf-8").readline()
    if "15.0" not in header:
        sys.exit(f"expected the Unicode 15.0 CaseFolding.txt, got: {header.strip()}")
    pairs = []
    for line in open(CASE_FOLDING, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        code, status, mapping = [f.strip() for f in line.split(";")[:3]]
        if status in ("C", "S"):
            pairs.append((int(code, 16), int(mapping, 16)))
    pairs.sort()
    if len(pairs) != 1454:
        sys.exit(f"expected 1454 case-folding pairs, got {len(pairs)}")
    return pairs


def names():
    out = {}
    for line in open(UNICODE_DATA, encoding="utf-8"):
        fields = line.split(";")
        out[int(fields[0], 16)] = fields[1]
    return out


def base_letter(name, small_capital_upper=True):
    """The single Latin letter a character's name is built on, in the case it is drawn in."""
    m = re.match(r"^(?:LATIN|COMBINING LATIN) (SMALL LETTER|CAPITAL LETTER|LETTER SMALL CAPITAL|"
                 r"SUBSCRIPT SMALL LETTER) (.*)$", name)
    if not m:
        return None
    kind, rest = m.group(1), m.group(2)
    letter_part = rest.split(" WITH ")[0].split(" PRECEDED BY ")[0]
    words = [w for w in letter_part.split(" ") if w not in SHAPE_WORDS]
    if len(words) != 1 or not re.fullmatch(r"[A-Z]", words[0]):
        return None
    letter = words[0]
    if kind == "CAPITAL LETTER" or (kind == "LETTER SMALL CAPITAL" and small_capital_upper):
        return letter
    return letter.lower()


def has_diacritic(name):
    return " WITH " in name or " PRECEDED BY " in name


def table1(n):
    out = []
    for cp in range(0x00C0, 0x0370):
        name = n.get(cp, "")
        target = cp
        base = base_letter(name)
        if cp <= 0x00FF:
            # Latin-1: every letter with a diacritic, either case; sharp s gives s.
            if cp == 0x00DF:
                target = ord("s")
            elif base and has_diacritic(name):
                target = ord(base)
        elif cp <= 0x024F:
            # Latin Extended-A and -B: small letters lose their diacritics, capitals keep them
            # except the two whose lower-case forms live in Latin-1 or ASCII.
            if cp in (0x0130, 0x0178):
                target = ord(base)
            elif cp == 0x0131:
                target = ord("i")
            elif cp == 0x017F:
                target = ord("s")
            elif base and base.islower() and has_diacritic(name):
                target = ord(base)
        elif cp <= 0x02AF:
            # IPA: the Latin letter each symbol is drawn from (small capitals as capitals).
            if base:
                target = ord(base)
        elif 0x0363 <= cp <= 0x036F:
            target = ord(base)
        out.append(target)
    return out


def table2(n):
    out = []
    for cp in range(0x1D00, 0x1EF2):
        name = n.get(cp, "")
        target = cp
        base = base_letter(name)
        if name.startswith("LATIN LETTER SMALL CAPITAL ") and base:
            target = ord(base)
        elif name.startswith("LATIN SUBSCRIPT SMALL LETTER ") and base:
            target = ord(base)
        elif cp >= 0x1E00 and base and " WITH " in name:
            diacritics = name.split(" WITH ", 1)[1]
            if " AND " not in diacritics:
                target = ord(base)
        out.append(target)
    return out


def table3():
    mapped = {0x2071: "i", 0x2095: "h", 0x2096: "k", 0x2097: "l", 0x2098: "m", 0x209A: "p",
              0x209B: "s", 0x209C: "t", 0x2184: "c"}
    return [ord(mapped[cp]) if cp in mapped else cp for cp in range(0x2071, 0x2185)]


def emit_array(name, values, per_line=8):
    lines = [f"const std::array<char32_t, {len(values)}> {name} = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(f"0x{v:04X}," for v in values[i:i + per_line]))
    lines.append("};")
    return "\n".join(lines)


def main():
    n = names()
    pairs = case_folding()
    t1, t2, t3 = table1(n), table2(n), table3()
    assert (len(t1), len(t2), len(t3)) == (688, 498, 276)
    print("// Generated by fuzzy/tools/gen_tables.py from the Unicode 15.0 data files; do not edit.")
    print("// Simple case folding (statuses C and S) and the accent tables.")
    print('#include "fuzzy/tables.hpp"\n')
    print("namespace fuzzy::tables {\n")
    print(f"const std::array<CaseFoldPair, {len(pairs)}> CASE_FOLDING = {{{{")
    for i in range(0, len(pairs), 4):
        print("    " + " ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in pairs[i:i + 4]))
    print("}};\n")
    print(emit_array("TABLE1", t1) + "\n")
    print(emit_array("TABLE2", t2) + "\n")
    print(emit_array("TABLE3", t3) + "\n")
    print("}  // namespace fuzzy::tables")


if __name__ == "__main__":
    main()
