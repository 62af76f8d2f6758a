"""What a program's window must show, judged from a screenshot.

The window has three parts: the inset (the top-left quarter of the width and height, 160 x 120 at 640 x 480)
showing the scene buffer, the key-help overlay (256 x 256 at the bottom right, added to the frame), and the
effect's composite everywhere else. Each check returns a list of failure texts; empty means it passed.
"""

import numpy

WHITE = (255, 255, 255)
BACKGROUND = (51, 51, 76)  # the window's clear colour (0.2, 0.2, 0.3) in bytes
OVERLAY_SIDE = 256

# Pictures are numpy arrays of shape (height, width, 3), uint8 RGB, rows from the top (images.read_image).


def size_of(image):
    return image.shape[1], image.shape[0]


def inset_box(image):
    width, height = size_of(image)
    return 0, 0, width // 4, height // 4


def overlay_box(image):
    width, height = size_of(image)
    return width - OVERLAY_SIDE, height - OVERLAY_SIDE, width, height


def _box_mask(image, box):
    width, height = size_of(image)
    mask = numpy.zeros((height, width), dtype=bool)
    x0, y0, x1, y1 = box
    mask[max(0, y0):max(0, min(height, y1)), max(0, x0):max(0, min(width, x1))] = True
    return mask


def pixels_in(image, box):
    """The pixels inside box, as an (n, 3) array of int in rows from the top."""
    return image[_box_mask(image, box)].astype(int)


def composite_mask(image):
    """Where the effect's own output is: outside the inset and the overlay."""
    return ~(_box_mask(image, inset_box(image)) | _box_mask(image, overlay_box(image)))


def first_where(image, mask):
    """(x, y, (r, g, b)) of the first pixel in reading order where mask holds, or None."""
    ys, xs = numpy.nonzero(mask)
    if len(ys) == 0:
        return None
    x, y = int(xs[0]), int(ys[0])
    return x, y, tuple(int(c) for c in image[y, x])


def near(colours, reference, tolerance):
    """Per pixel: every channel within tolerance of reference."""
    return (numpy.abs(colours.astype(int) - numpy.array(reference)) <= tolerance).all(axis=-1)


def brightness(colours):
    return colours.astype(int).sum(axis=-1) / 3.0


def fraction(count, total):
    return count / total if total else 0.0


def check_size(image, width, height):
    if size_of(image) != (width, height):
        return ["the picture is %d x %d, not %d x %d" % (size_of(image) + (width, height))]
    return []


def check_inset_shows_white_scene(image):
    """dither and edges: the scene buffer holds the lit bunny on white, so the inset is mostly white with a
    darker bunny in it."""
    pixels = pixels_in(image, inset_box(image))
    white = int((pixels.min(axis=1) >= 250).sum())
    dark = int((pixels.max(axis=1) < 200).sum())
    failures = []
    if fraction(white, len(pixels)) < 0.6:
        failures.append("the inset is only %.0f%% white; the scene buffer's background is white"
                        % (100 * fraction(white, len(pixels))))
    if fraction(dark, len(pixels)) < 0.02:
        failures.append("the inset shows no bunny (%d darker pixels)" % dark)
    return failures


def check_overlay_text(image, help_image, text_stands_out=True, scaled=False):
    """The help image is added over the frame, one texel per pixel, upright: wherever it has lit text the
    window is at least that bright in every channel (addition never darkens), and, with text_stands_out, on
    average the text's places are brighter than the overlay's unlit places. (In dither the text lies mostly
    on white and cannot stand out.)"""
    if help_image is None:
        return []  # no help image loaded: check_white_overlay_square judges the overlay instead
    if scaled:
        return []  # scaled up and back down, the text's thin strokes are blurred beyond these measures
    if size_of(help_image) != (OVERLAY_SIDE, OVERLAY_SIDE):
        return ["the help image is %d x %d; this check expects %d x %d"
                % (size_of(help_image) + (OVERLAY_SIDE, OVERLAY_SIDE))]
    x0, y0, _, _ = overlay_box(image)
    texels = help_image.astype(int)
    shown = image[y0:y0 + OVERLAY_SIDE, x0:x0 + OVERLAY_SIDE].astype(int)
    lit_mask = texels.max(axis=2) >= 64
    unlit_mask = texels.max(axis=2) == 0
    dimmer_mask = lit_mask & (shown < texels - 8).any(axis=2)
    lit, dimmer = int(lit_mask.sum()), int(dimmer_mask.sum())
    failures = []
    if lit < 500 or not unlit_mask.any():
        return ["the help image has only %d lit texels; it should hold the key help's text" % lit]
    if fraction(dimmer, lit) > 0.02:
        x, y, colour = first_where(shown, dimmer_mask)
        first_dimmer = (x0 + x, y0 + y, colour, tuple(int(c) for c in texels[y, x]))
        failures.append("%d of the help text's %d pixels are darker than the text itself, the first %r: the "
                        "overlay is missing, misplaced or flipped" % (dimmer, lit, first_dimmer))
    text_mean = brightness(shown[lit_mask]).mean()
    unlit_mean = brightness(shown[unlit_mask]).mean()
    if text_stands_out and text_mean <= unlit_mean + 30:
        failures.append("the help text (mean brightness %.0f) does not stand out of the overlay's unlit places "
                        "(%.0f)" % (text_mean, unlit_mean))
    return failures


