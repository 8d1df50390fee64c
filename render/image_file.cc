/*
 * Reads a rectangle of the current GL read buffer into RGB bytes and encodes such bytes as PPM or
 * PNG. Rows stay bottom first in memory, and each writer turns them over on the way out. Both
 * writers give write_file_whole a callback whose false result means the contents could not be
 * written.
 */
#include "render/image_file.h"

#include <GL/gl.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>

#include "lines/polyx_names.h"
#include "mesh/io/safe_file.h"

namespace orvex {

using namespace polyx;

std::vector<unsigned char> read_rgb_pixels(int x, int y, int w, int h) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  // GL's default alignment of 4 would pad rows: one of 5 pixels, 15 bytes, would take 16 and
  // overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

bool write_ppm_bottom_up(const std::string &name, int width, int height,
                         const std::vector<unsigned char> &rgb, std::string *why) {
  return write_file_whole(
      name,
      [&](FILE *f) {
        if (fprintf(f, "P6\n%d %d\n255\n", width, height) < 0) return false;
        const size_t row = size_t(width) * 3;
        for (int y = height - 1; y >= 0; y--)
          if (fwrite(rgb.data() + size_t(y) * row, 1, row, f) != row) return false;
        return true;
      },
      why);
}

static cairo_status_t write_to_stream(void *closure, const unsigned char *data,
                                      unsigned int length) {
  FILE *f = static_cast<FILE *>(closure);
  return fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool write_png_bottom_up(const std::string &name, int w, int h,
                         const std::vector<unsigned char> &rgb, std::string *why) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    if (why) *why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; y++) {
    // Flips the rows: with h = 4, cairo's row 0 comes from source row 3.
    const unsigned char *src = rgb.data() + size_t(h - 1 - y) * w * 3;
    uint32_t *dst = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
    // RGB24 pixels are native-endian 32-bit words, red in bits 16 to 23: (255, 128, 0) becomes
    // 0xFF8000.
    for (int x = 0; x < w; x++, src += 3)
      dst[x] = (uint32_t(src[0]) << 16) | (src[1] << 8) | src[2];
  }
  cairo_surface_mark_dirty(s);
  // Lives outside the callback so that cairo's reason is still known after write_file_whole
  // returns.
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  const bool ok = write_file_whole(
      name,
      [&](FILE *f) {
        status = cairo_surface_write_to_png_stream(s, write_to_stream, f);
        return status == CAIRO_STATUS_SUCCESS;
      },
      why);
  // cairo's own failures (memory) say more than the stream's errno.
  if (!ok && why && status != CAIRO_STATUS_SUCCESS && status != CAIRO_STATUS_WRITE_ERROR)
    *why = cairo_status_to_string(status);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace orvex
