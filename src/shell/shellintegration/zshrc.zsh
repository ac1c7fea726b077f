# Quillon's shell integration for zsh: the last of its start-up files (see
# .zshenv beside this file). It gives back the user's ZDOTDIR for good,
# reads the user's .zshrc, and then adds hooks that print marks the pane
# reads and takes out of the output:
#   ESC ] 7 ; file://HOST/DIR            the working directory, percent-encoded,
#   ESC ] 133 ; D ; STATUS               the end of the command that ran, with
#                                        its exit status, and
#   ESC ] 133 ; A                        prompt start (first in precmd_functions);
#   ESC ] 6973 ; TOKEN ; line [; LINE]   the command line, percent-encoded, and
#   ESC ] 133 ; C                        command start (last in preexec_functions);
#   ESC ] 6973 ; TOKEN ; continuation    a continuation prompt, and
#   ESC ] 6973 ; TOKEN ; editor ; MODE   the line editor's keymap, insert or
#                                        command (zle's line-init and
#                                        keymap-select hooks);
#   ESC ] 6973 ; TOKEN ; off ; WHY       the hooks could not be installed.
# The 133 marks carry the option quillon=TOKEN. Nothing is exported and the
# prompts are not touched; the user's precmd and preexec functions keep
# working, $? and pipestatus are what they were, and the history is not
# touched. The hooks are put back in their places at every prompt. A key
# (ESC [ 9973 ~) empties the line and leaves vi command mode: the pane sends
# it before it types a command.

if [[ -n $__quillon_user_zdotdir_set ]]; then
    ZDOTDIR=$__quillon_user_zdotdir
else
    unset ZDOTDIR
fi
unset __quillon_user_zdotdir __quillon_user_zdotdir_set __quillon_dir

if [[ -e ${ZDOTDIR-$HOME}/.zshrc ]]; then
    builtin source "${ZDOTDIR-$HOME}/.zshrc"
fi
# The last argument of the last command there: $_ at the first prompt.
__quillon_last_arg=$_

# The user's aliases would change this file's code as it is read.
if [[ -o aliases ]]; then __quillon_aliases=1; else __quillon_aliases=; fi; unsetopt aliases

if [[ -o interactive && -z ${__quillon_token-} ]]; then

# All or nothing: what the hooks need is tested first.
() {
    emulate -L zsh
    local why=
    if [[ ${(t)precmd_functions-} == *readonly* ]]; then
        why=readonly-precmd_functions
    elif [[ ${(t)preexec_functions-} == *readonly* ]]; then
        why=readonly-preexec_functions
    fi
    if [[ -n $why ]]; then
        builtin printf '\e]6973;%s;off;%s\a' @QUILLON_TOKEN@ $why
        return
    fi
    # Set here, where allexport is off whatever the user's files did.
    typeset -g __quillon_token=@QUILLON_TOKEN@
    typeset -g __quillon_running= __quillon_prompted= __quillon_encoded=
}

fi

if [[ -n ${__quillon_token-} && -z ${functions[__quillon_precmd]-} ]]; then

# Percent-encodes $1 (every byte but letters, digits and /._~-) into
# __quillon_encoded.
__quillon_encode() {
    emulate -L zsh
    setopt extendedglob
    unsetopt multibyte
    local LC_ALL=C
    __quillon_encoded=${1//(#m)[^A-Za-z0-9\/._~-]/%${(l:2::0:)$(( [##16] #MATCH ))}}
}

# First in precmd_functions: the directory, the end of the command that
# ran (the directory first: it is where the command ended), the start of
# the prompt. The later hooks get the command's pipestatus back.
__quillon_precmd() {
    local ret=$?
    local -a pipe
    pipe=($pipestatus)
    emulate -L zsh
    __quillon_encode $PWD
    builtin printf '\e]7;file://%s%s\a' "${HOST-}" $__quillon_encoded
    if [[ -n $__quillon_running ]]; then
        __quillon_running=
        builtin printf '\e]133;D;%s;quillon=%s\a' $ret $__quillon_token
    fi
    builtin printf '\e]133;A;quillon=%s\a' $__quillon_token
    __quillon_prompted=1
    __quillon_order
    pipestatus=($pipe)
    return ret
}

# Last in preexec_functions: the command line as typed (zsh gives none when
# its history is off), and the start of the command.
__quillon_preexec() {
    emulate -L zsh
    __quillon_running=1
    if [[ -n $1 ]]; then
        __quillon_encode "$1"
        builtin printf '\e]6973;%s;line;%s\a' $__quillon_token $__quillon_encoded
    else
        builtin printf '\e]6973;%s;line\a' $__quillon_token
    fi
    builtin printf '\e]133;C;quillon=%s\a' $__quillon_token
    __quillon_order
}

# Keeps the precmd hook first and the preexec hook last.
__quillon_order() {
    emulate -L zsh
    if [[ ${(t)precmd_functions-} != *readonly* ]] \
        && [[ ${precmd_functions[1]-} != __quillon_precmd \
            || ${#${(M)precmd_functions:#__quillon_precmd}} != 1 ]]; then
        precmd_functions=(__quillon_precmd ${precmd_functions:#__quillon_precmd})
    fi
    if [[ ${(t)preexec_functions-} != *readonly* ]] \
        && [[ ${preexec_functions[-1]-} != __quillon_preexec \
            || ${#${(M)preexec_functions:#__quillon_preexec}} != 1 ]]; then
        preexec_functions=(${preexec_functions:#__quillon_preexec} __quillon_preexec)
    fi
}

# The keymap: vi command mode (vicmd and its visual and operator keymaps) or
# a keymap that inserts what is typed.
__quillon_editor() {
    emulate -L zsh
    local mode=insert
    case $KEYMAP in
    vicmd | visual | viopp) mode=command ;;
    esac
    builtin printf '\e]6973;%s;editor;%s\a' $__quillon_token $mode
}

# Each time zle starts on a line: a continuation line says so, and a new
# line that no precmd came before (after Ctrl+C on a continuation line)
# starts a prompt.
__quillon_line_init() {
    emulate -L zsh
    if [[ $CONTEXT == cont ]]; then
        builtin printf '\e]6973;%s;continuation\a' $__quillon_token
    elif [[ $CONTEXT == start && -z $__quillon_prompted ]]; then
        builtin printf '\e]133;A;quillon=%s\a' $__quillon_token
    fi
    __quillon_prompted=
    __quillon_editor
}

__quillon_keymap_select() {
    __quillon_editor
}

# Bound to ESC [ 9973 ~: empties the line and selects the main keymap
# (emacs, or vi insert mode).
__quillon_clear_line() {
    BUFFER=
    CURSOR=0
    zle -K main
}

__quillon_order
if (( ${+builtins[zle]} )) && autoload -Uz add-zle-hook-widget is-at-least 2>/dev/null \
    && is-at-least 5.3; then
    zle -N __quillon_line_init
    zle -N __quillon_keymap_select
    zle -N __quillon_clear_line
    add-zle-hook-widget line-init __quillon_line_init
    add-zle-hook-widget keymap-select __quillon_keymap_select
    for __quillon_keymap in emacs viins vicmd; do
        bindkey -M $__quillon_keymap '\e[9973~' __quillon_clear_line
    done
    unset __quillon_keymap
fi

fi

if [[ -n $__quillon_aliases ]]; then setopt aliases; fi
() { unset __quillon_aliases __quillon_last_arg } "$__quillon_last_arg"