def _share_of_white(image):
    """Per pixel, where it lies between the background colour (0) and white (1), and how far it is off that
    line (largest channel difference)."""
    background = numpy.array(BACKGROUND, dtype=float)
    share = ((image.astype(float) - background) / (255.0 - background)).mean(axis=-1)
    mixed = background + share[..., None] * (255.0 - background)
    return share, numpy.abs(image.astype(float) - mixed).max(axis=-1)


def check_dither(image, help_image, scaled=False):
    """White where the stipple keeps a fragment, the background colour elsewhere, nothing else; the white scene
    background makes white the larger share, the bunny's darker parts leave the background colour. A picture
    scaled (a full screen larger than the mode) mixes the two: then every pixel lies between them, and the
    nearer colour counts."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    composite = composite_mask(image)
    if scaled:
        share, off_line = _share_of_white(image)
        white_mask = composite & (share > 0.5) & (off_line <= 8)
        background_mask = composite & (share <= 0.5) & (off_line <= 8)
    else:
        white_mask = composite & (image == WHITE).all(axis=2)
        background_mask = composite & ~white_mask & near(image, BACKGROUND, 1)
    other_mask = composite & ~white_mask & ~background_mask
    white, background, other = int(white_mask.sum()), int(background_mask.sum()), int(other_mask.sum())
    total = white + background + other
    if other:
        failures.append("%d composite pixels are neither white nor the background colour, the first %r"
                        % (other, first_where(image, other_mask)))
    if not 0.5 <= fraction(white, total) <= 0.98:
        failures.append("%.1f%% of the composite is white; the white scene background should give most of it"
                        % (100 * fraction(white, total)))
    if fraction(background, total) < 0.03:
        failures.append("only %.1f%% of the composite shows the background colour; the bunny should"
                        % (100 * fraction(background, total)))
    failures += check_inset_shows_white_scene(image)
    failures += check_overlay_text(image, help_image, text_stands_out=False, scaled=scaled)
    return failures


def check_edges(image, help_image, scaled=False):
    """A grey edge image: r = g = b everywhere, mostly black where the scene is flat, bright along the bunny's
    outline; the bright pixels span an area of the bunny's size. (Scaled, grey stays grey within rounding.)"""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    composite = composite_mask(image)
    red, green, blue = (image[..., channel].astype(int) for channel in range(3))
    rounding = 2 if scaled else 0
    coloured_mask = composite & ((numpy.abs(red - green) > rounding) | (numpy.abs(green - blue) > rounding))
    total = int(composite.sum())
    coloured = int(coloured_mask.sum())
    black = int((composite & (red <= 8)).sum())
    bright_ys, bright_xs = numpy.nonzero(composite & (image.min(axis=2) >= 200))
    if coloured:
        failures.append("%d composite pixels are not grey, the first %r" % (coloured, first_where(image, coloured_mask)))
    if fraction(black, total) < 0.7:
        failures.append("only %.1f%% of the composite is black; flat areas give black"
                        % (100 * fraction(black, total)))
    if len(bright_xs) < 500:
        failures.append("only %d bright pixels (200 or more); the bunny's outline should be bright" % len(bright_xs))
    else:
        width = int(bright_xs.max() - bright_xs.min())
        height = int(bright_ys.max() - bright_ys.min())
        if width < 120 or height < 150:
            failures.append("the bright pixels span only %d x %d pixels, less than the bunny" % (width, height))
    failures += check_inset_shows_white_scene(image)
    failures += check_overlay_text(image, help_image, scaled=scaled)
    return failures


