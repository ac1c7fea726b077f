# Quillon's shell integration for bash.
#
# The pane starts `bash --rcfile <this file>`. bash has read /etc/bash.bashrc
# before this file, as it does for every interactive shell; this file reads
# ~/.bashrc as bash itself would have, and then adds hooks that print marks
# the pane reads and takes out of the output:
#   ESC ] 7 ; file://HOST/DIR the working directory, percent-encoded, and
#   ESC ] 133 ; D ; STATUS    the end of the command that ran, with its exit
#                             status (first in PROMPT_COMMAND), then
#   ESC ] 133 ; A             prompt start
#   ESC ] 133 ; B             prompt end (the end of PS1)
#   ESC ] 6973 ; TOKEN ; LINE the command line, percent-encoded (PS0), and
#   ESC ] 133 ; C             command start (PS0)
# The 133 marks carry the option quillon=TOKEN. Nothing is exported; the
# user's PS1, PS0 and PROMPT_COMMAND keep working, $? is what it was, and
# the history is not touched. The hooks are checked again at every prompt,
# so that a PROMPT_COMMAND which sets PS1 anew keeps them.

if [[ -e ~/.bashrc ]]; then
    . ~/.bashrc
fi

if [[ $- == *i* && -z ${__quillon_on+set} ]] \
    && ((BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4))); then

