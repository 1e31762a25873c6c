# bash completion for velto-render.
# The options and their value sets come from the tool's own --help (CLI11
# prints a set as TYPE:{a,b,c}), so the completion follows the tool it is
# installed with; only the kinds of file each option takes are known here.
_velto_render() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --scene)
      _filedir json
      return ;;
    --plot)
      _filedir '@(png|svg|pdf)'
      return ;;
    --module)
      _filedir so
      return ;;
    --hrtf)
      _filedir sofa
      return ;;
    -o | --output)
      _filedir
      return ;;
  esac

  local help
  help=$("$(dequote "$1")" --help 2>/dev/null) || return
  if [[ $prev == -* ]]; then
    # The help line that introduces $prev: "  -o,--output TEXT ..." or "  --format TEXT:{a,b}=a".
    local line
    line=$(grep -E -m1 -e "^ +(-[^ ]*,)?$prev( |$)" <<<"$help")
    if [[ $line =~ \{([^}]*)\} ]]; then
      # The set's words hold no spaces: spaced, compgen takes them one by
      # one, and its answer splits into one reply per line as it should.
      COMPREPLY=($(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur"))
      return
    fi
    # A value that is not a word from a set: a number, or a name of some kind.
    if [[ $line =~ $prev\ +(FLOAT|INT|UINT|NUMBER) ]]; then
      return
    elif [[ $line =~ $prev\ +TEXT ]]; then
      _filedir
      return
    fi
  fi
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_parse_help - <<<"$help")" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} && complete -F _velto_render velto-render
