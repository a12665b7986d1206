#!/bin/sh
# Makes core/Template/code-font.ttf: DejaVu Sans Mono cut down to Latin,
# punctuation, arrows, mathematical and technical signs, box drawing, blocks
# and geometric shapes. Books whose text draws with box-drawing characters
# carry it, so that file trees and boxes in code keep their lines and columns
# on readers whose own monospace font lacks them. Its name table keeps the
# fonts' copyright and licence (Bitstream Vera; DejaVu changes public domain).
# Needs: apt-get install fonts-dejavu-core python3-fonttools
set -eu
cd "$(dirname "$0")/.."
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
    --unicodes='U+0020-007E,U+00A0-017F,U+2010-205E,U+2070-209F,U+20A0-20BF,U+2190-21FF,U+2200-22FF,U+2300-23FF,U+2500-259F,U+25A0-25FF' \
    --layout-features='' --no-hinting --name-IDs='*' --name-languages='*' \
    --drop-tables+=FFTM --output-file=core/Template/code-font.ttf
