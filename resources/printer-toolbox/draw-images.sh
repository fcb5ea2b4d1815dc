#!/usr/bin/env bash
# Draws the toolbox's pictures into images/ with ImageMagick. The sizes
# matter: the pages take the widgets' heights from the pictures' proportions.
set -euo pipefail
cd "$(dirname "$0")/images"
opts=(-depth 8 -define png:exclude-chunks=date,time -strip)

convert -size 256x256 xc:none -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#e8eef6' -draw 'rectangle 76,52 180,110' \
  -fill white -draw 'roundrectangle 44,100 212,190 14,14' \
  -fill '#b9c9de' -draw 'rectangle 64,120 192,128' \
  -fill white -stroke '#1f5fa8' -strokewidth 4 -draw 'rectangle 80,160 176,222' -stroke none \
  -fill '#1f5fa8' -draw 'rectangle 94,178 162,184' -draw 'rectangle 94,194 150,200' \
  -fill '#ffb000' -draw 'circle 190,112 196,112' "${opts[@]}" telmor.png
convert telmor.png -resize 64x64 "${opts[@]}" telmor_logo.png

convert -size 300x45 xc:none -fill '#2a6fbf' -draw 'roundrectangle 1,1 298,43 10,10' \
  -fill white -draw 'circle 30,22 36,22' -draw 'circle 54,14 58,14' -draw 'circle 54,30 58,30' \
  -stroke white -strokewidth 2 -draw 'line 30,22 54,14' -draw 'line 30,22 54,30' \
  "${opts[@]}" button_net.png

# A nozzle check page: a black block, three colour bars and a comb of lines.
mvg="fill black rectangle 20,20 280,50 "
mvg+="fill #00a0e0 rectangle 20,62 280,86 fill #e0007a rectangle 20,94 280,118 "
mvg+="fill #ffe000 rectangle 20,126 280,150 fill black "
for i in $(seq 0 25); do x=$((20 + i * 10)); mvg+="rectangle $x,164 $((x + 4)),204 "; done
convert -size 300x224 xc:white -stroke '#888888' -fill none -draw 'rectangle 0,0 299,223' \
  -stroke none -draw "$mvg" "${opts[@]}" clean_1.png

# Alignment samples: an upper and a lower comb whose lines drift apart by a
# different amount in each sample; sample 4 is the aligned one.
for k in 1 2 3 4 5 6 7; do
  mvg="stroke black stroke-width 2 "
  for i in $(seq 0 9); do
    x=$((10 + i * 12)); off=$(((i - 4) * (k - 4) / 3))
    mvg+="line $x,4 $x,20 line $((x + off)),24 $((x + off)),40 "
  done
  convert -size 128x45 xc:white -draw "$mvg" "${opts[@]}" "alignment_$k.png"
done
