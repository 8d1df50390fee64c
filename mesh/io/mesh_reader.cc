#include "mesh/io/mesh_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/assimp_reader.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"
#include "mesh/io/obj_reader.h"
#include "mesh/io/off_reader.h"
#include "mesh/io/ply_reader.h"
#include "mesh/io/ray_reader.h"
#include "mesh/io/read_records.h"
#include "mesh/io/stl_reader.h"
#include "mesh/io/stored_normals.h"
#include "mesh/io/three_ds_reader.h"
#include "mesh/io/vivid_reader.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

enum class Format { none, ply, obj, off, sm, ray, three_ds, vivid };

struct Detection {
  Format format = Format::none;
  // For Format::none: the line to print, unless the file reads as STL.
  std::string why;
  // For a leading '#': where the OBJ reader would start, after the first word.
  size_t obj_start = 0;
  // For OFF, or for a '#' file whose first word after its comments is an
  // OFF keyword (or whose comments a keyword-less OFF follows): the
  // keyword, and where the OFF reader starts.
  OffKeyword off;
  bool off_after_comments = false;
  size_t off_start = 0;
};

bool begins_with(const char *word, const char *const *keywords) {
  for (; *keywords; ++keywords)
    if (strncasecmp(word, *keywords, strlen(*keywords)) == 0) return true;
  return false;
}

// The first bytes of the file as a message shows them.
std::string first_bytes(const InputBuffer &in, size_t from, size_t n) {
  std::string s;
  const char *p = in.begin() + from;
  for (size_t i = 0; i < n && from + i < in.size(); i++) {
    const unsigned char c = (unsigned char)p[i];
    char esc[8];
    if (c >= ' ' && c < 127 && c != '"' && c != '\\') {
      s += char(c);
    } else {
      snprintf(esc, sizeof esc, "\\x%02X", c);
      s += esc;
    }
  }
  return s;
}

Detection unknown(const InputBuffer &in, size_t from, const char *expected) {
  Detection d;
  d.why = "Unknown file type of [" + std::string(in.name()) + "]: it begins with \"" +
          first_bytes(in, from, 8) + "\"" + expected + "\n";
  return d;
}

// When the first word (after `from`) is an OFF keyword, leaves the cursor
// after it.
bool off_keyword_at(InputBuffer &in, size_t from, Detection &d) {
  in.seek(from);
  skip_comments(in);
  char word[16];
  const size_t n = in.read_word(word, sizeof word);
  if (n && n < sizeof word - 1 && parse_off_keyword(word, n, &d.off)) {
    d.format = Format::off;
    return true;
  }
  in.seek(from);
  return false;
}

// A magic word that the end of the file cuts short.
Detection header_cut_short(const InputBuffer &in) {
  Detection d;
  d.why =
      "Can't read header of [" + std::string(in.name()) + "]: the file ends after its first byte\n";
  return d;
}

// The magic words of PLY, 3DS, VIVID and OFF, whose first byte `first`
// has been read.
Detection detect_magic(InputBuffer &in, size_t from, int first) {
  Detection d;
  char buf[8];
  switch (first) {
    case 'p':
      // The rest of the magic line, at most three characters.
      if (!in.read_line(buf, 4))
        d = header_cut_short(in);
      else if (strncmp(buf, "ly", 2) == 0)
        d.format = Format::ply;
      else
        d = unknown(in, from, ", not the \"ply\" of a PLY file");
      break;
    case 'M': {
      const int second = in.get();
      in.unget(second < 0 ? 1 : 2);
      if (second == 'M')
        d.format = Format::three_ds;
      else
        d = unknown(in, from, ", not the \"MM\" of a 3DS file");
      break;
    }
    case 'V':
      if (!in.read_line(buf, 5))
        d = header_cut_short(in);
      else if (strcmp(buf, "IVID") == 0)
        d.format = Format::vivid;
      else
        d = unknown(in, from, ", not the \"VIVID\" of a VIVID file");
      break;
    case 'O':
      if (!in.read_line(buf, 3))
        d = header_cut_short(in);
      else if (strcmp(buf, "FF") == 0)
        d.format = Format::off;
      else
        d = unknown(in, from, ", not the \"OFF\" of an OFF file");
      break;
  }
  return d;
}

