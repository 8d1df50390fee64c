/*
 * Draws contours by laying a mostly white texture over the whole mesh and multiplying the result
 * into the image, so that only the dark band leaves a mark. Per-vertex fields become texture
 * coordinates, scaled so that a field value of zero falls on the band's centre. The textures are
 * built on first use and kept in the caller's state, with the coordinate array that both kinds of
 * contour fill in turn.
 */
#include "render/line_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "lines/draw_options.h"
#include "lines/line_kind.h"
#include "lines/polyx_names.h"
#include "lines/view_fields.h"
#include "mesh/Polyx.h"
#include "render/mesh_render.h"

namespace orvex {

using namespace polyx;

namespace {

void bind_line_texture(unsigned &name, int half_width) {
  if (name == 0) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    make_line_texture(half_width);
  } else {
    glBindTexture(GL_TEXTURE_2D, name);
  }
}

}  // namespace

std::vector<uint8_t> line_texture_level(int b, int half_width) {
  std::vector<uint8_t> level(size_t(b) * b, 255);
  if (b <= 3) return level;
  for (int y = 0; y < b; y++) {
    const float c = y - b / 2 + 0.5f;
    if (!(c > 0)) continue;
    const float f = std::max(1.0f - c, 0.0f);
    // With b = 8 and half_width = 2, row 4 has c = 0.5 and f = 0.5, giving 256 x 0.25 = 64; row 5
    // has c = 1.5 and gives 0. Columns 2 to 5 take the value.
    const int value = std::min(std::max(int(256.0f * f * f), 0), 255);
    for (int x = 0; x < b; x++)
      if (std::fabs(x - b / 2 + 0.5f) < half_width) level[size_t(y) * b + x] = uint8_t(value);
  }
  return level;
}

void make_line_texture(int half_width) {
  // Rows are packed without padding; at the default alignment of 4, GL would read past the end of
  // the 2 x 2 level.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  int level = 0;
  for (int b = 1024; b >= 1; b /= 2, level++) {
    const std::vector<uint8_t> texels = line_texture_level(b, half_width);
    glTexImage2D(GL_TEXTURE_2D, level, GL_LUMINANCE, b, b, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 texels.data());
  }
  const GLfloat white[4] = {1, 1, 1, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  // A driver without anisotropic filtering rejects the parameter; with 1 it
  // would change nothing anyway, so it is set only where it exists.
  GLfloat max_aniso = 0;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_aniso);
  if (glGetError() == GL_NO_ERROR && max_aniso >= 1)
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
}

void draw_textured_lines(const Polyx &mesh, const DrawOptions &opts, float feature_scale,
                         const ViewFields &fields, LineTextureState &state) {
  const size_t nv = mesh.vertices.size();
  if (nv == 0) return;
  std::vector<float> &texcoords = state.texcoords;
  texcoords.resize(2 * nv);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, &mesh.vertices[0].x);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // GL reads this array only when drawing, so each contour kind can refill it below. It must not
  // be resized after this point.
  glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data());

  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // Maps -1..1 to 0..1: a field value of 0 lands on the centre column, and the constant 0.5 of the
  // occluding contours on 0.75, inside the dark half.
  glTranslatef(0.5f, 0.5f, 0);
  glScalef(0.5f, 0.5f, 0);
  glMatrixMode(GL_MODELVIEW);

  const GLfloat white[4] = {1, 1, 1, 1};
  // With a white environment colour, a black texel yields the current colour and a white one
  // yields white, which the multiplying blend turns into no change.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  glEnable(GL_TEXTURE_2D);
  glDepthFunc(GL_LEQUAL);

  const float fs = feature_scale;
  if (opts.draw_occluding_contours) {
    bind_line_texture(state.contour_texture, 4);
    const Color c = contour_color(TexturedContour::occluding, opts.draw_in_color != 0);
    glColor3f(c.r, c.g, c.b);
    for (size_t i = 0; i < nv; i++) {
      texcoords[2 * i] = fields.view_cos[i];
      texcoords[2 * i + 1] = 0.5f;
    }
    draw_strips(mesh);
  }
  if (opts.draw_suggestive_contours) {
    bind_line_texture(state.suggestive_texture, 2);
    const Color c = contour_color(TexturedContour::suggestive, opts.draw_in_color != 0);
    glColor3f(c.r, c.g, c.b);
    for (size_t i = 0; i < nv; i++) {
      texcoords[2 * i] = fs * fields.radial_curv[i];
      // A positive test value lands above 0.5, in the dark half; a negative one lands in the white
      // half and draws nothing.
      texcoords[2 * i + 1] = fs * fs * fields.sc_test_value[i] / fields.sc_test_weight[i];
    }
    draw_strips(mesh);
  }

  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace orvex
