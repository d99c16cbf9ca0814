# The Debian packages that building and testing need; sourced by ./test and ./run.
VANTREL_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev pkg-config clang-14 clang-format-14 clang-tidy-14 libclang-rt-14-dev iproute2 libcairo2-dev libpango1.0-dev fonts-dejavu-core libx11-dev libxtst-dev xvfb xauth twm)

ensure_packages() {
  local missing=()
  for p in "${VANTREL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
