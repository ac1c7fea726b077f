# Quillon's shell integration for zsh: read by login shells only (see
# .zshenv beside this file).

if [[ -n $__quillon_user_zdotdir_set ]]; then
    ZDOTDIR=$__quillon_user_zdotdir
else
    unset ZDOTDIR
fi

if [[ -e ${ZDOTDIR-$HOME}/.zprofile ]]; then
    builtin source "${ZDOTDIR-$HOME}/.zprofile"
fi

__quillon_user_zdotdir_set=${ZDOTDIR+1}
__quillon_user_zdotdir=${ZDOTDIR-}
ZDOTDIR=$__quillon_dir
