/*
 * Draws the shaded surface, or bare points when the mesh has no faces, and then the optional edges
 * and direction fields over it. Colours come from a per-vertex array or one constant colour, and
 * lighting is a texture looked up by the cosine between normal and light. The surface is drawn
 * from GL buffers that are filled on first use and refilled after the mesh's revision changes,
 * with strip-by-strip drawing from client memory as the fallback. Code here mixes buffers and
 * client arrays, so each step unbinds its buffers and points the vertex array back at the mesh's
 * vertices for the next.
 */
#include "render/mesh_render.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <limits>

#include "render/gl_limits.h"
#include "render/lighting.h"

namespace orvex {

using namespace polyx;

static_assert(sizeof(point) == 3 * sizeof(float), "vertex arrays need tightly packed points");
static_assert(sizeof(Color) == 3 * sizeof(float), "colour arrays need tightly packed colours");

namespace {

// The colour array of the style, or null for a constant colour.
const Color *style_colors(const Polyx &mesh, MeshStyle style, float feature_scale,
                          MeshRenderState &state) {
  // Both cached colour arrays depend on the feature scale. Clearing them makes the size tests
  // below fail, so each is rebuilt when its style is next asked for.
  if (state.curv_feature_scale != feature_scale) {
    state.curv_colors.clear();
    state.curv_grays.clear();
    state.curv_feature_scale = feature_scale;
  }
  switch (style) {
    case MeshStyle::gray: glColor3f(0.65f, 0.65f, 0.65f); return nullptr;
    case MeshStyle::curvature_color:
      if (state.curv_colors.size() != mesh.vertices.size())
        make_curv_colors(mesh, feature_scale, state.curv_colors);
      return state.curv_colors.data();
    case MeshStyle::curvature_gray:
      if (state.curv_grays.size() != mesh.vertices.size())
        make_curv_grays(mesh, feature_scale, state.curv_grays);
      return state.curv_grays.data();
    case MeshStyle::mesh_colors:
      // Only reachable without colours by a stray key; white is the neutral choice.
      if (mesh.colors.size() == mesh.vertices.size() && !mesh.colors.empty())
        return mesh.colors.data();
      glColor3f(1, 1, 1);
      return nullptr;
    default: glColor3f(1, 1, 1); return nullptr;
  }
}

void set_up_lighting_texture(const Polyx &mesh, LightingStyle style, const vec &l,
                             MeshRenderState &state) {
  const unsigned texture = state.lighting.texture(style);

  // Cosine -1..1 lands on 0.004..0.996, clear of the texture's edge texels.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.5f, 0.5f, 0);
  // The second coordinate is scaled to 0 and so stays at 0.5, whatever it was; only the cosine
  // selects a texel.
  glScalef(0.496f, 0, 0);
  glMatrixMode(GL_MODELVIEW);

  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_TEXTURE_2D);

