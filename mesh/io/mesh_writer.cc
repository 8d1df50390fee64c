/*
 * Writes a mesh to a named file or to standard output, in a format chosen from the name alone.
 * parse_write_name turns the name into settings and a bare target, and write_mesh_file checks the
 * mesh, opens the output and hands both to write_format, which calls the writer for that format.
 * The writers share one BufferedWriter, whose flush tells whether their output got through; only
 * then is the file committed. Failures travel as text in a WriteResult, and the overload that
 * takes pointers emits that text and reduces the result to a bool.
 */
#include "mesh/io/mesh_writer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "mesh/Polyx.h"
#include "mesh/io/buffered_writer.h"
#include "mesh/io/cc_writer.h"
#include "mesh/io/ply_writer.h"
#include "mesh/io/safe_file.h"
#include "mesh/io/text_writer.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

MeshFormat native_ply() {
  return machine_little_endian() ? MeshFormat::ply_little_endian : MeshFormat::ply_big_endian;
}

// Compared with the text from the last '.' over each literal's length, in
// this order; so ".C" takes every extension that begins with ".c".
const struct {
  const char *ext;
  MeshFormat format;
} extensions[] = {{".ply", MeshFormat::ply_little_endian},  // native order, fixed at run time
                  {".ray", MeshFormat::ray},
                  {".obj", MeshFormat::obj},
                  {".off", MeshFormat::off},
                  {".sm", MeshFormat::sm},
                  {".cc", MeshFormat::cc},
                  {".c++", MeshFormat::cc},
                  {".cpp", MeshFormat::cc},
                  {".C", MeshFormat::cc}};

// What a prefix changes in the settings. Only format reads the MeshFormat column of the table
// below; native_ply asks the machine instead, and normals and float_colors leave the format as it
// was.
enum class Effect { format, native_ply, normals, float_colors };

// Every prefix ends in its only colon, so none is the beginning of another and matching does not
// depend on the order. The help text does: an entry with null help is an alias of the nearest
// entry above that has one, so the first entry must have help.
const struct {
  const char *prefix;
  Effect effect;
  MeshFormat format;
  const char *help;
} prefixes[] = {
    {"norm:", Effect::normals, MeshFormat::ply_ascii, "write normals (computed when missing)"},
    {"cflt:", Effect::float_colors, MeshFormat::ply_ascii, "colours as floats, not bytes"},
    {"ply:", Effect::native_ply, MeshFormat::ply_ascii, "binary PLY, this machine's byte order"},
    {"ply_binary:", Effect::native_ply, MeshFormat::ply_ascii, nullptr},
    {"ply_binary_be:", Effect::format, MeshFormat::ply_big_endian, "binary PLY, big-endian"},
    {"be:", Effect::format, MeshFormat::ply_big_endian, nullptr},
    {"ply_binary_le:", Effect::format, MeshFormat::ply_little_endian, "binary PLY, little-endian"},
    {"le:", Effect::format, MeshFormat::ply_little_endian, nullptr},
    {"ply_ascii:", Effect::format, MeshFormat::ply_ascii, "text PLY"},
    {"ply_asc:", Effect::format, MeshFormat::ply_ascii, nullptr},
    {"ascii:", Effect::format, MeshFormat::ply_ascii, nullptr},
    {"asc:", Effect::format, MeshFormat::ply_ascii, nullptr},
    {"ray:", Effect::format, MeshFormat::ray, "ray-tracer scene"},
    {"obj:", Effect::format, MeshFormat::obj, "OBJ"},
    {"off:", Effect::format, MeshFormat::off, "OFF"},
    {"sm:", Effect::format, MeshFormat::sm, "SM"},
};

// Leaves ok at its default; only the end of a completed write sets it.
WriteResult failed(std::string message) {
  WriteResult r;
  r.message = std::move(message);
  return r;
}

// The failure of a write that had begun: the log line it ends was left
// open by "Writing ... ".
WriteResult write_failed(const char *call, int error, const char *shown) {
  return failed("\n" + std::string(call) + ": " + strerror(error) + "\nError writing " + shown +
                ".\n");
}

// The writers return nothing, so a failed write shows only when the caller flushes `out`. Normals
// and float colours reach the PLY and C++ writers alone: "norm:" before an OBJ name changes
// nothing in this call.
void write_format(BufferedWriter &out, Polyx *mesh, const WriteSettings &s) {
  switch (s.format) {
    case MeshFormat::ply_ascii: return write_ply_ascii(mesh, out, s.normals, s.float_colors);
    case MeshFormat::ply_big_endian:
    case MeshFormat::ply_little_endian:
      return write_ply_binary(mesh, out, s.format == MeshFormat::ply_big_endian, s.normals,
                              s.float_colors);
    case MeshFormat::ray: return write_ray(out, mesh);
    case MeshFormat::obj: return write_obj(out, mesh);
    case MeshFormat::off: return write_off(out, mesh);
    case MeshFormat::sm: return write_sm(out, mesh);
    case MeshFormat::cc:
      return write_cc(out, mesh, cc_identifier(s.target), s.normals, s.float_colors);
  }
}

