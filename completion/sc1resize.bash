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

_sc1resize_kinds() {
  local cur=${1#[\"\']} name
  local kinds=(
    "Rectangular flat roof" "Rectangular peaked roof" "L-shaped flat roof" "L-shaped peaked roof"
    "Rev. L-shaped flat roof" "Rev. L-shaped peaked roof" "T-shaped flat roof" "T-shaped peaked roof"
    "U-shaped flat roof" "U-shaped peaked roof" "H-shaped flat roof" "H-shaped peaked roof"
    "Multi-sided flat roof" "Multi-sided peaked roof" "Control tower" "Radio tower"
    "Windsock" "Simple bridge" "Suspension bridge" "Coniferous tree"
    "Deciduous tree" "Automobile" "Fuel Box" "Thermal generator"
  )
  for name in "${kinds[@]}"; do
    [[ ${name,,} == "${cur,,}"* ]] || continue
    if [[ $name == *" "* ]]; then
      COMPREPLY+=("\"$name\"")
    else
      COMPREPLY+=("$name")
    fi
  done
}

# Offers the values of option; false when option takes none.
_sc1resize_values() {
  local option=$1 cur=$2
  case $option in
    --list | --output) _sc1resize_scenery_names "$cur" ;;
    --format) _sc1resize_words "$cur" text tsv json ;;
    --enlarge) _sc1resize_words "$cur" 1 4 16 64 256 ;;
    --reduce) _sc1resize_words "$cur" 1 4 16 64 ;;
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
    _sc1resize_words "$cur" --list --format --enlarge --reduce --range --output --force --dry-run --kind \
      --help --version
    return 0
  fi

  # The first word that is no option and no option's value is the scenery name;
  # the words after it are objects.
  local i word named=0
  for ((i = 1; i < cword; i++)); do
    word=${COMP_WORDS[i]}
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
    _sc1resize_words "$cur" polygon river road line mountain gate building
  else
    _sc1resize_scenery_names "$cur"
  fi
  return 0
}

complete -F _sc1resize sc1resize
