#include "viewer/capture.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

std::string next_capture_name() {
  char name[32];
  for (int n = 0;; n++) {
    snprintf(name, sizeof name, "img%d.ppm", n);
    FILE *f = fopen(name, "rb");
    if (!f) return name;
    fclose(f);
  }
}

bool write_ppm_bottom_up(const std::string &name, int width, int height,
                         const std::vector<unsigned char> &rgb) {
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  const size_t row = size_t(width) * 3;
  bool ok = true;
  for (int y = height - 1; y >= 0 && ok; y--)
    ok = fwrite(rgb.data() + size_t(y) * row, 1, row, f) == row;
  return fclose(f) == 0 && ok;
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
  const int w = vp[2], h = vp[3];
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  if (!write_ppm_bottom_up(name, w, h, rgb)) {
    perror(name.c_str());
    return;
  }
  puts("Done.\n");
}
