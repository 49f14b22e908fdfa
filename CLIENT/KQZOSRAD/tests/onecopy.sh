#!/usr/bin/env bash
# The module takes the client's text helpers from KQZOAU: it defines none of
# the names the text library exports. onecopy.sh MODULE.so TEXTLIB.a
set -u
module=$1 text=$2
names=$(nm --defined-only --extern-only "$text" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u)
[ -n "$names" ] || { echo "no names in $text"; exit 1; }
defined=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort -u)
both=$(comm -12 <(echo "$names") <(echo "$defined"))
if [ -n "$both" ]; then
  echo "$(basename "$module") carries its own copy of the text helpers:"
  echo "$both" | head -20
  exit 1
fi
echo "$(echo "$names" | wc -l) text names checked, none defined in $(basename "$module")"