__quillon_token=@QUILLON_TOKEN@
__quillon_on=
__quillon_prompt_mark='\[\e]133;B;quillon='$__quillon_token'\a\]'
# A child shell that inherits an exported PS0 or PROMPT_COMMAND has no
# __quillon_on: there the hooks expand to nothing, and the first one keeps
# $? for the user's PROMPT_COMMAND through an empty command substitution.
__quillon_ps0='${__quillon_on+$(__quillon_command_start)}'
__quillon_first='${__quillon_on-$(exit $?)}${__quillon_on+__quillon_prompt_start}'
__quillon_last='${__quillon_on+__quillon_prompt_end}'
# This file's folder, private to the user: the command-start hook reads the
# history through a file there rather than through one more subshell.
__quillon_dir=${BASH_SOURCE[0]%/*}
__quillon_command_number='\#'
__quillon_command_number=${__quillon_command_number@P}
__quillon_history_next=

# Percent-encodes $1 (every byte but letters, digits and /._~-) into the
# variable named $2.
__quillon_encode() {
    local LC_ALL=C __quillon_text=$1 __quillon_out= __quillon_c __quillon_i
    if [[ $__quillon_text == *[!A-Za-z0-9/._~-]* ]]; then
        for ((__quillon_i = 0; __quillon_i < ${#__quillon_text}; __quillon_i++)); do
            __quillon_c=${__quillon_text:__quillon_i:1}
            case $__quillon_c in
            [A-Za-z0-9/._~-]) __quillon_out+=$__quillon_c ;;
            *)
                printf -v __quillon_c '%%%02X' "'$__quillon_c"
                __quillon_out+=$__quillon_c
                ;;
            esac
        done
    else
        __quillon_out=$__quillon_text
    fi
    printf -v "$2" '%s' "$__quillon_out"
}

# First in PROMPT_COMMAND: the directory, the end of the command that ran
# (the directory first: it is where the command ended), the start of the
# prompt. Gives back the command's status to what follows.
__quillon_prompt_start() {
    local __quillon_status=$? __quillon_number='\#' __quillon_directory
    __quillon_number=${__quillon_number@P}
    __quillon_encode "$PWD" __quillon_directory
    printf '\e]7;file://%s%s\a' "${HOSTNAME-}" "$__quillon_directory"
    if [[ $__quillon_number != "$__quillon_command_number" ]]; then
        __quillon_command_number=$__quillon_number
        printf '\e]133;D;%s;quillon=%s\a' "$__quillon_status" "$__quillon_token"
    fi
    printf '\e]133;A;quillon=%s\a' "$__quillon_token"
    # Under errexit a status other than 0 would end the shell.
    [[ $- == *e* ]] && return 0
    return "$__quillon_status"
}

# Last in PROMPT_COMMAND: puts the prompt-end mark back at the end of PS1
# and the command-start hook in front of PS0, wherever something set them
# anew, and keeps the two PROMPT_COMMAND hooks first and last.
__quillon_prompt_end() {
    local __quillon_status=$?
    [[ ${PS1-} == *"$__quillon_prompt_mark" ]] || PS1=${PS1-}$__quillon_prompt_mark
    if shopt -q promptvars; then
        [[ ${PS0-} == "$__quillon_ps0"* ]] || PS0=$__quillon_ps0${PS0-}
    elif [[ ${PS0-} == "$__quillon_ps0"* ]]; then
        PS0=${PS0#"$__quillon_ps0"}
    fi
    __quillon_history_next=$HISTCMD
    __quillon_order_prompt_command
    [[ $- == *e* ]] && return 0
    return "$__quillon_status"
}

# Keeps PROMPT_COMMAND as it is (a string, or an array from bash 5.1 on),
# with the first hook first and the last hook last.
__quillon_order_prompt_command() {
    local __quillon_entry __quillon_rest
    if [[ ${PROMPT_COMMAND@a} == *a* ]] \
        && ((BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1))); then
        local -a __quillon_others=()
        for __quillon_entry in "${PROMPT_COMMAND[@]}"; do
            if [[ $__quillon_entry != "$__quillon_first" && $__quillon_entry != "$__quillon_last" ]]; then
                __quillon_others+=("$__quillon_entry")
            fi
        done
        if ((${#__quillon_others[@]} + 2 != ${#PROMPT_COMMAND[@]})) \
            || [[ ${PROMPT_COMMAND[0]-} != "$__quillon_first" \
                || ${PROMPT_COMMAND[${#PROMPT_COMMAND[@]} - 1]-} != "$__quillon_last" ]]; then
            PROMPT_COMMAND=("$__quillon_first" "${__quillon_others[@]}" "$__quillon_last")
        fi
    else
        __quillon_entry=${PROMPT_COMMAND-}
        __quillon_rest=${__quillon_entry//"$__quillon_first"$'\n'/}
        __quillon_rest=${__quillon_rest//$'\n'"$__quillon_last"/}
        __quillon_rest=$__quillon_first$'\n'$__quillon_rest$'\n'$__quillon_last
        [[ $__quillon_rest == "$__quillon_entry" ]] || PROMPT_COMMAND=$__quillon_rest
    fi
}

# Expanded in PS0, in a subshell of its own, once bash has read a command
# line: sends the line and the start of the command. The line comes from
# the history; one that did not go in is a repeat of the last entry when
# the only rule that leaves lines out is ignoredups, and unknown otherwise.
__quillon_command_start() {
    local __quillon_entry= __quillon_number __quillon_line __quillon_encoded
    local __quillon_file=$__quillon_dir/history-$$
    if HISTTIMEFORMAT= builtin history 1 >|"$__quillon_file" 2>/dev/null; then
        IFS= read -r -d "" __quillon_entry <"$__quillon_file" || :
        __quillon_entry=${__quillon_entry%$'\n'}
    fi
    __quillon_entry=${__quillon_entry#"${__quillon_entry%%[! ]*}"}
    __quillon_number=${__quillon_entry%%[!0-9]*}
    __quillon_line=${__quillon_entry#"$__quillon_number"}
    __quillon_line=${__quillon_line#\*}
    __quillon_line=${__quillon_line#  }
    if [[ -z $__quillon_number || $__quillon_number != "$__quillon_history_next" ]]; then
        if [[ ! -o history || -n ${HISTIGNORE-} || ${HISTCONTROL-} == *ignorespace* \
            || ${HISTCONTROL-} == *ignoreboth* ]]; then
            __quillon_line=
        fi
    fi
    __quillon_encode "$__quillon_line" __quillon_encoded
    printf '\e]6973;%s;%s\a\e]133;C;quillon=%s\a' "$__quillon_token" "$__quillon_encoded" \
        "$__quillon_token"
}

__quillon_prompt_end || :

fi
