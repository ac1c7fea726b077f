# Quillon's shell integration for zsh: the last of its start-up files (see
# .zshenv beside this file). It gives back the user's ZDOTDIR for good,
# reads the user's .zshrc, and then adds hooks that print marks the pane
# reads and takes out of the output:
#   ESC ] 7 ; file://HOST/DIR the working directory, percent-encoded, and
#   ESC ] 133 ; D ; STATUS    the end of the command that ran, with its exit
#                             status (first in precmd_functions), then
#   ESC ] 133 ; A             prompt start
#   ESC ] 133 ; B             prompt end (the end of PS1)
#   ESC ] 6973 ; TOKEN ; LINE the command line, percent-encoded, and
#   ESC ] 133 ; C             command start (last in preexec_functions)
# The 133 marks carry the option quillon=TOKEN. Nothing is exported; the
# user's prompt, precmd and preexec functions keep working, $? is what it
# was (zsh gives each hook the command's status), and the history is not
# touched. The hooks are checked again at every prompt, so that a theme
# which sets PS1 anew keeps them.

if [[ -n $__quillon_user_zdotdir_set ]]; then
    ZDOTDIR=$__quillon_user_zdotdir
else
    unset ZDOTDIR
fi
unset __quillon_user_zdotdir __quillon_user_zdotdir_set __quillon_dir

if [[ -e ${ZDOTDIR-$HOME}/.zshrc ]]; then
    builtin source "${ZDOTDIR-$HOME}/.zshrc"
fi

if [[ -o interactive && -z ${__quillon_token-} ]]; then

typeset -g __quillon_token=@QUILLON_TOKEN@
typeset -g __quillon_running=
typeset -g __quillon_encoded=
typeset -g __quillon_prompt_mark=$'%{\e]133;B;quillon='$__quillon_token$'\a%}'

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
# the prompt.
__quillon_precmd() {
    local ret=$?
    emulate -L zsh
    __quillon_encode $PWD
    builtin printf '\e]7;file://%s%s\a' "${HOST-}" $__quillon_encoded
    if [[ -n $__quillon_running ]]; then
        __quillon_running=
        builtin printf '\e]133;D;%s;quillon=%s\a' $ret $__quillon_token
    fi
    builtin printf '\e]133;A;quillon=%s\a' $__quillon_token
}

# Last in precmd_functions: puts the prompt-end mark back at the end of PS1
# wherever something set it anew, and keeps the preexec hook last.
__quillon_precmd_last() {
    # The user's own option, before emulate sets it for this function.
    local percent=0
    [[ -o promptpercent ]] && percent=1
    emulate -L zsh
    if (( percent )) && [[ $PS1 != *"$__quillon_prompt_mark" ]]; then
        PS1+=$__quillon_prompt_mark
    fi
    if [[ ${preexec_functions[-1]-} != __quillon_preexec \
        || ${#${(M)preexec_functions:#__quillon_preexec}} != 1 ]]; then
        preexec_functions=(${preexec_functions:#__quillon_preexec} __quillon_preexec)
    fi
}

# Last in preexec_functions: the command line as typed, and the start of
# the command; keeps the precmd hooks first and last.
__quillon_preexec() {
    emulate -L zsh
    __quillon_running=1
    __quillon_encode "$1"
    builtin printf '\e]6973;%s;%s\a\e]133;C;quillon=%s\a' $__quillon_token $__quillon_encoded \
        $__quillon_token
    __quillon_order_precmd
}

__quillon_order_precmd() {
    emulate -L zsh
    if [[ ${precmd_functions[1]-} != __quillon_precmd \
        || ${precmd_functions[-1]-} != __quillon_precmd_last \
        || ${#${(M)precmd_functions:#__quillon_precmd(|_last)}} != 2 ]]; then
        precmd_functions=(__quillon_precmd ${precmd_functions:#__quillon_precmd(|_last)}
            __quillon_precmd_last)
    fi
}

__quillon_order_precmd
__quillon_precmd_last

fi
