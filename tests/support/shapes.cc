/*
 * Builds meshes by filling a vertex list and then faces that index into it, so the order in which
 * vertices are pushed fixes the numbers the faces use. Face corners run counterclockwise seen from
 * the front, and closed shapes turn that side outward. Some shapes are derived from others and
 * rely on their layout: the cup on the cube's face order, the saddle on the grid's extent. Apart
 * from one shared torus, each call returns a new mesh by value.
 */
#include "tests/support/shapes.h"

#include <cmath>

using namespace polyx;

namespace shapes {

static const float kPi = 3.14159265358979f;

Polyx triangle() {
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)};
  m.faces = {Face(0, 1, 2)};
  return m;
}

Polyx two_triangles() {
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(1, 1, 0)};
  m.faces = {Face(0, 1, 2), Face(2, 1, 3)};
  return m;
}

Polyx tetrahedron() {
  Polyx m;
  // Four alternate corners of a cube; with s = 1/sqrt(3) each has length sqrt(3 * s * s) = 1,
  // which puts it on the unit sphere.
  const float s = 1.0f / std::sqrt(3.0f);
  m.vertices = {point(s, s, s), point(s, -s, -s), point(-s, s, -s), point(-s, -s, s)};
  m.faces = {Face(0, 1, 2), Face(0, 3, 1), Face(0, 2, 3), Face(1, 3, 2)};
  return m;
}

Polyx octahedron() {
  Polyx m;
  m.vertices = {point(1, 0, 0),  point(-1, 0, 0), point(0, 1, 0),
                point(0, -1, 0), point(0, 0, 1),  point(0, 0, -1)};
  m.faces = {Face(0, 2, 4), Face(2, 1, 4), Face(1, 3, 4), Face(3, 0, 4),
             Face(2, 0, 5), Face(1, 2, 5), Face(3, 1, 5), Face(0, 3, 5)};
  return m;
}

Polyx icosahedron() {
  Polyx m;
  const float g = (1 + std::sqrt(5.0f)) / 2;
  // Four sign combinations with three vertices each give the 12 vertices, interleaved, so the
  // faces are found by distance below instead of being listed by index.
  for (float a : {-1.0f, 1.0f})
    for (float b : {-g, g}) {
      m.vertices.push_back(point(0, a, b));
      m.vertices.push_back(point(a, b, 0));
      m.vertices.push_back(point(b, 0, a));
    }
  // The faces are the triples of vertices two apart from each other (the
  // edge length), turned to face away from the centre.
  const int n = int(m.vertices.size());
  auto adjacent = [&](int i, int j) {
    // dist2 is the squared distance, so an edge of length 2 gives 4. The next larger squared
    // distance is (2g)^2, about 10.5, so the tolerance only has to absorb rounding.
    return std::fabs(dist2(m.vertices[i], m.vertices[j]) - 4) < 1e-3f;
  };
  // i < j < k visits each triple once, so no face is added twice.
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      for (int k = j + 1; k < n; k++) {
        if (!adjacent(i, j) || !adjacent(j, k) || !adjacent(i, k)) continue;
        const point &a = m.vertices[i];
        // The centre is the origin, so a normal that points outward has a positive dot product
        // with the corner `a`; otherwise swapping the last two corners turns the face round.
        const bool outward = dot(cross(m.vertices[j] - a, m.vertices[k] - a), a) > 0;
        m.faces.push_back(outward ? Face(i, j, k) : Face(i, k, j));
      }
  return m;
}

