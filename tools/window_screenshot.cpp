// Writes a PNG screenshot of an X11 window found by its title (or of the whole screen), for the run command
// and the end-to-end tests: window_screenshot [--drawn] <output.png> [window title]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Asks for the UTF-8 title first and falls back to the older WM_NAME property when that is absent,
// empty or of another type. The result is empty if neither is set.
std::string windowTitle(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so up to 4096 bytes of the title are read. The buffer belongs
    // to Xlib's allocator and is released with XFree, even when it holds no characters.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// Depth-first search for a viewable window with this title; the innermost one, since a window manager's
// frame can carry its client's title (mutter's do from version 44 on), and the client is the one wanted.
Window findWindow(Display* display, Window root, const std::string& title) {
    Window parent = 0, rootReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) found = findWindow(display, children[i], title);
        if (children != nullptr) XFree(children);
    }
    if (found == 0 && windowTitle(display, root) == title) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, root, &attributes) && attributes.map_state == IsViewable) return root;
    }
    return found;
}

// Number of zero bits below the mask's lowest set bit: 0xFF0000 gives 16. The test for zero keeps
// an empty mask from looping forever.
int shift(unsigned long mask) {
    int bits = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// True when some pixel differs from the first: a window nothing has drawn into yet shows one colour.
bool hasDrawing(const std::vector<unsigned char>& rgb) {
    for (size_t i = 3; i < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return true;
    return false;
}

}  // namespace

// window_screenshot [--drawn] <output.png> [window title]: writes the window's picture (the root window's
// without a title). With --drawn, a picture of one colour only is not written and the status is 3, so that a
// caller can wait for a program's first frame.
int main(int argc, char** argv) {
    const bool drawnOnly = argc > 1 && std::strcmp(argv[1], "--drawn") == 0;
    if (drawnOnly) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_screenshot [--drawn] <output.png> [window title]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_screenshot: cannot open the X display; is DISPLAY set?\n");
        return 1;
    }
    Window target = DefaultRootWindow(display);
    if (argc > 2) {
        target = findWindow(display, target, argv[2]);
        if (target == 0) {
            std::fprintf(stderr, "window_screenshot: no visible window titled \"%s\"\n", argv[2]);
            return 1;
        }
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, target, &attributes) == 0) {
        std::fprintf(stderr, "window_screenshot: the window is gone\n");
        return 1;
    }
    XImage* image = XGetImage(display, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window_screenshot: the window's contents cannot be read\n");
        return 1;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(attributes.width) * attributes.height * 3);
    const int redShift = shift(image->red_mask), greenShift = shift(image->green_mask),
              blueShift = shift(image->blue_mask);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &rgb[(static_cast<size_t>(y) * attributes.width + x) * 3];
            out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> redShift);
            out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> greenShift);
            out[2] = static_cast<unsigned char>((pixel & image->blue_mask) >> blueShift);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (drawnOnly && !hasDrawing(rgb)) {
        std::fprintf(stderr, "window_screenshot: the window shows one colour only: nothing drawn yet\n");
        return 3;
    }
    if (!stbi_write_png(argv[1], attributes.width, attributes.height, 3, rgb.data(), attributes.width * 3)) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
