#!/usr/bin/env bash
# Makes the decoders' test clips and their reference decodings with Debian's ffmpeg, libx264,
# cjpeg and djpeg. Usage: make_fixtures.sh <folder>. Safe to run from parallel tests: the first
# run makes everything under a lock, later runs find the stamp and return.
set -euo pipefail
. "$(dirname "$0")/../../../tests/fixtures/fixture_setup.sh" "$1" .done-2

# H.264: a CIF clip, a clip whose height needs cropping, and a picture above 4096 pixels wide.
ff -f lavfi -i testsrc=size=352x288:rate=25 -frames 30 -c:v libx264 -bf 0 -g 10 \
   -pix_fmt yuv420p -f h264 h264_cif.h264
ff -f lavfi -i testsrc=size=176x120:rate=25 -frames 12 -c:v libx264 -bf 0 -g 6 \
   -pix_fmt yuv420p -f h264 h264_crop.h264
ff -f lavfi -i color=size=4112x16:rate=25 -frames 1 -c:v libx264 -pix_fmt yuv420p \
   -f h264 h264_wide.h264
# B-frames (two between references): the decoder holds pictures back to reorder them.
ff -f lavfi -i testsrc=size=352x288:rate=25 -frames 23 -c:v libx264 -bf 2 -g 12 \
   -pix_fmt yuv420p -f h264 h264_bframes.h264
for clip in h264_cif h264_crop h264_bframes; do
  sizes $clip.h264 $clip.sizes
  md5s $clip.h264 $clip.framemd5
done

# MPEG-4 Part 2: ffmpeg's encoder and libxvid, each with ffmpeg's decoding as reference.
ff -f lavfi -i testsrc=size=352x288:rate=25 -frames 30 -c:v mpeg4 -bf 0 -g 10 -q:v 4 \
   -f m4v mpeg4_cif.m4v
ff -f lavfi -i testsrc=size=320x240:rate=25 -frames 20 -c:v libxvid -bf 0 -g 10 \
   -f m4v mpeg4_xvid.m4v
ff -f lavfi -i color=size=4112x16:rate=25 -frames 1 -c:v mpeg4 -f m4v mpeg4_wide.m4v
# B-frames (two between references): the decoder holds the last reference back until drained.
ff -f lavfi -i testsrc=size=176x144:rate=25 -frames 20 -c:v mpeg4 -bf 2 -g 10 -q:v 4 \
   -f m4v mpeg4_bframes.m4v
for clip in mpeg4_cif mpeg4_xvid mpeg4_bframes; do
  sizes $clip.m4v $clip.sizes
  ff -c:v mpeg4 -i $clip.m4v -f rawvideo -pix_fmt yuv420p $clip.yuv
done

# JPEG: one odd-sized picture in each sampling, with djpeg's decodings: luma, and colour with
# chroma repeated rather than interpolated. Colours are kept moderate so the colour picture
# holds the chroma without clipping.
ff -f lavfi -i testsrc=size=321x241 -frames 1 \
   -vf "lutyuv=y=val*0.7+40:u=(val-128)*0.45+128:v=(val-128)*0.45+128" jpeg_source.ppm
declare -A sampling=([420]=2x2 [422]=2x1 [444]=1x1 [440]=1x2)
for name in "${!sampling[@]}"; do
  cjpeg -quality 90 -sample "${sampling[$name]}" jpeg_source.ppm > jpeg_$name.jpg
done
cjpeg -quality 90 -grayscale jpeg_source.ppm > jpeg_grey.jpg
for name in 420 422 444 440 grey; do
  djpeg -grayscale -pnm jpeg_$name.jpg > jpeg_$name.pgm
  djpeg -nosmooth -pnm jpeg_$name.jpg > jpeg_$name.ppm
done
ff -f lavfi -i color=size=4112x16 -frames 1 jpeg_wide.ppm
cjpeg jpeg_wide.ppm > jpeg_wide.jpg

# Sound for the players' clips: 1.2 s of a sweep as A-law at 8000 Hz, and ffmpeg's decoding.
ff -f lavfi -i "aevalsrc=0.6*sin(2*PI*(200+900*t)*t):s=8000:d=1.2" -c:a pcm_alaw -f alaw sound_8k.al
ff -f alaw -ar 8000 -ac 1 -i sound_8k.al -f s16le sound_8k.raw

fixtures_done
