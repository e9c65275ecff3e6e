#!/bin/sh
# The install script's options: --help and -h only tell how to call it, and an
# unknown option is refused before anything could be installed.
script=$1
failed=0
for option in --help -h; do
  out=$(sh "$script" "$option" 2>&1)
  status=$?
  [ $status -eq 0 ] && printf '%s\n' "$out" | grep -q '^usage: ' || {
    printf '%s: status %s, printed:\n%s\n' "$option" "$status" "$out" >&2; failed=1; }
done
# Each must fail with status 2 and say why on standard error, with nothing on
# standard output (an apt-get run would print there).
for args in --bogus -x "--tests --bogus" "--tests zsh -q" "--quiet zsh"; do
  # shellcheck disable=SC2086
  out=$(sh "$script" $args 2>/dev/null)
  status=$?
  # shellcheck disable=SC2086
  err=$(sh "$script" $args 2>&1 >/dev/null)
  [ $status -eq 2 ] && [ -z "$out" ] && printf '%s\n' "$err" | grep -q 'unknown option' || {
    printf '%s: status %s, stdout "%s", stderr "%s"\n' "$args" "$status" "$out" "$err" >&2; failed=1; }
done
exit $failed
