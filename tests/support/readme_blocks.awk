# Writes the README's marked code blocks into the folder dir: the block
# after "<!-- file: NAME -->" as NAME, the block after "<!-- run: KIND -->"
# as run-KIND.sh, each line as it stands.
#   awk -v dir=FOLDER -f readme_blocks.awk README.md
/^<!-- file: / { split($0, w, " "); target = dir "/" w[3]; next }
/^<!-- run: /  { split($0, w, " "); target = dir "/run-" w[3] ".sh"; next }
/^```/ && inside { inside = 0; target = ""; next }
/^```/ && target != "" { inside = 1; printf "" > target; next }
inside { print >> target }
