#!/usr/bin/env python3
"""Draws the digit strips and the caption strip of the counters.

The strips are tiny (10x16 and 13x20 digits, 64x16 captions) and are
stretched by the game, so each cell is drawn eight times larger, with a white
outline, and reduced with a high-quality filter (in premultiplied alpha, so
the outline does not bleed dark fringes). Usage: draw_text_strips.py OUT_DIR
"""
import pathlib
import sys

from PIL import Image, ImageDraw, ImageFont

from alpha_bleed import bleed

FONT = "/usr/share/fonts/opentype/mplus/Mplus1-Black.otf"
INK = (214, 51, 108, 255)        # the peach-red of every counter figure
OUTLINE = (255, 255, 255, 255)
SCALE = 8


def text_image(text, height, stroke):
    """The text with its outline, cropped to its ink and scaled to height pixels."""
    font = ImageFont.truetype(FONT, height)
    left, top, right, bottom = font.getbbox(text, stroke_width=stroke)
    image = Image.new("RGBA", (right - left, bottom - top), (0, 0, 0, 0))
    ImageDraw.Draw(image).text((-left, -top), text, font=font, fill=INK,
                               stroke_width=stroke, stroke_fill=OUTLINE)
    scale = height / image.height
    return image.resize((max(1, round(image.width * scale)), height), Image.LANCZOS)


def place(canvas, text, box, stroke, align="centre"):
    """Draws text filling the height of box (left, top, width, height) of the big
    canvas; a text wider than the box is condensed rather than shrunk, so that
    every figure keeps the full height of its cell."""
    left, top, width, height = box
    image = text_image(text, height, stroke)
    if image.width > width:
        image = image.resize((width, height), Image.LANCZOS)
    x = left if align == "left" else left + (width - image.width) // 2
    canvas.alpha_composite(image, (x, top))


def reduce(canvas, size):
    """Shrinks the drawing; the faint ringing the filter leaves around the
    figures is cleared so that the ground stays fully transparent."""
    small = canvas.convert("RGBa").resize(size, Image.LANCZOS).convert("RGBA")
    pixels = [(0, 0, 0, 0) if a <= 6 else (r, g, b, a) for r, g, b, a in small.getdata()]
    small.putdata(pixels)
    return bleed(small)


def digit_strip(cell_w, cell_h):
    stroke = round(1.2 * SCALE)
    w, h = cell_w * SCALE, cell_h * SCALE
    canvas = Image.new("RGBA", (w * 10, h), (0, 0, 0, 0))
    for d in range(10):
        place(canvas, str(d), (d * w, SCALE // 2, w, h - SCALE), stroke)
    return reduce(canvas, (cell_w * 10, cell_h))


def caption_strip():
    """64x64: "PPC", "PPS", the peach count's unit "もも" (within the left 50
    pixels, which the result screen shows) and the price unit "P" at the left,
    as tall as the medium digits it follows (its left 30 pixels are also the
    "P" of "1P"/"2P")."""
    stroke = round(1.2 * SCALE)
    w, h = 64 * SCALE, 16 * SCALE
    canvas = Image.new("RGBA", (w, h * 4), (0, 0, 0, 0))
    place(canvas, "PPC", (4 * SCALE, SCALE // 2, w - 8 * SCALE, h - SCALE), stroke)
    place(canvas, "PPS", (4 * SCALE, h + SCALE // 2, w - 8 * SCALE, h - SCALE), stroke)
    place(canvas, "もも", (SCALE, 2 * h + SCALE // 2, 48 * SCALE, h - SCALE), stroke)
    place(canvas, "P", (0, 3 * h + SCALE // 2, 10 * SCALE, h - SCALE), stroke, align="left")
    return reduce(canvas, (64, 64))


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    digit_strip(10, 16).save(out / "数字 中2.png")
    digit_strip(13, 20).save(out / "数字\u3000大2.png")
    caption_strip().save(out / "fonto2.png")
    print("数字 中2.png (100x16)\n数字\u3000大2.png (130x20)\nfonto2.png (64x64)")


if __name__ == "__main__":
    main()
