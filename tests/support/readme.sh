# What the example builds' tests read from their READMEs, sourced by them.

# The README's code blocks of one language, each as one line of its lines
# without indentation, continued commands joined.
#   readme_blocks LANG README
readme_blocks() {
    awk -v lang="$1" '
        $0 == "```" lang { inside = 1; text = ""; next }
        inside && $0 == "```" { inside = 0; print text; next }
        inside { line = $0; sub(/^ +/, "", line); text = text (text == "" ? "" : " ") line }
    ' "$2" | sed 's/ *\\ / /g'
}

# A file as one line, as readme_blocks gives a block.
flat() { sed 's/^ *//' "$1" | tr '\n' ' '; }