// A file whose first byte is the '#' just read: a ray file, or an OBJ
// (perhaps OFF) file that opens with a comment.
Detection detect_after_hash(InputBuffer &in) {
  static const char *const ray_words[] = {"material", "vertex", "shape_", nullptr};
  // The first lines the library's own ray writer puts out.
  static const char *const ray_header_words[] = {"camera", "background", "ambient", nullptr};
  Detection d;
  char buf[1025];
  const size_t hash = in.pos() - 1;
  // "#camera" is a ray header line, "# camera" an ordinary comment.
  const bool glued = !in.at_end() && !is_space((unsigned char)in.peek());
  in.read_word(buf, sizeof buf);
  d.obj_start = in.pos();
  const bool ray = begins_with(buf, ray_words) || (glued && begins_with(buf, ray_header_words));
  // An OFF file may begin with comments too; it is read as OFF where the
  // OBJ reader makes nothing of it (nor the ray reader before it, for a
  // comment like "# vertices and faces"). Ray files glue their first word
  // to the '#' and are all comments: they are not scanned for OFF.
  if (!ray || !glued) {
    Detection off;
    if (off_keyword_at(in, hash, off)) {
      d.off = off.off;
      d.off_after_comments = true;
      d.off_start = in.pos();
    } else if (off_without_keyword(in.begin() + hash, in.end(), &d.off)) {
      d.off_after_comments = true;
      d.off_start = hash;
    }
  }
  if (ray) {
    in.seek(hash);
    d.format = Format::ray;
    return d;
  }
  // An ordinary comment: OBJ goes on right after its first word.
  in.seek(d.obj_start);
  d.format = Format::obj;
  return d;
}

// The table of first bytes, at `from` (0, or past a byte-order mark and
// white space). Leaves the cursor where the format's reader starts. Prints
// nothing: a file no reader takes may still be STL.
Detection detect_format(InputBuffer &in, size_t from) {
  Detection d;
  in.seek(from);
  const int first = in.get();
  switch (first) {
    case -1:
      d.why = "Can't read header of [" + std::string(in.name()) + "]: the file is empty\n";
      break;
    case 'p':
    case 'M':
    case 'V':
    case 'O': d = detect_magic(in, from, first); break;
    case '#': d = detect_after_hash(in); break;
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
        // "4OFF" begins with a digit too, and so does OFF without its
        // keyword, whose first line holds two or three counts where SM's
        // holds one.
        if (!off_keyword_at(in, from, d)) {
          in.seek(from);
          d.format = off_without_keyword(in.cursor(), in.end(), &d.off) ? Format::off : Format::sm;
        }
      } else {
        d = unknown(in, from, ", the start of none of PLY, OBJ, OFF, SM, ray, 3DS, VIVID and STL");
      }
      break;
  }
  return d;
}

// The statements of OBJ that the table of first bytes does not take.
bool is_obj_statement(const char *word) {
  // Those that come before the vertices in real files; an element (p, l,
  // curv, surf) cannot.
  static const char *const statements[] = {"mtllib",     "maplib",    "usemap",   "mg",    "lod",
                                           "bevel",      "c_interp",  "d_interp", "ctech", "stech",
                                           "shadow_obj", "trace_obj", "cstype",   "deg",   "call",
                                           "csh",        nullptr};
  for (const char *const *s = statements; *s; ++s)
    if (strcmp(word, *s) == 0) return true;
  return false;
}

// For a file that the table refuses and that is no STL: a UTF-8 byte-order
// mark, white space and comments before the first word, an OFF keyword
// with prefix letters, or an OBJ statement the table does not know.
Detection detect_leniently(InputBuffer &in) {
  Detection d;
  size_t from = 0;
  if (in.size() >= 3 && memcmp(in.begin(), "\xEF\xBB\xBF", 3) == 0) from = 3;
  if (off_keyword_at(in, from, d)) return d;
  in.seek(from);
  skip_comments(in);
  char word[16];
  if (in.read_word(word, sizeof word) && is_obj_statement(word)) {
    in.seek(from);
    d.format = Format::obj;
    return d;
  }
  in.seek(from);
  in.skip_space();
  const int first = in.peek();
  // Binary formats have no text before their magic.
  if (in.pos() > 0 && first >= 0 && first != 'M' && first != 'V')
    return detect_format(in, in.pos());
  return Detection();
}

