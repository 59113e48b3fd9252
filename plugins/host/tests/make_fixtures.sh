#!/usr/bin/env bash
# Makes the plug-ins' test clips with Debian's ffmpeg (libx264, libxvid), cjpeg and djpeg, each
# with its reference: the source frames of the lossless clips, ffmpeg's decodings and
# conversions, djpeg's pictures, framemd5 lists. Usage: make_fixtures.sh <folder> <source dir>.
# Parallel runs wait for the first one under a lock.
set -euo pipefail
src=$2
. "$src/tests/fixtures/fixture_setup.sh" "$1" .done-5

# Lossless H.264 (-qp 0) with the frames it was made from: D1, CIF, and an odd size.
lossless() {  # name size frames
  ff -f lavfi -i "testsrc2=size=$2:rate=25" -frames "$3" -pix_fmt yuv420p -f rawvideo "$1.yuv"
  ff -f rawvideo -pix_fmt yuv420p -s "$2" -r 25 -i "$1.yuv" -c:v libx264 -qp 0 -bf 0 -g 5 -x264-params aud=1 \
     -pix_fmt yuv420p -f h264 "$1.h264"
  sizes "$1.h264" "$1.sizes"
  ff -c:v h264 -i "$1.h264" -f framemd5 -pix_fmt yuv420p -c:v rawvideo "$1.framemd5"
}
lossless d1 704x576 8
lossless cif 352x288 4
# 176 x 144 pictures, for a type of 175 x 143: 4:2:0 H.264 cannot code odd sides, the decoder
# crops to the size it was set to.
lossless odd 176x144 3
# Two seconds at 176 x 144, for the recordings with sound.
lossless qcif 176x144 50
# QCIF with B-frames (two between references; x264 makes none when lossless), with ffmpeg's
# decoding: the decoder holds pictures back to reorder them, the last ones until it is drained.
ff -f rawvideo -pix_fmt yuv420p -s 176x144 -r 25 -i qcif.yuv -frames 23 -c:v libx264 -qp 4 -bf 2 -g 12 \
   -x264-params aud=1 -pix_fmt yuv420p -f h264 bframes.h264
sizes bframes.h264 bframes.sizes
ff -c:v h264 -i bframes.h264 -f framemd5 -pix_fmt yuv420p -c:v rawvideo bframes.framemd5
# MPEG-4 with B-frames from the same frames: the decoder holds its last reference back until it
# is drained.
ff -f rawvideo -pix_fmt yuv420p -s 176x144 -r 25 -i qcif.yuv -frames 20 -c:v mpeg4 -bf 2 -g 10 -q:v 2 \
   -f m4v mpeg4_bframes.m4v
sizes mpeg4_bframes.m4v mpeg4_bframes.sizes
# CIF pictures, then D1 pictures, in one stream.
cat cif.h264 d1.h264 > change.h264
cat cif.sizes d1.sizes > change.sizes

# ffmpeg's RGB of the D1 source frames, chroma repeated as our converters do.
for fmt in bgr24 bgra rgb565le rgb555le; do
  ff -f rawvideo -pix_fmt yuv420p -s 704x576 -i d1.yuv -sws_flags neighbor+accurate_rnd+full_chroma_int \
     -pix_fmt $fmt -f rawvideo d1_$fmt.raw
done

# MPEG-4 by libxvid, with ffmpeg's decoding.
if ff -f lavfi -i testsrc2=size=352x288:rate=25 -frames 6 -c:v libxvid -bf 0 -g 5 -q:v 2 \
      -f m4v xvid.m4v; then
  sizes xvid.m4v xvid.sizes
  ff -c:v mpeg4 -i xvid.m4v -f rawvideo -pix_fmt yuv420p xvid.yuv
fi

# Motion JPEG: 640 x 480 pictures and djpeg's luma.
ff -f lavfi -i testsrc2=size=640x480 -frames 1 mjpeg.ppm
cjpeg -quality 90 -sample 2x2 mjpeg.ppm > mjpeg.jpg
djpeg -grayscale -pnm mjpeg.jpg > mjpeg.pgm

# A record file of the D1 clip.
python3 "$src/tests/sim/vxrgen.py" --clip d1.h264 --out d1.vxr --fourcc HISI --width 704 --height 576 > /dev/null

# Sound: 8 s of a speech-band signal, 8000 Hz mono, and its AMR-NB storage file by sox
# (12.2 kbit/s) with ffmpeg's decoding of that file.
ff -f lavfi -i "aevalsrc=0.45*sin(2*PI*(150+1600*t/8)*t)+0.25*sin(2*PI*2300*t)*sin(2*PI*2*t):s=8000:d=8" \
   -f s16le -ac 1 speech.raw
sox -t raw -r 8000 -c 1 -b 16 -e signed speech.raw -t amr-nb -C 7 speech.amr
ff -i speech.amr -f s16le speech_amr.raw

fixtures_done
