#include "lines/strip_triangles.h"

namespace {

void build_index(const std::vector<int> &strips, StripIndex &idx) {
  idx.data = strips.data();
  idx.size = strips.size();
  idx.offset.clear();
  idx.first.clear();
  const size_t size = strips.size();
  long tri = 0;
  for (size_t i = 0; i < size;) {
    // Lengths are cut to what is left, as the serial walk would run out there.
    const long left = (long)(size - i - 1);
    const long len = std::max(0L, std::min((long)strips[i], left));
    if (len >= 3) {
      idx.offset.push_back(i);
      idx.first.push_back(tri);
      tri += len - 2;
    }
    i += (size_t)len + 1;
  }
  idx.triangles = tri;
}

}  // namespace

const StripIndex &strip_index(StripWalkScratch &scratch, const std::vector<int> &strips,
                              bool rebuild) {
  StripIndex &idx = scratch.index;
  if (rebuild || !scratch.has_index || idx.data != strips.data() || idx.size != strips.size()) {
    build_index(strips, idx);
    scratch.has_index = true;
  }
  return idx;
}
