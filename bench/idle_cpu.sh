#!/usr/bin/env bash
# CPU used by TALVO waiting at the main menu in real pace, in a real terminal (tmux), over 10 s.
# Usage: bench/idle_cpu.sh BUILD_DIR   (target: under 0.5 % of one core)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dir="$(mktemp -d)"
trap 'tmux kill-session -t talvo-idle 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$build/TALVO.MSG" "$dir/"
tmux new-session -d -s talvo-idle -x 80 -y 25 "$build/talvo --input none --dir $dir"
sleep 2
pid="$(pgrep -f "$build/talvo --input none --dir $dir" | head -n1)"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks "$pid")"
sleep 10
after="$(ticks "$pid")"
awk -v d="$((after - before))" -v hz="$hz" 'BEGIN { printf "idle CPU at the menu: %.2f %% of one core\n", 100 * d / hz / 10 }'
