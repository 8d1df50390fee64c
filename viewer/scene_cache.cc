/*
 * Copies a rectangle of the back buffer into a texture and later paints it over the same
 * rectangle. A successful store records the area and revision that holds compares, so holds tells
 * whether draw would show the wanted picture. The texture can be larger than the picture, which
 * fills only its lower-left part. A store that fails leaves no picture, and draw then does
 * nothing.
 */
#include "viewer/scene_cache.h"

#include <GL/gl.h>

namespace orvex {

namespace {

// OpenGL 1.x textures have power-of-two sides.
int power_of_two_at_least(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

void SceneCache::store(const int area[4], uint64_t revision) {
  // Cleared first, so that an early return below cannot leave an older picture passing for the new
  // one.
  valid_ = false;
  if (area[2] <= 0 || area[3] <= 0) return;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  const int tw = power_of_two_at_least(area[2]), th = power_of_two_at_least(area[3]);
  // A drawing area larger than any texture is simply drawn every frame.
  if (tw > max_size || th > max_size) return;

  glPushAttrib(GL_TEXTURE_BIT);
  if (!texture_) glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Storage is reallocated only when a rounded side changes: widths of 820 and 900 both use 1024.
  if (tw != texture_w_ || th != texture_h_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    texture_w_ = tw;
    texture_h_ = th;
  }
  // Nearest texels on a pixel-aligned quad give back the very bytes copied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, area[0], area[1], area[2], area[3]);
  glPopAttrib();
  for (int i = 0; i < 4; i++) area_[i] = area[i];
  revision_ = revision;
  valid_ = glGetError() == GL_NO_ERROR;
}

bool SceneCache::holds(const int area[4], uint64_t revision) const {
  return valid_ && revision == revision_ && area[0] == area_[0] && area[1] == area_[1] &&
         area[2] == area_[2] && area[3] == area_[3];
}

void SceneCache::draw() const {
  if (!valid_) return;
  const int w = area_[2], h = area_[3];
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT |
               GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_TRANSFORM_BIT);
  glViewport(area_[0], area_[1], w, h);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_FOG);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  // Dithering could alter the copied colours on their way back.
  glDisable(GL_DITHER);
  glDisable(GL_COLOR_MATERIAL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, w, 0, h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  // The quad stops where the picture does: 820 pixels in a 1024 texture give s = 0.80078125, one
  // texel per pixel.
  const float s = float(w) / texture_w_, t = float(h) / texture_h_;
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2i(0, 0);
  glTexCoord2f(s, 0);
  glVertex2i(w, 0);
  glTexCoord2f(s, t);
  glVertex2i(w, h);
  glTexCoord2f(0, t);
  glVertex2i(0, h);
  glEnd();

  // glPushAttrib does not save matrices, so each stack is popped by hand, beginning with the
  // modelview, still current here.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

}  // namespace orvex
