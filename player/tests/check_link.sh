#!/bin/sh
# VexaPlayer needs exactly these VEXAPLAYER_ names, no product library but VexaPlayerSDK, and
# none of the engine's classes.
set -eu
program=$1
expected="CaptureImage CloseFile CreateInstance FastBack FrameBack FrameFront GetCurFile
GetFileAVFormat GetFileTime GetHorizontalMirror GetSpeed GetVerticalFlip GetVolume OpenFile
Pause RefreshWnd ReleaseInstance Resume SeekSecond SetHorizontalMirror SetLoop SetMsgHWnd
SetSpeed SetVerticalFlip SetVolume Start StartAudio Stop StopAudio"
want=$(for n in $expected; do echo "VEXAPLAYER_$n"; done | sort)
have=$(nm -u "$program" | awk '{print $2}' | grep '^VEXAPLAYER_' | sort)
if [ "$want" != "$have" ]; then
  echo "VEXAPLAYER_ names differ:"; printf '%s\n' "$want" > /tmp/want.$$; printf '%s\n' "$have" | diff /tmp/want.$$ - || true
  rm -f /tmp/want.$$; exit 1
fi
others=$(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
  grep -E 'Vexa|Relay|Lumo|Vault' | grep -v '^libVexaPlayerSDK.so$' || true)
[ -z "$others" ] || { echo "other product libraries: $others"; exit 1; }
if nm -C "$program" | grep -E 'vx::(CPlayer|CVideoDecoder|CMediaFile)\b' >/dev/null; then
  echo "engine classes linked in"; exit 1
fi
echo "1 passed, 0 failed"