bool read_by_format(const Detection &d, InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  switch (d.format) {
    case Format::ply: return read_ply(in, mesh, pending);
    case Format::obj: return read_obj(in, mesh, pending);
    case Format::off: return read_off(in, mesh, pending, d.off);
    case Format::sm: return read_sm(in, mesh, pending);
    case Format::ray: return read_ray(in, mesh, pending);
    case Format::three_ds: return read_3ds(in, mesh, pending);
    case Format::vivid: return read_vivid(in, mesh, pending);
    case Format::none: break;
  }
  return false;
}

// True when the first bytes of a stream rule out every reader, so that
// reading on (/dev/zero, /dev/urandom) could only exhaust memory. It
// follows the detection below: the first bytes a text file may begin
// with, the magic of PLY, 3DS, VIVID and OFF, a byte-order mark; and the
// size a binary STL gives itself in its header, which a stream has
// outgrown, or which could not be read within the limit.
bool no_format_can_start(const char *data, size_t size, size_t max_bytes) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
  // Bytes 1 .. n - 1 differ from `rest`, once there are n bytes to tell.
  auto differs = [&](const char *rest) {
    const size_t n = strlen(rest) + 1;
    return size >= n && memcmp(p + 1, rest, n - 1) != 0;
  };
  const unsigned char c = p[0];
  bool text_ruled_out;
  switch (c) {
    case 'p': text_ruled_out = differs("ly"); break;
    case 'M': text_ruled_out = differs("M"); break;
    case 'V': text_ruled_out = differs("IVID"); break;
    case 'O': text_ruled_out = differs("FF"); break;
    case 0xEF:  // a UTF-8 byte-order mark
      text_ruled_out = differs("\xBB\xBF");
      break;
    case 0xFE:  // UTF-16 byte-order marks
      text_ruled_out = differs("\xFF");
      break;
    case 0xFF: text_ruled_out = differs("\xFE"); break;
    default:
      // White space and comments may come first; then the words of the
      // table of first bytes, OFF keywords with their prefix letters, and
      // the OBJ statements the lenient look takes.
      text_ruled_out = !(is_space(c) || c == '#' || (c >= '0' && c <= '9') ||
                         (c && strchr("uvfgsoSCNnmlbcdt", c)));
      break;
  }
  if (!text_ruled_out) return false;
  if (size < 84) return false;
  uint32_t triangles;
  memcpy(&triangles, data + 80, 4);
  if (!machine_is_little_endian()) triangles = __builtin_bswap32(triangles);
  const uint64_t stl_size = 84 + 50 * uint64_t(triangles);
  return size > stl_size || stl_size > max_bytes;
}

// The most a stream may hold, in bytes: ORVEX_MAX_INPUT_MB megabytes, by
// default 1024.
size_t stream_limit_bytes() {
  const size_t default_mb = 1024;
  const char *v = getenv("ORVEX_MAX_INPUT_MB");
  if (!v || !*v) return default_mb << 20;
  char *end = nullptr;
  errno = 0;
  const unsigned long long mb = strtoull(v, &end, 10);
  if (*end || errno || mb == 0 || mb > (uint64_t(SIZE_MAX) >> 21) || v[0] == '-') {
    log_message(MessageKind::note,
                "ORVEX_MAX_INPUT_MB=%s is not a whole number of megabytes; the default of %zu "
                "holds\n",
                v, default_mb);
    return default_mb << 20;
  }
  return size_t(mb) << 20;
}

// A failure of the given kind, its message the `why` lines (each ending
// in a line break); returns false.
bool failed(ReadError &error, ReadFailure kind, int os_error, const std::string &why) {
  error.kind = kind;
  error.os_error = os_error;
  error.message = why;
  return false;
}

std::string errno_line(const char *what, const char *shown, int error) {
  return std::string(what) + " [" + shown + "]: " + strerror(error) + "\n";
}

