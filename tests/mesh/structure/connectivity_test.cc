#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

using Lists = std::vector<std::vector<int>>;
using Across = std::vector<std::array<int, 3>>;

std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

TEST(Connectivity, SingleTriangle) {
  Polyx m = shapes::triangle();
  m.ensure_neighbors();
  m.ensure_across_edge();
  EXPECT_EQ(m.vertex_neighbors, (Lists{{1, 2}, {2, 0}, {0, 1}}));
  EXPECT_EQ(m.vertex_faces, (Lists{{0}, {0}, {0}}));
  EXPECT_EQ(m.face_across_edge, (Across{{-1, -1, -1}}));
}

TEST(Connectivity, TwoTrianglesAreLinkedAcrossTheirSharedEdge) {
  Polyx m = shapes::two_triangles();
  m.ensure_neighbors();
  m.ensure_across_edge();
  // The next corner comes before the previous one, faces in index order.
  EXPECT_EQ(m.vertex_neighbors, (Lists{{1, 2}, {2, 0, 3}, {0, 1, 3}, {2, 1}}));
  EXPECT_EQ(m.vertex_faces, (Lists{{0}, {0, 1}, {0, 1}, {1}}));
  EXPECT_EQ(m.face_across_edge, (Across{{1, -1, -1}, {-1, -1, 0}}));
}

TEST(Connectivity, FacesRunningAnEdgeTheSameWayAreNotLinked) {
  Polyx m = shapes::two_triangles();
  m.faces[1] = Face(1, 2, 3);
  m.ensure_across_edge();
  EXPECT_EQ(m.face_across_edge, (Across{{-1, -1, -1}, {-1, -1, -1}}));
}

TEST(Connectivity, LastFaceOnANonManifoldEdgeWinsTheReverseLink) {
  // Face 0 runs 0 -> 1; faces 1 and 2 both run 1 -> 0.
  Polyx m;
  m.vertices.resize(5, point(1, 1, 1));
  m.faces = {Face(0, 1, 2), Face(1, 0, 3), Face(1, 0, 4)};
  m.ensure_across_edge();
  // Face 0 first links to face 1; face 2 then finds face 0 and takes over the
  // reverse entry, while face 1 keeps its link to face 0.
  EXPECT_EQ(m.face_across_edge, (Across{{-1, -1, 2}, {-1, -1, 0}, {-1, -1, 0}}));
  EXPECT_EQ(m.vertex_faces[0], (std::vector<int>{0, 1, 2}));
}

TEST(Connectivity, VerticesWithoutFacesGetEmptyLists) {
  Polyx m;
  m.vertices = {point(1, 0, 0), point(0, 1, 0), point(0, 0, 1)};
  m.ensure_neighbors();
  m.ensure_across_edge();
  EXPECT_EQ(m.vertex_neighbors, (Lists{{}, {}, {}}));
  EXPECT_EQ(m.vertex_faces, (Lists{{}, {}, {}}));
  EXPECT_TRUE(m.face_across_edge.empty());
}

TEST(Connectivity, FacesAreMadeFromStripsFirst) {
  Polyx m = shapes::two_triangles();
  m.faces.clear();
  m.strips = {4, 0, 1, 2, 3};
  m.ensure_vertex_faces();
  EXPECT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.vertex_faces, (Lists{{0}, {0, 1}, {0, 1}, {1}}));
}

struct EnsureCase {
  const char *name;
  std::function<void(Polyx &)> ensure;
  std::string first_message;
};

TEST(Connectivity, SecondCallPrintsNothingAndChangesNothing) {
  const std::vector<EnsureCase> cases = {
      {"neighbors", [](Polyx &m) { m.ensure_neighbors(); }, "Finding vertex neighbors... Done.\n"},
      {"vertex_faces", [](Polyx &m) { m.ensure_vertex_faces(); },
       "Finding vertex to triangle maps... Done.\n"},
      {"across_edge", [](Polyx &m) { m.ensure_across_edge(); },
       "Finding vertex to triangle maps... Done.\nFinding across-edge maps... Done.\n"},
  };
  for (const EnsureCase &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m = shapes::octahedron();
    EXPECT_EQ(stderr_of([&] { c.ensure(m); }), c.first_message);
    const Lists neighbors = m.vertex_neighbors, vertex_faces = m.vertex_faces;
    const Across across = m.face_across_edge;
    m.faces.push_back(Face(0, 1, 2));  // a rebuild would show up in the tables
    EXPECT_EQ(stderr_of([&] { c.ensure(m); }), "");
    EXPECT_EQ(m.vertex_neighbors, neighbors);
    EXPECT_EQ(m.vertex_faces, vertex_faces);
    EXPECT_EQ(m.face_across_edge, across);
  }
}