  const size_t nv = mesh.vertices.size();
  std::vector<float> &tex_coords = state.tex_coords;
  tex_coords.resize(nv);
  const vec *normals = mesh.normals.data();
  for (size_t i = 0; i < nv; i++) tex_coords[i] = dot(normals[i], l);
  // GL reads this array at the draw call, after this function has returned, which is why it lives
  // in the state and not in a local.
  glTexCoordPointer(1, GL_FLOAT, 0, tex_coords.data());
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void draw_field(const Polyx &mesh, const View &view, DirectionField field, float len,
                std::vector<point> &field_points, float r, float g, float b) {
  direction_segments(mesh, field, len, view.feature_scale, view.viewpos, field_points);
  glColor3f(r, g, b);
  if (!field_points.empty()) {
    glVertexPointer(3, GL_FLOAT, 0, field_points.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(field_points.size()));
  }
  // The segments took over the vertex array; later draws, such as the points at the normals' feet,
  // expect the mesh's vertices there.
  glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
}

// The view direction at v projected onto the tangent plane, not normalised.
inline vec tangent_view(const point &v, const vec &n, const point &viewpos) {
  vec w = viewpos - v;
  // Removes the part of w along n, which is right only for a unit normal: w = (3, 0, 4) and n =
  // (0, 0, 1) leave (3, 0, 0).
  return w - dot(w, n) * n;
}

// Fills the surface buffers: the positions, and the strips' triangles in
// strip order. False when the GL could not hold them.
bool upload_surface(const Polyx &mesh, MeshRenderState &state) {
  // Errors of earlier calls must not read as the upload's.
  set_aside_gl_errors();
  // A first walk with an empty callback only counts, so that the index buffer can be allocated at
  // its full size. A count beyond GLsizei could not be passed to glDrawElements and is refused
  // before any buffer is made.
  const size_t corners = 3 * for_each_strip_triangle(mesh.strips, [](int, int, int) {});
  if (corners > (size_t)std::numeric_limits<GLsizei>::max()) return false;
  if (!state.surface_buffers[0]) glGenBuffers(2, state.surface_buffers);
  glBindBuffer(GL_ARRAY_BUFFER, state.surface_buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(mesh.vertices.size() * sizeof(point)),
               mesh.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state.surface_buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(corners * sizeof(GLuint)), nullptr,
               GL_STATIC_DRAW);
  // Filled a piece at a time, so no second copy of the whole list is made.
  constexpr size_t kPiece = 3 << 14;
  std::vector<GLuint> piece;
  // The piece size, 49152, is a multiple of three, so whole triangles fill it exactly and the
  // reserved memory is never outgrown. 120000 indices go out as two full pieces and a last one of
  // 21696.
  piece.reserve(kPiece);
  size_t filled = 0;
  auto send = [&] {
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, (GLintptr)(filled * sizeof(GLuint)),
                    (GLsizeiptr)(piece.size() * sizeof(GLuint)), piece.data());
    filled += piece.size();
    piece.clear();
  };
  for_each_strip_triangle(mesh.strips, [&](int a, int b, int c) {
    piece.insert(piece.end(), {(GLuint)a, (GLuint)b, (GLuint)c});
    if (piece.size() >= kPiece) send();
  });
  if (!piece.empty()) send();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  state.surface_corners = corners;
  // On failure the buffers still exist, and the caller has to release them.
  return !gl_calls_failed();
}

// The surface: one draw of the strips' triangles from the buffers, with
// whatever colour or texture-coordinate arrays are enabled. The strips one
// by one when the GL could not hold the buffers.
void draw_surface(const Polyx &mesh, MeshRenderState &state) {
  // Uploads on first use or after the mesh has changed. A failure is remembered, so the upload is
  // not tried again on each frame, until follow() sees another revision.
  if (!state.surface_failed && (!state.surface_buffers[0] || state.surface_stale)) {
    state.surface_stale = false;
    if (!upload_surface(mesh, state)) {
      state.release_surface();
      state.surface_failed = true;
    }
  }
  if (state.surface_failed) {
    draw_strips(mesh);
    return;
  }
  // glVertexPointer records the buffer bound at the time of the call, with null as offset 0 into
  // it. The buffer can therefore be unbound at once, and the colour and texture coordinate arrays
  // set earlier keep reading client memory.
  glBindBuffer(GL_ARRAY_BUFFER, state.surface_buffers[0]);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state.surface_buffers[1]);
  glDrawElements(GL_TRIANGLES, (GLsizei)state.surface_corners, GL_UNSIGNED_INT, nullptr);
  // While an element buffer is bound, GL takes index pointers as offsets into it, which would
  // break draw_strips with its client-memory indices.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
}