// Opens the file (or standard input) and loads it whole into `in`, named
// `shown`; says in `error` what went wrong when it cannot.
bool load_input(const char *filename, bool from_stdin, const char *shown, InputBuffer &in,
                ReadError &error) {
  FILE *f = from_stdin ? stdin : fopen(filename, "rb");
  if (!f) {
    const int open_errno = errno;
    return failed(error, ReadFailure::cannot_open, open_errno,
                  errno_line("Can't open", shown, open_errno));
  }
  StreamLimits limits;
  limits.max_bytes = stream_limit_bytes();
  limits.hopeless = no_format_can_start;
  log_progress("Reading %s... ", shown);

  const bool loaded = in.load(f, limits);
  const int load_errno = errno;
  fclose(f);
  if (!loaded)
    return failed(error, ReadFailure::cannot_read, load_errno,
                  errno_line("Can't read", shown, load_errno));
  // A stream cut short by its first bytes goes on to the detection, which
  // says what they are.
  if (in.stopped() == InputBuffer::Stopped::at_limit) {
    return failed(error, ReadFailure::bad_content, 0,
                  "[" + std::string(shown) + "] is not a regular file and holds more than " +
                      std::to_string(limits.max_bytes >> 20) +
                      " MB, the most read from a stream (standard input, a pipe or a device); "
                      "ORVEX_MAX_INPUT_MB raises it\n");
  }
  return true;
}

// The format of the loaded file, Format::none for STL. False, with why in
// `error`, when no reader takes it.
bool detect_any_format(InputBuffer &in, Detection &d, ReadError &error) {
  d = detect_format(in, 0);
  // STL has no magic of its own, so it is tried only where no other reader
  // applies; a file that is no STL either gets a second, more lenient look.
  if (d.format == Format::none && stl_kind(in) == StlKind::none) {
    const std::string why = d.why;
    if (in.decode_utf16()) d = detect_format(in, 0);
    if (d.format == Format::none && stl_kind(in) == StlKind::none) d = detect_leniently(in);
    if (d.format == Format::none && stl_kind(in) == StlKind::none)
      return failed(error, ReadFailure::bad_content, 0, why);
  }
  return true;
}

// Reads the detected format into `mesh`; a file taken for OBJ, SM or ray
// that gives nothing is read again as the STL or OFF file it may be.
bool read_detected(const Detection &d, InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  if (d.format == Format::none) return read_stl(in, stl_kind(in), mesh, pending);
  const size_t first_vertex = mesh->vertices.size(), first_face = mesh->faces.size();
  auto read_nothing = [&] {
    return mesh->vertices.size() == first_vertex && mesh->faces.size() == first_face;
  };
  // An STL file begins with "solid", or with any header bytes, and may be
  // taken for OBJ or SM first: their messages wait until it is known
  // whether the file reads as STL (or OFF) instead.
  const bool may_be_stl =
      (d.format == Format::obj || d.format == Format::sm || d.format == Format::ray) &&
      stl_kind(in) != StlKind::none;
  if (may_be_stl || d.off_after_comments) in.hold_messages();
  bool ok = read_by_format(d, in, mesh, pending);
  // An OBJ file whose first comment begins with a ray word ("# Vertex
  // list") gives the ray reader nothing: it is read as the OBJ it is.
  Format read_as = d.format;
  if (ok && d.format == Format::ray && read_nothing()) {
    in.seek(d.obj_start);
    read_as = Format::obj;
    ok = read_obj(in, mesh, pending);
  }
  // Where the OBJ or SM reader made nothing of it, it is read as STL, or
  // as the OFF file its first word after the comments says it is.
  const bool made_nothing =
      (!ok || read_nothing()) && (read_as == Format::obj || read_as == Format::sm);
  const bool as_stl = made_nothing && may_be_stl;
  const bool as_off = made_nothing && !as_stl && read_as == Format::obj && d.off_after_comments;
  in.release_messages(!as_stl && !as_off);
  if (!as_stl && !as_off) return ok;
  mesh->vertices.resize(first_vertex);
  mesh->faces.resize(first_face);
  pending = PendingFaces();
  if (as_stl) return read_stl(in, stl_kind(in), mesh, pending);
  in.seek(d.off_start);
  return read_off(in, mesh, pending, d.off);
}

// Only a regular file goes to assimp, which opens it again by its name: a
// stream (standard input, a pipe, a device) could not be read twice, and
// assimp sets no limit to what it reads.
bool is_regular_file(const char *filename, bool from_stdin) {
  struct stat st;
  return !from_stdin && stat(filename, &st) == 0 && S_ISREG(st.st_mode);
}

