#include "mesh/io/obj_reader.h"

#include <cctype>

#include "mesh/io/read_records.h"
#include "mesh/progress.h"

namespace polyx {

// Corner i of a polygon: 1-based from the front, or from the back when
// negative. Taken in 64 bits so that no file value can wrap; anything out of
// range is refused later by the index check.
static int obj_corner(int i, size_t vertices_so_far) {
  int64_t v = i >= 0 ? int64_t(i) - 1 : int64_t(i) + int64_t(vertices_so_far);
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v));
}

bool read_obj(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  char line[1024];
  std::vector<int> corners;
  ProgressMeter meter(in.size(), "bytes");
  for (size_t lines = 1;; lines++) {
    if (lines % kProgressBlock == 0) progress_reach(in.pos());
    skip_comments(in);
    if (in.at_end()) return true;
    in.read_line(line, sizeof line);  // not at the end, so there is a line
    const char kind = char(tolower((unsigned char)line[0]));
    if (line[1] != ' ' && line[1] != '\t') continue;
    const char *p = line;
    // The line ends at its first NUL, as it would for the C string functions.
    const char *end = line + strlen(line);
    if (kind == 'v') {
      point v;
      ++p;
      if (!scan_float(p, end, v.x) || !scan_float(p, end, v.y) || !scan_float(p, end, v.z)) {
        return in.fail("Vertex %zu in [%s] lacks its three coordinates: found %s\n",
                       mesh->vertices.size() + 1, in.name(), word_at(p, end).c_str());
      }
      mesh->vertices.push_back(v);
    } else if (kind == 'f' || kind == 't') {
      corners.clear();
      for (;;) {
        while (p < end && !is_space(*p)) ++p;
        int i;
        if (!scan_int(p, end, i)) break;
        corners.push_back(obj_corner(i, mesh->vertices.size()));
      }
      pending.add(mesh, corners.data(), int(corners.size()));
    }
  }
}

}  // namespace polyx
