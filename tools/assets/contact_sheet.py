#!/usr/bin/env python3
"""Draws docs/assets-contact-sheet.png: every picture of the game with its file
name, screens at half size, everything else at the size the game shows it
(digits and captions twice as large, icons also at 32 and 100 pixels).
Transparent parts show a checkerboard. Usage: contact_sheet.py ASSETS_DIR OUT_PNG
"""
import pathlib
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/mplus/Mplus1-Bold.otf"
ICONS = [("A1", "桃の木"), ("A2", "桃の林"), ("A3", "桃の森"), ("A4", "桃の島"), ("A5", "桃の星"),
         ("B1", "肥料"), ("B2", "農薬"), ("B3", "ビニルハウス"), ("B4", "遺伝子組換え桃"), ("B5", "錬桃術"),
         ("C1", "ミサイル"), ("C2", "ストライキ"), ("C3", "ウイルス"), ("C4", "害虫"), ("C5", "害鳥"),
         ("C6", "スパイ"), ("C7", "泥棒"), ("C8", "セールスマン"), ("D1", "かかし"), ("D2", "スーパー肥料")]
WIDTH = 1360
BACKGROUND = (255, 250, 242, 255)
INK = (120, 70, 60)


def checker(size):
    tile = Image.new("RGBA", size, (236, 236, 236, 255))
    draw = ImageDraw.Draw(tile)
    for y in range(0, size[1], 8):
        for x in range((y // 8 % 2) * 8, size[0], 16):
            draw.rectangle((x, y, x + 7, y + 7), fill=(204, 204, 204, 255))
    return tile


class Sheet:
    def __init__(self, assets):
        self.assets = assets
        self.image = Image.new("RGBA", (WIDTH, 1500), BACKGROUND)
        self.draw = ImageDraw.Draw(self.image)
        self.font = ImageFont.truetype(FONT, 13)
        self.heading = ImageFont.truetype(FONT, 20)
        self.x, self.y, self.row_h = 16, 16, 0

    def title(self, text):
        self.newline()
        self.draw.text((16, self.y), text, font=self.heading, fill=(214, 51, 108))
        self.y += 32

    def newline(self):
        if self.row_h:
            self.y += self.row_h + 12
        self.x, self.row_h = 16, 0

    def show(self, name, size=None, caption=None, crop=None):
        picture = Image.open(self.assets / name).convert("RGBA")
        if crop:
            picture = picture.crop(crop)
        if size:
            picture = picture.resize(size, Image.LANCZOS)
        caption = caption or name
        width = max(picture.width, int(self.draw.textlength(caption, font=self.font)))
        if self.x + width > WIDTH - 16:
            self.newline()
        tile = checker(picture.size)
        tile.alpha_composite(picture)
        self.image.alpha_composite(tile, (self.x, self.y))
        self.draw.text((self.x, self.y + picture.height + 3), caption, font=self.font, fill=INK)
        self.x += width + 16
        self.row_h = max(self.row_h, picture.height + 20)

    def save(self, path):
        self.newline()
        self.image.crop((0, 0, WIDTH, self.y + 4)).save(path)


def main() -> None:
    assets, target = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    sheet = Sheet(assets)
    sheet.title("Orvessa: pictures (screens at half size)")
    for name in ("Graph/タイトル.png", "背景2.png", "Graph/リザルト用.png", "Graph/MomoMask.png"):
        sheet.show(name, (320, 240))
    sheet.newline()
    sheet.show("もも2.png")
    sheet.show("もも/ウイルス.png")
    sheet.show("草w2.png")
    sheet.show("Graph/BackBoard.png")
    sheet.show("Graph/BackBoard.png", (472, 126), "Graph/BackBoard.png stretched")
    sheet.newline()
    sheet.show("Graph/leftarrow.png")
    sheet.show("Graph/rightarrow.png")
    sheet.show("もも/購入制限.png")
    sheet.show("相手攻撃用2.png", (32, 32))
    sheet.show("数字 中2.png", (200, 32), "数字 中2.png (x2)")
    sheet.show("数字\u3000大2.png", (260, 40), "数字\u3000大2.png (x2)")
    sheet.show("fonto2.png", (128, 128), "fonto2.png (x2)")
    sheet.title("Facility icons at 100, 64 and 32 pixels (A production per time, B per click, C attacks, D boosts)")
    for code, label in ICONS:
        sheet.show(f"Graph/{code}.png", (100, 100), f"{code} {label}")
    sheet.newline()
    for code, _ in ICONS:
        sheet.show(f"Graph/{code}.png", None, code)
    sheet.newline()
    for code, _ in ICONS:
        sheet.show(f"Graph/{code}.png", (32, 32), code)
    target.parent.mkdir(parents=True, exist_ok=True)
    sheet.save(target)
    print(target)


if __name__ == "__main__":
    main()
