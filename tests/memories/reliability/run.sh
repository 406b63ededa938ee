#!/usr/bin/env bash
# Kills a process that saves a memory again and again with SIGKILL at a
# random moment, ROUNDS times, and checks after each kill that the row holds
# the old or the new memory whole.
#   run.sh <build folder> [rounds]
set -euo pipefail
build=${1:?usage: run.sh <build folder> [rounds]}
rounds=${2:-200}
initdb=$(find "$build" -name korvalinth-initdb -type f -perm -u+x | head -n1)
saver=$(find "$build" -name memories_reliability_saver -type f -perm -u+x | head -n1)
[ -x "$initdb" ] && [ -x "$saver" ] || { echo "build korvalinth-initdb and memories_reliability_saver first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/Korvalinth.mdb
"$initdb" "$db" >/dev/null

whole=0 torn=0 mid=0 newest=0
for ((i = 1; i <= rounds; i++)); do
  "$saver" save "$db" >"$work/saved" 2>/dev/null &
  pid=$!
  # 20 to 220 ms: well inside the stream of saves
  sleep "0.$(printf '%03d' $((20 + RANDOM % 200)))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  last=$(tail -n1 "$work/saved" 2>/dev/null || true)
  # A journal left behind means the kill hit a save half-way; the check's
  # open rolls it back.
  [ -s "$db-journal" ] && mid=$((mid + 1))
  if out=$("$saver" check "$db" 2>/dev/null); then
    whole=$((whole + 1))
    gen=${out#generation }
    [[ $gen =~ ^[0-9]+$ ]] && ((gen > newest)) && newest=$gen
  else
    torn=$((torn + 1))
    echo "round $i: $out (last committed: ${last:-none})"
  fi
done
echo "rounds: $rounds, row whole: $whole, torn: $torn, kills during an open write: $mid, highest generation seen: $newest"
[ "$torn" -eq 0 ]
