#include "viewer/capture.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "render/gl_limits.h"
#include "render/image_file.h"

namespace orvex {

std::string next_capture_name() {
  char name[32];
  for (int n = 0;; n++) {
    snprintf(name, sizeof name, "img%d.ppm", n);
    FILE *f = fopen(name, "rb");
    if (!f) return name;
    fclose(f);
  }
}

void screen_capture() {
  const std::string name = next_capture_name();
  printf("\n\nSaving image %s... ", name.c_str());
  fflush(stdout);

  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const std::vector<unsigned char> rgb = read_rgb_pixels(vp[0], vp[1], vp[2], vp[3]);
  if (gl_out_of_memory()) {
    fprintf(stderr, "%s: not saved: the OpenGL driver ran out of memory\n", name.c_str());
    return;
  }
  // Written whole or not at all: a failed capture (a full disk) leaves no
  // empty image behind to take the next capture's number.
  std::string why;
  if (!write_ppm_bottom_up(name, vp[2], vp[3], rgb, &why)) {
    fprintf(stderr, "%s: not saved: %s\n", name.c_str(), why.c_str());
    return;
  }
  puts("Done.\n");
  // No frame time may follow to flush it: a capture taken between frames.
  fflush(stdout);
}

}  // namespace orvex
