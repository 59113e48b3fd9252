#!/usr/bin/env bash
# Makes the simulator's stream clips and ffmpeg's checksums of their frames: an H.264 stream
# (libx264, no B-frames, an access unit delimiter before every frame), an MPEG-4 one, a Motion
# JPEG one, and a 4:2:2 Motion JPEG one of still colour bars with ffmpeg's decode of its picture
# as BGR0 and as planes.
# Usage: make_stream_clips.sh <folder>. Safe from parallel tests: the first run makes everything
# under a lock, later runs find the stamp.
set -euo pipefail
out=$1
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
[ -f "$out/.done-4" ] && exit 0
cd "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc=size=352x288:rate=25 -frames 50 -c:v libx264 -bf 0 -g 25 \
   -x264-params aud=1 -pix_fmt yuv420p -f h264 stream.h264
ff -f lavfi -i testsrc=size=320x240:rate=25 -frames 20 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p \
   -f mjpeg stream.mjpeg
ff -f lavfi -i testsrc=size=352x288:rate=25 -frames 25 -c:v mpeg4 -bf 0 -g 25 -f m4v stream.m4v
ff -f lavfi -i smptebars=size=320x240:rate=25 -frames 20 -c:v mjpeg -q:v 2 -pix_fmt yuvj422p \
   -f mjpeg stream422.mjpeg
ff -f mjpeg -i stream422.mjpeg -frames 1 -pix_fmt bgr0 -f rawvideo stream422.bgr0
ff -f mjpeg -i stream422.mjpeg -frames 1 -pix_fmt yuvj422p -f rawvideo stream422.yuv
ff -i stream.h264 -c copy -f framemd5 stream.h264.framemd5
ff -f mjpeg -i stream.mjpeg -c copy -f framemd5 stream.mjpeg.framemd5
touch .done-4