// Every table against what the faces say, computed the slow way.
TEST(Connectivity, TablesAgreeWithTheFacesOnFixtureMeshes) {
  struct MeshCase {
    const char *name;
    Polyx mesh;
    int boundary_edges;
  };
  std::vector<MeshCase> cases;
  cases.push_back({"tetrahedron", shapes::tetrahedron(), 0});
  cases.push_back({"sphere", shapes::sphere(1.0f, 6, 8), 0});
  cases.push_back({"torus", shapes::torus(1.0f, 0.3f, 9, 7), 0});
  cases.push_back({"grid", shapes::grid(4, 3), 2 * (4 + 3)});
  cases.push_back({"cylinder", shapes::cylinder(1.0f, 2.0f, 3, 10), 2 * 10});
  for (MeshCase &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx &m = c.mesh;
    m.ensure_neighbors();
    m.ensure_across_edge();
    const int nv = (int)m.vertices.size(), nf = (int)m.faces.size();

    std::vector<std::set<int>> edges(nv);
    Lists faces_of(nv);
    for (int i = 0; i < nf; i++) {
      for (int j = 0; j < 3; j++) {
        edges[m.faces[i][j]].insert(m.faces[i][(j + 1) % 3]);
        edges[m.faces[i][j]].insert(m.faces[i][(j + 2) % 3]);
        faces_of[m.faces[i][j]].push_back(i);
      }
    }
    EXPECT_EQ(m.vertex_faces, faces_of);
    ASSERT_EQ((int)m.vertex_neighbors.size(), nv);
    for (int v = 0; v < nv; v++) {
      const std::vector<int> &list = m.vertex_neighbors[v];
      EXPECT_EQ(std::set<int>(list.begin(), list.end()), edges[v]);
      EXPECT_EQ(list.size(), edges[v].size()) << "vertex " << v << " lists a neighbour twice";
    }

    int boundary = 0;
    for (int i = 0; i < nf; i++) {
      for (int j = 0; j < 3; j++) {
        const int k = m.face_across_edge[i][j];
        if (k == -1) {
          boundary++;
          continue;
        }
        ASSERT_NE(k, i);
        // k runs the edge of corner j the other way and links back to i.
        const int a = m.faces[i][(j + 1) % 3], b = m.faces[i][(j + 2) % 3];
        int back = -1;
        for (int q = 0; q < 3; q++) {
          if (m.faces[k][(q + 1) % 3] == b && m.faces[k][(q + 2) % 3] == a) back = q;
        }
        ASSERT_NE(back, -1) << "face " << i << " corner " << j;
        EXPECT_EQ(m.face_across_edge[k][back], i);
      }
    }
    EXPECT_EQ(boundary, c.boundary_edges);
  }
}

}  // namespace

// Large enough for the parallel tables: the same lists and links at any
// thread count, also where edges have more than two faces, faces run an
// edge the same way or repeat a vertex, and the matching must go in order,
// and where neither vertices nor faces are in any spatial order.
TEST(Connectivity, TablesAreTheSameAtAnyThreadCount) {
  set_verbose(0);
  const Polyx torus = shapes::torus(1.0f, 0.4f, 160, 80);
  Polyx doubled = torus;  // some faces twice, some turned over: edges in 3 and 4 faces
  for (int i = 0; i < 4000; i += 7) {
    const Face f = torus.faces[i];
    doubled.faces.push_back(i % 2 ? f : Face(f[0], f[2], f[1]));
  }
  Polyx degenerate = torus;
  degenerate.faces[500] =
      Face(degenerate.faces[500][0], degenerate.faces[500][0], degenerate.faces[500][1]);
  // Vertices and faces in a scrambled order, as on a subdivided scan: each
  // face chunk then sends corners to every block of vertices, and each
  // vertex's faces come from many chunks, whose order the lists must keep.
  Polyx shuffled = torus;
  {
    std::mt19937 rng(7);
    std::vector<int> to(torus.vertices.size());
    std::iota(to.begin(), to.end(), 0);
    std::shuffle(to.begin(), to.end(), rng);
    for (size_t v = 0; v < to.size(); v++) shuffled.vertices[to[v]] = torus.vertices[v];
    std::shuffle(shuffled.faces.begin(), shuffled.faces.end(), rng);
    for (Face &f : shuffled.faces) f = Face(to[f[0]], to[f[1]], to[f[2]]);
  }
  struct Case {
    const char *name;
    const Polyx &mesh;
  };
  for (const Case &c : {Case{"torus", torus}, Case{"doubled", doubled},
                        Case{"degenerate", degenerate}, Case{"shuffled", shuffled}}) {
    auto tables = [&](int threads) {
      return thread_count::with(threads, [&] {
        Polyx m = c.mesh;
        m.ensure_across_edge();
        return std::make_pair(m.vertex_faces, m.face_across_edge);
      });
    };
    const auto serial = tables(thread_count::kSerial);
    for (int threads : thread_count::kParallel) {
      const auto parallel = tables(threads);
      EXPECT_EQ(parallel.first, serial.first) << c.name << " at " << threads;
      EXPECT_EQ(parallel.second, serial.second) << c.name << " at " << threads;
    }
  }
}

