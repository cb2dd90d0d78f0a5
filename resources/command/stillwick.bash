#!/bin/bash
# stillwick — ask Stillwick to capture, record or read the screen from a script.
# Installed by Stillwick @HEADER_VERSION@. Everything happens in the running app, on this computer.
set -euo pipefail

version=@VERSION@
# The stillwick-app command that installed this script: it hands links to
# the running Stillwick over the session bus, or starts Stillwick with them.
launcher=@LAUNCHER@

usage() {
  cat <<'USAGE'
usage: stillwick <command> [options]

capture [area|window|fullscreen]   Take a screenshot (area by default)
repeat                             Capture the last area again
scrolling                          Start a scrolling capture
timer [seconds]                    Capture after a countdown
text [plain|code|table|csv]        Read text from the screen to the clipboard
color                              Pick a colour, copied to the clipboard
measure                            Measure something on screen
record                             Start or stop recording
history                            Open the capture history

options:
  --wait          Wait for the capture to be saved and print its path
  --timeout <s>   How long --wait waits (default 60)
  --version       Print the version
  --help          Print this

examples:
  stillwick capture fullscreen --wait
  xdg-open "$(stillwick capture area --wait)"
  stillwick text code            # the code on screen lands on the clipboard
USAGE
}

# Every byte but the unreserved ones as %XX, so that an argument stays one
# part of the link whatever it holds.
urlencode() {
  local LC_ALL=C
  local text=$1 out="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      [A-Za-z0-9._~-]) out+=$c ;;
      *)
        printf -v c '%02X' "'$c"
        out+="%${c: -2}"
        ;;
    esac
  done
  printf '%s' "$out"
}

# The text of a JSON string's inside, its escapes undone.
json_unescape() {
  local s=$1 out="" c
  while [ -n "$s" ]; do
    c=${s:0:1}
    s=${s:1}
    if [ "$c" != '\' ]; then
      out+=$c
      continue
    fi
    c=${s:0:1}
    s=${s:1}
    case "$c" in
      n) out+=$'\n' ;;
      t) out+=$'\t' ;;
      r) out+=$'\r' ;;
      b) out+=$'\b' ;;
      f) out+=$'\f' ;;
      u)
        if [[ ${s:0:4} =~ ^[0-9A-Fa-f]{4}$ ]]; then
          printf -v c '%b' "\\u${s:0:4}"
          out+=$c
          s=${s:4}
        fi
        ;;
      *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# The save folder from Stillwick's settings file, empty when none is stored.
saved_folder() {
  local file=$1 match
  [ -r "$file" ] || return 0
  match=$(grep -oE '"saveDirectory"[[:space:]]*:[[:space:]]*"([^"\\]|\\.)*"' -- "$file" | head -n 1 || true)
  [ -n "$match" ] || return 0
  match=${match#*:}
  match=${match#"${match%%\"*}"}
  match=${match#\"}
  match=${match%\"}
  json_unescape "$match"
}

if [ $# -eq 0 ]; then
  usage
  exit 1
fi
command=$1
shift
case "$command" in
  --help | -h | help)
    usage
    exit 0
    ;;
  --version | -v)
    printf 'stillwick %s\n' "$version"
    exit 0
    ;;
esac

argument=""
wait=0
timeout=60
while [ $# -gt 0 ]; do
  case "$1" in
    --wait)
      wait=1
      shift
      ;;
    --timeout)
      if [ $# -ge 2 ]; then
        timeout=$2
        shift 2
      else
        shift
      fi
      ;;
    --help | -h)
      usage
      exit 0
      ;;
    -*)
      printf 'stillwick: unknown option %s\n' "$1" >&2
      exit 1
      ;;
    *)
      argument=$1
      shift
      ;;
  esac
done

# The time-out is counted with: whole seconds only, nothing else reaches
# the arithmetic below.
if ! [[ $timeout =~ ^[0-9]{1,9}$ ]]; then
  printf 'stillwick: --timeout needs a whole number of seconds, not %s\n' "$timeout" >&2
  exit 1
fi
timeout=$((10#$timeout))

case "$command" in
  capture | screenshot) link="stillwick://capture/$(urlencode "${argument:-area}")" ;;
  repeat) link="stillwick://repeat" ;;
  scrolling | scroll) link="stillwick://scrolling" ;;
  timer)
    link="stillwick://timer"
    if [ -n "$argument" ]; then link+="?seconds=$(urlencode "$argument")"; fi
    ;;
  text | ocr) link="stillwick://text/$(urlencode "${argument:-plain}")" ;;
  color) link="stillwick://color" ;;
  measure | ruler) link="stillwick://measure" ;;
  record) link="stillwick://record" ;;
  history) link="stillwick://history" ;;
  *)
    printf 'stillwick: unknown command %s\n' "$command" >&2
    usage >&2
    exit 1
    ;;
esac

if [ ! -x "$launcher" ]; then
  launcher=$(command -v stillwick-app || true)
fi
if [ -z "$launcher" ]; then
  printf 'stillwick: stillwick-app is missing; is Stillwick still installed?\n' >&2
  exit 1
fi

folder=$(saved_folder "${XDG_CONFIG_HOME:-$HOME/.config}/local.stillwick.Stillwick/defaults.json")
if [ -z "$folder" ]; then
  # As Stillwick reads it: a Pictures folder that is not set, or set to the
  # home folder itself, means ~/Pictures.
  pictures=$(xdg-user-dir PICTURES 2>/dev/null || true)
  if [ -z "$pictures" ] || [ "${pictures%/}" = "${HOME%/}" ]; then
    pictures="$HOME/Pictures"
  fi
  folder="$pictures/Stillwick"
fi

start=$(date +%s)
# A capture saved a moment before this command is not the one it asked for.
# File times come from the kernel's coarse clock, which runs up to a tick
# (10 ms at most) behind the one date reads: a file written just after this
# line can carry an earlier time, so the line is drawn 20 ms back.
since_ns=$(($(date +%s%N) - 20000000))
since="${since_ns:0:${#since_ns}-9}.${since_ns:${#since_ns}-9}"
# Started apart from this script, as a desktop opens a link: it returns at
# once when Stillwick runs, and otherwise keeps running as Stillwick.
("$launcher" "$link" </dev/null >/dev/null 2>&1 &)

if [ "$wait" -eq 0 ]; then
  exit 0
fi

while :; do
  elapsed=$(($(date +%s) - start))
  if [ "$elapsed" -ge "$timeout" ]; then
    break
  fi
  newest=$(find "$folder" -type f -not -name '.*' -newermt "@$since" -printf '%T@\t%p\n' 2>/dev/null |
    sort -rn | head -n 1 | cut -f 2- || true)
  if [ -n "$newest" ]; then
    size=$(stat -c %s -- "$newest" 2>/dev/null || echo gone)
    sleep 0.7
    again=$(stat -c %s -- "$newest" 2>/dev/null || echo gone)
    if [ "$size" != gone ] && [ "$size" = "$again" ]; then
      printf '%s\n' "$newest"
      exit 0
    fi
  fi
  sleep 0.3
done
printf 'stillwick: nothing was saved within %ss\n' "$timeout" >&2
exit 1
