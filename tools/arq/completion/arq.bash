# Bash completion for arq: its commands, the options each takes, archives
# and files, and the entry names of an archive for x, p, l, t and d.
# Installed to bash-completion's completions folder, or sourced.

# The entry paths of an archive, as arq l shows them (the last column).
_arq_entries() {
  arq l "$1" 2>/dev/null | sed '1d;$d' | cut -c65-
}

_arq() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="a x p l t d"
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  local common="-q -v --password-file --volumes -h --help"
  local options
  case $command in
    a) options="-r -j -u -s --store -T --threads --password-prompt $common" ;;
    x) options="-d -j -o -n -r $common" ;;
    l) options="--json $common" ;;
    d) options="-r $common" ;;
    p | t) options="$common" ;;
    *) return ;;
  esac
  case $prev in
    -d | --volumes)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    -T | --threads)
      mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur")
      return
      ;;
    --password-file)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # The first word that is not an option (or an option's value) is the archive.
  local archive="" i
  for ((i = 2; i < COMP_CWORD; ++i)); do
    case ${COMP_WORDS[i]} in
      -d | --volumes | --password-file | -T | --threads) ((++i)) ;;
      -*) ;;
      *) archive=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $archive || $command == a ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
    return
  fi
  local IFS=$'\n'
  mapfile -t COMPREPLY < <(compgen -W "$(_arq_entries "$archive")" -- "$cur")
}

complete -F _arq arq
