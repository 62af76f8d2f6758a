"""What a program's window must show, judged from a screenshot.

The window has three parts: the inset (the top-left quarter of the width and height, 160 x 120 at 640 x 480)
showing the scene buffer, the key-help overlay (256 x 256 at the bottom right, added to the frame), and the
effect's composite everywhere else. Each check returns a list of failure texts; empty means it passed.
"""

WHITE = (255, 255, 255)
BACKGROUND = (51, 51, 76)  # the window's clear colour (0.2, 0.2, 0.3) in bytes
OVERLAY_SIDE = 256


def inset_box(image):
    return 0, 0, image.width // 4, image.height // 4


def overlay_box(image):
    return image.width - OVERLAY_SIDE, image.height - OVERLAY_SIDE, image.width, image.height


def _inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def pixels_in(image, box):
    x0, y0, x1, y1 = box
    for y in range(max(0, y0), min(image.height, y1)):
        for x in range(max(0, x0), min(image.width, x1)):
            yield x, y, image.pixel(x, y)


def composite_pixels(image):
    """The pixels outside the inset and the overlay: the effect's own output."""
    inset, overlay = inset_box(image), overlay_box(image)
    for y in range(image.height):
        for x in range(image.width):
            if not _inside(inset, x, y) and not _inside(overlay, x, y):
                yield x, y, image.pixel(x, y)


def near(colour, reference, tolerance):
    return all(abs(c - r) <= tolerance for c, r in zip(colour, reference))


def brightness(colour):
    return sum(colour) / 3.0


def fraction(count, total):
    return count / total if total else 0.0


def check_size(image, width, height):
    if (image.width, image.height) != (width, height):
        return ["the picture is %d x %d, not %d x %d" % (image.width, image.height, width, height)]
    return []


def check_inset_shows_white_scene(image):
    """dither and edges: the scene buffer holds the lit bunny on white, so the inset is mostly white with a
    darker bunny in it."""
    pixels = [p for _, _, p in pixels_in(image, inset_box(image))]
    white = sum(1 for p in pixels if min(p) >= 250)
    dark = sum(1 for p in pixels if max(p) < 200)
    failures = []
    if fraction(white, len(pixels)) < 0.6:
        failures.append("the inset is only %.0f%% white; the scene buffer's background is white"
                        % (100 * fraction(white, len(pixels))))
    if fraction(dark, len(pixels)) < 0.02:
        failures.append("the inset shows no bunny (%d darker pixels)" % dark)
    return failures


def check_overlay_text(image, help_image, text_stands_out=True):
    """The help image is added over the frame, one texel per pixel, upright: wherever it has lit text the
    window is at least that bright in every channel (addition never darkens), and, with text_stands_out, on
    average the text's places are brighter than the overlay's unlit places. (In dither the text lies mostly
    on white and cannot stand out.)"""
    if help_image is None:
        return []  # no help image loaded: check_white_overlay_square judges the overlay instead
    if (help_image.width, help_image.height) != (OVERLAY_SIDE, OVERLAY_SIDE):
        return ["the help image is %d x %d; this check expects %d x %d"
                % (help_image.width, help_image.height, OVERLAY_SIDE, OVERLAY_SIDE)]
    x0, y0, _, _ = overlay_box(image)
    lit = dimmer = 0
    first_dimmer = None
    text_levels, unlit_levels = [], []
    for y in range(OVERLAY_SIDE):
        for x in range(OVERLAY_SIDE):
            texel = help_image.pixel(x, y)
            shown = image.pixel(x0 + x, y0 + y)
            if max(texel) >= 64:
                lit += 1
                text_levels.append(brightness(shown))
                if any(s < t - 8 for s, t in zip(shown, texel)):
                    dimmer += 1
                    if first_dimmer is None:
                        first_dimmer = (x0 + x, y0 + y, shown, texel)
            elif max(texel) == 0:
                unlit_levels.append(brightness(shown))
    failures = []
    if lit < 500 or not unlit_levels:
        return ["the help image has only %d lit texels; it should hold the key help's text" % lit]
    if fraction(dimmer, lit) > 0.02:
        failures.append("%d of the help text's %d pixels are darker than the text itself, the first %r: the "
                        "overlay is missing, misplaced or flipped" % (dimmer, lit, first_dimmer))
    text_mean = sum(text_levels) / len(text_levels)
    unlit_mean = sum(unlit_levels) / len(unlit_levels)
    if text_stands_out and text_mean <= unlit_mean + 30:
        failures.append("the help text (mean brightness %.0f) does not stand out of the overlay's unlit places "
                        "(%.0f)" % (text_mean, unlit_mean))
    return failures


