"""Colours the fully transparent pixels of a picture like their visible neighbours.

The game stretches and turns its pictures with smooth filtering, which mixes
the colour of transparent pixels into the edges. Transparent pixels that are
black (as renderers leave them) would put a dark fringe around every shape;
given the colour of the nearest visible pixels instead, edges stay clean.
"""
import numpy as np
from PIL import Image


def bleed(image: Image.Image, rounds: int = 4) -> Image.Image:
    if image.mode != "RGBA":
        return image
    pixels = np.asarray(image, dtype=np.float64)
    alpha = pixels[..., 3] / 255.0
    if alpha.min() > 0.0:
        return image
    colour = pixels[..., :3].copy()
    known = alpha > 0.0
    weight = known.astype(np.float64)
    for radius in (1, 2, 4, 8, 16)[:rounds]:
        if known.all():
            break
        spread_colour = np.stack([_blur(colour[..., c] * weight, radius) for c in range(3)], axis=-1)
        spread_weight = _blur(weight, radius)
        fill = (~known) & (spread_weight > 1e-6)
        colour[fill] = spread_colour[fill] / spread_weight[fill][:, None]
        known = known | fill
        weight = known.astype(np.float64)
    out = np.concatenate([np.clip(np.round(colour), 0, 255), pixels[..., 3:4]], axis=-1).astype(np.uint8)
    return Image.fromarray(out, "RGBA")


def _blur(channel: np.ndarray, radius: int) -> np.ndarray:
    """Box sum over a (2*radius+1) square, with nothing beyond the edges."""
    for axis in (0, 1):
        padded = np.pad(channel, [(radius + 1, radius) if a == axis else (0, 0) for a in (0, 1)])
        summed = np.cumsum(padded, axis=axis)
        size = 2 * radius + 1
        channel = np.take(summed, range(size, summed.shape[axis]), axis=axis) - \
            np.take(summed, range(0, summed.shape[axis] - size), axis=axis)
    return channel


def bleed_file(path) -> None:
    with Image.open(path) as image:
        image.load()
        result = bleed(image)
    if result is not image:
        result.save(path)