Polyx cube() {
  Polyx m;
  // The bits of i are the coordinates: i = 5 (binary 101) gives (1, 0, 1).
  for (int i = 0; i < 8; i++) m.vertices.push_back(point(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  // Bottom, top, then the sides y = 0, x = 1, y = 1, x = 0.
  m.faces = {Face(0, 2, 3), Face(0, 3, 1), Face(4, 5, 7), Face(4, 7, 6),
             Face(0, 1, 5), Face(0, 5, 4), Face(1, 3, 7), Face(1, 7, 5),
             Face(3, 2, 6), Face(3, 6, 7), Face(2, 0, 4), Face(2, 4, 6)};
  return m;
}

Polyx cup() {
  Polyx m = cube();
  // Faces 2 and 3 are the top in cube()'s order, so reordering that list would open another side.
  // All eight vertices stay, as the side faces still use the upper four.
  m.faces.erase(m.faces.begin() + 2, m.faces.begin() + 4);
  return m;
}

Polyx grid(int nx, int ny, float spacing) {
  Polyx m;
  for (int j = 0; j <= ny; j++)
    for (int i = 0; i <= nx; i++) m.vertices.push_back(point(i * spacing, j * spacing, 0));
  for (int j = 0; j < ny; j++) {
    for (int i = 0; i < nx; i++) {
      // a and b are the quad's lower corners, c and d the ones above them. With nx = 2, the quad i
      // = 0, j = 1 has a = 3, b = 4, c = 6, d = 7. Both triangles share the diagonal a-d and face
      // +z.
      int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
      m.faces.push_back(Face(a, b, d));
      m.faces.push_back(Face(a, d, c));
    }
  }
  return m;
}

// The poles are single vertices and only the rings - 1 circles between them have `segments`
// vertices, so rings must be at least 2. With 4 rings and 8 segments that makes 2 + 3 * 8 = 26
// vertices and 48 faces.
Polyx sphere(float r, int rings, int segments, bool inward) {
  Polyx m;
  m.vertices.push_back(point(0, 0, r));
  for (int i = 1; i < rings; i++) {
    float theta = kPi * i / rings;
    for (int j = 0; j < segments; j++) {
      float phi = 2 * kPi * j / segments;
      m.vertices.push_back(point(r * std::sin(theta) * std::cos(phi),
                                 r * std::sin(theta) * std::sin(phi), r * std::cos(theta)));
    }
  }
  m.vertices.push_back(point(0, 0, -r));
  const int south = (int)m.vertices.size() - 1;
  // Index 0 is the north pole, hence the 1 and the i - 1. The modulo closes the seam: with 8
  // segments, ring(2, 8) is ring(2, 0), vertex 9.
  auto ring = [&](int i, int j) { return 1 + (i - 1) * segments + (j % segments); };
  auto add = [&](int a, int b, int c) {
    m.faces.push_back(inward ? Face(a, c, b) : Face(a, b, c));
  };
  for (int j = 0; j < segments; j++) {
    add(0, ring(1, j), ring(1, j + 1));
    for (int i = 1; i < rings - 1; i++) {
      add(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
      add(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
    }
    // Seen from outside, the south cap runs the other way round from the north one, so j + 1 comes
    // before j.
    add(south, ring(rings - 1, j + 1), ring(rings - 1, j));
  }
  return m;
}

Polyx cylinder(float r, float h, int rings, int segments) {
  Polyx m;
  for (int i = 0; i <= rings; i++) {
    // h * i is already a float, so dividing by rings keeps the fraction; z runs from -h/2 to h/2.
    float z = h * i / rings - h / 2;
    for (int j = 0; j < segments; j++) {
      float phi = 2 * kPi * j / segments;
      m.vertices.push_back(point(r * std::cos(phi), r * std::sin(phi), z));
    }
  }
  // Only j wraps. Row i + 1 always exists because rings + 1 circles were pushed, and the ends stay
  // open.
  auto at = [&](int i, int j) { return i * segments + (j % segments); };
  for (int i = 0; i < rings; i++) {
    for (int j = 0; j < segments; j++) {
      m.faces.push_back(Face(at(i, j), at(i, j + 1), at(i + 1, j + 1)));
      m.faces.push_back(Face(at(i, j), at(i + 1, j + 1), at(i + 1, j)));
    }
  }
  return m;
}

Polyx torus(float R, float r, int nu, int nv) {
  Polyx m;
  m.vertices.reserve((size_t)nu * nv);
  m.faces.reserve((size_t)2 * nu * nv);
  for (int i = 0; i < nu; i++) {
    float u = 2 * kPi * i / nu;
    for (int j = 0; j < nv; j++) {
      float v = 2 * kPi * j / nv;
      float w = R + r * std::cos(v);
      m.vertices.push_back(point(w * std::cos(u), w * std::sin(u), r * std::sin(v)));
    }
  }
  // Both directions wrap, so the last row and column join the first and the surface has no border.
  auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
  for (int i = 0; i < nu; i++) {
    for (int j = 0; j < nv; j++) {
      m.faces.push_back(Face(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
      m.faces.push_back(Face(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
    }
  }
  return m;
}

Polyx &line_torus() {
  // Initialised on the first call only, even when threads race to it; every caller then gets a
  // reference to the same mesh.
  static Polyx m = [] {
    Polyx t = torus(1.0f, 0.4f, 120, 60);
    t.ensure_strips();
    t.ensure_curv_derivs();
    t.ensure_bounding_sphere();
    return t;
  }();
  return m;
}

Polyx saddle(int n, float s) {
  // The grid spans [0, 2s], and the loop shifts it to [-s, s] before z is computed from the
  // shifted x and y. With n = 4 and s = 1, vertex (4, 2) moves from (2, 1) to (1, 0) and gets z =
  // 0.5.
  Polyx m = grid(n, n, 2 * s / n);
  for (point &p : m.vertices) {
    p.x -= s;
    p.y -= s;
    p.z = 0.5f * (p.x * p.x - p.y * p.y);
  }
  return m;
}

Polyx unwelded(const Polyx &m) {
  Polyx out;
  for (const Face &f : m.faces) {
    // Taken before the corners are pushed, so face 2 gets vertices 6, 7 and 8. Only positions are
    // copied, and vertices that no face uses are dropped.
    const int first = (int)out.vertices.size();
    for (int k = 0; k < 3; k++) out.vertices.push_back(m.vertices[f[k]]);
    out.faces.push_back(Face(first, first + 1, first + 2));
  }
  return out;
}

Polyx edge_fan(int n, bool alternate) {
  Polyx m;
  m.vertices = {point(0, 0, 0), point(0, 0, 1)};
  for (int i = 0; i < n; i++) {
    const float t = 6.2831853f * (float)i / (float)n;
    m.vertices.push_back(point(std::cos(t), std::sin(t), 0.5f));
    // Swapping 0 and 1 reverses the winding, so with `alternate` neighbouring faces run along the
    // shared edge in opposite directions.
    m.faces.push_back(alternate && i % 2 ? Face(1, 0, i + 2) : Face(0, 1, i + 2));
  }
  return m;
}

}  // namespace shapes
