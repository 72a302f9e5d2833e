#!/usr/bin/env python3
"""Procedural artwork generator for the Kelvaro plug-in.

Draws every bitmap the editor uses, from code only (no source images):

  background.png        748 x 716  magenta brushed-metal panel: bevelled edge,
                                   side handles, mounting slots with screws,
                                   embossed KELVARO / ZENTAVO AUDIO logo,
                                   printed labels, tick scales and knob seats
  tube_off.png          159 x 154  chrome bezel with an unlit vacuum tube
  tube_on.png           159 x 154  the same tube with a glowing magenta heater
  knob_sub_bass.png      98 x 98   grey scalloped knob, magenta ring
  knob_bass.png          97 x 98
  knob_hf.png            98 x 97
  knob_saturation.png   159 x 159  large scalloped knob
  knob_input.png         86 x 86   small black knob with a grip bar
  knob_output.png        86 x 86

Every knob points straight up (12 o'clock); the editor rotates the bitmaps.

Each image is drawn twice from the same panel geometry: at its size above, and
at twice the pixel density (background@2x.png, 1496 x 1432, and so on), which
the editor draws from on scaled screens.

Everything is rendered in float at 4x supersampling of the panel's pixels (4 x 4
samples per pixel of the 100 % images, 2 x 2 per pixel of the @2x ones), lit
from a height field (light from the top left), box-filtered down and written
as RGBA PNGs (16-bit at 100 %, 8-bit @2x) with a pHYs chunk and a small XMP
packet.  The noise
generators use fixed seeds and the PNG writer emits no timestamps, so the
output is byte-identical from run to run.

Regenerate with:

    python3 artwork/make_artwork.py              # writes both sets into Resources/
    python3 artwork/make_artwork.py --out DIR    # writes somewhere else
    python3 artwork/make_artwork.py --density 1  # only the 100 % set

Needs numpy and Pillow (Debian: python3-numpy, python3-pil) and the DejaVu
fonts (fonts-dejavu-core).
"""

import argparse
import os
import re
import struct
import sys
import zlib

try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    # A virtualenv/pyenv interpreter without numpy: fall back to the system one.
    # Compared after resolving both links (/usr/bin/python3 is a link to python3.11), so that the
    # system interpreter, lacking numpy too, stops here instead of starting itself again.
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system] + sys.argv)
    sys.exit("make_artwork.py needs numpy and Pillow (Debian: python3-numpy python3-pil)")

# The images are drawn at a pixel density: output pixels per pixel of the panel geometry (1 for
# the images the editor shows at 100 %, 2 for the @2x set it shows on scaled screens). Every
# position and size below is in panel pixels; the drawing is sampled SAMPLES_PER_PIXEL times
# across each output pixel and box-filtered down. main() sets both before drawing each set.
DENSITY = 1
SAMPLES_PER_PIXEL = 4
SS = SAMPLES_PER_PIXEL * DENSITY   # samples per panel pixel
CREATOR = "Zentavo Audio International"
PRODUCT = "Kelvaro"

FONT_DIRS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
             "/usr/local/share/fonts", "/usr/share/fonts"]

# Light comes from the top left, fairly high above the panel.
LIGHT = np.array([-0.48, -0.58, 0.66], np.float32)
LIGHT /= np.linalg.norm(LIGHT)
HALF = LIGHT + np.array([0, 0, 1], np.float32)
HALF /= np.linalg.norm(HALF)

F32 = np.float32


# --------------------------------------------------------------------------
# PNG output
# --------------------------------------------------------------------------

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def xmp_packet(name, description):
    return (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        '  <rdf:Description rdf:about=""\n'
        '    xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
        '   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">'
        f'{PRODUCT} - {name}</rdf:li></rdf:Alt></dc:title>\n'
        '   <dc:description><rdf:Alt><rdf:li xml:lang="x-default">'
        f'{description}</rdf:li></rdf:Alt></dc:description>\n'
        f'   <dc:creator><rdf:Seq><rdf:li>{CREATOR}</rdf:li></rdf:Seq></dc:creator>\n'
        '   <dc:format>image/png</dc:format>\n'
        '  </rdf:Description>\n'
        ' </rdf:RDF>\n'
        '</x:xmpmeta>\n'
        '<?xpacket end="r"?>')


def write_png(path, rgba, name, description, dpi=72, bits=16):
    """Write straight-alpha float RGBA (h, w, 4) as an RGBA PNG of 16 or 8 bits per channel."""
    h, w, _ = rgba.shape
    scale, dtype = (65535.0, ">u2") if bits == 16 else (255.0, np.uint8)
    q = np.round(np.clip(rgba, 0.0, 1.0) * scale).astype(dtype)
    raw = q.reshape(h, w * 4).view(np.uint8)            # big-endian bytes
    step = 4 * bits // 8                                # bytes per pixel
    sub = raw.copy()
    sub[:, step:] = raw[:, step:] - raw[:, :-step]      # "Sub" filter
    rows = np.concatenate([np.ones((h, 1), np.uint8), sub], axis=1)

    ppm = int(round(dpi / 0.0254))
    xmp = xmp_packet(name, description).encode("utf-8")
    png = b"\x89PNG\r\n\x1a\n"
    png += _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits, 6, 0, 0, 0))
    png += _chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1))
    png += _chunk(b"iTXt", b"XML:com.adobe.xmp\x00\x00\x00\x00\x00" + xmp)
    png += _chunk(b"IDAT", zlib.compress(rows.tobytes(), 9))
    png += _chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --------------------------------------------------------------------------
# Sampling, shapes and filters
# --------------------------------------------------------------------------

def grid(w, h):
    """Sample-centre coordinates (in panel pixels) of a w x h canvas."""
    ss = SS
    x = (np.arange(w * ss, dtype=F32) + 0.5) / ss
    y = (np.arange(h * ss, dtype=F32) + 0.5) / ss
    return np.meshgrid(x, y)


def window(shape, box):
    """Slices into a supersampled array plus coordinate vectors for box=(x0,y0,x1,y1)."""
    ss = SS
    x0, y0, x1, y1 = box
    X0, Y0 = max(0, int(np.floor(x0 * ss))), max(0, int(np.floor(y0 * ss)))
    X1, Y1 = min(shape[1], int(np.ceil(x1 * ss))), min(shape[0], int(np.ceil(y1 * ss)))
    xs = ((np.arange(X0, X1, dtype=F32) + 0.5) / ss)[None, :]
    ys = ((np.arange(Y0, Y1, dtype=F32) + 0.5) / ss)[:, None]
    return (slice(Y0, Y1), slice(X0, X1)), xs, ys


def downsample(a):
    """Box-filters samples down to output pixels."""
    ss = SAMPLES_PER_PIXEL
    h, w = a.shape[0] // ss, a.shape[1] // ss
    return a.reshape(h, ss, w, ss, *a.shape[2:]).mean(axis=(1, 3), dtype=F32)


