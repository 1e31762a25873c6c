# Sourced by the scripts that unpack Debian's source packages (apt-get
# source) for a cross build. apt_private WORK WHO sets apt_options to a
# private apt configuration in WORK whose source list is the system's own with
# deb-src added, so that the packages are found without touching the machine's
# lists; it updates those lists once. WHO names the caller in its messages.
apt_options=()
apt_private() {
  [[ ${#apt_options[@]} -eq 0 ]] || return 0
  local work="$1" who="$2" listed=0 f
  mkdir -p "$work/apt/lists/partial" "$work/apt/parts"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e "$f" ]] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
    listed=1
  done
  if [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$work/apt/parts/plain.list" || true
    [[ -s "$work/apt/parts/plain.list" ]] && listed=1
  fi
  ((listed)) || { echo "$who: no apt sources to take deb-src entries from" >&2; exit 1; }
  apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/parts"
               -o "Dir::State::Lists=$work/apt/lists" -o "DPkg::Lock::Timeout=900" -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq
}
