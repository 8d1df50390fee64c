// x11_snapshot: writes the contents of an X window (the root window by
// default) as a binary PPM. Used where no capture key can be pressed yet,
// e.g. to save what the viewer shows when it runs under a virtual display.
//
// Usage: x11_snapshot out.ppm [window-id]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "Usage: %s out.ppm [window-id]\n", argv[0]);
    return 1;
  }
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "%s: cannot open display\n", argv[0]);
    return 1;
  }
  Window win = argc > 2 ? (Window)strtoul(argv[2], nullptr, 0) : DefaultRootWindow(dpy);
  XWindowAttributes attr;
  if (!XGetWindowAttributes(dpy, win, &attr)) {
    fprintf(stderr, "%s: no such window\n", argv[0]);
    return 1;
  }
  // Read the window's area of the root window: reading the window itself
  // fails for windows whose visual differs from the root's.
  Window root = DefaultRootWindow(dpy), child;
  int x = 0, y = 0;
  XTranslateCoordinates(dpy, win, root, 0, 0, &x, &y, &child);
  // Without a window manager a window may stand partly off the screen, and
  // reading outside it fails: keep to the part on the screen.
  int w = attr.width, h = attr.height;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = std::min(w, DisplayWidth(dpy, DefaultScreen(dpy)) - x);
  h = std::min(h, DisplayHeight(dpy, DefaultScreen(dpy)) - y);
  if (w <= 0 || h <= 0) {
    fprintf(stderr, "%s: the window is off the screen\n", argv[0]);
    return 1;
  }
  XImage *img = XGetImage(dpy, root, x, y, w, h, AllPlanes, ZPixmap);
  if (!img) {
    fprintf(stderr, "%s: cannot read the window\n", argv[0]);
    return 1;
  }
  FILE *f = fopen(argv[1], "wb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  // The masks give each channel's position, whatever the visual's layout.
  auto shift_of = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      s++;
    }
    return s;
  };
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  for (int py = 0; py < h; py++) {
    for (int px = 0; px < w; px++) {
      unsigned long p = XGetPixel(img, px, py);
      unsigned char rgb[3] = {(unsigned char)((p & img->red_mask) >> rs),
                              (unsigned char)((p & img->green_mask) >> gs),
                              (unsigned char)((p & img->blue_mask) >> bs)};
      fwrite(rgb, 1, 3, f);
    }
  }
  fclose(f);
  XDestroyImage(img);
  XCloseDisplay(dpy);
  return 0;
}