def check_dither(image, help_image):
    """White where the stipple keeps a fragment, the background colour elsewhere, nothing else; the white scene
    background makes white the larger share, the bunny's darker parts leave the background colour."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    white = background = other = 0
    first_other = None
    for x, y, p in composite_pixels(image):
        if p == WHITE:
            white += 1
        elif near(p, BACKGROUND, 1):
            background += 1
        else:
            other += 1
            if first_other is None:
                first_other = (x, y, p)
    total = white + background + other
    if other:
        failures.append("%d composite pixels are neither white nor the background colour, the first %r"
                        % (other, first_other))
    if not 0.5 <= fraction(white, total) <= 0.98:
        failures.append("%.1f%% of the composite is white; the white scene background should give most of it"
                        % (100 * fraction(white, total)))
    if fraction(background, total) < 0.03:
        failures.append("only %.1f%% of the composite shows the background colour; the bunny should"
                        % (100 * fraction(background, total)))
    failures += check_inset_shows_white_scene(image)
    failures += check_overlay_text(image, help_image, text_stands_out=False)
    return failures


def check_edges(image, help_image):
    """A grey edge image: r = g = b everywhere, mostly black where the scene is flat, bright along the bunny's
    outline; the bright pixels span an area of the bunny's size."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    coloured = black = total = 0
    first_coloured = None
    bright = []
    for x, y, p in composite_pixels(image):
        total += 1
        if not p[0] == p[1] == p[2]:
            coloured += 1
            if first_coloured is None:
                first_coloured = (x, y, p)
        if p[0] <= 8:
            black += 1
        if min(p) >= 200:
            bright.append((x, y))
    if coloured:
        failures.append("%d composite pixels are not grey, the first %r" % (coloured, first_coloured))
    if fraction(black, total) < 0.7:
        failures.append("only %.1f%% of the composite is black; flat areas give black"
                        % (100 * fraction(black, total)))
    if len(bright) < 500:
        failures.append("only %d bright pixels (200 or more); the bunny's outline should be bright" % len(bright))
    else:
        width = max(x for x, _ in bright) - min(x for x, _ in bright)
        height = max(y for _, y in bright) - min(y for _, y in bright)
        if width < 120 or height < 150:
            failures.append("the bright pixels span only %d x %d pixels, less than the bunny" % (width, height))
    failures += check_inset_shows_white_scene(image)
    failures += check_overlay_text(image, help_image)
    return failures


def check_glow(image, help_image):
    """The lit bunny over the glow: much of the composite brighter than the background colour, a varied
    picture, and the inset (the blurred glow image, not the scene) unlike the rest."""
    failures = check_size(image, 640, 480)
    if failures:
        return failures
    background_level = brightness(BACKGROUND)
    levels = [brightness(p) for _, _, p in composite_pixels(image)]
    brighter = sum(1 for level in levels if level > background_level + 20)
    if fraction(brighter, len(levels)) < 0.3:
        failures.append("only %.1f%% of the composite is brighter than the background colour; the glow adds "
                        "light there" % (100 * fraction(brighter, len(levels))))
    mean = sum(levels) / len(levels)
    spread = (sum((level - mean) ** 2 for level in levels) / len(levels)) ** 0.5
    if spread < 15:
        failures.append("the composite is nearly uniform (brightness spread %.1f)" % spread)
    histogram_gap = _histogram_distance([p for _, _, p in pixels_in(image, inset_box(image))],
                                        [p for _, _, p in composite_pixels(image)])
    if histogram_gap < 0.2:
        failures.append("the inset looks like the rest of the window (histogram distance %.2f)" % histogram_gap)
    # The glow image shows the floor's pattern with the bunny's outline cut out (black). An image of one
    # colour means the glow passes drew into a wrong part of the buffer, e.g. with a viewport not its own.
    inset = [brightness(p) for _, _, p in pixels_in(image, inset_box(image))]
    inset_mean = sum(inset) / len(inset)
    inset_spread = (sum((level - inset_mean) ** 2 for level in inset) / len(inset)) ** 0.5
    if inset_spread < 25:
        failures.append("the inset (the glow image) is nearly one colour (brightness spread %.1f)" % inset_spread)
    if fraction(sum(1 for level in inset if level <= 30), len(inset)) < 0.05:
        failures.append("the inset (the glow image) has no dark cut-out where the bunny stands")
    failures += check_overlay_text(image, help_image)
    return failures


def _histogram_distance(first, second, bins=16):
    """Half the L1 distance between two brightness histograms: 0 for alike, 1 for disjoint."""
    def histogram(pixels):
        counts = [0] * bins
        for p in pixels:
            counts[min(bins - 1, int(brightness(p) * bins / 256))] += 1
        return [count / len(pixels) for count in counts]
    return 0.5 * sum(abs(a - b) for a, b in zip(histogram(first), histogram(second)))


def check_white_overlay_square(image):
    """keys.bmp missing: the overlay is drawn untextured, a white 256 x 256 square, exactly that large."""
    overlay = overlay_box(image)
    not_white = sum(1 for _, _, p in pixels_in(image, overlay) if p != WHITE)
    failures = []
    if not_white:
        failures.append("%d pixels of the overlay square are not white" % not_white)
    left_column = (overlay[0] - 4, overlay[1], overlay[0], overlay[3])
    top_row = (overlay[0], overlay[1] - 4, overlay[2], overlay[1])
    for name, box in (("left of", left_column), ("above", top_row)):
        pixels = [p for _, _, p in pixels_in(image, box)]
        if fraction(sum(1 for p in pixels if p == WHITE), len(pixels)) > 0.5:
            failures.append("the white square reaches %s the overlay's place" % name)
    return failures


def pictures_differ(first, second, minimum_changed=200):
    """True when at least `minimum_changed` pixels differ: the program is still drawing new frames."""
    if (first.width, first.height) != (second.width, second.height):
        return True
    changed = sum(1 for a, b in zip(first.pixels[0::3], second.pixels[0::3]) if a != b)
    return changed >= minimum_changed
