# Quillon's shell integration for bash.
#
# The pane starts `bash --rcfile <this file>`. bash has read /etc/bash.bashrc
# before this file, as it does for every interactive shell; this file reads
# ~/.bashrc as bash itself would have, and then adds hooks that print marks
# the pane reads and takes out of the output:
#   ESC ] 7 ; file://HOST/DIR            the working directory, percent-encoded,
#   ESC ] 133 ; D ; STATUS               the end of the command that ran, with
#                                        its exit status, and
#   ESC ] 133 ; A                        prompt start (all three first in
#                                        PROMPT_COMMAND);
#   ESC ] 6973 ; TOKEN ; continuation    a continuation prompt (PS2);
#   ESC ] 6973 ; TOKEN ; line [; LINE]   the command line, percent-encoded, or
#                                        none when bash cannot tell it, and
#   ESC ] 133 ; C                        command start (both in PS0);
#   ESC ] 6973 ; TOKEN ; editor ; MODE   the line editor's mode, insert or
#                                        command (readline's mode strings);
#   ESC ] 6973 ; TOKEN ; off ; WHY       the hooks could not be installed, or
#                                        were lost; the shell is as it was.
# The 133 marks carry the option quillon=TOKEN. The token lives in shell
# variables and readline's settings only, never in the environment.
#
# The files the hooks write go to this file's private folder; should it be
# gone, nothing is said.
#
# Everything is tested before anything changes: a read-only PROMPT_COMMAND,
# PS0 or PS2, promptvars off or a bash older than 4.4 leave the shell as the
# user made it, with the off mark. Otherwise the hooks keep the user's
# prompts, hooks, traps, $?, PIPESTATUS, $_ (but at the first prompt, where
# it names ~/.bashrc) and history as they are:
# - one entry, first in PROMPT_COMMAND, calls __quillon_precmd with the
#   command's status, its pipeline's statuses and last argument, and then an
#   alias that __quillon_precmd has set to a pipeline giving them back;
# - a DEBUG trap of the user's is wrapped so that it skips the integration's
#   own commands (the wrapping starts while ~/.bashrc is read, through a
#   stand-in for `trap`, and is kept at every prompt);
# - the PS0 and PS2 hooks print nothing that shows; PS1 is not touched;
# - every function starts with its own shell options (no xtrace, errexit,
#   nounset, allexport), so that nothing it sets is exported.

# Only definitions come before ~/.bashrc: the user's DEBUG trap, once set,
# would see any command.

