#!/usr/bin/env python3
"""Renders the SVG drawings listed in art/manifest.tsv to PNG files.

Every drawing may use the shared symbols of art/parts.svg by their id
(<use xlink:href="#peach"/>): librsvg does not resolve gradients across
documents, so the shared <defs> are copied into each drawing before it is
rendered. Usage: render_svg.py ART_DIR OUT_DIR
"""
import pathlib
import re
import subprocess
import sys
import tempfile

from alpha_bleed import bleed_file


def shared_defs(art_dir: pathlib.Path) -> str:
    parts = (art_dir / "parts.svg").read_text(encoding="utf-8")
    match = re.search(r"<defs>(.*)</defs>", parts, re.S)
    if not match:
        sys.exit("parts.svg has no <defs> block")
    return match.group(1)


def with_shared_defs(source: str, defs: str) -> str:
    opening = re.search(r"<svg\b[^>]*>", source)
    if not opening:
        raise ValueError("no <svg> element")
    end = opening.end()
    return source[:end] + "\n<defs>" + defs + "</defs>\n" + source[end:]


def manifest_rows(art_dir: pathlib.Path):
    for line in (art_dir / "manifest.tsv").read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        source, output, width, height = line.split("\t")
        yield source, output, int(width), int(height)


def main() -> None:
    art_dir = pathlib.Path(sys.argv[1]).resolve()
    out_dir = pathlib.Path(sys.argv[2]).resolve()
    defs = shared_defs(art_dir)
    for source, output, width, height in manifest_rows(art_dir):
        text = with_shared_defs((art_dir / source).read_text(encoding="utf-8"), defs)
        target = out_dir / output
        target.parent.mkdir(parents=True, exist_ok=True)
        with tempfile.NamedTemporaryFile("w", suffix=".svg", dir=art_dir, encoding="utf-8", delete=True) as tmp:
            tmp.write(text)
            tmp.flush()
            subprocess.run(["rsvg-convert", "--width", str(width), "--height", str(height),
                            "--output", str(target), tmp.name], check=True)
        bleed_file(target)
        print(f"{output} ({width}x{height})")


if __name__ == "__main__":
    main()
