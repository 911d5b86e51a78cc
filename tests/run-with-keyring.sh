#!/usr/bin/env bash
# Runs a command inside the current D-Bus session with an unlocked, throw-away keyring, so
# the credential store talks to a real secret service.
set -euo pipefail
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_DATA_HOME/keyrings"
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$HOME"' EXIT
"$@"
