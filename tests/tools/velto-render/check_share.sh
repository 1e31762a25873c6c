#!/usr/bin/env bash
# usage: check_share.sh BUILD_DIR README
# velto-render's share/ as installed: the man page renders cleanly and names
# every option --help lists, and it and the README name every key of the
# scene schema; bash completion offers the options, the value
# sets and the right kinds of file, one by one as bash's own completion puts
# them on the line; the example scenes follow the schema and
# render with the installed tool alone; and the schema and the tool agree on
# a table of scenes each accepts or refuses.
set -euo pipefail
build="$1"
readme="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-share.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
render="$prefix/bin/velto-render"
share="$prefix/share"
unset VELTO_MODULE VELTO_PLOT_SCRIPT VELTO_PYTHON
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in man/man1/velto-render.1 bash-completion/completions/velto-render velto/scene.schema.json \
         velto/scenes/crossing.json velto/scenes/orbit.json velto/scenes/switches.json; do
  [[ -s "$share/$f" ]] || fail "not installed: share/$f"
done

# The options --help lists, long names only.
options="$("$render" --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed -E 's/^ +(-[a-z],)?//' | LC_ALL=C sort -u)"
[[ $(wc -l <<<"$options") -ge 10 ]] || fail "--help lists only: $options"

# The man page: no warnings from groff, and every option documented.
page="$share/man/man1/velto-render.1"
if man_text="$(MANWIDTH=100 man --warnings -l "$page" 2>"$scratch/man.err")"; then
  [[ ! -s "$scratch/man.err" ]] || fail "man warns: $(cat "$scratch/man.err")"
  for option in $options; do grep -q -- "$option" <<<"$man_text" || fail "man page lacks $option"; done
  for section in NAME SYNOPSIS OPTIONS "SCENE FILES" PICTURE ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section" <<<"$man_text" || fail "man page lacks the section $section"
  done
else
  fail "man cannot show the page: $(cat "$scratch/man.err")"
fi

# Every key the schema allows, in the man page's SCENE FILES and in the
# README's table of scene keys (the README once left out "$schema").
schema_keys="$(/usr/bin/python3 -c '
import json, sys
schema = json.load(open(sys.argv[1]))
keys = set(schema["properties"])
for part in schema["$defs"].values():
    keys.update(part.get("properties", {}))
print("\n".join(sorted(keys)))' "$share/velto/scene.schema.json")"
[[ $(wc -l <<<"$schema_keys") -ge 19 ]] || fail "the schema names only: $schema_keys"
man_scene="$(sed -n '/^SCENE FILES/,/^PICTURE/p' <<<"${man_text:-}")"
readme_keys="$(sed -n '/^### Scene files/,/^## /p' "$readme" | grep -E '^\| `' | cut -d'|' -f2,4 |
               grep -oE '`[$a-z_]+`' | tr -d '`' | LC_ALL=C sort -u)"
for key in $schema_keys; do
  grep -qwF -- "$key" <<<"$man_scene" || fail "the man page's SCENE FILES lack the key $key"
  grep -qxF -- "$key" <<<"$readme_keys" || fail "the README's table of scene keys lacks $key"
done

