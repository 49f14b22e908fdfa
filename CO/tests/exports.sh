#!/usr/bin/env bash
# Checks that each deliverable exports its names: exports.sh DLLDIR LISTFILE.
set -u
dll=$1 list=$2 missing=0 checked=0
while read -r deliverable names; do
  case "$deliverable" in ''|'#'*) continue ;; esac
  exported=$(nm -D --defined-only "$dll/$deliverable.so" | awk '{print $NF}')
  for name in $names; do
    checked=$((checked + 1))
    if ! grep -qx "$name" <<<"$exported"; then
      echo "$deliverable.so does not export $name"
      missing=$((missing + 1))
    fi
  done
done <"$list"
echo "$checked names checked, $missing missing"
[ "$missing" -eq 0 ]
