#!/usr/bin/env bash
# A stream with a bad line in the middle: every good line is still decoded, the bad one is
# reported on its own line on both streams, and the exit status says something failed.
set -u
tool=$1
fail() { echo "FAIL: $*"; exit 1; }

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
out=$(printf '%s\n' 0011000B916407281553F80000AA0AE8329BFD4697D9EC37 0001ZZ 00010005812143F5000000 |
      "$tool" decode --mo 2>"$errors")
status=$?
err=$(cat "$errors")
[ "$status" -eq 1 ] || fail "exit status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 3 ] || fail "not one object per line: $out"
printf '%s\n' "$out" | sed -n 1p | grep -q '"DA":"+46708251358".*"VP":4,.*"text":"hellohello"' || fail "line 1: $out"
printf '%s\n' "$out" | sed -n 2p | grep -qF '{"line":2,"error":"'"'"'$ZZ'"'"' is not a valid integer value"}' || fail "line 2: $out"
printf '%s\n' "$out" | sed -n 3p | grep -q '"DA":"12345"' || fail "line 3: $out"
[ "$err" = "pduinspect: line 2: '\$ZZ' is not a valid integer value" ] || fail "stderr: $err"

pdu=$("$tool" encode --da 12345 --text "Hi" --srr --vp 1d) || fail "encode failed"
[ "$pdu" = "00310005812143F50000A702C834" ] || fail "encode gave $pdu"

# Each subcommand explains itself.
for command in decode encode; do
  help=$("$tool" "$command" --help) || fail "$command --help: exit status $?"
  printf '%s\n' "$help" | grep -q "^Usage: pduinspect $command" || fail "$command --help: $help"
done
"$tool" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no command: not exit status 2"
"$tool" decode --mo --cb 00 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--mo with --cb: not exit status 2"

# The text's user data, its data coding scheme and the exit status, from the decoded PDU.
encoded() {
  local pdu status
  pdu=$("$tool" encode --da 12345 "$@" 2>"$errors"); status=$?
  [ -n "$pdu" ] || { echo "exit $status, no PDU"; return; }
  printf '%s exit %s\n' "$("$tool" decode --mo "$pdu" | sed 's/.*"DCS":\([0-9]*\).*"UD":"\([0-9A-F]*\)".*/DCS \1 UD \2/')" "$status"
}
check() {
  local expected=$1; shift
  local got; got=$(encoded "$@")
  [ "$got" = "$expected" ] || fail "encode $*: $got, not $expected"
}
# The 7-bit alphabet whole: a Greek capital, and the euro sign and brackets of the extension table.
check 'DCS 0 UD 101B651B3C1B3E exit 0' --text 'Δ€[]'
check 'DCS 0 UD 400102 exit 0' --text '¡£$'
# A character it lacks sends the text as UCS2, as does --ucs2 with or without its own text.
check 'DCS 8 UD 65E5672C exit 0' --text '日本'
check 'DCS 8 UD 00B7 exit 0' --text '·'  # not the Greek capital the codec reads it as
check 'DCS 8 UD 00610062 exit 0' --text 'ab' --ucs2
check 'DCS 8 UD 0061 exit 0' --ucs2 'a'
check 'DCS 8 UD D83DDE00 exit 0' --text $'\xf0\x9f\x98\x80'  # a surrogate pair
# A text longer than one message is cut on a character, loudly; --strict refuses it.
check "DCS 0 UD $(printf '1B65%.0s' $(seq 80)) exit 0" --text "$(printf '€%.0s' $(seq 81))"
grep -q 'warning: the last 1 character of the text do not fit in one message (160 septets)' "$errors" ||
  fail "no warning for a cut text: $(cat "$errors")"
check 'exit 1, no PDU' --text "$(printf 'a%.0s' $(seq 161))" --strict
grep -q 'error: the last 1 character' "$errors" || fail "--strict: $(cat "$errors")"
check "DCS 8 UD $(printf '0061%.0s' $(seq 70)) exit 0" --text "$(printf 'a%.0s' $(seq 71))" --ucs2
# A data coding scheme that asks for the 7-bit alphabet refuses what it cannot carry.
check 'exit 1, no PDU' --text '日' --dcs 0
grep -q 'character U+65E5 has no place in the GSM 7-bit alphabet' "$errors" || fail "--dcs 0: $(cat "$errors")"
exit 0
