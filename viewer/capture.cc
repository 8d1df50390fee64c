#include "viewer/capture.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "render/image_file.h"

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
  // Refuse early rather than read pixels for a file that cannot be made.
  FILE *probe = fopen(name.c_str(), "wb");
  if (!probe) {
    perror(name.c_str());
    return;
  }
  fclose(probe);
  printf("\n\nSaving image %s... ", name.c_str());
  fflush(stdout);

  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const std::vector<unsigned char> rgb = read_rgb_pixels(vp[0], vp[1], vp[2], vp[3]);
  if (!write_ppm_bottom_up(name, vp[2], vp[3], rgb)) {
    perror(name.c_str());
    return;
  }
  puts("Done.\n");
  // No frame time may follow to flush it: a capture taken between frames.
  fflush(stdout);
}
