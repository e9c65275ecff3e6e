#!/bin/zsh -f
# Completes command lines in a real interactive zsh, on a pseudo-terminal from
# zpty, with compinit and the completion in FOLDER, and prints for each line
# the matches that fit what is typed, one a line, then a line "--".
#
#   zsh -f zsh_complete.zsh FOLDER LINE...
zmodload zsh/zpty || exit 77
folder=$1
shift
hits=$(mktemp)
trap 'rm -f "$hits"; zpty -d shell 2>/dev/null' EXIT

# The shell under test: the completion system as users load it. Every compadd
# that adds matches also records, in the hits file, those that fit the word,
# unquoted as the shell will take them.
zpty shell zsh -f -i
zpty -w shell "PS1='' PROMPT2='' RPS1=''; unsetopt zle_bell; fpath=(${(q)folder} \$fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  if (( \${\${@[1,(i)--]}[(I)-[OAD]*]} )); then
    builtin compadd \"\$@\"
    return
  fi
  local -a fitting
  builtin compadd -A fitting \"\$@\"
  (( \$#fitting )) && print -rl -- \${(Q)fitting} >> ${(q)hits}
  builtin compadd \"\$@\"
}
capture() {
  _main_complete
  print -r -- '<''<completed>''>'
}
zle -C capture complete-word capture
bindkey '^T' capture
print -r -- '<''<ready>''>'"
zpty -r shell output '*<<ready>>*' || exit 1

for line in "$@"; do
  : >| $hits
  # The line, the completion, and the line killed again for the next one.
  zpty -w -n shell "$line"$'\C-t'
  zpty -r shell output '*<<completed>>*' || exit 1
  zpty -w -n shell $'\C-e\C-u'
  # In the order they were added, each once: an unsorted group stays in order.
  awk '!seen[$0]++' $hits
  print -r -- --
done