// Per-vertex arrays from outside the readers could be short; writing them
// would read past their ends. Empty when they agree, else why.
std::string sizes_disagree(const Polyx &mesh) {
  const size_t nv = mesh.vertices.size();
  const char *what = nullptr;
  size_t n = 0;
  // Colours are looked at first, and one disagreement is enough to refuse: 5 colours on 8 vertices
  // give "Mesh has 5 colours for 8 vertices - not written".
  if (!mesh.colors.empty() && mesh.colors.size() != nv) {
    what = "colours", n = mesh.colors.size();
  } else if (!mesh.confidences.empty() && mesh.confidences.size() != nv) {
    what = "confidences", n = mesh.confidences.size();
  }
  if (!what) return "";
  return "Mesh has " + std::to_string(n) + " " + what + " for " + std::to_string(nv) +
         " vertices - not written\n";
}

}  // namespace

// The extension sets the format first, so that a prefix can override it. `filename` must not be
// null, and the target returned points into it, so the caller's string must outlive the settings.
WriteSettings parse_write_name(const char *filename) {
  WriteSettings s;
  s.format = native_ply();
  if (const char *dot = strrchr(filename, '.')) {
    for (const auto &e : extensions) {
      if (strncasecmp(dot, e.ext, strlen(e.ext)) == 0) {
        s.format = e.format == MeshFormat::ply_little_endian ? native_ply() : e.format;
        break;
      }
    }
  }
  // Each pass strips one prefix and searches the table afresh, so prefixes chain in any order and
  // the last one naming a format wins. "norm:cflt:ply_ascii:out.ply" starts as binary PLY, turns
  // on normals, then float colours, then becomes text PLY; the fourth pass matches nothing and
  // leaves "out.ply".
  for (bool more = true; more;) {
    more = false;
    for (const auto &p : prefixes) {
      const size_t n = strlen(p.prefix);
      if (strncasecmp(filename, p.prefix, n) != 0) continue;
      filename += n;
      more = true;
      switch (p.effect) {
        case Effect::normals: s.normals = true; break;
        case Effect::float_colors: s.float_colors = true; break;
        case Effect::native_ply: s.format = native_ply(); break;
        case Effect::format: s.format = p.format; break;
      }
      // Leaves the table loop; the breaks inside the switch end only the switch.
      break;
    }
  }
  s.target = filename;
  return s;
}

WriteResult write_mesh_file(const std::string &path, Polyx &mesh) {
  const char *filename = path.c_str();
  if (!*filename) return failed("");
  // This check and the next come before the file is opened, so a refused mesh leaves the target
  // untouched.
  if (mesh.vertices.empty()) return failed("Empty mesh - nothing to write!\n");
  const std::string disagree = sizes_disagree(mesh);
  if (!disagree.empty()) return failed(disagree);
  const WriteSettings s = parse_write_name(filename);
  // Compared after the prefixes are gone, so "ply_ascii:-" sends text PLY to standard output.
  const bool to_stdout = strcmp(s.target, "-") == 0;
  const char *shown = to_stdout ? "standard output" : s.target;
  // A file is written under a temporary name and takes the target's place
  // only when complete, so a failure part-way loses nothing that was there.
  SafeFile file;
  if (!to_stdout && !file.open(s.target)) {
    return failed(std::string(file.failed_call()) + ": " + strerror(file.error()) +
                  "\nError opening " + s.target + " for writing.\n");
  }
  log_progress("Writing %s... ", shown);

  BufferedWriter out(to_stdout ? stdout : file.stream());
  write_format(out, &mesh, s);
  // Standard output stays open for the rest of the program; it was flushed.
  if (!out.flush()) {
    file.abandon();
    return write_failed(out.failed_call(), out.error(), shown);
  }
  if (!to_stdout && !file.commit()) return write_failed(file.failed_call(), file.error(), shown);
  log_progress("Done.\n");
  WriteResult done;
  done.ok = true;
  return done;
}

bool write_mesh_file(const char *filename, Polyx *mesh) {
  if (!filename) return false;
  const WriteResult r = write_mesh_file(std::string(filename), *mesh);
  emit_message(MessageKind::error, r.message);
  return r.ok;
}

std::string write_formats_help() {
  std::string h =
      "Output format by extension: .ply binary PLY (this machine's byte order), .ray ray,\n"
      "  .obj OBJ, .off OFF, .sm SM, .cc/.cpp/.c++/.C (any .c...) C++ source;\n"
      "  any other name binary PLY. \"-\" is standard output.\n"
      "Prefixes in front of the name override the extension and can be chained\n"
      "  (norm:cflt:ply_ascii:out.ply):\n";
  // The header has no increment: the inner loop moves `i` past the entry and its aliases, to the
  // next entry with help.
  for (size_t i = 0; i < sizeof prefixes / sizeof prefixes[0];) {
    // Aliases follow the entry that carries the help.
    std::string names = prefixes[i].prefix;
    const char *help = prefixes[i].help;
    for (i++; i < sizeof prefixes / sizeof prefixes[0] && !prefixes[i].help; i++)
      names += std::string(" ") + prefixes[i].prefix;
    // Pads the names to 34 characters: "ply: ply_binary:" has 16 and gets 18 spaces. Longer lists
    // still get one space, which also keeps the unsigned subtraction from wrapping.
    h += "  " + names + std::string(names.size() < 34 ? 34 - names.size() : 1, ' ') + help + "\n";
  }
  return h;
}

bool Polyx::write_mesh(const char *filename) { return write_mesh_file(filename, this); }

}  // namespace polyx
