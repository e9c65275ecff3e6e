# Bash completion for sc1resize: options, their values, scenery names without
# ".sc1", object types and building kinds.
#
# The options, the kinds, the types and the factors are all read from the
# program's own help, which prints its tables, so that the offers are never a
# copy of them that could go stale, and an option the program gains is offered
# as soon as its help lists it.

_sc1resize_scenery_names() {
  local cur=$1 path
  local IFS=$'\n'
  for path in $(compgen -G "${cur}*.sc1"); do
    COMPREPLY+=("${path%.sc1}")
  done
  _sc1resize_folders "$cur"
}

# Folders lead on to the names inside them.
_sc1resize_folders() {
  local cur=$1 path
  local IFS=$'\n'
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

_sc1resize_help() {
  if [[ -z ${_sc1resize_help_text:-} ]]; then
    _sc1resize_help_text=$("${COMP_WORDS[0]:-sc1resize}" --help 2>/dev/null)
  fi
  printf '%s\n' "$_sc1resize_help_text"
}

# The help's "Options:" block, one option a line with the name of its value if
# it takes one: "--format text|tsv|json|svg|html", "--force". Of "-h,--help"
# the long name is kept.
_sc1resize_options() {
  _sc1resize_help | sed -n '/^Options:/,/^$/s/^  \(-[A-Za-z0-9],\)\{0,1\}\(--[A-Za-z0-9-]*\)\( [^ ][^ ]*\)\{0,1\}.*$/\2\3/p'
}

# The name of the value that option takes, e.g. "FACTOR"; empty for a flag or
# an option the help does not list.
_sc1resize_value_name() {
  local line
  line=$(_sc1resize_options | grep -m1 -e "^$1 ")
  printf '%s' "${line#* }"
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

# The factors that the help gives for option ("--enlarge" or "--reduce"), in
# its order, which is the numbers' own.
_sc1resize_factors() {
  _sc1resize_help | sed -n "s/^ *$1 FACTOR .*: \(.*\)$/\1/p" | sed 's/,//g; s/ or / /'
}

# Offers the values of option, chosen by the name the help gives its value;
# false when option takes none. With joined set, the value was joined to it
# by "=": the modes --list and --compare take a scenery name so.
_sc1resize_values() {
  local option=$1 cur=$2 joined=${3:-} value
  if [[ $option == : ]]; then
    return 0 # an object number follows the type
  fi
  [[ $option == -s ]] && option=--select
  [[ $option == --* ]] || return 1
  value=$(_sc1resize_value_name "$option")
  [[ -n $joined && -z $value && ($option == --list || $option == --compare) ]] && value=NAME
  case $value in
    '') return 1 ;;
    *'|'*)
      # shellcheck disable=SC2046
      _sc1resize_words "$cur" $(tr '|' ' ' <<<"$value")
      ;;
    FACTOR)
      # shellcheck disable=SC2046
      _sc1resize_words "$cur" $(_sc1resize_factors "$option")
      # Bash sorts the offers as text unless told not to: 1 16 256 4 64.
      compopt -o nosort 2>/dev/null
      ;;
    KIND) _sc1resize_kinds "$cur" ;;
    OBJECT)
      # shellcheck disable=SC2046
      _sc1resize_words "$cur" $(_sc1resize_types)
      ;;
    NAME | OLD) _sc1resize_scenery_names "$cur" ;;
    DIR | FOLDER) _sc1resize_folders "$cur" ;;
    FILE | PATH)
      local IFS=$'\n'
      COMPREPLY+=($(compgen -f -- "$cur"))
      ;;
    *) ;; # a number, such as the range
  esac
  return 0
}

_sc1resize() {
  COMPREPLY=()
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]}
  local prev=${COMP_WORDS[cword - 1]:-}
  local options
  options=$(_sc1resize_options)

  # The first word that is no option and no option's value is the scenery name;
  # the words after it are objects, unless --select names the objects or
  # --compare two files: then every such word is a scenery name. After "--"
  # every word is one such.
  local i word named=0 names=0 ended=0
  for ((i = 1; i < cword; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)); then
      named=1
      continue
    fi
    case $word in
      --) ended=1 ;;
      -s | --select)
        names=1
        ((i++))
        ;;
      --select=* | --compare | --compare=*) names=1 ;;
      -*)
        if grep -q -e "^$word " <<<"$options"; then
          # The value, after an "=" that broke the words or after a blank;
          # an option there means there is none.
          [[ ${COMP_WORDS[i + 1]:-} == "=" ]] && ((i++))
          [[ ${COMP_WORDS[i + 1]:-} == -?* ]] || ((i++))
        fi
        ;;
      *) named=1 ;;
    esac
  done

  if ((!ended)); then
    # "--list=FI" comes as "--list", "=", "FI" where "=" breaks words, and as
    # one word, whose "--list=" each offer must keep, where it does not.
    local joined=
    if [[ $cur == "=" ]]; then
      cur=""
      joined=1
    elif [[ $prev == "=" ]]; then
      prev=${COMP_WORDS[cword - 2]:-}
      joined=1
    elif [[ $cur == --*=* ]]; then
      _sc1resize_values "${cur%%=*}" "${cur#*=}" 1 && COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
      return 0
    fi
    _sc1resize_values "$prev" "$cur" $joined && return 0
    if [[ $cur == -* ]]; then
      # shellcheck disable=SC2046
      _sc1resize_words "$cur" $(cut -d' ' -f1 <<<"$options")
      return 0
    fi
  fi

  if ((named && !names)); then
    # shellcheck disable=SC2046
    _sc1resize_words "$cur" $(_sc1resize_types)
  else
    _sc1resize_scenery_names "$cur"
  fi
  return 0
}

complete -F _sc1resize sc1resize
