#!/usr/bin/env bash
# Concurrent saves into one DOS directory: INSTANCES programs at once, each loads its own text
# (a different length and letter per instance) and saves it ROUNDS times under names of its
# own. Every saved file must be byte-identical to the text that instance loaded, unless that
# save's screen showed a failure on row 24. Counts saves, failures shown, silent losses.
# Usage: bench/concurrent_save.sh BUILD_DIR [INSTANCES [ROUNDS]]   (default 10 x 100)
# Status 0 when nothing was lost silently. tests/e2e/concurrency.sh runs a short version.
set -u
build=$(cd "$1" && pwd)
instances=${2:-10}
rounds=${3:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"

letters=(A B C D E F G H I J K L M N O P Q R S T U V W X Y Z)
for ((i = 0; i < instances; i++)); do
  # 40 to 70 kB of CR LF lines, so that the saves overlap for many writes.
  lines=$(( 500 + 37 * i ))
  for ((l = 0; l < lines; l++)); do printf '%s %05d\r\n' "${letters[i % 26]}$i" "$l"; done |
    awk '{ printf "%-78s\r\n", $0 }' | tr -d '\n' | sed 's/\r/\r\n/g' > "$dir/SRC$i.TXT"
  {
    printf '"l" "SRC%d.TXT" ENTER\n' "$i"
    for ((r = 0; r < rounds; r++)); do
      printf '"s" "S%dR%d.TXT" ENTER wait 20 dump %s/i%d.r%d\nESC\n' "$i" "$r" "$dir" "$i" "$r"
    done
    printf '"q" "y"\n'
  } > "$dir/i$i.keys"
done

start=$(date +%s.%N)
pids=()
for ((i = 0; i < instances; i++)); do
  "$build/talvo" --headless --pace fast --input none --dir "$dir" --keys "$dir/i$i.keys" \
    --screen /dev/null > /dev/null 2> "$dir/i$i.err" &
  pids+=($!)
done
crashed=0
for i in "${!pids[@]}"; do
  wait "${pids[i]}" || { echo "instance $i: status $? ($(cat "$dir/i$i.err"))"; crashed=$((crashed + 1)); }
done
seconds=$(echo "$(date +%s.%N) - $start" | bc)

saved=0 shown=0 silent=0
for ((i = 0; i < instances; i++)); do
  for ((r = 0; r < rounds; r++)); do
    row24=$(sed -n 24p "$dir/i$i.r$r" 2>/dev/null)
    if cmp -s "$dir/S${i}R$r.TXT" "$dir/SRC$i.TXT"; then
      saved=$((saved + 1))
    elif [[ "$row24" == *"Could not"* || "$row24" == *"Cannot"* ]]; then
      shown=$((shown + 1))
    else
      silent=$((silent + 1))
      [ "$silent" -le 5 ] && echo "lost silently: instance $i round $r ($(stat -c %s "$dir/S${i}R$r.TXT" 2>&1))"
    fi
  done
done
left=$(ls "$dir" | grep -c '\$\$\$$')
printf 'instances %d, rounds %d, %.1f s: %d saved whole, %d failures shown, %d lost silently, %d crashed, %d temporary files left\n' \
  "$instances" "$rounds" "$seconds" "$saved" "$shown" "$silent" "$crashed" "$left"
[ "$silent" -eq 0 ] && [ "$crashed" -eq 0 ] && [ "$left" -eq 0 ]
