#!/bin/sh
# Calls the bash completion function as bash would, with COMP_WORDS and
# COMP_CWORD set, and checks what it offers; then, where python3 can give bash a
# pseudo-terminal, has an interactive bash list the factors, as they are shown.
# Exit 77 tells CTest the test was skipped.
script=$1
binary=$2
pty_session=$(cd "$(dirname "$0")" && pwd)/pty_session.py
if ! command -v bash >/dev/null 2>&1; then
  echo "bash is not installed: skipping" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$(dirname "$pty_session")/completion_tree.sh"
completion_tree "$binary"
# The kind names as the program's help gives them, one a line.
sed -n 's/^ *[0-9]*, *[0-9]*  \(.*\)$/\1/p' help >kinds
[ "$(wc -l <kinds)" -eq 24 ] || { echo "the help does not list 24 kinds" >&2; exit 1; }

# The completion asks the program it completes for its help.
PATH="$(dirname "$binary"):$PATH" bash -s "$script" <<'EOF'
script=$1
# shellcheck source=/dev/null
. "$script" || exit 1
failed=0

# Completes the words given, the last one being completed, and prints the offers
# sorted, one a line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _sc1resize sc1resize
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

expect() {
  local want
  want=$(printf '%s\n' "$1" | sed '/^$/d' | sort)
  shift
  local got
  got=$(offers "$@")
  if [ "$got" != "$want" ]; then
    printf 'for: %s\nwanted:\n%s\ngot:\n%s\n\n' "$*" "$want" "$got" >&2
    failed=1
  fi
}

complete -p sc1resize | grep -q -- '-F _sc1resize' || { echo "not registered for sc1resize" >&2; failed=1; }

expect $'--dry-run' sc1resize --d
expect $'--quiet' sc1resize --q
expect $'--enlarge' sc1resize --en
expect $'--force\n--format' sc1resize --fo
# Every long option of the help's "Options:" block, and those that are there now.
expect "$(sed -n '/^Options:/,/^$/p' help | grep -o -- '--[a-z][a-z-]*' | sort -u)" sc1resize --
for option in --compare --dry-run --enlarge --force --format --help --kind --list --output --quiet --range --reduce --version; do
  offers sc1resize -- | grep -qx -- "$option" || { echo "$option is not offered" >&2; failed=1; }
done
expect $'html\njson\nsvg\ntsv\ntext' sc1resize --list FIELD --format ''
expect $'--format=text\n--format=tsv' sc1resize --list FIELD --format=t
expect $'tsv' sc1resize --list FIELD --format = ts
expect $'16' sc1resize --enlarge 16
expect $'1\n16\n256\n4\n64' sc1resize --enlarge ''
expect $'1\n16\n4\n64' sc1resize --reduce ''
expect $'--enlarge=1\n--enlarge=16' sc1resize --enlarge=1
expect '' sc1resize --enlarge 4 --range ''

# Scenery names without ".sc1", folders on the way to them, nothing else.
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --enlarge 4 --range 5 ''
expect $'FIELD' sc1resize --reduce 4 F
expect $'sub/FARM' sc1resize --reduce 4 sub/
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --list ''
expect $'FIELD' sc1resize --list = FI
expect $'--list=FIELD' sc1resize --list=FI
expect $'AIRPORTS' sc1resize --reduce 4 --output A
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --compare ''
expect $'FIELD' sc1resize --compare AIRPORTS F
expect $'sub/FARM' sc1resize --compare FIELD sub/
expect $'--compare' sc1resize --com

# After the scenery name, object types.
expect "$(printf '%s\n' building gate line mountain polygon river road | sort)" sc1resize --reduce 4 FIELD ''
expect $'river\nroad' sc1resize --reduce 4 FIELD 9:3 r
expect $'building' sc1resize --list FIELD --reduce 4 FIELD B
expect $'building' sc1resize --kind windsock --reduce 4 FIELD bu
expect $'building' sc1resize --list = FIELD --reduce 4 FIELD bu
expect '' sc1resize --reduce 4 FIELD building : ''

# With --select the objects are its values, and every other word is a scenery name.
expect $'building' sc1resize --reduce 4 --select bu
expect $'building' sc1resize --list -s bu
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --reduce 4 -s 9 FIELD ''
expect $'AIRPORTS' sc1resize --list --select=9 FIELD A

# The modes' NAMEs and OBJECTs stand anywhere among the options; a flag takes
# no value; after "--" every word is a NAME or an OBJECT, never an option.
types="$(printf '%s\n' building gate line mountain polygon river road | sort)"
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --list --format tsv ''
expect $'building' sc1resize --format tsv --list FIELD bu
expect $'building' sc1resize --list --kind 40 FIELD bu
expect "$types" sc1resize --reduce 4 --dry-run FIELD ''
expect $'FIELD' sc1resize --compare --format tsv AIRPORTS F
expect $'FIELD' sc1resize --compare=AIRPORTS F
expect $'--compare=FIELD' sc1resize --compare=FI
expect $'AIRPORTS\nFIELD\nsub/' sc1resize --list -- ''
expect '' sc1resize --list -- -
expect "$types" sc1resize --reduce 4 -- FIELD ''

# Kinds, quoted where they hold a space, matched in any case.
expect $'"Coniferous tree"\n"Control tower"' sc1resize --kind co
expect $'"Coniferous tree"' sc1resize --kind '"coniferous'
expect $'Windsock' sc1resize --reduce 4 --kind W
expect $'--kind=Automobile' sc1resize --kind=auto
all=$(offers sc1resize --kind '' | sed 's/^"\(.*\)"$/\1/' | sort)
if [ "$all" != "$(sort kinds)" ]; then
  printf 'the kinds offered are not the help'"'"'s:\n%s\n' "$(diff <(echo "$all") <(sort kinds))" >&2
  failed=1
fi
exit $failed
EOF
failed=$?

# Bash sorts the offers as text unless the completion says not to; only a real
# interactive bash shows which order the user sees. One offer a line, no
# questions, no pager.
if command -v python3 >/dev/null 2>&1; then
  printf 'set completion-display-width 0\nset completion-query-items 0\nset page-completions off\nset bell-style none\n' >inputrc
  for option in --enlarge --reduce; do
    want=$("$binary" --help | sed -n "s/^ *$option FACTOR .*: \(.*\)$/\1/p" | sed 's/,//g; s/ or / /' | tr ' ' '\n')
    got=$(INPUTRC=$PWD/inputrc PATH="$(dirname "$binary"):$PATH" python3 "$pty_session" \
      ". '$script'\n\x1fsc1resize $option \t\t\x1f\x15exit\n" \
      env PS1='PROMPT$ ' bash --norc --noprofile -i |
      sed -n "/^PROMPT\\$ sc1resize $option \$/,/^PROMPT/p" | sed '1d;$d')
    if [ -z "$want" ] || [ "$got" != "$want" ]; then
      printf 'interactive bash lists for %s:\n%s\nwanted, in this order:\n%s\n' "$option" "$got" "$want" >&2
      failed=1
    fi
  done
else
  echo "python3 is not installed: the order bash shows is not checked" >&2
fi
exit $failed
