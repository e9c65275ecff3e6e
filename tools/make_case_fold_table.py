#!/usr/bin/env python3
"""Writes src/common/case_fold_table.h: every code point that Unicode's case
folding changes, with what its full folding gives, as python3's str.casefold()
folds it, and its simple folding (one code point for one), which is the full
one where that is a single code point and else str.lower()'s, where that is.
Run again only to follow a newer Unicode; the table is kept in the tree.

    python3 tools/make_case_fold_table.py > src/common/case_fold_table.h
"""
import sys
import unicodedata

rows = []
for code in range(0x110000):
    if 0xD800 <= code <= 0xDFFF:
        continue
    letter = chr(code)
    folded = letter.casefold()
    lower = letter.lower()
    simple = folded if len(folded) == 1 else lower if len(lower) == 1 else letter
    if folded != letter or simple != letter:
        if len(folded) > 3:
            sys.exit(f"U+{code:04X} folds to {len(folded)} code points; the table holds 3")
        rows.append((code, ord(simple), [ord(c) for c in folded]))

out = sys.stdout
out.write("// Written by tools/make_case_fold_table.py from python3's str.casefold() and\n")
out.write(f"// str.lower(): Unicode's case folding, Unicode {unicodedata.unidata_version}. Do not edit.\n")
out.write("#pragma once\n\n#include <cstdint>\n\nnamespace common {\n\n")
out.write("// A code point, the one its simple folding gives, and the up to three of its full\n")
out.write("// folding (0 where fewer), by code point.\n")
out.write("struct CaseFold {\n  uint32_t code;\n  uint32_t simple;\n  uint32_t folded[3];\n};\n\n")
out.write(f"constexpr CaseFold CASE_FOLDS[{len(rows)}] = {{\n")
# Rows side by side, as many as 120 columns hold, keep the header short;
# clang-format would put them one a line.
entries = []
for code, simple, folded in rows:
    parts = ", ".join(f"0x{c:04X}" if c else "0" for c in folded + [0] * (3 - len(folded)))
    entries.append(f"{{0x{code:04X}, 0x{simple:04X}, {{{parts}}}}},")
out.write("    // clang-format off\n")
line = ""
for entry in entries:
    if line and len(line) + 1 + len(entry) > 120:
        out.write(line + "\n")
        line = ""
    line = f"{line} {entry}" if line else f"    {entry}"
out.write(line + "\n")
out.write("    // clang-format on\n")
out.write("};\n\n}  // namespace common\n")