// The direction fields that opts asks for, over the vertex array.
void draw_direction_fields(const Polyx &mesh, const DrawOptions &opts, const View &view,
                           MeshRenderState &state) {
  const float len = view.direction_length;
  std::vector<point> &points = state.field_points;
  if (opts.draw_normals) {
    draw_field(mesh, view, DirectionField::normals, len, points, 0.7f, 0.7f, 0);
    glPointSize(3);
    // Marks the foot of each normal, using the colour and the vertex array that draw_field left
    // behind.
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(mesh.vertices.size()));
    glPointSize(1);
  }
  if (opts.draw_principal1)
    draw_field(mesh, view, DirectionField::principal1, len, points, 0.2f, 0.7f, 0.2f);
  if (opts.draw_principal2)
    draw_field(mesh, view, DirectionField::principal2, len, points, 0.7f, 0.2f, 0.2f);
  if (opts.draw_asymptotic)
    draw_field(mesh, view, DirectionField::asymptotic, len, points, 1, 0.5f, 0);
  if (opts.draw_proj_view) draw_field(mesh, view, DirectionField::proj_view, len, points, 0, 0, 1);
  if (opts.draw_view_perp) draw_field(mesh, view, DirectionField::view_perp, len, points, 0, 0, 1);
}

}  // namespace

// The strips lie in one array, each as its length followed by that many indices: 4, 0, 1, 2, 3, 3,
// 4, 5, 6 draws a strip of four vertices, then one of three. The caller must have the vertex array
// set and no element buffer bound.
void draw_strips(const Polyx &mesh) {
  const int *s = mesh.strips.data();
  const int *end = s + mesh.strips.size();
  while (s < end) {
    const int n = *s++;
    glDrawElements(GL_TRIANGLE_STRIP, n, GL_UNSIGNED_INT, s);
    s += n;
  }
}

// The absolute value makes a normal and its opposite equally bright, so the orientation of a
// point's normal does not matter. The result runs from 0.1 edge-on to 0.7 facing the light; a
// cosine of -0.5 gives 0.4.
float point_gray(const vec &normal, const vec &light) {
  const float c = std::fabs(dot(normal, light));
  // Not-a-number normals (broken input) fail both tests: the edge-on grey.
  const float t = c > 1.0f ? 1.0f : (c >= 0.0f ? c : 0.0f);
  return 0.1f + 0.6f * t;
}

void draw_points(const Polyx &mesh, const DrawOptions &opts, const View &view,
                 MeshRenderState &state) {
  const size_t nv = mesh.vertices.size();
  if (nv == 0) return;
  const Color *colors = nullptr;
  // An array is used only if it has one entry per vertex, as GL would otherwise read past its end.
  // With neither colours nor normals that fit, the constant grey set below applies.
  if (opts.mesh_style == MeshStyle::mesh_colors && mesh.colors.size() == nv) {
    colors = mesh.colors.data();
  } else if (mesh.normals.size() == nv) {
    std::vector<Color> &greys = state.point_colors;
    greys.resize(nv);
    for (size_t i = 0; i < nv; i++) {
      const float g = point_gray(mesh.normals[i], view.light);
      greys[i] = Color(g, g, g);
    }
    colors = greys.data();
  }
  // This saves the point size, the enables and the current colour, but not client state: the
  // vertex array stays enabled, and the colour array is switched off by hand at the end.
  glPushAttrib(GL_POINT_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_TEXTURE_2D);
  glPointSize(3);
  glColor3f(0.4f, 0.4f, 0.4f);
  glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  if (colors) {
    glColorPointer(3, GL_FLOAT, 0, colors);
    glEnableClientState(GL_COLOR_ARRAY);
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
  }
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(nv));
  glDisableClientState(GL_COLOR_ARRAY);
  glPopAttrib();
}

void MeshRenderState::follow(const Polyx &mesh) {
  if (revision == mesh.revision) return;
  revision = mesh.revision;
  curv_colors.clear();
  curv_grays.clear();
  // Only marks the buffers; draw_surface refills them under the same names. Without buffers there
  // is nothing to mark, as their absence already causes an upload.
  if (surface_buffers[0]) surface_stale = true;
  // The changed mesh may fit where the old one did not.
  surface_failed = false;
}

// Needs the GL context that owns the buffers to be current. Zeroed names make the next
// draw_surface upload afresh, unless surface_failed is set, which is left as it is here.
void MeshRenderState::release_surface() {
  if (surface_buffers[0]) glDeleteBuffers(2, surface_buffers);
  surface_buffers[0] = surface_buffers[1] = 0;
  surface_corners = 0;
  surface_stale = false;
}

