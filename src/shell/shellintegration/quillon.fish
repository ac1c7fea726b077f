# Quillon's shell integration for fish.
#
# The pane starts `fish --init-command "source <this file>"`: fish has read
# its configuration as it always does (no variable of the user's is
# changed), then this file adds event handlers that print marks the pane
# reads and takes out of the output:
#   ESC ] 133 ; D ; STATUS               the end of the command that ran, with
#                                        its exit status (fish_postexec);
#   ESC ] 7 ; file://HOST/DIR            the working directory, percent-encoded,
#                                        and
#   ESC ] 133 ; A                        prompt start (fish_prompt);
#   ESC ] 6973 ; TOKEN ; line ; LINE     the command line, percent-encoded, and
#   ESC ] 133 ; C                        command start (fish_preexec);
#   ESC ] 6973 ; TOKEN ; editor ; MODE   the line editor's mode, insert or
#                                        command (vi key bindings).
# The 133 marks carry the option quillon=TOKEN. Nothing is exported; fish
# keeps $status and $pipestatus for every other handler. A key
# (ESC [ 9973 ~) empties the command line and leaves vi command mode: the
# pane sends it before it types a command.

if status is-interactive; and not set -q __quillon_token
    set -g __quillon_token @QUILLON_TOKEN@

    function __quillon_postexec --on-event fish_postexec
        builtin printf '\e]133;D;%s;quillon=%s\a' $status $__quillon_token
    end

    function __quillon_preexec --on-event fish_preexec
        builtin printf '\e]6973;%s;line;%s\a\e]133;C;quillon=%s\a' $__quillon_token \
            (string escape --style=url -- $argv[1]) $__quillon_token
    end

    # Whether the key bindings are vi's: their insert mode has bindings.
    function __quillon_vi
        test "$fish_key_bindings" = fish_vi_key_bindings
        or test (count (bind -M insert 2>/dev/null)) -gt 0
    end

    function __quillon_editor --on-variable fish_bind_mode
        set -l mode insert
        if test "$fish_bind_mode" != insert; and __quillon_vi
            set mode command
        end
        builtin printf '\e]6973;%s;editor;%s\a' $__quillon_token $mode
    end

    function __quillon_clear_line
        commandline -r ''
        commandline -f repaint
    end

    # Key bindings are set anew when the user changes them (fish_vi_key_bindings
    # erases every binding): the key is bound again at each prompt.
    function __quillon_bind
        if __quillon_vi
            bind -M insert \e\[9973~ 2>/dev/null >/dev/null
            and return
            bind -M insert \e\[9973~ __quillon_clear_line
            for mode in default visual replace replace_one
                bind -M $mode -m insert \e\[9973~ __quillon_clear_line
            end
        else
            bind \e\[9973~ 2>/dev/null >/dev/null
            and return
            bind \e\[9973~ __quillon_clear_line
        end
    end

    function __quillon_prompt --on-event fish_prompt
        builtin printf '\e]7;file://%s%s\a\e]133;A;quillon=%s\a' $hostname \
            (string escape --style=url -- $PWD) $__quillon_token
        __quillon_bind
        __quillon_editor
    end
end
