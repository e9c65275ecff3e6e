#!/bin/sh
# Completes a table of command lines in a real zsh, fish or PowerShell with the
# completion script given, and checks the offers against the table, which is
# shared with the bash completion's cases, and the options' descriptions (zsh,
# fish) against the help's. Types, kinds and options are taken from the
# program's own help. Exit 77 tells CTest the test was skipped.
#
#   shell_completion_test.sh zsh|fish|powershell SCRIPT BINARY
shell=$1
script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
binary=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
here=$(cd "$(dirname "$0")" && pwd)
case $shell in
  zsh) runner=zsh ;;
  fish) runner=fish ;;
  powershell) runner=pwsh ;;
  *) echo "unknown shell $shell" >&2; exit 2 ;;
esac
if ! command -v "$runner" >/dev/null 2>&1; then
  echo "$runner is not installed: the $shell completion is not tried (skipping)" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The completion lives beside the folder completed in, which holds only what
# the cases name.
mkdir "$work/functions" "$work/tree"
cd "$work/tree" || exit 1
. "$here/completion_tree.sh"
completion_tree "$binary"
options=$(sed -n '/^Options:/,/^$/p' help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ';')
kinds=$(sed -n 's/^ *[0-9]*, *[0-9]*  \(.*\)$/\1/p' help | tr '\n' ';')
types=$(sed -n '/^  [0-9] [A-Z]/p' help | tr ',' '\n' | sed 's/^ *[0-9]* //; s/\.$//' | tr '[:upper:]' '[:lower:]' | tr '\n' ';')
[ "$(printf '%s' "$kinds" | tr ';' '\n' | wc -l)" -eq 24 ] && [ -n "$types" ] && [ -n "$options" ] || {
  echo "the help does not list the options, types and kinds" >&2; exit 1; }

# The line typed, "=" to compare the offers as a set or "<" in their order, and
# the offers, separated by ";". A value after "--option=" is given without it.
cat >cases <<CASES
sc1resize --	=	$options
sc1resize --fo	=	--force;--format
sc1resize --dry	=	--dry-run
sc1resize --qu	=	--quiet
sc1resize --list FIELD --format 	=	html;json;svg;text;tsv
sc1resize --list FIELD --format=t	=	text;tsv
sc1resize --enlarge 	<	1;4;16;64;256
sc1resize --reduce 	<	1;4;16;64
sc1resize --enlarge 16	=	16
sc1resize --enlarge 4 --range 	=	
sc1resize --enlarge 4 --range 5 	=	AIRPORTS;FIELD;sub/
sc1resize --reduce 4 F	=	FIELD
sc1resize --reduce 4 sub/	=	sub/FARM
sc1resize --list 	=	AIRPORTS;FIELD;sub/
sc1resize --list=FI	=	FIELD
sc1resize --reduce 4 --output A	=	AIRPORTS
sc1resize --reduce 4 FIELD 	=	$types
sc1resize --reduce 4 FIELD 9:3 r	=	river;road
sc1resize --list FIELD --reduce 4 FIELD B	=	building
sc1resize --kind windsock --reduce 4 FIELD bu	=	building
sc1resize --reduce 4 FIELD building:	=	
sc1resize --kind co	=	Coniferous tree;Control tower
sc1resize --kind "coni	=	Coniferous tree
sc1resize --reduce 4 --kind W	=	Windsock
sc1resize --kind 	=	$kinds
sc1resize --reduce 4 --select bu	=	building
sc1resize --reduce 4 -s 9 FIELD 	=	AIRPORTS;FIELD;sub/
sc1resize --list --format tsv 	=	AIRPORTS;FIELD;sub/
sc1resize --format tsv --list FIELD bu	=	building
sc1resize --list --kind 40 FIELD bu	=	building
sc1resize --reduce 4 --dry-run FIELD 	=	$types
sc1resize --compare --format tsv AIRPORTS F	=	FIELD
sc1resize --compare=AIRPORTS F	=	FIELD
sc1resize --compare=FI	=	FIELD
sc1resize --list -- 	=	AIRPORTS;FIELD;sub/
sc1resize --list -- -	=	
sc1resize --reduce 4 -- FIELD 	=	$types
CASES
cut -f1 cases >lines