namespace {

// The neighbour lists as the plain build makes them: faces in order, the
// next corner before the previous one, each appended after a search of the
// whole list.
Lists plain_neighbors(const Polyx &m) {
  Lists out(m.vertices.size());
  auto append = [](std::vector<int> &list, int v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  };
  for (const Face &f : m.faces) {
    for (int j = 0; j < 3; j++) {
      append(out[f[j]], f[(j + 1) % 3]);
      append(out[f[j]], f[(j + 2) % 3]);
    }
  }
  return out;
}

// The across-edge table as the plain matching makes it: for each edge
// a -> b still unlinked, the first face of a's list (that is also in b's)
// whose corner before a is b, linked both ways.
Across plain_across(const Polyx &m) {
  const int nf = (int)m.faces.size();
  Lists faces_of(m.vertices.size());
  for (int i = 0; i < nf; i++)
    for (int j = 0; j < 3; j++) faces_of[m.faces[i][j]].push_back(i);
  Across out(nf, {-1, -1, -1});
  for (int i = 0; i < nf; i++) {
    for (int j = 0; j < 3; j++) {
      if (out[i][j] != -1) continue;
      const int a = m.faces[i][(j + 1) % 3], b = m.faces[i][(j + 2) % 3];
      for (int k : faces_of[a]) {
        if (k == i) continue;
        const std::vector<int> &of_b = faces_of[b];
        if (std::find(of_b.begin(), of_b.end(), k) == of_b.end()) continue;
        const Face &g = m.faces[k];
        const int at = g[0] == a ? 0 : g[1] == a ? 1 : 2;
        if (g[(at + 2) % 3] != b) continue;
        out[i][j] = k;
        out[k][(at + 1) % 3] = i;
        break;
      }
    }
  }
  return out;
}

// `fan` appended to `m`, its vertices after m's.
Polyx joined(const Polyx &m, const Polyx &fan) {
  Polyx out = m;
  const int offset = (int)m.vertices.size();
  out.vertices.insert(out.vertices.end(), fan.vertices.begin(), fan.vertices.end());
  for (const Face &f : fan.faces)
    out.faces.push_back(Face(f[0] + offset, f[1] + offset, f[2] + offset));
  return out;
}

}  // namespace

// Around an edge of hundreds of faces, its two ends have lists longer than
// any ordinary vertex's: their tables are still the plain build's, entry for
// entry, serial and parallel, where the matching is unique and where it must
// go in order.
TEST(Connectivity, TablesAroundAnEdgeOfManyFacesAreThePlainBuilds) {
  Polyx turned = shapes::edge_fan(600, true);
  // Repeats, and faces that hold an end of the edge twice.
  turned.faces.push_back(Face(0, 1, 2));
  turned.faces.push_back(Face(1, 0, 3));
  turned.faces.push_back(Face(0, 0, 7));
  turned.faces.push_back(Face(1, 9, 1));
  const Polyx torus = shapes::torus(1.0f, 0.3f, 160, 80);
  struct Case {
    const char *name;
    Polyx mesh;
  };
  const Case cases[] = {{"turned fan", turned},
                        {"torus and fan", joined(torus, shapes::edge_fan(600))},
                        {"torus and turned fan", joined(torus, turned)}};
  for (const Case &c : cases) {
    const Lists neighbors = plain_neighbors(c.mesh);
    const Across across = plain_across(c.mesh);
    for (int threads :
         {thread_count::kSerial, thread_count::kParallel[0], thread_count::kParallel[1]}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
      thread_count::with(threads, [&] {
        Polyx m = c.mesh;
        stderr_of([&] {
          m.ensure_neighbors();
          m.ensure_across_edge();
        });
        EXPECT_EQ(m.vertex_neighbors, neighbors);
        EXPECT_EQ(m.face_across_edge, across);
      });
    }
  }
}
