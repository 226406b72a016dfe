#!/usr/bin/env bash
# Installs the named Debian packages (apt-get; as root, or through sudo).
# Callers name only what they found missing.
set -euo pipefail
[ $# -gt 0 ] || exit 0
echo "Installing: $*"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null