__quillon_encode() {
    # Percent-encodes $1 (every byte but letters, digits and /._~-) into the
    # variable named $2.
    { local -; set +xeuaETf; } 2>/dev/null
    local LC_ALL=C __quillon_text=$1 __quillon_out= __quillon_c __quillon_i
    if [[ $__quillon_text == *[!A-Za-z0-9/._~-]* ]]; then
        for ((__quillon_i = 0; __quillon_i < ${#__quillon_text}; __quillon_i++)); do
            __quillon_c=${__quillon_text:__quillon_i:1}
            case $__quillon_c in
            [A-Za-z0-9/._~-]) __quillon_out+=$__quillon_c ;;
            *)
                builtin printf -v __quillon_c '%%%02X' "'$__quillon_c"
                __quillon_out+=$__quillon_c
                ;;
            esac
        done
    else
        __quillon_out=$__quillon_text
    fi
    builtin printf -v "$2" '%s' "$__quillon_out"
}

# First in PROMPT_COMMAND, with the command's $?, "${PIPESTATUS[*]}" and $_:
# the directory, the end of the command that ran (the directory first: it is
# where the command ended), the start of the prompt. Then the hooks are
# checked, and the alias that follows it is set to give the statuses back.
__quillon_precmd() {
    { local -; set +x; } 2>/dev/null
    local __quillon_pipefail=
    [[ :$SHELLOPTS: == *:pipefail:* ]] && __quillon_pipefail=1
    set +euaETf +o pipefail
    local __quillon_number='\#' __quillon_directory
    __quillon_number=${__quillon_number@P}
    __quillon_encode "$PWD" __quillon_directory
    builtin printf '\e]7;file://%s%s\a' "${HOSTNAME-}" "$__quillon_directory"
    if [[ $__quillon_number != "$__quillon_command_number" ]]; then
        __quillon_command_number=$__quillon_number
        builtin printf '\e]133;D;%s;quillon=%s\a' "$1" "$__quillon_token"
    fi
    builtin printf '\e]133;A;quillon=%s\a' "$__quillon_token"
    __quillon_history_next=${HISTCMD-}
    __quillon_set_restore "$1" "$2" "$__quillon_pipefail"
    __quillon_keep
    return 0
}

__quillon_status() {
    return "$1"
}

# Where aliases are off, the alias's name runs this: $? comes back, the
# pipeline's statuses do not.
function __quillon_restore {
    return "${__quillon_last_status:-0}"
}

# Sets the alias __quillon_restore to a pipeline that ends with status $1,
# PIPESTATUS ($2) as it was and $_ unchanged. $3 says whether pipefail was
# on. A failing pipeline goes before `&& :`, which keeps an ERR trap and
# errexit from taking it for a failure of its own.
__quillon_set_restore() {
    { local -; set +xeuaETf; } 2>/dev/null
    local IFS=' ' __quillon_text= __quillon_s __quillon_ends=0
    local -a __quillon_statuses=($2)
    for __quillon_s in "${__quillon_statuses[@]}"; do
        [[ $__quillon_s == [0-9]* ]] || __quillon_s=0
        __quillon_text+=${__quillon_text:+ | }"__quillon_status $__quillon_s"
        if [[ -z $3 ]]; then
            __quillon_ends=$__quillon_s
        elif [[ $__quillon_s != 0 ]]; then
            __quillon_ends=$__quillon_s
        fi
    done
    if ((${#__quillon_statuses[@]} < 2)); then
        # A lone command sets $_: it gets the old value as its last word.
        __quillon_text="__quillon_status ${__quillon_statuses[0]:-$1} \"\$_\""
        __quillon_ends=${__quillon_statuses[0]:-$1}
    fi
    if [[ $__quillon_ends != "$1" ]]; then
        if [[ $1 == 0 && $__quillon_ends != 0 ]] || [[ $1 == 1 && $__quillon_ends == 0 ]]; then
            __quillon_text="! $__quillon_text"
        else
            __quillon_text="__quillon_status $1 \"\$_\""
        fi
    fi
    [[ $1 == 0 ]] || __quillon_text+=' && :'
    __quillon_last_status=$1
    builtin alias __quillon_restore="$__quillon_text"
}

# Keeps the hooks in place at every prompt, wherever the user's hooks put
# them, and gives up when prompt expansion is turned off.
__quillon_keep() {
    { local -; set +xeuaETf; } 2>/dev/null
    if ! builtin shopt -q promptvars; then
        __quillon_off promptvars
        return 0
    fi
    __quillon_order_prompt_command
    # Once and first, also when the user's hooks put the prompt together
    # from its old value.
    local __quillon_rest
    if [[ ${PS0@a} != *r* ]]; then
        __quillon_rest=${PS0-}
        __quillon_rest=$__quillon_ps0${__quillon_rest//"$__quillon_ps0"/}
        [[ $__quillon_rest == "${PS0-}" ]] || PS0=$__quillon_rest
    fi
    if [[ ${PS2@a} != *r* ]]; then
        __quillon_rest=${PS2-}
        __quillon_rest=$__quillon_ps2${__quillon_rest//"$__quillon_ps2"/}
        [[ $__quillon_rest == "${PS2-}" ]] || PS2=$__quillon_rest
    fi
    # What holds the hooks stays out of other programs' environment.
    local __quillon_name
    for __quillon_name in PROMPT_COMMAND PS0 PS2; do
        [[ ${!__quillon_name@a} != *x* ]] || builtin export -n "$__quillon_name"
    done
    __quillon_wrap_debug
}

# Keeps PROMPT_COMMAND as it is (a string, or an array from bash 5.1 on),
# with the hook entry once and first, wherever it ended up (`PROMPT_COMMAND+=`
# on a string turns it into an array whose first element holds the entry).
__quillon_order_prompt_command() {
    { local -; set +xeuaETf; } 2>/dev/null
    [[ ${PROMPT_COMMAND@a} != *r* ]] || return 0
    local __quillon_entry=$__quillon_hook __quillon_e __quillon_rest
    if [[ ${PROMPT_COMMAND@a} == *a* ]] \
        && ((BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1))); then
        local -a __quillon_others=()
        local __quillon_found=0
        for __quillon_e in "${PROMPT_COMMAND[@]}"; do
            __quillon_rest=${__quillon_e//"$__quillon_entry"$'\n'/}
            __quillon_rest=${__quillon_rest//"$__quillon_entry"/}
            if [[ $__quillon_rest != "$__quillon_e" ]]; then
                ((__quillon_found += 1))
                [[ -z $__quillon_rest ]] || __quillon_others+=("$__quillon_rest")
            else
                __quillon_others+=("$__quillon_e")
            fi
        done
        if ((__quillon_found != 1)) || [[ ${PROMPT_COMMAND[0]} != "$__quillon_entry" ]]; then
            PROMPT_COMMAND=("$__quillon_entry" "${__quillon_others[@]}")
        fi
    else
        __quillon_e=${PROMPT_COMMAND-}
        __quillon_rest=${__quillon_e//"$__quillon_entry"$'\n'/}
        __quillon_rest=${__quillon_rest//"$__quillon_entry"/}
        __quillon_rest=$__quillon_entry${__quillon_rest:+$'\n'$__quillon_rest}
        [[ $__quillon_rest == "$__quillon_e" ]] || PROMPT_COMMAND=$__quillon_rest
    fi
}

# Removes the hook entry from PROMPT_COMMAND.
__quillon_remove_prompt_command() {
    { local -; set +xeuaETf; } 2>/dev/null
    [[ ${PROMPT_COMMAND@a} != *r* ]] || return 0
    local __quillon_entry=$__quillon_hook __quillon_e __quillon_rest
    if [[ ${PROMPT_COMMAND@a} == *a* ]]; then
        local -a __quillon_others=()
        for __quillon_e in "${PROMPT_COMMAND[@]}"; do
            __quillon_rest=${__quillon_e//"$__quillon_entry"$'\n'/}
            __quillon_rest=${__quillon_rest//"$__quillon_entry"/}
            [[ -z $__quillon_rest && $__quillon_rest != "$__quillon_e" ]] \
                || __quillon_others+=("$__quillon_rest")
        done
        PROMPT_COMMAND=("${__quillon_others[@]}")
    elif [[ -n ${PROMPT_COMMAND+set} ]]; then
        __quillon_rest=${PROMPT_COMMAND//"$__quillon_entry"$'\n'/}
        __quillon_rest=${__quillon_rest//"$__quillon_entry"/}
        if [[ -z $__quillon_rest && ${__quillon_had_prompt_command-} != 1 ]]; then
            unset PROMPT_COMMAND
        else
            PROMPT_COMMAND=$__quillon_rest
        fi
    fi
}

# The code the user's DEBUG trap runs goes inside this, so that it skips the
# integration's own commands (and those inside its functions, under set -T).
__quillon_guard_start='case ${FUNCNAME-}:$BASH_COMMAND in __quillon_*|*:__quillon_*) ;; *)'$'\n'
__quillon_guard_end=$'\n'';; esac'

# The DEBUG trap as `trap -p` prints it, read without a subshell.
__quillon_read_debug() {
    { local -; set +xeuaETf; } 2>/dev/null
    __quillon_debug_now=
    builtin trap -p DEBUG 2>/dev/null >|"$__quillon_dir/trap-$$" || return 0
    IFS= builtin read -r -d '' __quillon_debug_now 2>/dev/null <"$__quillon_dir/trap-$$" || :
    __quillon_debug_now=${__quillon_debug_now%$'\n'}
}

# Wraps a DEBUG trap that the user set since the last look.
__quillon_wrap_debug() {
    { local -; set +xeuaETf; } 2>/dev/null
    __quillon_read_debug
    [[ $__quillon_debug_now != "${__quillon_debug_seen-}" ]] || return 0
    if [[ -n $__quillon_debug_now ]]; then
        # `trap -p` quotes what it prints for eval.
        local -a __quillon_words
        builtin eval "__quillon_words=($__quillon_debug_now)"
        local __quillon_code=${__quillon_words[2]-}
        if [[ -n $__quillon_code && $__quillon_code != "$__quillon_guard_start"* ]]; then
            builtin trap -- "$__quillon_guard_start$__quillon_code$__quillon_guard_end" DEBUG
            __quillon_read_debug
        fi
    fi
    __quillon_debug_seen=$__quillon_debug_now
}

# Gives the user's DEBUG trap back as the user set it.
__quillon_unwrap_debug() {
    { local -; set +xeuaETf; } 2>/dev/null
    __quillon_read_debug
    [[ -n $__quillon_debug_now ]] || return 0
    local -a __quillon_words
    builtin eval "__quillon_words=($__quillon_debug_now)"
    local __quillon_code=${__quillon_words[2]-}
    if [[ $__quillon_code == "$__quillon_guard_start"*"$__quillon_guard_end" ]]; then
        __quillon_code=${__quillon_code#"$__quillon_guard_start"}
        builtin trap -- "${__quillon_code%"$__quillon_guard_end"}" DEBUG
    fi
}

# Stands in for `trap` while ~/.bashrc is read: a DEBUG trap set there is
# wrapped at once, so that it never sees what this file runs afterwards.
__quillon_trap() {
    { local -; set +xeuaETf; } 2>/dev/null
    local -a __quillon_args=("$@")
    [[ ${__quillon_args[0]-} != -- ]] || __quillon_args=("${__quillon_args[@]:1}")
    local __quillon_action=${__quillon_args[0]-}
    if ((${#__quillon_args[@]} < 2)) || [[ $__quillon_action == -* && $__quillon_action != - ]] \
        || [[ -z $__quillon_action || $__quillon_action == - ]]; then
        builtin trap "$@"
        return
    fi
    local -a __quillon_others=()
    local __quillon_sig __quillon_debug= __quillon_result=0
    for __quillon_sig in "${__quillon_args[@]:1}"; do
        case ${__quillon_sig^^} in
        DEBUG | SIGDEBUG) __quillon_debug=1 ;;
        *) __quillon_others+=("$__quillon_sig") ;;
        esac
    done
    if ((${#__quillon_others[@]})); then
        builtin trap -- "$__quillon_action" "${__quillon_others[@]}" || __quillon_result=$?
    fi
    if [[ -n $__quillon_debug ]]; then
        builtin trap -- "$__quillon_guard_start$__quillon_action$__quillon_guard_end" DEBUG \
            || __quillon_result=$?
    fi
    return "$__quillon_result"
}

# Expanded in PS0, in a subshell of its own, once bash has read a command
# line; $1 is the line's command number. Sends the line and the start of the
# command. The line comes from the history; one that did not go in is a
# repeat of the last entry when the only rule that leaves lines out is
# ignoredups, and unknown otherwise.
__quillon_command_start() {
    { local -; set +xeuaETf; } 2>/dev/null
    # In PROMPT_COMMAND, \# counts one less than in the prompts (bash 5.2).
    if [[ $1 != "$__quillon_command_number" && $1 != $((__quillon_command_number + 1)) ]]; then
        # The PROMPT_COMMAND entry did not run before this command: something
        # set PROMPT_COMMAND anew. Without it no command's end is known.
        builtin printf '\e]6973;%s;off;prompt-command\a' "$__quillon_token"
        return 0
    fi
    local __quillon_entry= __quillon_number __quillon_line __quillon_encoded
    local __quillon_file=$__quillon_dir/history-$$
    if HISTTIMEFORMAT= builtin history 1 2>/dev/null >|"$__quillon_file"; then
        IFS= builtin read -r -d "" __quillon_entry 2>/dev/null <"$__quillon_file" || :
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
    if [[ -n $__quillon_line ]]; then
        __quillon_encode "$__quillon_line" __quillon_encoded
        builtin printf '\e]6973;%s;line;%s\a' "$__quillon_token" "$__quillon_encoded"
    else
        builtin printf '\e]6973;%s;line\a' "$__quillon_token"
    fi
    builtin printf '\e]133;C;quillon=%s\a' "$__quillon_token"
}

# readline prints its mode string wherever it draws a prompt and whenever
# vi mode switches between insert and command: the integration's marks go
# before the user's own strings (shown only when the user turned them on).
__quillon_readline_names=(emacs-mode-string vi-ins-mode-string vi-cmd-mode-string)
__quillon_readline_modes=(insert insert command)

__quillon_readline_quote() {
    # $1 as a readline string value, into the variable named $2.
    { local -; set +xeuaETf; } 2>/dev/null
    local __quillon_quoted=${1//\\/\\\\}
    builtin printf -v "$2" '"%s"' "${__quillon_quoted//\"/\\\"}"
}

__quillon_readline_install() {
    { local -; set +xeuaETf; } 2>/dev/null
    [[ -o emacs || -o vi ]] || return 0
    local __quillon_file=$__quillon_dir/readline-$$ __quillon_l __quillon_i __quillon_v
    builtin bind -v 2>/dev/null >|"$__quillon_file" || return 0
    __quillon_readline_saved=()
    __quillon_readline_show=off
    while IFS= builtin read -r __quillon_l; do
        [[ $__quillon_l == "set show-mode-in-prompt on" ]] && __quillon_readline_show=on
        for __quillon_i in 0 1 2; do
            if [[ $__quillon_l == "set ${__quillon_readline_names[__quillon_i]} "* ]]; then
                __quillon_readline_saved[__quillon_i]=${__quillon_l#"set ${__quillon_readline_names[__quillon_i]} "}
            fi
        done
    done 2>/dev/null <"$__quillon_file"
    for __quillon_i in 0 1 2; do
        __quillon_v=$'\1\e]6973;'$__quillon_token';editor;'${__quillon_readline_modes[__quillon_i]}$'\a\2'
        [[ $__quillon_readline_show == off ]] || __quillon_v+=${__quillon_readline_saved[__quillon_i]-}
        __quillon_readline_quote "$__quillon_v" __quillon_v
        builtin bind "set ${__quillon_readline_names[__quillon_i]} $__quillon_v" 2>/dev/null
    done
    builtin bind 'set show-mode-in-prompt on' 2>/dev/null
    # The key the pane sends before it types a command: empties the line,
    # and leaves vi command mode first.
    builtin bind -m emacs '"\e[9973~": kill-whole-line' 2>/dev/null
    builtin bind -m vi-insert '"\e[9973~": kill-whole-line' 2>/dev/null
    builtin bind -m vi-command '"\e[9972~": vi-insertion-mode' 2>/dev/null
    builtin bind -m vi-command '"\e[9973~": "\e[9972~\e[9973~"' 2>/dev/null
    __quillon_readline_done=1
}

__quillon_readline_remove() {
    { local -; set +xeuaETf; } 2>/dev/null
    [[ -n ${__quillon_readline_done-} ]] || return 0
    local __quillon_i __quillon_v
    for __quillon_i in 0 1 2; do
        __quillon_readline_quote "${__quillon_readline_saved[__quillon_i]-}" __quillon_v
        builtin bind "set ${__quillon_readline_names[__quillon_i]} $__quillon_v" 2>/dev/null
    done
    builtin bind "set show-mode-in-prompt $__quillon_readline_show" 2>/dev/null
    builtin bind -m emacs -r '\e[9973~' 2>/dev/null
    builtin bind -m vi-insert -r '\e[9973~' 2>/dev/null
    builtin bind -m vi-command -r '\e[9972~' 2>/dev/null
    builtin bind -m vi-command -r '\e[9973~' 2>/dev/null
}

# Takes every hook out again and says why, with the off mark; the shell is
# left as the user made it. The restore alias and its function stay: the
# PROMPT_COMMAND entry that is running may still call them.
__quillon_off() {
    { local -; set +xeuaETf; } 2>/dev/null
    builtin printf '\e]6973;%s;off;%s\a' "$__quillon_token" "$1"
    if [[ -n ${__quillon_on+set} ]]; then
        __quillon_remove_prompt_command
        if [[ ${PS0-} == "$__quillon_ps0"* && ${PS0@a} != *r* ]]; then
            PS0=${PS0#"$__quillon_ps0"}
        fi
        if [[ ${PS2-} == "$__quillon_ps2"* && ${PS2@a} != *r* ]]; then
            PS2=${PS2#"$__quillon_ps2"}
        fi
        __quillon_unwrap_debug
        __quillon_readline_remove
    fi
    unset -f __quillon_encode __quillon_precmd __quillon_set_restore __quillon_keep \
        __quillon_order_prompt_command __quillon_remove_prompt_command __quillon_read_debug \
        __quillon_wrap_debug __quillon_unwrap_debug __quillon_trap __quillon_command_start \
        __quillon_readline_quote __quillon_readline_install __quillon_readline_remove \
        __quillon_install
    unset __quillon_dir __quillon_hook __quillon_ps0 __quillon_ps2 \
        __quillon_ps2_mark __quillon_command_number __quillon_history_next \
        __quillon_guard_start __quillon_guard_end __quillon_debug_now __quillon_debug_seen \
        __quillon_readline_names __quillon_readline_modes __quillon_readline_saved \
        __quillon_readline_show __quillon_readline_done __quillon_had_prompt_command
    if [[ -z ${__quillon_on+set} ]]; then
        # Nothing was installed: nothing stays.
        builtin unalias __quillon_restore 2>/dev/null
        unset -f __quillon_status __quillon_restore
        unset __quillon_last_status
    fi
    unset __quillon_on
    unset -f __quillon_off
    unset __quillon_token
}

# After ~/.bashrc: tests what the hooks need, then installs them all, or
# nothing.
__quillon_install() {
    # `local -` and ${var@a} need bash 4.4, as PS0 does.
    if ((BASH_VERSINFO[0] < 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] < 4))); then
        unset -f trap
        __quillon_token=@QUILLON_TOKEN@
        __quillon_off bash-version
        return 0
    fi
    { local -; set +xeuaETf; } 2>/dev/null
    # Set here, where allexport is off whatever ~/.bashrc did.
    __quillon_token=@QUILLON_TOKEN@
    [[ -z ${__quillon_shim-} ]] || unset -f trap
    unset __quillon_shim
    # (${!name@a} says nothing of a variable declared read-only and unset.)
    local __quillon_why=
    if [[ ${PROMPT_COMMAND@a} == *r* ]]; then
        __quillon_why=readonly-PROMPT_COMMAND
    elif [[ ${PS0@a} == *r* ]]; then
        __quillon_why=readonly-PS0
    elif [[ ${PS2@a} == *r* ]]; then
        __quillon_why=readonly-PS2
    elif [[ $- != *i* ]]; then
        __quillon_why=not-interactive
    elif ! builtin shopt -q promptvars; then
        __quillon_why=promptvars
    fi
    if [[ -n $__quillon_why ]]; then
        __quillon_off "$__quillon_why"
        return 0
    fi

    __quillon_on=
    __quillon_dir=${BASH_SOURCE[0]%/*}
    __quillon_hook='__quillon_precmd "$?" "${PIPESTATUS[*]}" "$_"'$'\n''__quillon_restore'
    # A child shell that inherits PS0 or PS2 has no __quillon_on: there the
    # hooks expand to nothing.
    __quillon_ps0='${__quillon_on+$(__quillon_command_start \#)}'
    __quillon_ps2='\[${__quillon_ps2_mark-}\]'
    __quillon_ps2_mark=$'\e]6973;'$__quillon_token$';continuation\a'
    __quillon_command_number='\#'
    __quillon_command_number=${__quillon_command_number@P}
    __quillon_history_next=${HISTCMD-}
    __quillon_had_prompt_command=${PROMPT_COMMAND+1}
    __quillon_readline_install
    builtin alias __quillon_restore='__quillon_status 0 "$_"'
    __quillon_keep
}

if ! builtin shopt -oq posix; then
    __quillon_shim=1
    trap() { __quillon_trap "$@"; }
fi

if [[ -e ~/.bashrc ]]; then
    . ~/.bashrc
fi
__quillon_install "$_"
