#!/usr/bin/env python3
"""Writes a C++ source that embeds the generated tables byte for byte.

The native build embeds them with the assembler's .incbin, which the
WebAssembly assembler lacks; this reads the same assembly file for the list
of (symbol, file) pairs, so both builds embed the same files under the same
symbols. Usage: embed_tables.py EMBEDDING.S OUT.cpp TABLE_FILE...
"""
import os
import re
import sys

# A macro invocation naming a symbol and the file it embeds:  name SYMBOL, "file"
INVOCATION = re.compile(r'^\s*\w+\s+([A-Za-z_]\w*)\s*,\s*"([^"]+)"\s*$')


def main(embedding, out_path, files):
    by_name = {os.path.basename(f): f for f in files}
    pairs = []
    with open(embedding) as source:
        for line in source:
            match = INVOCATION.match(line)
            if match:
                pairs.append((match.group(1), match.group(2)))
    if not pairs:
        sys.exit(f"embed_tables: no embedded files named in {embedding}")
    lines = ["// Generated from " + os.path.basename(embedding) + "; do not edit.",
             "// Each table is a byte array under the symbol the C++ declaration expects;",
             "// one extra byte holds the string literal's terminator.", ""]
    for index, (symbol, name) in enumerate(pairs):
        if name not in by_name:
            sys.exit(f"embed_tables: {name} is not among the table files")
        data = open(by_name[name], "rb").read()
        var = f"velto_embedded_{index}"
        lines.append(f'extern const unsigned char {var}[{len(data) + 1}] __asm__("{symbol}");')
        lines.append(f"alignas(64) const unsigned char {var}[{len(data) + 1}] =")
        if not data:
            lines.append('  ""')
        for start in range(0, len(data), 64):
            chunk = data[start:start + 64]
            lines.append('  "' + "".join(f"\\x{b:02x}" for b in chunk) + '"')
        lines.append(";")
        lines.append("")
    tmp = f"{out_path}.{os.getpid()}.tmp"
    with open(tmp, "w") as out:
        out.write("\n".join(lines))
    os.replace(tmp, out_path)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