// A file that no reader here recognised, read through assimp by its name
// (so that the buffers and textures it names resolve); where assimp cannot
// read it either, its reason joins the line of the unknown type.
ReadError read_foreign(const char *filename, const char *shown, Polyx *mesh, ReadError error) {
  const AssimpRead r = read_with_assimp(filename, shown, mesh);
  if (r.status == AssimpStatus::not_imported) {
    std::string why = error.message;
    if (!why.empty() && why.back() == '\n') why.pop_back();
    failed(error, ReadFailure::bad_content, 0,
           why + ", and assimp cannot read it: " + r.reason + "\n");
  } else if (r.status == AssimpStatus::bad_content) {
    failed(error, ReadFailure::bad_content, 0, r.reason);
  } else if (mesh->faces.empty()) {
    failed(error, ReadFailure::bad_content, 0,
           "No vertices or faces in [" + std::string(shown) + "]\n");
  } else {
    error = ReadError();
    log_progress("Done.\n");
  }
  return error;
}

// A file that a guessed reader failed on (`error`), read through assimp
// instead. Where assimp finds no triangles in it either, the guessed
// reader's failure stands, and `mesh` keeps what that reader read.
ReadError read_instead(const char *filename, const char *shown, Polyx *mesh,
                       const ReadError &error) {
  Polyx other;
  if (read_with_assimp(filename, shown, &other).status != AssimpStatus::read || other.faces.empty())
    return error;
  *mesh = std::move(other);
  log_progress("Done.\n");
  return ReadError();
}

// The read without the closing line of a failure's message.
ReadError read_into(const char *filename, const char *shown, Polyx *mesh) {
  ReadError error;
  const bool from_stdin = strcmp(filename, "-") == 0;
  InputBuffer in(shown);
  if (!load_input(filename, from_stdin, shown, in, error)) return error;
  Detection d;
  if (!detect_any_format(in, d, error)) {
    // Standard input keeps to the formats read here; an empty file, or one
    // cut short in a magic word, is no file of any format.
    const bool unknown = error.message.rfind("Unknown file type", 0) == 0;
    if (!is_regular_file(filename, from_stdin) || !unknown) return error;
    return read_foreign(filename, shown, mesh, error);
  }
  // OBJ and SM are guessed from a first letter or digit alone, which files
  // of other formats begin with too (GLB's "glTF", a count): where their
  // reader fails or makes nothing of such a file, assimp may read it. A
  // file whose comments an OFF keyword follows is OFF, and stays with the
  // OFF reader's verdict: assimp would allocate whatever its counts claim.
  const bool guessed = (d.format == Format::obj || d.format == Format::sm) &&
                       !d.off_after_comments && is_regular_file(filename, from_stdin);
  PendingFaces pending;
  if (!read_detected(d, in, mesh, pending)) {
    failed(error, ReadFailure::bad_content, 0, in.failure());
    return guessed ? read_instead(filename, shown, mesh, error) : error;
  }
  if (mesh->vertices.empty() && mesh->faces.empty()) {
    failed(error, ReadFailure::bad_content, 0,
           "No vertices or faces in [" + std::string(shown) + "]\n");
    return guessed ? read_instead(filename, shown, mesh, error) : error;
  }
  int shift = 0;
  std::string why;
  if (!pending.check(*mesh, shown, &shift, &why)) {
    failed(error, ReadFailure::bad_content, 0, why);
    return guessed ? read_instead(filename, shown, mesh, error) : error;
  }
  log_progress("Done.\n");
  pending.finish(mesh, shift);
  mend_stored_normals(mesh, shown);
  return error;
}

}  // namespace

ReadError read_mesh_into(const char *filename, Polyx *mesh) {
  if (!filename || !*filename) {
    ReadError error;
    failed(error, ReadFailure::cannot_open, ENOENT, "");
    return error;
  }
  const char *shown = strcmp(filename, "-") == 0 ? "standard input" : filename;
  ReadError error = read_into(filename, shown, mesh);
  if (error.kind != ReadFailure::none)
    error.message += "\nError reading file [" + std::string(shown) + "]\n";
  return error;
}

ReadResult read_mesh_file(const std::string &path) {
  ReadResult result;
  auto mesh = std::make_unique<Polyx>();
  result.error = read_mesh_into(path.c_str(), mesh.get());
  if (result.error.kind == ReadFailure::none) result.mesh = std::move(mesh);
  return result;
}

bool read_mesh_file(const char *filename, Polyx *mesh) {
  const ReadError error = read_mesh_into(filename, mesh);
  emit_message(MessageKind::error, error.message);
  return error.kind == ReadFailure::none;
}

}  // namespace polyx