# Completion, as bash-completion loads it, in a folder with one file of each kind.
words="$scratch/words"
mkdir -p "$words/sub"
touch "$words/"{scene.json,talk.wav,picture.png,picture.svg,picture.pdf,picture.jpg,module.so}
completion() {
  (cd "$words" && PATH="$prefix/bin:$PATH" bash -c '
     source /usr/share/bash-completion/bash_completion
     source "$1"; shift
     COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
     COMP_LINE="$*"; COMP_LINE="${COMP_LINE// = /=}"; COMP_POINT=${#COMP_LINE}
     _velto_render velto-render "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
     printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' \
     _ "$share/bash-completion/completions/velto-render" velto-render "$@")
}
# typed so far (| between words)  offered (sorted, | between words)
while IFS=' ' read -r typed offered; do
  IFS='|' read -r -a line <<<"$typed"
  got="$(completion "${line[@]}")"
  [[ "$got" == "${offered//|/ } " ]] || fail "completing '${typed//|/ }': got '$got', want '${offered//|/ }'"
done <<'CASES'
--pl| --plot
--signal|| clicks|noise|sweep
--signal|s sweep
--scene|| scene.json|sub
--scene|=|| scene.json|sub
--signal|=|n noise
--plot|| picture.pdf|picture.png|picture.svg|sub
--module|| module.so|sub
--azimuth||
-o|| module.so|picture.jpg|picture.pdf|picture.png|picture.svg|scene.json|sub|talk.wav
| module.so|picture.jpg|picture.pdf|picture.png|picture.svg|scene.json|sub|talk.wav
CASES
# The same through bash's own machinery: an interactive bash in a
# pseudo-terminal, keys as a user presses them (tab: complete; all:
# insert-completions, every choice at once), and the line readline then holds.
# typed | key | the line after (each then ends in a space)
while IFS='|' read -r typed key after; do
  printf '%s\t%s\t%s \n' "$typed" "$key" "$after"
done >"$scratch/typed" <<'CASES'
velto-render --pl|tab|velto-render --plot
velto-render --sc|tab|velto-render --scene
velto-render --signal |tab|velto-render --signal
velto-render --signal |all|velto-render --signal clicks noise sweep
velto-render --signal s|tab|velto-render --signal sweep
velto-render --signal=n|tab|velto-render --signal=noise
velto-render --format p|all|velto-render --format pcm16 pcm24
velto-render --type f|tab|velto-render --type flac
velto-render --scene |all|velto-render --scene scene.json sub
velto-render --plot |all|velto-render --plot picture.pdf picture.png picture.svg sub
velto-render --module |all|velto-render --module module.so sub
velto-render --azimuth |all|velto-render --azimuth
velto-render -o |all|velto-render -o module.so picture.jpg picture.pdf picture.png picture.svg scene.json sub talk.wav
velto-render ta|tab|velto-render talk.wav
velto-render talk.wav pic|all|velto-render talk.wav picture.jpg picture.pdf picture.png picture.svg
CASES
printf 'velto-render --\tall\tvelto-render %s \n' "$(tr '\n' ' ' <<<"$options" | sed 's/ $//')" >>"$scratch/typed"
PATH="$prefix/bin:$PATH" /usr/bin/python3 "$(dirname "$0")/complete_in_bash.py" \
  "$share/bash-completion/completions/velto-render" "$words" <"$scratch/typed" >"$scratch/completed" ||
  fail "bash completes: $(cat "$scratch/completed")"

# Every option --help lists, and every value of every set it prints.
[[ "$(completion --)" == "$(tr '\n' ' ' <<<"$options")" ]] || fail "completing '--': $(completion --)"
while read -r option set; do
  want="$(tr ',' '\n' <<<"$set" | LC_ALL=C sort | tr '\n' ' ')"
  [[ "$(completion "$option" '')" == "$want" ]] || fail "completing '$option ': $(completion "$option" '')"
done < <("$render" --help | sed -nE 's/^ +(-[a-z],)?(--[a-z-]+) [A-Z]+:\{([^}]*)\}.*/\2 \3/p')

# The example scenes: valid by the schema, rendered by the installed tool
# with nothing but the install tree to go on.
validate() { /usr/bin/python3 - "$share/velto/scene.schema.json" "$@" <<'PY'
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
bad = 0
for path in sys.argv[2:]:
    for error in validator.iter_errors(json.load(open(path))):
        print("%s: %s" % (path, error.message))
        bad += 1
sys.exit(1 if bad else 0)
PY
}
validate "$share"/velto/scenes/*.json || fail "an example scene breaks the schema"
for scene in "$share"/velto/scenes/*.json; do
  name="$(basename "$scene" .json)"
  (cd "$scratch" && "$render" -q --scene "$scene" -o "$name.wav" --plot "$name.svg" >/dev/null 2>"$scratch/err") ||
    fail "$name.json: $(cat "$scratch/err")"
done

# The schema and the tool agree: accept (1) or refuse (0), and the scene.
cases="$scratch/cases"
mkdir -p "$cases"
"$render" -q --signal clicks --duration 0.1 -o "$cases/talk.wav" >/dev/null
while IFS=$'\t' read -r accepted source; do
  [[ -z "$accepted" ]] && continue
  scene="$cases/case.json"
  echo "{\"sources\": [$source]}" >"$scene"
  schema_says=1 tool_says=1
  validate "$scene" >/dev/null || schema_says=0
  (cd "$cases" && "$render" -q --scene case.json -o out.wav >/dev/null 2>&1) || tool_says=0
  rm -f "$cases/out.wav"
  [[ "$schema_says$tool_says" == "$accepted$accepted" ]] ||
    fail "schema $schema_says, tool $tool_says, want $accepted: $source"
done <<'CASES'
1	{"signal": "noise", "duration": 0.1}
1	{"file": "talk.wav", "start": 0.2, "gain_db": -40, "name": "n"}
1	{"signal": "sweep", "duration": 0.1, "keyframes": [{"time": 0, "azimuth": -360, "elevation": -90, "distance": 1000, "mask_angle": 360, "reverb_gain": 1, "reverb": true, "blur": false, "air_absorption": false}]}
0	{"signal": "noise"}
0	{"signal": "noise", "duration": 0}
0	{"signal": "hum", "duration": 0.1}
0	{"file": "talk.wav", "signal": "noise", "duration": 0.1}
0	{"file": "talk.wav", "duration": 0.1}
0	{"file": ""}
0	{"signal": "noise", "duration": 0.1, "colour": "red"}
0	{"signal": "noise", "duration": 0.1, "gain_db": 40.5}
0	{"signal": "noise", "duration": 0.1, "start": -1}
0	{"signal": "noise", "duration": 0.1, "keyframes": []}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"azimuth": 10}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "azimuth": 361}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "elevation": 91}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "distance": 0}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "reverb_gain": 1.5}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "blur": 1}]}
0	{"signal": "noise", "duration": 0.1, "keyframes": [{"time": 0, "speed": 1}]}
CASES
# Outside a source: no sources, too many, an unknown top-level key.
for scene in '{"sources": []}' '{"description": "d"}' '{"sources": [{"signal": "noise", "duration": 0.1}], "title": "t"}' \
             "{\"sources\": [$(for i in $(seq 65); do printf '{"signal": "noise", "duration": 0.01},'; done | sed 's/,$//')]}"; do
  echo "$scene" >"$cases/case.json"
  validate "$cases/case.json" >/dev/null && fail "the schema accepts ${scene:0:60}"
  (cd "$cases" && "$render" -q --scene case.json -o out.wav >/dev/null 2>&1) && fail "the tool accepts ${scene:0:60}"
done

# A scene may name its schema for an editor, as a string only.
named='"sources": [{"signal": "noise", "duration": 0.1}]'
echo "{\"\$schema\": \"urn:velto:velto-render:scene\", $named}" >"$cases/case.json"
validate "$cases/case.json" >/dev/null || fail "the schema refuses a scene naming its schema"
(cd "$cases" && "$render" -q --scene case.json -o out.wav >/dev/null 2>&1) || fail "the tool refuses a scene naming its schema"
echo "{\"\$schema\": 3, $named}" >"$cases/case.json"
validate "$cases/case.json" >/dev/null && fail "the schema accepts a number as \$schema"
(cd "$cases" && "$render" -q --scene case.json -o out.wav >/dev/null 2>&1) && fail "the tool accepts a number as \$schema"

[[ $failures -eq 0 ]] || exit 1
echo "share: man page, completion, example scenes and the schema installed, and they agree with the tool and the README"
