# shellcheck shell=bash
# Sourced by the speed benchmarks: make_rtty_file TALVO_GEN SECONDS PATH writes a talvo-gen
# RTTY 45.45 Bd file at 48 kHz and 20 dB SNR of about SECONDS seconds (a shipping bulletin line
# over and over, six characters a second).
make_rtty_file() {
  local line='ZCZC 421 WEATHER BULLETIN FOR SHIPPING ISSUED 0600 UTC: WEST 5 TO 6, VEERING NORTHWEST 7.\n'
  local chars=$(( $2 * 6 )) text=''
  while [ "${#text}" -lt "$chars" ]; do text+="$line"; done
  "$1" rtty -o "$3" --rate 48000 --snr 20 --text "$text" 2>/dev/null
}