// Writes pairs of end points for GL_LINES. Most fields give one segment per vertex; the asymptotic
// field gives two, or none where the curvatures do not have opposite signs, so the output cannot
// be indexed by vertex.
void direction_segments(const Polyx &mesh, DirectionField field, float len, float feature_scale,
                        const point &viewpos, std::vector<point> &out) {
  out.clear();
  const size_t nv = mesh.vertices.size();
  out.reserve(2 * nv);
  for (size_t i = 0; i < nv; i++) {
    const point &v = mesh.vertices[i];
    switch (field) {
      case DirectionField::normals:
        out.push_back(v);
        out.push_back(v + 2 * len * mesh.normals[i]);
        break;
      case DirectionField::principal1:
      case DirectionField::principal2: {
        const vec d = len * (field == DirectionField::principal1 ? mesh.dir1[i] : mesh.dir2[i]);
        out.push_back(v - d);
        out.push_back(v + d);
        break;
      }
      case DirectionField::asymptotic: {
        const float k1 = mesh.k1[i], k2 = mesh.k2[i];
        const float scale = 5 * len * feature_scale;
        const float g = scale * scale * -(k1 * k2);
        // Passes only curvatures of opposite sign, which keeps both divisors below away from zero
        // and both roots real. The negated test also skips not-a-number values.
        if (!(g > 0)) break;
        // A and B are chosen so that k1|A|² + k2|B|² = 0, which makes A + B and A - B the
        // directions of zero normal curvature. For k1 = 3, k2 = -1 and scale 1, g is 3, |A|² is
        // 0.75 and |B|² is 2.25; each half segment then has length sqrt(3), the root of g.
        const vec A = std::sqrt(g * k2 / (k2 - k1)) * mesh.dir1[i];
        const vec B = std::sqrt(g * k1 / (k1 - k2)) * mesh.dir2[i];
        out.push_back(v + A + B);
        out.push_back(v - A - B);
        out.push_back(v + A - B);
        out.push_back(v - A + B);
        break;
      }
      case DirectionField::proj_view: {
        const vec w = normalized(tangent_view(v, mesh.normals[i], viewpos));
        out.push_back(v);
        out.push_back(v + len * w);
        break;
      }
      case DirectionField::view_perp: {
        const vec &n = mesh.normals[i];
        const vec d = normalized(cross(n, tangent_view(v, n, viewpos)));
        out.push_back(v);
        out.push_back(v + len * d);
        break;
      }
    }
  }
}

void draw_mesh(const Polyx &mesh, const DrawOptions &opts, const View &view,
               MeshRenderState &state) {
  // Must come before style_colors, whose size test alone would not notice a changed mesh with the
  // same number of vertices.
  state.follow(mesh);
  glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);

  const Color *colors = style_colors(mesh, opts.mesh_style, view.feature_scale, state);
  if (colors) {
    glColorPointer(3, GL_FLOAT, 0, colors);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  const bool lit = lighting_table_channels(opts.lighting_style) > 0;
  if (lit) set_up_lighting_texture(mesh, opts.lighting_style, view.light, state);

  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  // Pushes the filled surface slightly back in depth, so that lines lying on it pass the depth
  // test instead of flickering through it.
  glPolygonOffset(5.0f, 30.0f);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);

  if (mesh.faces.empty())
    draw_points(mesh, opts, view, state);
  else
    draw_surface(mesh, state);

  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthFunc(GL_LEQUAL);
  // From here on, drawing is tested against the surface's depth but no longer changes it. The
  // lines drawn after the mesh build on this state and on GL_LEQUAL.
  glDepthMask(GL_FALSE);
  glLineWidth(1);

  if (opts.draw_edges) {
    glPolygonMode(GL_FRONT, GL_LINE);
    glColor3f(0.5f, 1, 1);
    draw_strips(mesh);
    glPolygonMode(GL_FRONT, GL_FILL);
  }

  draw_direction_fields(mesh, opts, view, state);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace orvex
