#!/usr/bin/env bash
# Makes the camera media tests' pictures, sound and JPEG size corpus with Debian's ffmpeg,
# cjpeg, djpeg and sox. Usage: make_fixtures.sh <folder>. Safe from parallel tests: the first run
# makes everything under a lock, later runs find the stamp.
set -euo pipefail
out=$1
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
[ -f "$out/.done" ] && exit 0
cd "$out"

ff() { ffmpeg -nostdin -v error -y "$@"; }

# Camera frames: Motion JPEG pictures as a camera sends them, and djpeg's decoding of each.
ff -f lavfi -i testsrc=size=640x480:rate=25 -frames:v 5 -c:v mjpeg -q:v 3 -f image2 vga%02d.jpg
ff -f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 5 -c:v mjpeg -q:v 3 -f image2 hd%02d.jpg
ff -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -c:v mjpeg -q:v 3 -f image2 pal.jpg
for f in vga*.jpg; do djpeg -dct int -grayscale -pnm -outfile "${f%.jpg}.pgm" "$f"; done

# Sound: an 800 Hz tone, 16-bit mono 8000 Hz, and IMA ADPCM bytes to feed the player.
sox -n -r 8000 -c 1 -b 16 -e signed-integer tone.raw synth 1 sine 800 vol 0.5
head -c 4000 /dev/urandom > adpcm.bin

# The size corpus: each picture with the size libjpeg and ffprobe give it.
ff -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 -pix_fmt rgb24 base.ppm
ff -f lavfi -i testsrc=size=80x60:rate=1 -frames:v 1 -pix_fmt rgb24 thumb.ppm
cjpeg -quality 85 -outfile size_baseline.jpg base.ppm
cjpeg -quality 85 -progressive -outfile size_progressive.jpg base.ppm
cjpeg -quality 85 -restart 1 -outfile size_restart.jpg base.ppm
cjpeg -quality 85 -sample 2x1 -outfile size_422.jpg base.ppm
cjpeg -quality 85 -outfile thumb.jpg thumb.ppm
python3 - <<'PY'
import struct
base = open("size_baseline.jpg", "rb").read()
thumb = open("thumb.jpg", "rb").read()
# An APP1 right after SOI carrying a whole JPEG thumbnail with a frame header of its own.
app1 = b"Exif\0\0" + thumb
open("size_app1_thumb.jpg", "wb").write(base[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) +
                                        app1 + base[2:])
# A quantisation table whose values hold FF C0 and a frame header's worth of bytes (257 x 514);
# the real tables after it replace it.
values = bytes([0xFF, 0xC0, 1, 1, 8, 1, 1, 2, 2]) + bytes([16] * 55)
dqt = b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + values
open("size_table_ffc0.jpg", "wb").write(base[:2] + dqt + base[2:])
# No frame header at all: the picture cut before its SOF.
sof = base.index(b"\xff\xc0")
open("size_none.jpg", "wb").write(base[:sof])
PY
for f in size_*.jpg; do
  ffprobe -v quiet -show_entries stream=width,height -of csv=p=0:s=x "$f" > "${f%.jpg}.ffprobe" || true
done
touch .done
