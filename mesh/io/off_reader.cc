#include "mesh/io/off_reader.h"

#include "mesh/io/read_records.h"

bool read_off(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  skip_comments(in);
  char line[1024];
  if (!in.read_line(line, sizeof line))
    return in.fail("OFF file [%s] ends before its vertex and face counts\n", in.name());
  // The counts are taken from this one line only, as sscanf would.
  const char *p = line;
  const char *end = line + strlen(line);
  int vertex_count, face_count;
  if (!scan_int(p, end, vertex_count) || !scan_int(p, end, face_count)) {
    return in.fail("OFF file [%s] lacks its vertex and face counts: found %s\n", in.name(),
                   word_at(p, end).c_str());
  }

  VertexFields xyz;
  if (!read_vertices_ascii(in, mesh, vertex_count, 3, xyz)) return false;
  return read_faces_ascii(in, mesh, pending, face_count, 1, 0, 1, true);
}

bool read_sm(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  int vertex_count;
  if (!in.scan_int(vertex_count)) {
    return in.fail("SM file [%s] lacks its vertex count: found %s\n", in.name(),
                   word_at(in.cursor(), in.end()).c_str());
  }
  VertexFields xyz;
  if (!read_vertices_ascii(in, mesh, vertex_count, 3, xyz)) return false;
  skip_comments(in);
  int face_count;
  if (!in.scan_int(face_count)) return true;  // no faces: a point set
  return read_faces_ascii(in, mesh, pending, face_count, 0, -1, 0, false);
}
