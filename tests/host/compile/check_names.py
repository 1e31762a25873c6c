#!/usr/bin/env python3
"""The README's word on the public headers' names, against what the compiler
sees them declare (clang's AST and its preprocessor, in C99): every name of
velto/spatial_audio.h and velto/spatial_audio_extension.h starts with VELTO_,
Velto or velto_ or is one the README's paragraph names as an exception; every
other name of velto/core.h, the host core library's header, is named there
too; and every unprefixed identifier that paragraph names is declared.

usage: check_names.py CLANG INCLUDE_DIR CORE_INCLUDE_DIR README"""

import json
import os
import re
import subprocess
import sys
import tempfile

PREFIXES = ("VELTO_", "Velto", "velto_")
HEADERS = ("velto/spatial_audio.h", "velto/spatial_audio_extension.h")
CORE = "velto/core.h"
DECLS = {"TypedefDecl", "FunctionDecl", "RecordDecl", "EnumDecl", "EnumConstantDecl", "VarDecl"}


def declared(clang, includes, defines):
    """(header, name) of every declaration and macro the public headers make."""
    with tempfile.NamedTemporaryFile("w", suffix=".c", delete=False) as tu:
        tu.write("".join('#include "%s"\n' % h for h in HEADERS))
    flags = ["-std=c99"] + ["-I" + i for i in includes] + ["-D" + d for d in defines]
    try:
        ast = json.loads(subprocess.run([clang, *flags, "-fsyntax-only", "-Xclang", "-ast-dump=json", tu.name],
                                        capture_output=True, text=True, check=True).stdout)
        macros = subprocess.run([clang, *flags, "-E", "-dD", tu.name], capture_output=True, text=True,
                                check=True).stdout
    finally:
        os.unlink(tu.name)
    names = set()
    # The dump names a location's file only where it changes: follow it in order.
    current = [None]

    def follow(loc):
        for key in ("spellingLoc", "expansionLoc"):
            if key in loc:
                follow(loc[key])
        if "file" in loc:
            current[0] = loc["file"]

    def walk(node):
        follow(node.get("loc", {}))
        in_file = current[0]
        for end in ("begin", "end"):
            follow(node.get("range", {}).get(end, {}))
        if node.get("kind") in DECLS and node.get("name") and not node.get("isImplicit"):
            names.add((in_file, node["name"]))
        if node.get("kind") in ("EnumDecl", "RecordDecl"):
            for child in node.get("inner", []):
                walk(child)

    for node in ast.get("inner", []):
        walk(node)
    in_file = None
    for line in macros.splitlines():
        marker = re.match(r'# \d+ "([^"]*)"', line)
        if marker:
            in_file = marker.group(1)
        define = re.match(r"#define (\w+)", line)
        if define:
            names.add((in_file, define.group(1)))
    out = set()
    for path, name in names:
        header = next((h for h in HEADERS + (CORE,) if path and path.endswith("/" + h)), None)
        if header and not name.startswith("__"):  # clang's own (__Static_assert_function)
            out.add((header, name))
    return out


def main(clang, include, core_include, readme):
    text = open(readme, encoding="utf-8").read()
    paragraph = next((p for p in text.split("\n\n") if p.startswith("Every name the two headers declare")), None)
    if paragraph is None:
        print("FAIL: the README has no paragraph 'Every name the two headers declare ...'")
        return 1
    named = set(re.findall(r"`([A-Za-z_]\w*)`", paragraph))
    plain = declared(clang, [include, core_include], [])
    everything = plain | declared(clang, [include, core_include], ["VELTO_UNPREFIXED_NAMES"])
    failures = []
    for header, name in sorted(plain):
        if not name.startswith(PREFIXES) and name not in named:
            failures.append("%s declares %s, which the README's paragraph does not name" % (header, name))
    # The prefixes themselves and prefixed names are not what the paragraph is for.
    for name in sorted({n for n in named if not n.startswith(PREFIXES)} - {n for _, n in everything}):
        failures.append("the README's paragraph names %s, which no header declares" % name)
    core = sorted(n for h, n in plain if h == CORE and not n.startswith(PREFIXES))
    print("public headers: %d names; unprefixed: %s; from %s: %s" % (
        len(plain), sorted(n for h, n in plain if h != CORE and not n.startswith(PREFIXES)), CORE, core))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
