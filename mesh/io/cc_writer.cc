/*
 * Prints a mesh as compilable C++ through a BufferedWriter. The output has two halves that must
 * agree: first the static tables, then the statements that size the new mesh's arrays and copy the
 * tables in. The same conditions (normals, colors, nf) guard both halves, so no statement names a
 * table that was left out. Write errors are not checked here; the caller learns of them from the
 * writer's flush().
 */
#include "mesh/io/cc_writer.h"

#include <cstring>

#include "mesh/io/text_writer.h"

namespace polyx {

std::string cc_identifier(const char *filename) {
  const char *base = strrchr(filename, '/');
  base = base ? base + 1 : filename;
  const char *dot = strrchr(base, '.');
  std::string id(base, dot ? size_t(dot - base) : strlen(base));
  // Plain ASCII ranges keep the result independent of the locale. Only the last extension is cut,
  // so "a.b.cc" gives "a_b"; ".cc" gives an empty string, hence the test before id[0].
  for (char &c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) c = '_';
  }
  if (!id.empty() && id[0] >= '0' && id[0] <= '9') id.insert(0, 1, '_');
  return id;
}

namespace {

void float_table(BufferedWriter &out, const char *name, const vec *rows, size_t n) {
  out.printf("\tstatic const float %s[][3] = {\n", name);
  for (size_t i = 0; i < n; i++)
    out.printf("\t\t{ %.7g, %.7g, %.7g },\n", rows[i].x, rows[i].y, rows[i].z);
  out.text("\t};\n");
}

}  // namespace

void write_cc(BufferedWriter &out, Polyx *mesh, const std::string &identifier, bool normals,
              bool float_colors) {
  // Must come before the counts: nf read earlier would miss faces still held as strips or a grid,
  // and the face table would be dropped.
  mesh->ensure_faces();
  if (normals) mesh->ensure_normals();
  const size_t nv = mesh->vertices.size(), nf = mesh->faces.size();
  const bool colors = !mesh->colors.empty();

  out.text("#include <string.h>\n");
  out.text("#include \"Polyx.h\"\n\n");
  // The brace opens the function before the tables, so they are local to it and their fixed names
  // cannot clash between generated functions.
  out.printf("polyx::Polyx *make_%s()\n{", identifier.c_str());
  float_table(out, "vertdata", mesh->vertices.data(), nv);
  if (normals) float_table(out, "normdata", mesh->normals.data(), nv);
  if (colors) {
    if (float_colors) {
      out.text("\tstatic const float colordata[][3] = {\n");
      for (const Color &c : mesh->colors) out.printf("\t\t{ %.7g, %.7g, %.7g },\n", c.r, c.g, c.b);
    } else {
      out.text("\tstatic const unsigned char colordata[][3] = {\n");
      for (const Color &c : mesh->colors)
        out.printf("\t\t{ %d, %d, %d },\n", color_byte(c.r), color_byte(c.g), color_byte(c.b));
    }
    out.text("\t};\n");
  }
  if (nf) {
    out.text("\tstatic const int facedata[][3] = {\n");
    for (const Face &f : mesh->faces) out.printf("\t\t{ %d, %d, %d },\n", f[0], f[1], f[2]);
    out.text("\t};\n");
  }

  out.text("\n\tpolyx::Polyx *m = new polyx::Polyx;\n");
  out.printf("\tm->vertices.resize(%d);\n", int(nv));
  // The resize must precede this copy, which fills the whole array: 8 vertices take 8 * 3 floats,
  // 96 bytes.
  out.text("\tmemcpy(&m->vertices[0][0], vertdata, sizeof(vertdata));\n");
  if (colors) {
    out.printf("\tm->colors.resize(%d);\n", int(nv));
    if (float_colors) {
      out.text("\tmemcpy(&m->colors[0][0], colordata, sizeof(colordata));\n");
    } else {
      // The same 1/255 as the readers use for byte colours.
      out.printf("\tfor (int i = 0; i < %d; i++)\n", int(nv));
      out.text("\t\tfor (int j = 0; j < 3; j++)\n");
      out.text("\t\t\tm->colors[i][j] = colordata[i][j] * (1.0f / 255.0f);\n");
    }
  }
  if (normals) {
    out.printf("\tm->normals.resize(%d);\n", int(nv));
    out.text("\tmemcpy(&m->normals[0][0], normdata, sizeof(normdata));\n");
  }
  if (nf) {
    out.printf("\tm->faces.resize(%d);\n", int(nf));
    out.text("\tmemcpy(&m->faces[0][0], facedata, sizeof(facedata));\n");
  }
  out.text("\n\treturn m;\n");
  out.text("}\n");
}

}  // namespace polyx
