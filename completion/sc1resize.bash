# Bash completion for sc1resize: options, their values, scenery names without
# ".sc1", object types and building kinds.

_sc1resize_scenery_names() {
  local cur=$1 path
  local IFS=$'\n'
  for path in $(compgen -G "${cur}*.sc1"); do
    COMPREPLY+=("${path%.sc1}")
  done
  # Folders lead on to the names inside them.
  for path in $(compgen -d -- "$cur"); do
    COMPREPLY+=("$path/")
  done
  if [[ ${#COMPREPLY[@]} -gt 0 && ${COMPREPLY[-1]} == */ ]] && type compopt &>/dev/null; then
    compopt -o nospace 2>/dev/null
  fi
}

_sc1resize_words() {
  local cur=$1
  shift
  local word
  for word in "$@"; do
    [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
  done
}

# The kinds and the factors are read from the program's own help, which prints
# its tables, so that the offers are never a copy of them that could go stale.
_sc1resize_help() {
  if [[ -z ${_sc1resize_help_text:-} ]]; then
    _sc1resize_help_text=$("${COMP_WORDS[0]:-sc1resize}" --help 2>/dev/null)
  fi
  printf '%s\n' "$_sc1resize_help_text"
}

_sc1resize_kinds() {
  local cur=${1#[\"\']} name
  local IFS=$'\n'
  for name in $(_sc1resize_help | sed -n 's/^ *[0-9]*, *[0-9]*  \(.*\)$/\1/p'); do
    [[ ${name,,} == "${cur,,}"* ]] || continue
    if [[ $name == *" "* ]]; then
      COMPREPLY+=("\"$name\"")
    else
      COMPREPLY+=("$name")
    fi
  done
}

# The names of the types that can be changed, in lower case, from the help's
# line "  2 Polygon, 3 River, ...".
_sc1resize_types() {
  _sc1resize_help | sed -n '/^  [0-9] [A-Z]/p' | tr ',' '\n' | sed 's/^ *[0-9]* //; s/\.$//' | tr '[:upper:]' '[:lower:]'
}

# The factors that the help gives for option ("--enlarge" or "--reduce").
_sc1resize_factors() {
  _sc1resize_help | sed -n "s/^ *$1 FACTOR .*: \(.*\)$/\1/p" | sed 's/,//g; s/ or / /'
}

# Offers the values of option; false when option takes none.
_sc1resize_values() {
  local option=$1 cur=$2
  case $option in
    --list | --output | --compare) _sc1resize_scenery_names "$cur" ;;
    --format) _sc1resize_words "$cur" text tsv json svg ;;
    --enlarge | --reduce)
      # shellcheck disable=SC2046
      _sc1resize_words "$cur" $(_sc1resize_factors "$option")
      ;;
    --kind) _sc1resize_kinds "$cur" ;;
    --range) ;;
    :) ;;  # an object number follows the type
    *) return 1 ;;
  esac
  return 0
}

_sc1resize() {
  COMPREPLY=()
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]}
  local prev=${COMP_WORDS[cword - 1]:-}
  # "--list=FI" comes as "--list", "=", "FI" where "=" breaks words, and as one
  # word, whose "--list=" each offer must keep, where it does not.
  if [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[cword - 1]}
    cur=""
  elif [[ $prev == "=" ]]; then
    prev=${COMP_WORDS[cword - 2]:-}
  elif [[ $cur == --*=* ]]; then
    _sc1resize_values "${cur%%=*}" "${cur#*=}" && COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
    return 0
  fi
  _sc1resize_values "$prev" "$cur" && return 0

  if [[ $cur == -* ]]; then
    _sc1resize_words "$cur" --list --compare --format --enlarge --reduce --range --output --force --dry-run \
      --kind --help --version
    return 0
  fi

  # The first word that is no option and no option's value is the scenery name;
  # the words after it are objects.
  local i word named=0
  for ((i = 1; i < cword; i++)); do
    word=${COMP_WORDS[i]}
    # Both names after --compare are scenery names.
    if [[ $word == --compare ]] && ((cword == i + 2)); then
      _sc1resize_scenery_names "$cur"
      return 0
    fi
    case $word in
      --list | --format | --enlarge | --reduce | --range | --output | --kind)
        # The value, after an "=" that broke the words or after a blank.
        [[ ${COMP_WORDS[i + 1]:-} == "=" ]] && ((i++))
        ((i++))
        ;;
      -*) ;;
      *) named=1 ;;
    esac
  done
  if ((named)); then
    # shellcheck disable=SC2046
    _sc1resize_words "$cur" $(_sc1resize_types)
  else
    _sc1resize_scenery_names "$cur"
  fi
  return 0
}

complete -F _sc1resize sc1resize
