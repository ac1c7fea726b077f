# Quillon's shell integration for zsh: the first of its start-up files.
#
# The pane starts zsh with ZDOTDIR pointing at this folder, and the user's
# own ZDOTDIR, when there is one, in QUILLON_ZDOTDIR. zsh has read
# /etc/zsh/zshenv before this file. Each file here gives back the user's
# ZDOTDIR and reads the user's file of the same name from it (or from HOME
# when it is unset), as zsh itself would have; between the files ZDOTDIR
# points here again, so that zsh reads the next one from this folder. The
# last one, .zshrc, leaves the user's ZDOTDIR in place and adds the hooks.

__quillon_dir=$ZDOTDIR
if [[ -n ${QUILLON_ZDOTDIR+set} ]]; then
    ZDOTDIR=$QUILLON_ZDOTDIR
else
    unset ZDOTDIR
fi
unset QUILLON_ZDOTDIR

# zsh offers its set-up for new users when none of their start-up files
# exist; it looked in this folder, so it looks again in theirs.
if [[ -o interactive && -o rcs && ! -o privileged ]]; then
    zmodload zsh/newuser 2>/dev/null && zmodload -u zsh/newuser 2>/dev/null
fi

if [[ -e ${ZDOTDIR-$HOME}/.zshenv ]]; then
    builtin source "${ZDOTDIR-$HOME}/.zshenv"
fi

# The user's .zshenv may have set ZDOTDIR itself (to keep the other files
# elsewhere) or turned the other files off.
if [[ -o interactive && -o rcs ]]; then
    __quillon_user_zdotdir_set=${ZDOTDIR+1}
    __quillon_user_zdotdir=${ZDOTDIR-}
    ZDOTDIR=$__quillon_dir
else
    unset __quillon_dir
fi
