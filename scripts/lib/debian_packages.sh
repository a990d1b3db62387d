# Sourced by the scripts that install Debian packages; never run on its own.

# Installs those of the given Debian packages that are missing, as root (through sudo when not
# root). The package lists are refreshed only when something has to be installed.
#   install_missing_packages WHO PACKAGE...   WHO names the calling script in its message
install_missing_packages() {
  local who="$1" pkg
  shift
  local missing=() sudo_cmd=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "$who: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
