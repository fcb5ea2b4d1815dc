#!/bin/sh
# Draws the window's pictures with ImageMagick. Run by hand from this folder
# after changing a picture; the PNG files it writes are kept in the tree.
set -eu
cd "$(dirname "$0")"
IM="convert -define png:exclude-chunks=date,time"
gray=#505050   # normal state: the text colour of the light buttons
hover=#ffffff  # hover state: white on the dark hover gradient
dark=#3c3c3c

# icon NAME W H DRAW [SOLID] -> NAME.png and NAME_hover.png; SOLID is drawn
# after DRAW, filled in the icon's colour (DRAW may set "fill none").
icon() {
  name=$1 w=$2 h=$3 draw=$4 solid=${5:-point -1,-1}
  $IM -size ${w}x${h} xc:none -fill "$gray" -stroke "$gray" -draw "$(printf "$draw")" -draw "$solid" PNG32:$name.png
  $IM -size ${w}x${h} xc:"$dark" -fill "$hover" -stroke "$hover" -draw "$(printf "$draw")" -draw "$solid" \
    PNG32:${name}_hover.png
}

icon combo_btn 16 18 "polygon 4,7 12,7 8,12"
icon slider_btn 12 16 "roundrectangle 1,1 10,14 3,3"
icon removeAll_btn 18 16 "stroke-width 2 line 5,4 13,12 line 13,4 5,12"
icon left_btn 20 16 "fill none stroke-width 2 arc 4,3 16,15 150,360 polygon 3,4 8,8 3,9"
icon right_btn 20 16 "fill none stroke-width 2 arc 4,3 16,15 180,30 polygon 17,4 12,8 17,9"
icon move_up_btn 16 16 "polygon 8,2 14,9 2,9 rectangle 6,9 10,14"
icon move_down_btn 16 16 "polygon 8,14 14,7 2,7 rectangle 6,2 10,7"
icon ocr_btn 29 16 "font DejaVu-Sans-Bold font-size 9 stroke none text 2,12 'OCR'"
icon elimBorder_btn 20 16 "fill none stroke-width 1 rectangle 5,4 15,12 line 2,4 18,4 line 5,1 5,15"
icon changeBGALL_btn 20 16 "fill none stroke-width 1 rectangle 3,3 13,13 rectangle 7,1 17,11"
icon zoom_in 32 32 "fill none stroke-width 2 circle 13,13 13,4 line 19,19 28,28 line 9,13 17,13 line 13,9 13,17"
icon zoom_out 32 32 "fill none stroke-width 2 circle 13,13 13,4 line 19,19 28,28 line 9,13 17,13"
# The detail view's rotate turns the page left: an open circle, counter-clockwise,
# its head at the top pointing left into the gap.
icon roate90 32 32 "fill none stroke-width 2 ellipse 16,17 10,10 -90,200" "polygon 9,7 17,1 17,13"
icon up 16 16 "polygon 8,4 13,11 3,11"
icon down 16 16 "polygon 8,12 13,5 3,5"

$IM -size 16x16 xc:none -fill none -stroke "$gray" -strokewidth 1 -draw "rectangle 2,2 13,13" \
    -draw "line 5,6 10,6" -draw "line 5,9 10,9" PNG32:viewDetail.png

# Placeholder of the preview canvas: a page outline, no words (it shows in
# every language).
$IM -size 268x371 xc:white -fill none -stroke '#c8c8c8' -strokewidth 2 -draw "rectangle 60,70 208,280" \
    -draw "line 80,110 188,110" -draw "line 80,140 188,140" -draw "line 80,170 188,170" -draw "line 80,200 160,200" \
    PNG32:preview_bg.png

# Logo of the title strip (128 x 50 on the strip's dark brown) and the program icon.
$IM -size 128x50 xc:none -fill '#e6e6e6' -stroke none -draw "roundrectangle 4,9 36,41 6,6" \
    -fill '#2e2624' -draw "rectangle 10,23 30,27" -fill '#e6e6e6' -font DejaVu-Sans-Bold -pointsize 18 \
    -annotate +42+32 'telmor' PNG32:telmor_logo.png
$IM -size 64x64 xc:none -fill '#2e2624' -draw "roundrectangle 2,2 61,61 10,10" -fill '#e6e6e6' \
    -draw "rectangle 12,28 51,35" -draw "rectangle 16,14 47,22" -draw "rectangle 16,41 47,49" \
    -define icon:auto-resize=64,32,16 Telmor_Scan_Logo.ico