def check_glow(image, help_image, scaled=False):
    """The lit bunny over the glow: much of the composite brighter than the background colour, a varied
    picture, and the inset (the blurred glow image, not the scene) unlike the rest."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    background_level = brightness(numpy.array(BACKGROUND))
    composite = image[composite_mask(image)]
    levels = brightness(composite)
    brighter = int((levels > background_level + 20).sum())
    if fraction(brighter, len(levels)) < 0.3:
        failures.append("only %.1f%% of the composite is brighter than the background colour; the glow adds "
                        "light there" % (100 * fraction(brighter, len(levels))))
    spread = levels.std()
    if spread < 15:
        failures.append("the composite is nearly uniform (brightness spread %.1f)" % spread)
    inset_pixels = pixels_in(image, inset_box(image))
    histogram_gap = _histogram_distance(inset_pixels, composite)
    if histogram_gap < 0.2:
        failures.append("the inset looks like the rest of the window (histogram distance %.2f)" % histogram_gap)
    # The glow image shows the floor's pattern with the bunny's outline cut out (black). An image of one
    # colour means the glow passes drew into a wrong part of the buffer, e.g. with a viewport not its own.
    inset = brightness(inset_pixels)
    inset_spread = inset.std()
    if inset_spread < 25:
        failures.append("the inset (the glow image) is nearly one colour (brightness spread %.1f)" % inset_spread)
    if fraction(int((inset <= 30).sum()), len(inset)) < 0.05:
        failures.append("the inset (the glow image) has no dark cut-out where the bunny stands")
    failures += check_overlay_text(image, help_image, scaled=scaled)
    return failures


def _histogram_distance(first, second, bins=16):
    """Half the L1 distance between two brightness histograms: 0 for alike, 1 for disjoint."""
    def histogram(pixels):
        bin_of = numpy.minimum(bins - 1, (brightness(pixels) * bins / 256).astype(int))
        return numpy.bincount(bin_of, minlength=bins) / len(pixels)
    return 0.5 * float(numpy.abs(histogram(first) - histogram(second)).sum())


def check_white_overlay_square(image):
    """keys.bmp missing: the overlay is drawn untextured, a white 256 x 256 square, exactly that large."""
    overlay = overlay_box(image)
    not_white = int((pixels_in(image, overlay) != WHITE).any(axis=1).sum())
    failures = []
    if not_white:
        failures.append("%d pixels of the overlay square are not white" % not_white)
    left_column = (overlay[0] - 4, overlay[1], overlay[0], overlay[3])
    top_row = (overlay[0], overlay[1] - 4, overlay[2], overlay[1])
    for name, box in (("left of", left_column), ("above", top_row)):
        pixels = pixels_in(image, box)
        if fraction(int((pixels == WHITE).all(axis=1).sum()), len(pixels)) > 0.5:
            failures.append("the white square reaches %s the overlay's place" % name)
    return failures


def pictures_differ(first, second, minimum_changed=200):
    """True when at least `minimum_changed` pixels differ: the program is still drawing new frames."""
    if first.shape != second.shape:
        return True
    changed = int((first[..., 0] != second[..., 0]).sum())
    return changed >= minimum_changed


def changed_box(before, after, below=0, tolerance=16):
    """(x0, y0, x1, y1) around the pixels that differ from `before` by more than tolerance in a channel,
    from row `below` down; None when none do."""
    if before.shape != after.shape:
        return None
    changed = (numpy.abs(after.astype(int) - before.astype(int)) > tolerance).any(axis=2)
    changed[:below] = False
    ys, xs = numpy.nonzero(changed)
    if len(ys) == 0:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def check_covers_screen(image, desktop, most_left=0.01):
    """Full screen: next to nothing of the desktop (its background, its panel) is left to see."""
    if image.shape != desktop.shape:
        return ["the screenshot is %d x %d, the desktop's %d x %d" % (size_of(image) + size_of(desktop))]
    same = int(near(image, (0, 0, 0), 255)[(numpy.abs(image.astype(int) - desktop.astype(int)) <= 2).all(axis=2)]
               .sum())
    if fraction(same, image.shape[0] * image.shape[1]) > most_left:
        return ["%.1f%% of the screen still shows the desktop: the picture does not cover the output"
                % (100 * fraction(same, image.shape[0] * image.shape[1]))]
    return []


def scaled_to(image, width, height):
    """The picture scaled to width x height (each pixel the mean of the area it covers)."""
    from PIL import Image
    return numpy.asarray(Image.fromarray(image).resize((width, height), Image.BOX))


# The brightness spread below which a part of the window counts as one colour: what no effect's picture
# has where the bunny is in view, the inset's and the composite's alike.
ONE_COLOUR_SPREAD = 8


def check_any_effect(image, help_image, scaled=False):
    """What every effect's window shows, whatever its composite does: 640 x 480, an inset with a picture in
    it (the scene buffer or the effect's work, not one colour), a composite that is not one colour, and the
    key help added over the frame (addition never darkens, so its text is at least as bright as it is)."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    inset_spread = brightness(pixels_in(image, inset_box(image))).std()
    if inset_spread < ONE_COLOUR_SPREAD:
        failures.append("the inset is nearly one colour (brightness spread %.1f): it shows no picture" % inset_spread)
    composite_spread = brightness(image[composite_mask(image)]).std()
    if composite_spread < ONE_COLOUR_SPREAD:
        failures.append("the composite is nearly one colour (brightness spread %.1f)" % composite_spread)
    failures += check_overlay_text(image, help_image, text_stands_out=False, scaled=scaled)
    return failures


# The programs' own picture rules, by the name of the program. A program without one is judged by what every
# effect shows (check_any_effect).
EFFECT_CHECKS = {"dither": check_dither, "glow": check_glow, "edges": check_edges}


def effect_check(program):
    """The picture rule for the program's window and whether it is the program's own (False: the rule of any
    effect, for a program that has none here)."""
    if program in EFFECT_CHECKS:
        return EFFECT_CHECKS[program], True
    return check_any_effect, False
