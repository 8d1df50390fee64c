/*
 * Recognises STL by its bytes and turns its loose triangles into a connected mesh. stl_kind picks
 * the layout, then read_stl rewinds and runs the matching reader. Both readers pass corners
 * through a WeldTable, which appends a new position to the mesh's vertices and returns the
 * existing index for a repeated one. read_binary relies on the size equation tested in stl_kind
 * and does no bounds checks of its own.
 */
#include "mesh/io/stl_reader.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "mesh/io/read_records.h"

namespace polyx {

namespace {

// Positions as bit patterns, -0 taken as +0 so that the two weld.
struct Key {
  uint32_t x, y, z;
  bool operator==(const Key &o) const { return x == o.x && y == o.y && z == o.z; }
};

uint32_t bits_of(float f) {
  // Both zeros compare equal to 0.0f and share pattern 0. Other values go by their bits, so even a
  // not-a-number coordinate matches its own copy.
  if (f == 0.0f) return 0;
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

Key key_of(const point &p) { return Key{bits_of(p.x), bits_of(p.y), bits_of(p.z)}; }

// Open addressing from position to vertex index; the keys live in the
// vertex array itself, so a slot holds only an index.
class WeldTable {
 public:
  // The capacity is a power of two so that a mask can stand for a modulo: expected = 100 gives 64,
  // 128, then 256. While the table is in use only index_of may append vertices, or keys_[v -
  // first_] would no longer belong to vertex v.
  WeldTable(Polyx *mesh, size_t expected) : mesh_(mesh), first_(mesh->vertices.size()) {
    size_t cap = 64;
    while (cap < 2 * expected) cap *= 2;
    slots_.assign(cap, -1);
    keys_.reserve(expected);
  }
  int index_of(const point &p, const Key &k) {
    // At most half the slots are filled, so the probe below is sure to meet an empty one. With 64
    // slots and 32 keys, 2 * 33 > 64 doubles the table first.
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    size_t s = hash(k) & (slots_.size() - 1);
    for (;; s = (s + 1) & (slots_.size() - 1)) {
      const int v = slots_[s];
      if (v < 0) break;
      if (keys_[size_t(v) - first_] == k) return v;
    }
    const int v = int(mesh_->vertices.size());
    slots_[s] = v;
    keys_.push_back(k);
    mesh_->vertices.push_back(p);
    return v;
  }

 private:
  static size_t hash(const Key &k) {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) + k.z * 0x165667B19E3779F9ull;
    // The mask in index_of keeps only low bits, so the high half is folded into them.
    return size_t(h ^ (h >> 32));
  }
  void grow() {
    std::vector<int> old(slots_.size() * 2, -1);
    // After the swap slots_ is the larger, empty table and old holds the former entries. Their
    // keys are distinct, so reinserting needs only a free slot.
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (int v : old) {
      if (v < 0) continue;
      size_t s = hash(keys_[size_t(v) - first_]) & mask;
      while (slots_[s] >= 0) s = (s + 1) & mask;
      slots_[s] = v;
    }
  }

  Polyx *mesh_;
  size_t first_;  // the first vertex made here
  std::vector<int> slots_;
  std::vector<Key> keys_;  // keys_[v - first_] is the key of vertex v
};

// Adds the triangle unless two of its corners are the same position.
bool weld_triangle(WeldTable &table, const point c[3], int out[3]) {
  const Key k[3] = {key_of(c[0]), key_of(c[1]), key_of(c[2])};
  // Tested before index_of, so a dropped triangle adds no vertices.
  if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) return false;
  for (int i = 0; i < 3; i++) out[i] = table.index_of(c[i], k[i]);
  return true;
}

float load_f32_le(const char *p) {
  uint32_t u;
  memcpy(&u, p, 4);
  if (!machine_is_little_endian()) u = __builtin_bswap32(u);
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// Needs at least 84 bytes at data; stl_kind checks the size before it calls this.
uint32_t triangle_count(const char *data) {
  uint32_t n;
  memcpy(&n, data + 80, 4);
  return machine_is_little_endian() ? n : __builtin_bswap32(n);
}

bool read_binary(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  const char *p = in.cursor();
  const uint32_t n = triangle_count(p);
  p += 84;
  log_progress("\n  Reading %u triangles of binary STL... ", n);
  // Closed meshes have about half as many vertices as triangles.
  WeldTable table(mesh, n / 2 + 8);
  const size_t first_face = mesh->faces.size();
  mesh->faces.reserve(first_face + n);
  for (uint32_t i = 0; i < n; i++, p += 50) {
    point c[3];
    for (int k = 0; k < 3; k++) {
      // Skips the 12-byte normal: the corners start at bytes 12, 24 and 36 of the record.
      const char *q = p + 12 + 12 * k;
      c[k] = point(load_f32_le(q), load_f32_le(q + 4), load_f32_le(q + 8));
    }
    int v[3];
    if (weld_triangle(table, c, v)) mesh->faces.emplace_back(v[0], v[1], v[2]);
  }
  in.seek(in.size());
  // Welded indices cover exactly the vertices made here.
  const int made = int(mesh->faces.size() - first_face);
  if (made) pending.note_triangles(*mesh, made, 0, int(mesh->vertices.size()) - 1);
  return true;
}

bool read_text(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  log_progress("\n  Reading triangles of text STL... ");
  WeldTable table(mesh, in.size() / 512 + 8);
  std::vector<point> corners;
  std::vector<int> polygon;
  int facet = 0;
  // A facet with one or two corners is dropped without an error.
  auto end_facet = [&] {
    if (corners.size() == 3) {
      int v[3];
      if (weld_triangle(table, corners.data(), v)) pending.add(mesh, v, 3);
    } else if (corners.size() > 3) {
      // Not a triangle, which STL does not allow; kept as the polygon it is.
      polygon.clear();
      for (const point &c : corners) polygon.push_back(table.index_of(c, key_of(c)));
      pending.add(mesh, polygon.data(), int(polygon.size()));
    }
    corners.clear();
  };
  char word[64];
  while (in.read_word(word, sizeof word) > 0) {
    if (strcasecmp(word, "vertex") == 0) {
      point c;
      if (!in.scan_float(c.x) || !in.scan_float(c.y) || !in.scan_float(c.z)) {
        return in.fail("A vertex of facet %d in [%s] lacks its three coordinates\n", facet,
                       in.name());
      }
      corners.push_back(c);
    } else if (strcasecmp(word, "facet") == 0) {
      end_facet();  // a facet whose "endfacet" is missing
    } else if (strcasecmp(word, "endfacet") == 0) {
      end_facet();
      facet++;
    }
  }
  // Keeps a last facet whose "endfacet" is missing; otherwise corners is already empty.
  end_facet();
  return true;
}

}  // namespace

StlKind stl_kind(InputBuffer &in) {
  const size_t at = in.pos();
  in.seek(0);
  const char *data = in.cursor();
  const size_t size = in.size();
  in.seek(at);
  // Tested before the text form, because a binary header may itself begin with "solid". Two
  // triangles make 84 + 100 = 184 bytes; in 64 bits the product cannot wrap.
  if (size >= 84 && uint64_t(size) == 84 + 50 * uint64_t(triangle_count(data)))
    return StlKind::binary;
  const char *p = data;
  const char *end = data + size;
  while (p < end && is_space(*p)) ++p;
  if (end - p < 5 || strncasecmp(p, "solid", 5) != 0 || (end - p > 5 && !is_space(p[5])))
    return StlKind::none;
  for (p += 5; end - p >= 5; ++p)
    if ((*p | 0x20) == 'f' && strncasecmp(p, "facet", 5) == 0) return StlKind::text;
  return StlKind::none;
}

bool read_stl(InputBuffer &in, StlKind kind, Polyx *mesh, PendingFaces &pending) {
  in.seek(0);
  const size_t first_face = mesh->faces.size();
  if (kind == StlKind::binary ? !read_binary(in, mesh, pending) : !read_text(in, mesh, pending))
    return false;
  // Also reached when a binary file's triangles were all dropped for coinciding corners.
  if (mesh->faces.size() == first_face) {
    return in.fail("STL file [%s] holds no triangle\n", in.name());
  }
  return true;
}

}  // namespace polyx
