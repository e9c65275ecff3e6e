# Sourced by the completion tests: fills the current folder with what their
# cases complete (scenery files, a file of another kind, a folder holding one
# more), and writes the program's help, from which they take types, kinds and
# options, to ./help.
#
#   completion_tree BINARY
completion_tree() {
  : >FIELD.sc1
  : >AIRPORTS.sc1
  : >notes.txt
  mkdir -p sub
  : >sub/FARM.sc1
  "$1" --help >help
}
