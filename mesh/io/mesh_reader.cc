#include "mesh/io/mesh_reader.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"
#include "mesh/io/obj_reader.h"
#include "mesh/io/ply_reader.h"

namespace {

enum class Format { none, ply, obj, off, sm, ray, three_ds, vivid };

// Readers of formats still to come: they fail with one line saying so.
bool not_supported_yet(const char *format) {
  fprintf(stderr, "%s files are not supported yet\n", format);
  return false;
}
bool read_off(InputBuffer &, Polyx *, PendingFaces &) { return not_supported_yet("OFF"); }
bool read_sm(InputBuffer &, Polyx *, PendingFaces &) { return not_supported_yet("SM"); }
bool read_ray(InputBuffer &, Polyx *, PendingFaces &) { return not_supported_yet("Ray"); }
bool read_3ds(InputBuffer &, Polyx *, PendingFaces &) { return not_supported_yet("3DS"); }
bool read_vivid(InputBuffer &, Polyx *, PendingFaces &) { return not_supported_yet("VIVID"); }

bool cant_read_header() {
  fprintf(stderr, "Can't read header\n");
  return false;
}

// Looks at the first bytes and leaves the cursor where the format's reader
// starts. Returns Format::none (after its message, if any) when no reader
// applies.
Format detect_format(InputBuffer &in) {
  char buf[1025];
  const int first = in.get();
  switch (first) {
    case -1:
      cant_read_header();
      return Format::none;
    case 'p':
      // The rest of the magic line, at most three characters.
      if (!in.read_line(buf, 4)) {
        cant_read_header();
        return Format::none;
      }
      return strncmp(buf, "ly", 2) == 0 ? Format::ply : Format::none;
    case 'M': {
      const int second = in.get();
      in.unget(second < 0 ? 1 : 2);
      return second == 'M' ? Format::three_ds : Format::none;
    }
    case 'V':
      if (!in.read_line(buf, 5)) {
        cant_read_header();
        return Format::none;
      }
      return strcmp(buf, "IVID") == 0 ? Format::vivid : Format::none;
    case 'O':
      if (!in.read_line(buf, 3)) {
        cant_read_header();
        return Format::none;
      }
      return strcmp(buf, "FF") == 0 ? Format::off : Format::none;
    case '#': {
      const size_t hash = in.pos() - 1;
      in.read_word(buf, sizeof buf);
      if (strncasecmp(buf, "material", 8) == 0 || strncasecmp(buf, "vertex", 6) == 0 ||
          strncasecmp(buf, "shape_", 6) == 0) {
        in.seek(hash);
        return Format::ray;
      }
      // An ordinary comment: OBJ goes on right after its first word.
      return Format::obj;
    }
    case 'u':
    case 'v':
    case 'f':
    case 'g':
    case 's':
    case 'o':
      in.unget();
      return Format::obj;
    default:
      if (first >= '0' && first <= '9') {
        in.unget();
        return Format::sm;
      }
      fprintf(stderr, "Unknown file type\n");
      return Format::none;
  }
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
  const Format format = detect_format(in);
  if (format == Format::none || !read_by_format(format, in, mesh, pending))
    return read_error(shown);
  if (mesh->vertices.empty() && mesh->faces.empty()) return read_error(shown);
  int shift = 0;
  if (!pending.check(*mesh, shown, &shift)) return read_error(shown);
  log_progress("Done.\n");
  pending.finish(mesh, shift);
  return true;
}
