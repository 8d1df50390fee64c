// The normals a mesh file stores, made fit for use once the file is read.
//
// Files store normals of any length (real ones range from 0.07 to 6.3) and
// now and then zero or not-a-number ones, while every view-dependent line
// takes a normal to be a unit vector. A normal that is already unit, within
// what six printed digits allow, is kept exactly as stored.
#pragma once

#include <cstddef>

namespace polyx {

class Polyx;

// A stored normal whose length differs from 1 by more than this is scaled.
constexpr double stored_normal_tolerance = 1e-5;

// When `mesh` has one normal per vertex: scales every normal off unit length
// to unit length; replaces a zero or non-finite one by the normal that
// ensure_normals computes from the faces (on a copy of the mesh without
// normals), or, for a mesh without faces, by (1, 0, 0), the library's
// fallback for a vector without direction. When any changed, prints
// "Normalised <n> stored normals in [name]" on standard error. Returns n.
size_t mend_stored_normals(Polyx *mesh, const char *name);

}  // namespace polyx