def upsample(a):
    """Repeats each output pixel over its samples."""
    ss = SAMPLES_PER_PIXEL
    return np.repeat(np.repeat(a, ss, axis=0), ss, axis=1)


def coverage(sd):
    """Anti-aliased inside-coverage of a signed distance field (px, <0 inside)."""
    ss = SS
    return np.clip(0.5 - sd * ss, 0.0, 1.0).astype(F32)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return (t * t * (3.0 - 2.0 * t)).astype(F32)


def mix(a, b, t):
    return a + (b - a) * t


def sd_circle(x, y, cx, cy, r):
    return np.hypot(x - cx, y - cy) - r


def sd_round_rect(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    qx = np.abs(x - cx) - ((x1 - x0) * 0.5 - r)
    qy = np.abs(y - cy) - ((y1 - y0) * 0.5 - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    return outside + np.minimum(np.maximum(qx, qy), 0) - r


def sd_segment(x, y, ax, ay, bx, by):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - dx * t, py - dy * t)


def _box_blur(a, r, axis):
    if r < 1:
        return a
    a = np.moveaxis(a, axis, 0)
    n = a.shape[0]
    p = np.concatenate([np.repeat(a[:1], r + 1, 0), a, np.repeat(a[-1:], r, 0)], 0)
    c = np.cumsum(p, axis=0, dtype=np.float64)
    out = ((c[2 * r + 1:2 * r + 1 + n] - c[:n]) / (2 * r + 1)).astype(F32)
    return np.moveaxis(out, 0, axis)


def blur(a, sigma, axes=(0, 1)):
    """Gaussian-like blur: three box passes per axis (sigma in samples)."""
    if sigma <= 0:
        return a
    r = int(round((np.sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0))
    for axis in axes:
        for _ in range(3):
            a = _box_blur(a, max(r, 1), axis)
    return a


def shift(a, dx, dy):
    """Shift a 2-D array by whole samples, padding with the edge values."""
    out = np.roll(a, (dy, dx), axis=(0, 1))
    if dy > 0:
        out[:dy] = a[:1]
    elif dy < 0:
        out[dy:] = a[-1:]
    if dx > 0:
        out[:, :dx] = a[:, :1]
    elif dx < 0:
        out[:, dx:] = a[:, -1:]
    return out


# --------------------------------------------------------------------------
# Lighting
# --------------------------------------------------------------------------

def normals(h):
    """Unit normals of a height field given in panel pixels."""
    ss = SS
    gy, gx = np.gradient(h.astype(F32))
    gx *= ss
    gy *= ss
    nz = 1.0 / np.sqrt(1.0 + gx * gx + gy * gy)
    return (-gx * nz).astype(F32), (-gy * nz).astype(F32), nz.astype(F32)


def diffuse(n, ambient=0.38):
    """Lambert term scaled so that a flat surface gives exactly 1."""
    ndl = np.clip(n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2], 0, 1)
    flat = ambient + (1 - ambient) * LIGHT[2]
    return ((ambient + (1 - ambient) * ndl) / flat).astype(F32)


def phong(n, power):
    ndh = np.clip(n[0] * HALF[0] + n[1] * HALF[1] + n[2] * HALF[2], 0, 1)
    return (ndh ** power).astype(F32)


def occlusion(h, sigma_px, strength):
    """Cheap ambient occlusion: darken samples lying below their surroundings."""
    ss = SS
    cavity = np.maximum(blur(h, sigma_px * ss) - h, 0)
    return np.exp(-strength * cavity).astype(F32)


def studio_env(rx, ry):
    """Soft studio surroundings seen in chrome, indexed by the reflected direction."""
    up = -ry
    sky = 0.30 + 0.62 * smoothstep(-0.15, 0.75, up)
    horizon = 0.30 * np.exp(-((up + 0.08) / 0.13) ** 2)
    box = 0.75 * np.exp(-((rx + 0.45) ** 2 + (ry + 0.55) ** 2) / 0.05)
    rim = 0.25 * np.exp(-((rx - 0.6) ** 2 + (ry - 0.45) ** 2) / 0.06)
    v = np.clip(sky - horizon + box + rim, 0.02, 1.2)
    # the magenta panel around the bezel shows up low in the reflection
    floor = smoothstep(0.05, 0.7, -up)[..., None]
    rgb = v[..., None] * np.array([0.93, 0.95, 1.0], F32)
    return mix(rgb, rgb * np.array([1.0, 0.45, 0.8], F32) + np.array([0.05, 0, 0.03], F32), 0.55 * floor)


# --------------------------------------------------------------------------
# Text
# --------------------------------------------------------------------------

def find_font(name):
    for d in FONT_DIRS:
        for root, _, files in os.walk(d):
            if name in files:
                return os.path.join(root, name)
    raise SystemExit(f"font {name} not found (install fonts-dejavu-core)")


def font_for_cap_height(path, cap_px):
    ss = SS
    probe = ImageFont.truetype(path, 400)
    _, top, _, bottom = probe.getbbox("H")
    return ImageFont.truetype(path, int(round(400.0 * cap_px * ss / (bottom - top))))


def render_text(text, font, spacing):
    """Render text with extra letter spacing; returns (mask, ink bbox x0,y0,x1,y1)."""
    pad = font.size
    pen, places = 0.0, []
    for ch in text:
        places.append((pen, ch))
        pen += font.getlength(ch) + spacing
    ascent, descent = font.getmetrics()
    img = Image.new("L", (int(pen + 2 * pad), ascent + descent + 2 * pad), 0)
    draw = ImageDraw.Draw(img)
    for x, ch in places:
        draw.text((pad + x, pad), ch, font=font, fill=255)
    mask = np.asarray(img, dtype=F32) / 255.0
    ys, xs = np.nonzero(mask > 0.02)
    return mask, (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)


def fitted_text(text, font, width):
    """Text mask whose ink spans exactly `width` samples, cropped to its ink."""
    spacing = 0.0
    for _ in range(3):
        mask, (x0, y0, x1, y1) = render_text(text, font, spacing)
        if len(text) < 2:
            break
        error = width - (x1 - x0)
        if abs(error) < 0.5:
            break
        spacing += error / (len(text) - 1)
    return mask[y0:y1, x0:x1]


def stamp(dst, mask, x, y):
    """Max-combine a supersampled mask into dst with its top-left at (x, y) panel px."""
    ss = SS
    X, Y = int(round(x * ss)), int(round(y * ss))
    h, w = mask.shape
    region = dst[Y:Y + h, X:X + w]
    np.maximum(region, mask[:region.shape[0], :region.shape[1]], out=region)


# --------------------------------------------------------------------------
# Knobs
# --------------------------------------------------------------------------

def polar(w, h):
    """Normalised polar coordinates of an ellipse filling a w x h canvas."""
    x, y = grid(w, h)
    rx, ry = w / 2.0, h / 2.0
    u, v = (x - rx) / rx, (y - ry) / ry
    rho = np.hypot(u, v).astype(F32)
    theta = np.arctan2(u, -v).astype(F32)          # clockwise from 12 o'clock
    return x, y, u, v, rho, theta, min(rx, ry)


def disc_alpha(rho, radius):
    return coverage((rho - 1.0) * radius)


def finish(rgb, alpha):
    """Box-filter premultiplied colour and alpha down to output resolution."""
    a = downsample(alpha)
    c = downsample(rgb * alpha[..., None])
    c = np.where(a[..., None] > 1e-6, c / np.maximum(a[..., None], 1e-6), 0)
    return np.dstack([np.clip(c, 0, 1), a]).astype(F32)


def concentric_grain(rho, radius, seed, amount):
    """Fine spun-metal rings: a 1-D noise profile looked up by radius."""
    rng = np.random.default_rng(seed)
    n = int(radius * SS * 1.5) + 8
    prof = rng.standard_normal(n).astype(F32)
    prof = 0.7 * prof + 0.3 * blur(prof[:, None], 3, axes=(0,))[:, 0] * 2.0
    idx = np.clip((rho * radius * SS).astype(np.int32), 0, n - 1)
    return (1.0 + amount * prof[idx]).astype(F32)


def pointer_mask(w, h, x, y, r_out, r_in, half_width):
    """White tick straight up from the centre, between radii given as fractions."""
    cx, ry = w / 2.0, h / 2.0
    sd = sd_segment(x, y, cx, ry - r_out * ry, cx, ry - r_in * ry) - half_width
    return coverage(sd), coverage(sd - 1.3)


CAP_EDGE, RING_WIDTH, SKIRT_START = 0.615, 0.09, 0.70


def scallop_distance(rho, theta, scallops):
    """Distance from the nearest scallop cut, normalised so that < 1 is inside it."""
    period = 2 * np.pi / scallops
    psi = np.mod(theta, period) - period / 2            # 0 in the middle of a scallop
    along, across = rho * np.cos(psi), rho * np.sin(psi)
    return np.hypot(along - 1.03, across) / 0.20


def scalloped_heights(rho, dc, R):
    """Height field (px): spun cap, raised ring, conical skirt with spherical scoops."""
    ring_t = (rho - CAP_EDGE) / RING_WIDTH
    cone = R * (0.30 - 0.19 * (rho - SKIRT_START) / (1 - SKIRT_START))
    scoop = R * 0.24 * np.sqrt(np.clip(1 - dc * dc, 0, 1))
    h_skirt = np.maximum(cone - scoop, R * 0.015) * smoothstep(1.0, 0.975, rho)
    h_ring = R * 0.33 + R * 0.035 * np.sqrt(np.clip(1 - (2 * ring_t - 1) ** 2, 0, 1))
    h_cap = R * 0.325 + R * 0.015 * (1 - (rho / CAP_EDGE) ** 2)
    hf = np.where(rho < CAP_EDGE, h_cap, np.where(ring_t <= 1, h_ring, h_skirt))
    return blur(hf.astype(F32), 0.45 * SS)


def spun_sheen(u, v, rho, grain):
    """Anisotropic bow-tie highlight of a spun cap, aligned with the light."""
    ang = np.arctan2(v, u) - np.arctan2(LIGHT[1], LIGHT[0])
    sheen = ((1 + np.cos(2 * ang)) / 2) ** 8 * (0.55 + 0.45 * np.cos(ang))
    return sheen * smoothstep(0.6, 0.45, rho) * (0.85 + 0.15 * grain)


def paint_pointer(rgb, n, ptr, brightness, halo=None):
    """Lay a white pointer (optionally with a faint dark outline) over the knob's surface."""
    if halo is not None:
        rgb = rgb * (1 - 0.45 * (halo - ptr))[..., None]
    white = brightness * (0.85 + 0.15 * diffuse(n)) + 0.22 * phong(n, 40)
    return mix(rgb, white[..., None] * np.ones(3, F32), ptr[..., None])


def scalloped_knob(w, h, scallops, seed):
    """Grey scalloped knob with a magenta ring and a spun cap, pointer at 12 o'clock."""
    x, y, u, v, rho, theta, R = polar(w, h)
    dc = scallop_distance(rho, theta, scallops)
    hf = scalloped_heights(rho, dc, R)
    n = normals(hf)
    ao = occlusion(hf, 2.5, 0.09)
    cap = rho < CAP_EDGE
    ring = (rho >= CAP_EDGE) & (rho <= CAP_EDGE + RING_WIDTH)

    rng = np.random.default_rng(seed)
    fine = upsample(rng.standard_normal((h * DENSITY, w * DENSITY)).astype(F32))
    grain = concentric_grain(rho, R, seed + 1, 0.035)
    grey, cut_grey = np.array([0.46, 0.46, 0.48], F32), np.array([0.30, 0.30, 0.32], F32)
    albedo = mix(grey, cut_grey, smoothstep(1.0, 0.9, dc)[..., None]) * np.ones(3, F32)
    albedo[ring] = np.array([0.80, 0.10, 0.56], F32)
    albedo[cap] = np.array([0.60, 0.60, 0.62], F32) * grain[cap][:, None]
    albedo *= (1 + 0.025 * fine)[..., None]

    ks = np.where(cap, 0.18, np.where(ring, 0.55, 0.30)).astype(F32)
    power = np.where(ring, 70.0, np.where(cap, 25.0, 22.0)).astype(F32)
    shine = ks * phong(n, power) + 0.06 * phong(n, 6) + 0.16 * spun_sheen(u, v, rho, grain) * cap

    rgb = albedo * (diffuse(n) * ao)[..., None] + shine[..., None]
    rgb *= (0.55 + 0.45 * smoothstep(1.0, 0.96, rho))[..., None]      # darkened outer lip
    ptr, halo = pointer_mask(w, h, x, y, 0.95, 0.40, 0.035 * R)
    rgb = paint_pointer(rgb, n, ptr, 0.95, halo)
    return finish(rgb, disc_alpha(rho, R))


def grip_bar_knob(w, h, seed):
    """Small black knob with a raised grip bar and a white pointer at 12 o'clock."""
    x, y, u, v, rho, theta, R = polar(w, h)

    # body: a rounded puck with a gently domed top
    edge_t = np.clip((rho - 0.78) / 0.22, 0, 1)
    h_body = R * 0.24 * np.sqrt(np.clip(1 - edge_t ** 2, 0, 1)) + R * 0.03 * (1 - rho ** 2)

    # grip bar running from top to bottom through the centre
    bar_w = 0.21
    across = smoothstep(bar_w, bar_w - 0.06, np.abs(u))
    ends = smoothstep(0.99, 0.84, rho)
    crown = 1 - 0.5 * (u / bar_w) ** 2
    h_bar = R * 0.20 * across * ends * crown
    hf = blur((h_body + h_bar).astype(F32), 0.4 * SS)
    n = normals(hf)
    ao = occlusion(hf, 2.0, 0.12)

    rng = np.random.default_rng(seed)
    fine = upsample(rng.standard_normal((h * DENSITY, w * DENSITY)).astype(F32))
    albedo = np.array([0.045, 0.045, 0.05], F32) * (1 + 0.10 * fine)[..., None]
    on_bar = across * ends
    albedo = mix(albedo, albedo * 1.5, on_bar[..., None])
    refl = studio_env(2 * n[2] * n[0], 2 * n[2] * n[1]).mean(axis=-1)
    shine = 0.55 * phong(n, 50) + 0.10 * phong(n, 8) + 0.07 * refl
    stripe = 0.16 * np.exp(-((u + 0.075) / 0.045) ** 2) * on_bar * (0.6 + 0.4 * smoothstep(0.6, -0.6, v))
    cool_white = np.array([0.95, 0.96, 1.0], F32)
    rgb = albedo * (diffuse(n, 0.55) * ao)[..., None] + (shine + stripe)[..., None] * cool_white

    # the bar throws a soft shadow onto the body towards the bottom right
    bar_mask = (across * ends).astype(F32)
    cast = blur(shift(bar_mask, int(1.5 * SS), int(2.0 * SS)), 1.5 * SS) * (1 - bar_mask)
    rgb *= (1 - 0.6 * cast)[..., None]

    ptr, _ = pointer_mask(w, h, x, y, 0.93, 0.46, 0.045 * R)
    rgb = paint_pointer(rgb, n, ptr, 0.94)
    return finish(rgb, disc_alpha(rho, R))


# --------------------------------------------------------------------------
# Tube in its bezel
# --------------------------------------------------------------------------

WINDOW_EDGE, CHROME_START = 0.80, 0.865
GLOW_PINK = np.array([1.0, 0.14, 0.60], F32)
GLOW_HOT = np.array([1.0, 0.72, 0.94], F32)


class TubeGeometry:
    """Positions (output px) of the tube's components inside a bezel of radius R."""

    def __init__(self, w, h):
        self.cx, self.cy = w / 2.0, h / 2.0
        self.R = h / 2.0
        self.window = WINDOW_EDGE * self.R
        self.gw = 0.34 * self.R                          # glass half width
        self.top = self.cy - 0.70 * self.R               # top of the dome
        self.mica_top = self.cy - 0.40 * self.R
        self.mica_bot = self.cy + 0.42 * self.R
        self.plate_top = self.mica_top + 3.5
        self.plate_bot = self.mica_bot - 3.0
        self.plate_hw = 0.40 * self.gw                   # half width of one plate
        self.plate_x = (self.cx - 0.47 * self.gw, self.cx + 0.47 * self.gw)


class TubeInterior:
    """Paints the tube's insides back to front; also collects the heater glow (0..1)."""

    def __init__(self, x, y, g, lit):
        self.x, self.y, self.g, self.lit = x, y, g, lit
        r = np.hypot(x - g.cx, y - g.cy) / g.window
        cavity = np.array([0.05, 0.025, 0.045], F32) * (1.1 - 0.6 * r ** 2)[..., None]
        self.col = cavity.astype(F32)
        self.glow = np.zeros(x.shape, F32)

    def paint(self, cov, colour):
        self.col = mix(self.col, colour, cov[..., None])

    def add_glow(self, amount):
        self.glow = np.maximum(self.glow, amount)

    def wiring(self):
        x, y, g = self.x, self.y, self.g
        for dx in (-0.92, -0.55, 0.55, 0.92):             # support rods
            rx = g.cx + dx * g.gw
            sd = sd_segment(x, y, rx, g.mica_top - 8, rx, g.cy + 0.72 * g.R) - 0.55
            self.paint(coverage(sd) * 0.9, np.array([0.42, 0.40, 0.40], F32))
        for dx in (-0.30, 0.0, 0.30):                     # leads down to the pins
            sd = sd_segment(x, y, g.cx + dx * g.gw, g.mica_bot,
                            g.cx + dx * 1.3 * g.gw, g.cy + 0.72 * g.R) - 0.45
            self.paint(coverage(sd) * 0.8, np.array([0.35, 0.33, 0.33], F32))

    def heater_haze(self):
        """Light leaking out around the plates, seen behind them."""
        x, y, g = self.x, self.y, self.g
        cage = sd_round_rect(x, y, g.cx - 0.9 * g.gw, g.plate_top, g.cx + 0.9 * g.gw, g.plate_bot, 3)
        self.col = self.col + (0.50 * blur(coverage(cage), 4.5 * SS))[..., None] * GLOW_PINK
        for side, pcx in zip((-1, 1), g.plate_x):
            ex = pcx - side * g.plate_hw
            self.add_glow(0.30 * coverage(sd_segment(x, y, ex, g.plate_top + 3, ex, g.plate_bot - 3) - 1.5))

    def plate(self, pcx):
        x, y, g, pw = self.x, self.y, self.g, self.g.plate_hw
        cov = coverage(sd_round_rect(x, y, pcx - pw, g.plate_top, pcx + pw, g.plate_bot, 1.2))
        t = np.clip((x - (pcx - pw)) / (2 * pw), 0, 1)
        shade = 0.17 + 0.10 * np.sin(np.pi * t) + 0.035 * np.cos(t * np.pi * 6)
        colour = shade[..., None] * np.array([1.0, 0.97, 0.96], F32)
        # seam through which the grid winding and the cathode show
        slit = coverage(sd_round_rect(x, y, pcx - 1.4, g.plate_top + 4, pcx + 1.4, g.plate_bot - 4, 1.0))
        wires = (0.5 + 0.5 * np.cos(y * 2 * np.pi / 1.6)) ** 2
        if self.lit:
            inner = mix(GLOW_HOT * 0.9, np.array([0.25, 0.05, 0.15], F32), wires[..., None] * 0.7)
        else:
            inner = mix(np.array([0.06, 0.05, 0.05], F32), np.array([0.30, 0.28, 0.27], F32),
                        wires[..., None] * 0.6)
        colour = mix(colour, inner, slit[..., None])
        flange = coverage(np.abs(np.abs(x - pcx) - pw + 0.6) - 0.55) * cov
        colour = mix(colour, np.array([0.55, 0.53, 0.52], F32), 0.7 * flange[..., None])
        self.paint(cov, colour)
        if self.lit:
            self.add_glow(slit * (1 - 0.5 * wires))
            self.heater_ends(pcx)

    def heater_ends(self, pcx):
        """Glowing heater loops poking out above and below the micas."""
        for yy in (self.g.mica_top - 2.5, self.g.mica_bot + 2.5):
            for dx in (-2.5, 2.5):
                dot = coverage(sd_circle(self.x, self.y, pcx + dx, yy, 1.1))
                self.add_glow(0.9 * dot)
                self.paint(dot, GLOW_HOT)

    def micas(self):
        x, y, g = self.x, self.y, self.g
        for yy in (g.mica_top, g.mica_bot):
            sd = sd_round_rect(x, y, g.cx - 0.95 * g.gw, yy - 1.8, g.cx + 0.95 * g.gw, yy + 1.8, 1.5)
            tone = 0.70 + 0.08 * np.cos((x - g.cx) * 0.9)
            self.paint(coverage(sd) * 0.85, tone[..., None] * np.array([0.95, 0.92, 0.86], F32))

    def getter(self):
        """Getter ring on its wire above the top mica, seen almost edge on."""
        x, y, g = self.x, self.y, self.g
        gy = g.top + 0.42 * g.gw
        a, b = 0.36 * g.gw, 0.10 * g.gw
        f = np.hypot((x - g.cx) / a, (y - gy) / b)
        grad = np.hypot((x - g.cx) / a ** 2, (y - gy) / b ** 2) / np.maximum(f, 1e-3)
        ring = np.abs((f - 1) / np.maximum(grad, 1e-3)) - 0.6
        self.paint(coverage(ring) * 0.9, np.array([0.55, 0.54, 0.55], F32))
        sd = sd_segment(x, y, g.cx, gy + 2, g.cx, g.mica_top) - 0.45
        self.paint(coverage(sd) * 0.8, np.array([0.40, 0.38, 0.38], F32))

    def stem_and_base(self):
        x, y, g = self.x, self.y, self.g
        stem = sd_round_rect(x, y, g.cx - 0.62 * g.gw, g.cy + 0.58 * g.R,
                             g.cx + 0.62 * g.gw, g.cy + 0.80 * g.R, 3)
        self.paint(coverage(stem) * 0.55, np.array([0.50, 0.52, 0.50], F32))
        self.paint(coverage((g.cy + 0.74 * g.R) - y), np.array([0.07, 0.06, 0.06], F32))

    def render(self):
        self.wiring()
        if self.lit:
            self.heater_haze()
        for pcx in self.g.plate_x:
            self.plate(pcx)
        self.micas()
        self.getter()
        self.stem_and_base()
        return self.col, self.glow


def glass(x, y, g):
    """Envelope coverage and its highlight layers."""
    cx = g.cx
    sd = sd_segment(x, y, cx, g.top + g.gw, cx, g.cy + 2 * g.R) - g.gw
    tip = sd_circle(x, y, cx, g.top + 0.5, 2.4)
    env = coverage(np.minimum(sd, tip))
    t = np.clip((x - cx) / g.gw, -1, 1)
    dome = np.clip((g.top + g.gw - y) / g.gw, 0, 1)
    edge = np.clip(np.hypot(t, dome), 0, 1)
    fresnel = edge ** 5
    streak = (np.exp(-((t + 0.58) / 0.10) ** 2) * 0.75 + np.exp(-((t + 0.33) / 0.04) ** 2) * 0.25 +
              np.exp(-((t - 0.80) / 0.05) ** 2) * 0.35)
    streak *= smoothstep(g.top + 8, g.top + 20, y) * smoothstep(g.cy + 0.75 * g.R, g.cy + 0.3 * g.R, y)
    arc = np.hypot(x - (cx - 0.35 * g.gw), y - (g.top + 0.45 * g.gw)) - 0.35 * g.gw
    dome_hi = np.exp(-(arc / 1.5) ** 2)
    dome_hi *= (x < cx) * (y < g.top + 0.6 * g.gw)
    getter = smoothstep(g.top + 0.75 * g.gw, g.top + 0.1 * g.gw, y)
    return env, fresnel, streak + 0.6 * dome_hi, getter


def bezel(x, y, g, rho):
    """Chrome ring and the dark step down into the window: (chrome, step, heights)."""
    R = g.R
    chrome_t = np.clip((rho - CHROME_START) / 0.125, 0, 1)
    h_chrome = R * 0.13 * np.clip(np.sin(np.pi * chrome_t), 0, 1) ** 0.55 + R * 0.03
    h_step = R * (-0.05 + 0.08 * np.clip((rho - WINDOW_EDGE) / (CHROME_START - WINDOW_EDGE), 0, 1))
    hf = np.where(rho >= CHROME_START, h_chrome, np.where(rho >= WINDOW_EDGE, h_step, -R * 0.05))
    hf = blur((hf * smoothstep(1.0, 0.985, rho)).astype(F32), 0.4 * SS)
    n = normals(hf)

    chrome = studio_env(2 * n[2] * n[0], 2 * n[2] * n[1]) * 0.92 + (0.5 * phong(n, 90))[..., None]
    knurl = 0.5 + 0.5 * np.cos(np.arctan2(x - g.cx, y - g.cy) * 90)
    chrome *= (1 - 0.10 * knurl * smoothstep(0.955, 0.975, rho))[..., None]
    step = (np.array([0.06, 0.05, 0.06], F32) * diffuse(n, 0.4)[..., None] +
            (0.45 * phong(n, 40))[..., None])
    return chrome, step, hf


def window_view(x, y, g, rho, lit):
    """What is seen through the bezel: the tube behind its glass, plus the glow map."""
    inside, glow = TubeInterior(x, y, g, lit).render()
    env, fresnel, hi, getter = glass(x, y, g)
    win = mix(inside, inside * np.array([0.90, 0.93, 0.94], F32), env[..., None])
    silver = (np.array([0.20, 0.19, 0.20], F32) +
              0.35 * np.exp(-((x - g.cx + 0.4 * g.gw) / (0.3 * g.gw)) ** 2)[..., None])
    win = mix(win, silver, (0.85 * getter * env)[..., None])
    win += ((0.22 * fresnel + 0.55 * hi) * env)[..., None] * np.array([0.95, 0.97, 1.0], F32)

    if lit:
        # the heater lights up the metalwork around it, then the glow blooms in the glass
        win = win * (1 + 1.5 * blur(glow, 4.0 * SS)[..., None] * GLOW_PINK)
        bloom = (blur(glow, 0.8 * SS)[..., None] * GLOW_HOT * 0.5 +
                 blur(glow, 3.0 * SS)[..., None] * GLOW_PINK * 0.9 +
                 blur(glow, 11.0 * SS)[..., None] * GLOW_PINK * 1.4 +
                 (0.05 * env)[..., None] * GLOW_PINK)
        win = win + bloom
        win = win / (1 + np.maximum(win.max(axis=-1, keepdims=True) - 1, 0))

    # inner shadow cast by the bezel lip, and a darker rim round the window
    lip = (rho >= WINDOW_EDGE).astype(F32)
    sh = blur(shift(lip, int(2.5 * SS), int(3.5 * SS)), 3.0 * SS)
    win *= ((1 - 0.75 * sh) * (0.4 + 0.6 * smoothstep(WINDOW_EDGE, 0.70, rho)))[..., None]
    return win, glow


def tube_image(w, h, lit):
    """Round chrome bezel holding a vacuum tube, heater off or glowing magenta."""
    g = TubeGeometry(w, h)
    x, y = grid(w, h)
    rho = (np.hypot(x - g.cx, y - g.cy) / g.R).astype(F32)
    chrome, step, hf = bezel(x, y, g, rho)
    win, glow = window_view(x, y, g, rho, lit)

    rgb = np.where((rho >= CHROME_START)[..., None], chrome,
                   np.where((rho >= WINDOW_EDGE)[..., None], step, win))
    if lit:
        # some of the glow reaches the inner wall of the bezel
        spill = blur(glow, 14.0 * SS) * (rho >= WINDOW_EDGE) * smoothstep(0.92, 0.86, rho)
        rgb = rgb + (0.8 * spill)[..., None] * np.array([0.9, 0.25, 0.65], F32)
    rgb *= occlusion(hf, 2.0, 0.08)[..., None]
    return finish(rgb.astype(F32), disc_alpha(rho, g.R))


# --------------------------------------------------------------------------
# Background panel
# --------------------------------------------------------------------------

def read_panel_geometry():
    """The panel's size and its controls' areas (x, y, w, h), from the header the editor lays
    itself out with, so that the images and the controls over them always agree."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "Source", "PanelGeometry.h"), encoding="utf-8") as header:
        text = header.read()
    areas = {name: tuple(int(v) for v in values) for name, *values in re.findall(
        r"inline constexpr Area (\w+) \{ (\d+), (\d+), (\d+), (\d+) \};", text)}
    names = {"sub_bass": "subBassKnob", "bass": "bassKnob", "hf": "hfKnob", "tube": "tubeSwitch",
             "saturation": "saturationKnob", "input": "inputKnob", "output": "outputKnob"}
    missing = [n for n in list(names.values()) + ["window"] if n not in areas]
    if missing:
        sys.exit("make_artwork.py: PanelGeometry.h lacks " + ", ".join(missing))
    return areas["window"][2:], {key: areas[name] for key, name in names.items()}


# the panel's size, and the control rectangles (x, y, w, h) on it
(PANEL_W, PANEL_H), CONTROLS = read_panel_geometry()

# printed label ink boxes (x0, x1, y0, y1)
LABELS = [
    ("SUB BASS", 174, 283, 149, 159),
    ("BASS", 348, 400, 149, 159),
    ("HF", 501, 522, 149, 159),
    ("TUBE", 343, 396, 300, 309),
    ("SATURATION", 300, 440, 494, 504),
    ("INPUT", 197, 259, 532, 542),
    ("OUTPUT", 470, 554, 532, 542),
]

LABEL_CAP = 10.0
LOGO_BOX = (253, 30, 496, 113)
CORNER_RADIUS = 7.0
HANDLE_X = (11, 37)
HANDLE_Y = (98, 618)
SLOT_Y = (64, 652)
VENT_X = (76, PANEL_W - 76 - 52)
VENT_SIZE = (52, 5)
VENT_Y, VENT_PITCH, VENT_COUNT = 342, 13, 9


def centre_of(rect):
    """Centre and radius of the round control drawn in rect."""
    x, y, w, h = rect
    return x + w / 2.0, y + h / 2.0, min(w, h) / 2.0


def brushed_texture(w, h, seed):
    """Horizontal brushing of a w x h panel, in output pixels: per-row noise smeared along x at a
    few scales (given in panel pixels)."""
    rng = np.random.default_rng(seed)
    d = DENSITY
    w, h = w * d, h * d
    pad = 160 * d                   # generate wider than needed so the ends stay even

    def streaks(sigma):
        return blur(rng.standard_normal((h, w + 2 * pad)).astype(F32), sigma * d, axes=(1,))[:, pad:pad + w]

    long_, mid, fine = streaks(45), streaks(8), streaks(1.5)
    t = long_ / long_.std() * 0.60 + mid / mid.std() * 0.30 + fine / fine.std() * 0.12
    t += blur(rng.standard_normal((h, 1)).astype(F32), 0.6 * d, axes=(0,)) * 0.25   # row-to-row variation
    return t.astype(F32)


def add_handles(hf, shape):
    """Raised, round-topped handle bars along the left and right edges."""
    mask = np.zeros(shape, F32)
    for x0 in (HANDLE_X[0], PANEL_W - HANDLE_X[1]):
        x1 = x0 + HANDLE_X[1] - HANDLE_X[0]
        sl, xs, ys = window(shape, (x0 - 2, HANDLE_Y[0] - 2, x1 + 2, HANDLE_Y[1] + 2))
        half = (x1 - x0) / 2.0
        d = -sd_round_rect(xs, ys, x0, HANDLE_Y[0], x1, HANDLE_Y[1], half)
        t = np.clip(1 - d / (half * 0.9), 0, 1)
        hf[sl] += 8.0 * np.sqrt(np.clip(1 - t * t, 0, 1)) * (d > 0)
        mask[sl] = np.maximum(mask[sl], coverage(-d))
    return mask


def add_mounting_slots(hf, shape):
    """Oblong mounting slots at the handle ends, each holding a round-head screw."""
    slot, screw = np.zeros(shape, F32), np.zeros(shape, F32)
    mid = (HANDLE_X[0] + HANDLE_X[1]) / 2.0
    for sx in (mid, PANEL_W - mid):
        for sy in SLOT_Y:
            sl, xs, ys = window(shape, (sx - 16, sy - 10, sx + 16, sy + 10))
            sd = sd_round_rect(xs, ys, sx - 12, sy - 6, sx + 12, sy + 6, 6)
            hf[sl] -= (hf[sl] + 2.5) * smoothstep(0.5, -1.2, sd)
            slot[sl] = np.maximum(slot[sl], coverage(sd))
            r = np.hypot(xs - sx, ys - sy)
            head = np.sqrt(np.clip(1 - (r / 5.0) ** 2, 0, 1))
            cut = coverage(sd_segment(xs, ys, sx - 4.2, sy + 2.2, sx + 4.2, sy - 2.2) - 0.7)
            hf[sl] = np.where(r < 5.0, -2.5 + 2.6 * head - 1.6 * cut, hf[sl])
            screw[sl] = np.maximum(screw[sl], coverage(r - 5.0))
    return slot, screw


def add_vents(hf, shape):
    """Ventilation louvres on both sides of the tube."""
    mask = np.zeros(shape, F32)
    for x0 in VENT_X:
        x1 = x0 + VENT_SIZE[0]
        for i in range(VENT_COUNT):
            y0 = VENT_Y + i * VENT_PITCH
            y1 = y0 + VENT_SIZE[1]
            sl, xs, ys = window(shape, (x0 - 2, y0 - 2, x1 + 2, y1 + 2))
            sd = sd_round_rect(xs, ys, x0, y0, x1, y1, VENT_SIZE[1] / 2)
            hf[sl] -= 2.5 * smoothstep(0.4, -1.2, sd)
            mask[sl] = np.maximum(mask[sl], coverage(sd))
    return mask


def add_knob_seats(hf, shape):
    """Shallow dark seats under every control; deeper wells under INPUT and OUTPUT."""
    mask = np.zeros(shape, F32)
    for name, rect in CONTROLS.items():
        cx, cy, r = centre_of(rect)
        well = name in ("input", "output")
        ro = r + (3.0 if well else 2.5)
        sl, xs, ys = window(shape, (cx - ro - 3, cy - ro - 3, cx + ro + 3, cy + ro + 3))
        sd = np.hypot(xs - cx, ys - cy) - ro
        hf[sl] -= (2.5 if well else 1.5) * smoothstep(0.5, -1.5, sd)
        mask[sl] = np.maximum(mask[sl], coverage(sd))
    return mask


def panel_heights(shape):
    """Height field (px) of the plate and everything pressed into it, plus masks."""
    x, y = grid(PANEL_W, PANEL_H)
    plate_sd = sd_round_rect(x, y, 0, 0, PANEL_W, PANEL_H, CORNER_RADIUS)
    del x, y
    hf = 3.0 * smoothstep(0, 6.0, -plate_sd)           # bevelled edge
    masks = {"plate": coverage(plate_sd)}
    del plate_sd
    masks["handle"] = add_handles(hf, shape)
    masks["slot"], masks["screw"] = add_mounting_slots(hf, shape)
    masks["vent"] = add_vents(hf, shape)
    masks["seat"] = add_knob_seats(hf, shape)
    return hf, masks


def emblem_sd(xs, ys, cx, cy, radius):
    """Ring with a waveform through it, flanked by swept wings (signed distance)."""
    ring = np.abs(np.hypot(xs - cx, ys - cy) - (radius - 2.6)) - 2.6
    t = (xs - cx) / (radius - 5.0)
    wave_y = cy - 6.0 * np.sin(np.clip(t, -1, 1) * np.pi) * np.exp(-(t * 0.9) ** 2)
    sd = np.minimum(ring, np.where(np.abs(t) <= 1.0, np.abs(ys - wave_y) - 1.9, 99.0))
    for side in (-1, 1):
        for dy, length in ((-7.0, 64.0), (0.0, 78.0), (7.0, 50.0)):
            sx = cx + side * (radius + 5.0)
            ex = sx + side * length
            taper = 2.1 * (1 - np.clip((xs - sx) / (ex - sx), 0, 1)) + 0.25
            inside = ((xs - sx) * side >= 0) & ((xs - ex) * side <= 0)
            sd = np.minimum(sd, np.where(inside, np.abs(ys - (cy + dy)) - taper, 99.0))
    return sd


def logo_mask(shape, font_path):
    """Emblem, KELVARO and ZENTAVO AUDIO as one supersampled coverage mask."""
    x0, y0, x1, y1 = LOGO_BOX
    cx = (x0 + x1) / 2.0
    mask = np.zeros(shape, F32)
    sl, xs, ys = window(shape, (x0, y0 - 1, x1, y0 + 36))
    mask[sl] = coverage(emblem_sd(xs, ys, cx, y0 + 17.0, 17.0))

    word = fitted_text("KELVARO", font_for_cap_height(font_path, 24.0), (x1 - x0) * SS)
    stamp(mask, word, x0, y0 + 41.0)

    sub_w = 128.0
    sub = fitted_text("ZENTAVO AUDIO", font_for_cap_height(font_path, 7.0), sub_w * SS)
    sx = cx - sub_w / 2
    stamp(mask, sub, sx, y1 - 7.0)
    # fine rules either side of the small type
    sl, xs, ys = window(shape, (x0, y1 - 6, x1, y1))
    ry = y1 - 3.5
    rules = np.minimum(sd_segment(xs, ys, x0 + 2, ry, sx - 8, ry),
                       sd_segment(xs, ys, sx + sub_w + 8, ry, x1 - 2, ry)) - 0.6
    mask[sl] = np.maximum(mask[sl], coverage(rules))
    return mask


def label_mask(shape, font_path):
    """Control captions, each letter-spaced so that its ink fills its box exactly."""
    mask = np.zeros(shape, F32)
    font = font_for_cap_height(font_path, LABEL_CAP)
    for text, x0, x1, y0, y1 in LABELS:
        stamp(mask, fitted_text(text, font, (x1 - x0) * SS), x0, y0)
    return mask


def _boxes_overlap(a, b, margin):
    return not (a[2] + margin <= b[0] or b[2] + margin <= a[0] or
                a[3] + margin <= b[1] or b[3] + margin <= a[1])


def tick_mask(shape):
    """Scale ticks around each knob: 288 degrees starting at 7 o'clock."""
    mask = np.zeros(shape, F32)
    label_boxes = [(x0, y0, x1, y1) for _, x0, x1, y0, y1 in LABELS]
    for name, rect in CONTROLS.items():
        if name == "tube":
            continue
        cx, cy, r = centre_of(rect)
        wide = name in ("input", "output")
        r0 = r + (6.5 if wide else 5.0)
        count = 21 if r > 60 else 11
        for i in range(count):
            major = i % 5 == 0
            a = np.radians(216.0 + 288.0 * i / (count - 1))
            length = 5.5 if major else 3.5
            dx, dy = np.sin(a), -np.cos(a)
            ax, ay = cx + dx * r0, cy + dy * r0
            bx, by = cx + dx * (r0 + length), cy + dy * (r0 + length)
            box = (min(ax, bx) - 1, min(ay, by) - 1, max(ax, bx) + 1, max(ay, by) + 1)
            if any(_boxes_overlap(box, lb, 6.0) for lb in label_boxes):
                continue
            sl, xs, ys = window(shape, box)
            sd = sd_segment(xs, ys, ax, ay, bx, by) - (0.75 if major else 0.55)
            mask[sl] = np.maximum(mask[sl], coverage(sd))
    return mask


def panel_albedo(masks, logo, shape):
    """Surface colours: brushed magenta plate, dark handles, slots, seats and logo face."""
    W, H = PANEL_W, PANEL_H
    brush = brushed_texture(W, H, seed=7)
    yy, xx = np.mgrid[0:H * DENSITY, 0:W * DENSITY].astype(F32) / DENSITY
    light = 1.06 - 0.14 * (yy / H) - 0.05 * ((xx - W / 2) / (W / 2)) ** 2
    magenta = np.array([0.66, 0.10, 0.47], F32)
    albedo = upsample(magenta * (light * (1 + 0.055 * brush))[..., None])

    handle_col = np.array([0.34, 0.06, 0.24], F32) * (1 + 0.04 * upsample(brush))[..., None]
    albedo = mix(albedo, handle_col, masks["handle"][..., None])
    albedo = mix(albedo, albedo * np.array([0.22, 0.16, 0.20], F32), masks["seat"][..., None])
    albedo = mix(albedo, np.array([0.03, 0.015, 0.025], F32), masks["slot"][..., None])
    albedo = mix(albedo, np.array([0.05, 0.02, 0.04], F32), masks["vent"][..., None])
    albedo = mix(albedo, np.array([0.16, 0.15, 0.16], F32), masks["screw"][..., None])

    rows = np.arange(shape[0], dtype=F32)
    x0, y0, x1, y1 = LOGO_BOX
    face = 0.92 + 0.10 * smoothstep(y1 * SS, y0 * SS, rows)[:, None, None]
    return mix(albedo, np.array([0.94, 0.78, 0.90], F32) * face, logo[..., None] * 0.85)


def lit_panel(shape, font_path):
    """Light the panel's height field at supersampled resolution and box-filter it down."""
    hf, masks = panel_heights(shape)
    logo = logo_mask(shape, font_path)
    hf += 1.6 * blur(logo, 0.35 * SS)
    n = normals(blur(hf, 0.35 * SS))
    del hf
    ks = 0.16 + 0.25 * masks["handle"] + 0.35 * masks["screw"] + 0.25 * logo
    shine = ks * (phong(n, 28) - phong((0, 0, 1), 28)) + 0.45 * masks["handle"] * phong(n, 90)
    rgb = panel_albedo(masks, logo, shape) * diffuse(n, 0.45)[..., None] + shine[..., None]
    del n, shine
    low = {k: downsample(m) for k, m in masks.items()}
    low["logo"] = downsample(logo)
    return downsample(np.clip(rgb, 0, 1.2)), low


def control_shadows(handle, logo):
    """Soft shadows of the knobs, the tube bezel and the raised handles and logo, in output
    pixels (offsets and softness given in panel pixels)."""
    d = DENSITY
    yy, xx = (np.mgrid[0:PANEL_H * d, 0:PANEL_W * d].astype(F32) + 0.5) / d
    occ = np.zeros(yy.shape, F32)
    for rect in CONTROLS.values():
        cx, cy, r = centre_of(rect)
        occ = np.maximum(occ, np.clip((r + 0.5 / d - np.hypot(xx - cx, yy - cy)) * d, 0, 1))
    knob = (blur(shift(occ, 3 * d, 5 * d), 4.0 * d) * 0.55 + blur(occ, 1.5 * d) * 0.35) * (1 - occ)
    raised = np.maximum(handle, logo)
    relief = blur(shift(raised, 2 * d, 3 * d), 2.0 * d) * (1 - raised)
    return (1 - knob) * (1 - 0.45 * relief)


def background_image():
    """The whole panel: lit metal, printed ink, then the shadows of the controls."""
    shape = (PANEL_H * SS, PANEL_W * SS)
    font_path = find_font("DejaVuSans-Bold.ttf")
    rgb, masks = lit_panel(shape, font_path)

    # printed ink: labels and tick scales
    ink = downsample(np.maximum(label_mask(shape, font_path), tick_mask(shape)))
    ink_col = np.array([0.11, 0.02, 0.075], F32)
    rgb = mix(rgb, rgb * 0.18 + ink_col, (0.92 * ink)[..., None])

    rgb *= control_shadows(masks["handle"], masks["logo"])[..., None]
    return np.dstack([np.clip(rgb, 0, 1), masks["plate"]])


# --------------------------------------------------------------------------

# The pixel densities drawn: the editor's images at 100 %, and the @2x set for scaled screens.
DENSITIES = (1, 2)

IMAGES = [
    ("background.png", "panel background", background_image),
    ("tube_off.png", "tube window, heater off", lambda: tube_image(159, 154, False)),
    ("tube_on.png", "tube window, heater on", lambda: tube_image(159, 154, True)),
    ("knob_sub_bass.png", "sub bass knob", lambda: scalloped_knob(98, 98, 14, 11)),
    ("knob_bass.png", "bass knob", lambda: scalloped_knob(97, 98, 14, 12)),
    ("knob_hf.png", "HF knob", lambda: scalloped_knob(98, 97, 14, 13)),
    ("knob_saturation.png", "saturation knob", lambda: scalloped_knob(159, 159, 16, 14)),
    ("knob_input.png", "input gain knob", lambda: grip_bar_knob(86, 86, 15)),
    ("knob_output.png", "output gain knob", lambda: grip_bar_knob(86, 86, 16)),
]


def file_name(name, density):
    """background.png at density 1, background@2x.png at density 2."""
    return name if density == 1 else f"{name[:-4]}@{density}x.png"


# Samples across each output pixel, by density: the @2x images are sampled as finely per panel
# pixel as the 100 % ones, which keeps their drawing to the same cost.
SAMPLES_AT_DENSITY = {1: 4, 2: 2}

# Bits per channel, by density: the 100 % images are 16-bit; the @2x set is 8-bit, which is all
# the framework decodes either into, at half the size in the plug-in module.
BITS_AT_DENSITY = {1: 16, 2: 8}


def set_density(density):
    global DENSITY, SAMPLES_PER_PIXEL, SS
    DENSITY = density
    SAMPLES_PER_PIXEL = SAMPLES_AT_DENSITY[density]
    SS = SAMPLES_PER_PIXEL * density


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "Resources"),
                        help="output directory (default: the repository's Resources/)")
    parser.add_argument("--density", type=int, choices=DENSITIES, action="append",
                        help="draw only the set of this pixel density (default: every set)")
    parser.add_argument("--only", nargs="*", help="render just these file names")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for density in args.density or DENSITIES:
        set_density(density)
        for name, description, render in IMAGES:
            out_name = file_name(name, density)
            if args.only and name not in args.only and out_name not in args.only:
                continue
            rgba = render()
            write_png(os.path.join(args.out, out_name), rgba, out_name[:-4],
                      f"{PRODUCT} {description}", dpi=72 * density, bits=BITS_AT_DENSITY[density])
            print(f"wrote {out_name} {rgba.shape[1]}x{rgba.shape[0]}")


if __name__ == "__main__":
    main()