# Each line's offers, one a line, then a line "--".
PATH="$(dirname "$binary"):$PATH"
export PATH
case $shell in
  zsh)
    # The harness wants the completion as _sc1resize in a folder of fpath.
    cp "$script" ../functions/_sc1resize
    tr '\n' '\0' <lines | xargs -0 zsh -f "$here/zsh_complete.zsh" "$work/functions" >offers || exit 1
    ;;
  fish)
    cp "$script" ../functions/sc1resize.fish
    fish --no-config -c 'set -p fish_complete_path $argv[1]
      for line in (cat lines)
        complete -C $line | string replace -r "\t.*" ""
        printf "%s\\n" --
      end' "$work/functions" >offers || exit 1
    ;;
  powershell)
    # pwsh takes every word after -Command as the command: the script comes
    # in the environment.
    SC1RESIZE_COMPLETION=$script pwsh -NoProfile -NonInteractive -Command '
      $tokens = $null
      $errors = $null
      [System.Management.Automation.Language.Parser]::ParseFile($env:SC1RESIZE_COMPLETION, [ref]$tokens, [ref]$errors) | Out-Null
      if ($errors) { $errors | ForEach-Object { [Console]::Error.WriteLine($_.ToString()) }; exit 1 }
      . $env:SC1RESIZE_COMPLETION
      foreach ($line in Get-Content lines) {
        (TabExpansion2 -inputScript $line -cursorColumn $line.Length).CompletionMatches |
          ForEach-Object { $_.ListItemText }
        "--"
      }' >offers || exit 1
    ;;
esac

# Compares, line by line, what was offered with the table. Where a completer
# offers nothing, PowerShell offers the files instead: there the table's empty
# offers are not compared.
awk -F '\t' -v shell="$shell" '
  NR == FNR { line[NR] = $1; how[NR] = $2; want[NR] = $3; cases = NR; next }
  $0 == "--" { n++; next }
  { got[n + 1] = got[n + 1] $0 ";" }
  END {
    failed = 0
    for (i = 1; i <= cases; i++) {
      g = got[i]
      m = split(g, offered, ";"); g = ""
      for (j = 1; j < m; j++) { sub(/^--[a-z-]*=/, "", offered[j]); list[j] = offered[j] }
      w = want[i]
      if (how[i] == "=") {
        # As sets: sorted, each once.
        g = sorted(list, m - 1); k = split(w, wanted, ";"); w = ""
        for (j = 1; j <= k; j++) if (wanted[j] != "") copy[++c] = wanted[j]
        w = sorted(copy, c); c = 0; delete copy
      } else {
        for (j = 1; j < m; j++) g = g list[j] ";"
        w = w ";"
      }
      delete list
      if (shell == "powershell" && w == "") continue
      if (g != w) { printf "for \"%s\"\n  wanted: %s\n  got:    %s\n", line[i], w, g > "/dev/stderr"; failed = 1 }
    }
    if (n != cases) { printf "%d lines completed of %d\n", n, cases > "/dev/stderr"; failed = 1 }
    exit failed
  }
  function sorted(a, count,   i, j, t, s) {
    for (i = 2; i <= count; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    s = ""
    for (i = 1; i <= count; i++) if (i == 1 || a[i] != a[i - 1]) s = s a[i] ";"
    return s
  }
' cases offers || exit 1

# Each option's description is the help's own, from its column on the option's
# line or the next: no word of the value's name (the "..." of "--kind KIND ...")
# in front of it, nothing cut off. PowerShell
# shows them only as tooltips, which are not compared.
awk '/^Options:/ { inside = 1; next }
  inside && /^$/ { exit }
  inside {
    if ($0 ~ /^  -/) { match($0, /--[a-z][a-z-]*/); option = substr($0, RSTART, RLENGTH) }
    if (length($0) > 24 && substr($0, 23, 2) == "  ") print option "\t" substr($0, 25)
  }' help | sort >descriptions.wanted
case $shell in
  zsh)
    # _arguments is handed one word for each option, "--format=[description]:..."
    # or, for a value only joined to it, "--list=-[description]::..."; the
    # completion system's functions run with extendedglob set.
    zsh -f -c 'setopt extendedglob; words=(sc1resize); _arguments() { print -rl -- "$@" }; source "$1"' zsh "$script" |
      awk '/^--/ { i = index($0, "["); j = index($0, "]"); name = substr($0, 1, i - 1); sub(/=-?$/, "", name)
        print name "\t" substr($0, i + 1, j - i - 1) }' | sort >descriptions.offered
    ;;
  fish)
    fish --no-config -c 'set -p fish_complete_path $argv[1]; complete -C "sc1resize --"' "$work/functions" |
      sort >descriptions.offered
    ;;
  *) exit 0 ;;
esac
diff descriptions.wanted descriptions.offered >&2 || {
  echo "the $shell completion's descriptions differ from the help's" >&2; exit 1; }
