#include "mesh/io/mesh_reader.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"
#include "mesh/io/obj_reader.h"
#include "mesh/io/off_reader.h"
#include "mesh/io/ply_reader.h"
#include "mesh/io/ray_reader.h"
#include "mesh/io/stl_reader.h"
#include "mesh/io/three_ds_reader.h"
#include "mesh/io/vivid_reader.h"

namespace {

enum class Format { none, ply, obj, off, sm, ray, three_ds, vivid };

struct Detection {
  Format format = Format::none;
  // For Format::none: the message to print, unless the file reads as STL.
  const char *why = nullptr;
  // For a leading '#': where the OBJ reader would start, after the first word.
  size_t obj_start = 0;
};

const char *const cant_read_header = "Can't read header\n";

bool begins_with(const char *word, const char *const *keywords) {
  for (; *keywords; ++keywords)
    if (strncasecmp(word, *keywords, strlen(*keywords)) == 0) return true;
  return false;
}

// Looks at the first bytes and leaves the cursor where the format's reader
// starts. Prints nothing: a file no reader takes may still be STL.
Detection detect_format(InputBuffer &in) {
  static const char *const ray_words[] = {"material", "vertex", "shape_", nullptr};
  // The first lines the library's own ray writer puts out.
  static const char *const ray_header_words[] = {"camera", "background", "ambient", nullptr};
  Detection d;
  char buf[1025];
  const int first = in.get();
  switch (first) {
    case -1:
      d.why = cant_read_header;
      break;
    case 'p':
      // The rest of the magic line, at most three characters.
      if (!in.read_line(buf, 4))
        d.why = cant_read_header;
      else if (strncmp(buf, "ly", 2) == 0)
        d.format = Format::ply;
      break;
    case 'M': {
      const int second = in.get();
      in.unget(second < 0 ? 1 : 2);
      if (second == 'M') d.format = Format::three_ds;
      break;
    }
    case 'V':
      if (!in.read_line(buf, 5))
        d.why = cant_read_header;
      else if (strcmp(buf, "IVID") == 0)
        d.format = Format::vivid;
      break;
    case 'O':
      if (!in.read_line(buf, 3))
        d.why = cant_read_header;
      else if (strcmp(buf, "FF") == 0)
        d.format = Format::off;
      break;
    case '#': {
      const size_t hash = in.pos() - 1;
      // "#camera" is a ray header line, "# camera" an ordinary comment.
      const bool glued = !in.at_end() && !is_space((unsigned char)in.peek());
      in.read_word(buf, sizeof buf);
      d.obj_start = in.pos();
      if (begins_with(buf, ray_words) || (glued && begins_with(buf, ray_header_words))) {
        in.seek(hash);
        d.format = Format::ray;
      } else {
        // An ordinary comment: OBJ goes on right after its first word.
        d.format = Format::obj;
      }
      break;
    }
    case 'u':
    case 'v':
    case 'f':
    case 'g':
    case 's':
    case 'o':
      in.unget();
      d.format = Format::obj;
      break;
    default:
      if (first >= '0' && first <= '9') {
        in.unget();
        d.format = Format::sm;
      } else {
        d.why = "Unknown file type\n";
      }
      break;
  }
  return d;
}

bool read_by_format(Format format, InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  switch (format) {
    case Format::ply:
      return read_ply(in, mesh, pending);
    case Format::obj:
      return read_obj(in, mesh, pending);
    case Format::off:
      return read_off(in, mesh, pending);
    case Format::sm:
      return read_sm(in, mesh, pending);
    case Format::ray:
      return read_ray(in, mesh, pending);
    case Format::three_ds:
      return read_3ds(in, mesh, pending);
    case Format::vivid:
      return read_vivid(in, mesh, pending);
    case Format::none:
      break;
  }
  return false;
}

bool read_error(const char *shown) {
  fprintf(stderr, "\nError reading file [%s]\n", shown);
  return false;
}

}  // namespace

bool read_mesh_file(const char *filename, Polyx *mesh) {
  if (!filename || !*filename) return false;
  const bool from_stdin = strcmp(filename, "-") == 0;
  const char *shown = from_stdin ? "standard input" : filename;
  FILE *f = from_stdin ? stdin : fopen(filename, "rb");
  if (!f) {
    perror("fopen");
    return read_error(shown);
  }
  log_progress("Reading %s... ", shown);

  InputBuffer in(shown);
  const bool loaded = in.load(f);
  const int load_errno = errno;
  fclose(f);
  if (!loaded) {
    errno = load_errno;
    perror("fread");
    return read_error(shown);
  }

  PendingFaces pending;
  const size_t first_vertex = mesh->vertices.size(), first_face = mesh->faces.size();
  auto read_nothing = [&] {
    return mesh->vertices.size() == first_vertex && mesh->faces.size() == first_face;
  };
  const Detection d = detect_format(in);
  bool ok;
  if (d.format == Format::none) {
    // STL has no magic of its own, so it is tried only where no other
    // reader applies.
    const StlKind stl = stl_kind(in);
    if (stl == StlKind::none) {
      if (d.why) fprintf(stderr, "%s", d.why);
      return read_error(shown);
    }
    ok = read_stl(in, stl, mesh, pending);
  } else {
    ok = read_by_format(d.format, in, mesh, pending);
    // An OBJ file whose first comment begins with a ray word ("# Vertex
    // list") gives the ray reader nothing: it is read as the OBJ it is.
    Format read_as = d.format;
    if (ok && d.format == Format::ray && read_nothing()) {
      in.seek(d.obj_start);
      read_as = Format::obj;
      ok = read_obj(in, mesh, pending);
    }
    // An STL file begins with "solid", or with any header bytes; where the
    // OBJ or SM reader made nothing of it, it is read as STL.
    if ((!ok || read_nothing()) && (read_as == Format::obj || read_as == Format::sm)) {
      const StlKind stl = stl_kind(in);
      if (stl != StlKind::none) {
        mesh->vertices.resize(first_vertex);
        mesh->faces.resize(first_face);
        pending = PendingFaces();
        ok = read_stl(in, stl, mesh, pending);
      }
    }
  }
  if (!ok) return read_error(shown);
  if (mesh->vertices.empty() && mesh->faces.empty()) return read_error(shown);
  int shift = 0;
  if (!pending.check(*mesh, shown, &shift)) return read_error(shown);
  log_progress("Done.\n");
  pending.finish(mesh, shift);
  return true;
}
