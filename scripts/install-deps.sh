#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the end-to-end run need, then the
# page's npm packages. Safe to run again: it installs only what is missing.
#   --bench   also the programs and documents the benchmarks compare with and read (make bench)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth
  nlohmann-json3-dev libspdlog-dev libfmt-dev libcurl4-openssl-dev libssl-dev libboost-dev
  libre2-dev libmd4c-dev libmd4c-html0-dev libzip-dev libpugixml-dev libgumbo-dev
  libexpat1-dev libgsf-1-dev
  libicu-dev libqpdf-dev libsecret-1-dev libfontconfig-dev libpng-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-14-dev
  libreoffice-writer-nogui python3-docx poppler-utils libxml2-utils
  gnome-keyring dbus dbus-x11 libglib2.0-bin xdotool python3-gi gir1.2-gtk-3.0
  nodejs npm findutils grep ripgrep
)

# The benchmarks' comparisons (pandoc, xlsx2csv, LibreOffice's Calc and Impress) and the real
# documents they read or make: Debian's PDF manuals, groff, TeX, ReportLab and pango-view PDFs.
bench_packages=(
  pandoc xlsx2csv libreoffice-calc-nogui libreoffice-impress-nogui
  groff texlive-latex-base texlive-binaries python3-reportlab pango1.0-tools
  nettle-dev libtasn1-doc gnucobol3 shared-mime-info zlib1g-dev valgrind bzip2-doc
)
[[ "${1:-}" == --bench ]] && packages+=("${bench_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

# node and npm may come from outside Debian on a developer machine; then keep theirs.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The page's packages, exactly as locked.
if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
