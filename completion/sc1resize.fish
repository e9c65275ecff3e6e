# Fish completion for sc1resize: options, their values, scenery names without
# ".sc1", object types and building kinds.
#
# Like the bash completion, it reads the options, the kinds, the types and the
# factors from the program's own help, so that nothing here is a copy of its
# tables, and an option the program gains is offered once its help lists it
# (fish reads this file once a session: a new fish then sees new options).

function __sc1resize_help
    set -l program (commandline -opc)[1]
    test -n "$program"; or set program sc1resize
    if test "$__sc1resize_help_of" != "$program"
        set -g __sc1resize_help_of $program
        set -g __sc1resize_help_text ($program --help 2>/dev/null)
    end
    printf '%s\n' $__sc1resize_help_text
end

# The help's "Options:" block, one option a line: its long name, the name of
# its value (empty for a flag), its short name and its description, separated
# by tabs. Words after the value's name ("KIND ...") belong to it,
# not to the description, which starts after two blanks or on the next line.
function __sc1resize_options
    set -l inside 0
    set -l entry
    for line in (__sc1resize_help)
        if test "$line" = Options:
            set inside 1
            continue
        end
        test $inside = 1; or continue
        test -z "$line"; and break
        set -l fields (string replace -rf -- '^  (?:-(\w),)?--([\w-]+)(?:\[=[A-Z]+\])?(?: (\S+)(?: [A-Z]+| \.\.\.)*)?(?:  +(.*))?$' '$2\t$3\t$1\t$4' $line)
        if test -n "$fields"
            test -n "$entry"; and echo $entry
            set entry $fields
        else if test -n "$entry"; and string match -qr -- '\t$' $entry
            set entry $entry(string trim -- $line)
        end
    end
    test -n "$entry"; and echo $entry
end

# The word being completed, without the "--list=" that may lead it.
function __sc1resize_token
    commandline -ct | string replace -r -- '^--[^=]*=' ''
end

function __sc1resize_scenery_names
    set -l token (__sc1resize_token)
    for path in $token*.sc1
        string replace -r -- '\.sc1$' '' $path
    end
    # Folders lead on to the names inside them.
    for path in $token*/
        echo $path
    end
end

# The factors that the help gives for option ("enlarge" or "reduce"), in its
# order, which is the numbers' own.
function __sc1resize_factors
    __sc1resize_help | string replace -rf -- "^ *--$argv[1] FACTOR .*: (.*)\$" '$1' | string replace -a ',' '' | string replace ' or ' ' ' | string split ' '
end

function __sc1resize_kinds
    __sc1resize_help | string replace -rf -- '^ *\d+, *\d+  (.*)$' '$1'
end

# The types' names, in lower case, from the help's line "  2 Polygon, 3 River, ...".
function __sc1resize_types
    __sc1resize_help | string match -r -- '^  \d [A-Z].*' | string split ', ' | string replace -r -- '^ *\d+ ' '' | string replace -r -- '\.$' '' | string lower
end

# The values of option, chosen by the name the help gives them.
function __sc1resize_value
    set -l option $argv[1]
    set -l value $argv[2]
    switch $value
        case '*|*'
            string split '|' -- $value
        case FACTOR
            __sc1resize_factors $option
        case KIND
            __sc1resize_kinds
        case OBJECT
            __sc1resize_types
        case NAME OLD
            __sc1resize_scenery_names
        case DIR FOLDER
            __fish_complete_directories (__sc1resize_token)
    end
end

# Whether a scenery name has been given: a word before the cursor that is no
# option and no option's value, or any word after "--". With --select or
# --compare every such word is a scenery name, so none counts.
function __sc1resize_named
    set -l takes_value
    for entry in (__sc1resize_options)
        set -l fields (string split \t -- $entry)
        test -n "$fields[2]"; and set -a takes_value --$fields[1]
    end
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    set -l ended 0
    set -l named 1
    for word in $words
        if test $ended = 1
            set named 0
        else if test $skip = 1
            set skip 0
        else
            switch $word
                case -s --select '--select=*' --compare '--compare=*'
                    return 1
                case --
                    set ended 1
                case '--*=*'
                case '-*'
                    contains -- $word $takes_value; and set skip 1
                case '*'
                    set named 0
            end
        end
    end
    return $named
end

# The scenery names joined to a mode being typed ("--list=FI"), each offer
# with the mode in front, as the word is.
function __sc1resize_joined_names
    set -l mode (commandline -ct | string match -r -- '^--(?:list|compare)=')
    or return
    for name in (__sc1resize_scenery_names)
        echo $mode$name
    end
end

# After "TYPE:" comes an object number, which has no offers.
function __sc1resize_objects
    string match -q -- '*:*' (commandline -ct); and return
    __sc1resize_types
end

complete -c sc1resize -e
for entry in (__sc1resize_options)
    set -l fields (string split \t -- $entry)
    set -l offer -c sc1resize -l $fields[1]
    test -n "$fields[3]"; and set -a offer -s $fields[3]
    test -n "$fields[4]"; and set -a offer -d $fields[4]
    switch "$fields[2]"
        case ''
        case FILE PATH
            set -a offer -r -F
        case '*'
            set -a offer -x -a "(__sc1resize_value $fields[1] "(string escape -- $fields[2])")"
            # Factors in their order, not sorted as text.
            test "$fields[2]" = FACTOR; and set -a offer -k
    end
    complete $offer
end
complete -c sc1resize -f -n 'not __sc1resize_named' -a '(__sc1resize_scenery_names)'
complete -c sc1resize -f -n __sc1resize_named -a '(__sc1resize_objects)' -d type
# A mode's scenery name may also be joined to it (--list=FIELD).
complete -c sc1resize -f -a '(__sc1resize_joined_names)'
