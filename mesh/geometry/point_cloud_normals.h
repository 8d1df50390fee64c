// Normals of a point cloud (vertices without faces) from plane fits to the
// nearest neighbours, and the small symmetric eigen-solver the fit uses.
#pragma once

#include <set>
#include <vector>

#include "mesh/vec.h"

namespace polyx {

class KDtree;

// Sets normals[i] (one entry per vertex must exist) to the normal of the
// plane through vertex i fitted to its up to 12 nearest other vertices within
// the KD-tree root radius, turned towards +z; the result is not necessarily
// unit length. A vertex with fewer than three such neighbours gets (0, 0, 1)
// and the warning "Warning: not enough points for vertex %d\n" on standard
// output; so does a vertex with a coordinate that is not finite, which is
// no neighbour of any other. Vertices are fitted in parallel on large
// clouds, with the same results as one by one; the warnings come in index
// order.
//
// The neighbours come from one k-nearest query per vertex; where a near tie
// could make the repeated single queries of nearest_neighbors pick another
// set, from those queries, so the normals are bit for bit those of the
// repeated queries alone (kRepeated, kept as the reference). Returns how many
// vertices took the repeated queries.
enum class NeighbourSearch { kNearestK, kRepeated };
int point_cloud_normals(const std::vector<point> &vertices, std::vector<vec> &normals,
                        NeighbourSearch search = NeighbourSearch::kNearestK);

// Fills `found` with the float offset of point i of `base` and those of its
// up to k nearest other points in the tree, nearest first found first.
void nearest_neighbors(const KDtree &tree, const float *base, int i, int k, std::set<int> &found);

// Eigen-decomposition of the symmetric 3x3 matrix a in single precision:
// Householder reduction to tridiagonal form, then QL iterations with shifts.
// Leaves the eigenvalues ascending in `values` and the unit eigenvector of
// values[k] in column k of `vectors` (vectors[row][k]).
void symmetric_eigen3(const float a[3][3], float values[3], float vectors[3][3]);

}  // namespace polyx
