// Vector files of a frame's line drawing. Sections:
//   [page]    the page size and the mapping of image pixels onto it
//   [svg]     SVG written as plain XML: Inkscape layers, clip paths, raster
//   [pdf]     PDF through cairo
//   [entry]   checks, the drawing, the stream or the file
#include "render/vector_export.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lines/line_pass.h"
#include "mesh/io/safe_file.h"
#include "render/line_drawing.h"
#include "render/mesh_coverage.h"

namespace orvex {

using namespace polyx;

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

double dash_on(float width) { return 4.0 * std::max(1.0f, width); }
double dash_off(float width) { return 3.0 * std::max(1.0f, width); }

bool needs_clip(const LineDrawing &d, PartClip clip) {
  for (const LineLayer &l : d.layers)
    for (const LinePart &p : l.parts) {
      if (p.clip == clip && !p.paths.empty()) return true;
      if (clip == PartClip::outside_mesh)
        for (const StyledPath &path : p.paths)
          if (path.style.off_mesh_only) return true;
    }
  return false;
}

// ---------------------------------------------------------------- [page]

// The page: its size in its own units (SVG user units are the image's
// pixels; a PDF page is in points) and where the image goes on it.
struct Page {
  bool mm = false;
  double width_mm = 0, height_mm = 0;
};

Page page_of(const VectorInput &in) {
  Page p;
  if (in.page_mm[0] > 0 && in.page_mm[1] > 0) {
    p.mm = true;
    p.width_mm = in.page_mm[0];
    p.height_mm = in.page_mm[1];
  }
  return p;
}

// ---------------------------------------------------------------- [svg]

// The background as a cairo image, top row first.
cairo_surface_t *background_image(const VectorInput &in) {
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, in.width, in.height);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return img;
  cairo_surface_flush(img);
  unsigned char *data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < in.height; y++) {
    const unsigned char *src = in.background_rgb + (size_t)(in.height - 1 - y) * in.width * 3;
    uint32_t *dst = reinterpret_cast<uint32_t *>(data + (size_t)y * stride);
    for (int x = 0; x < in.width; x++)
      dst[x] = (uint32_t)src[3 * x] << 16 | (uint32_t)src[3 * x + 1] << 8 | src[3 * x + 2];
  }
  cairo_surface_mark_dirty(img);
  return img;
}

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_bytes(void *closure, const unsigned char *data, unsigned int length) {
  return fwrite(data, 1, length, static_cast<FILE *>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                         : CAIRO_STATUS_WRITE_ERROR;
}

std::string base64(const std::string &bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = (uint32_t)(unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (uint32_t)(unsigned char)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

std::string xml_escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void svg_points(FILE *f, const Polyline &p) {
  for (size_t i = 0; i < p.xy.size(); i += 2)
    fprintf(f, "%s%.3f %.3f", i == 0 ? "M" : " L", p.xy[i], p.xy[i + 1]);
  if (p.closed) fputs(" Z", f);
}

// The clip paths: the covered pixels' outline with the image's frame
// around it, even-odd, is what lies off the mesh; the outline alone what
// lies on it. The mesh is drawn without antialiasing, so what it covers
// ends at pixel edges, and a clip along them leaves of the silhouette's
// stroke exactly the pixels that the frame shows. Offsetting the stroke to
// its outer half would give smooth curves, but off the mesh's stepped
// outline by up to a pixel all along it, and it could not follow the
// places where another part of the mesh covers the stroke.
void svg_clips(FILE *f, const VectorInput &in, const LineDrawing &d, const char *prefix) {
  const bool outside = needs_clip(d, PartClip::outside_mesh);
  const bool on = needs_clip(d, PartClip::on_mesh);
  if (!outside && !on) return;
  const std::vector<Polyline> outline =
      coverage_outline(coverage_from_depth(in.depth, in.width, in.height));
  fputs("<defs>\n", f);
  for (const bool off_mesh : {true, false}) {
    if (off_mesh ? !outside : !on) continue;
    fprintf(f,
            "<clipPath id=\"%s%s\" clipPathUnits=\"userSpaceOnUse\"><path clip-rule=\"evenodd\" "
            "d=\"",
            prefix, off_mesh ? "off-mesh" : "on-mesh");
    if (off_mesh) fprintf(f, "M0 0 H%d V%d H0 Z ", in.width, in.height);
    for (const Polyline &loop : outline) {
      for (size_t i = 0; i < loop.xy.size(); i += 2)
        fprintf(f, "%s%g %g", i == 0 ? "M" : " L", loop.xy[i], loop.xy[i + 1]);
      fputs(" Z ", f);
    }
    fputs("\"/></clipPath>\n", f);
  }
  fputs("</defs>\n", f);
}

bool svg_background(FILE *f, const VectorInput &in, const char *prefix, std::string *error) {
  cairo_surface_t *img = background_image(in);
  std::string png;
  const bool ok =
      cairo_surface_status(img) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_write_to_png_stream(img, append_bytes, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  if (!ok) {
    *error = "cannot encode the background image";
    return false;
  }
  fprintf(f,
          "<g inkscape:groupmode=\"layer\" id=\"%slayer-shading\" inkscape:label=\"shading\">\n"
          "<image id=\"%sbackground\" x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" "
          "xlink:href=\"data:image/png;base64,%s\"/>\n</g>\n",
          prefix, prefix, in.width, in.height, base64(png).c_str());
  return true;
}

void svg_part(FILE *f, LineKind kind, const LinePart &part, const char *prefix,
              VectorReport &report) {
  fprintf(f, "<g inkscape:groupmode=\"layer\" id=\"%s%s\" inkscape:label=\"%s\"", prefix,
          xml_escape(line_copy_id(kind, part.copy)).c_str(),
          xml_escape(line_copy_label(part.copy)).c_str());
  if (part.clip != PartClip::none)
    fprintf(f, " clip-path=\"url(#%s%s)\"", prefix,
            part.clip == PartClip::outside_mesh ? "off-mesh" : "on-mesh");
  // The group as a whole multiplies into what lies under it, as GL's
  // (GL_DST_COLOR, GL_ZERO) blending does.
  if (part.multiply) fputs(" style=\"mix-blend-mode:multiply\"", f);
  fputs(">\n", f);
  for (const StyledPath &p : part.paths) {
    const PathStyle &s = p.style;
    fprintf(f, "<path stroke=\"#%02x%02x%02x\" stroke-width=\"%g\"",
            (int)std::lround(s.rgb[0] * 255), (int)std::lround(s.rgb[1] * 255),
            (int)std::lround(s.rgb[2] * 255), s.width);
    if (s.opacity < 1) fprintf(f, " stroke-opacity=\"%.3g\"", s.opacity);
    if (s.round_caps) fputs(" stroke-linecap=\"round\"", f);
    if (s.dashed) fprintf(f, " stroke-dasharray=\"%g %g\"", dash_on(s.width), dash_off(s.width));
    if (s.off_mesh_only) fprintf(f, " clip-path=\"url(#%soff-mesh)\"", prefix);
    fputs(" d=\"", f);
    svg_points(f, p.line);
    fputs("\"/>\n", f);
    report.paths++;
    report.points += p.line.points();
  }
  fputs("</g>\n", f);
}

// One view's clips, shading and layers; `prefix` keeps its ids apart from
// the other view's.
bool svg_view(FILE *f, const VectorInput &in, const LineDrawing &d, const char *prefix,
              VectorReport &report, std::string *error) {
  svg_clips(f, in, d, prefix);
  if (in.background_rgb && !in.plot && !svg_background(f, in, prefix, error)) return false;
  for (const LineLayer &layer : d.layers) {
    fprintf(f,
            "<g inkscape:groupmode=\"layer\" id=\"%slayer-%s\" inkscape:label=\"%s\" "
            "fill=\"none\" stroke-linejoin=\"round\">\n",
            prefix, xml_escape(line_kind_names(layer.kind).name).c_str(),
            xml_escape(line_kind_names(layer.kind).label).c_str());
    for (const LinePart &part : layer.parts) svg_part(f, layer.kind, part, prefix, report);
    fputs("</g>\n", f);
  }
  return true;
}

// The dual viewport's main view in its framed inset, over the second view:
// the frame clears the inset before drawing into it, so the square hides
// what lies under it.
bool svg_inset(FILE *f, const VectorInput &outer, const VectorInput &in, const LineDrawing &d,
               VectorReport &report, std::string *error) {
  const int s = outer.inset[2], x = outer.inset[0], y = outer.height - outer.inset[1] - s;
  fprintf(f,
          "<g inkscape:groupmode=\"layer\" id=\"view-main\" inkscape:label=\"main view\">\n"
          "<defs><clipPath id=\"inset\" clipPathUnits=\"userSpaceOnUse\">"
          "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"/></clipPath></defs>\n"
          "<rect id=\"inset-frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
          "fill=\"#000000\"/>\n"
          "<g transform=\"translate(%d %d)\"><g clip-path=\"url(#inset)\">\n"
          "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
          s, s, x - 1, y - 1, s + 2, s + 2, x, y, s, s);
  if (!svg_view(f, in, d, "main-", report, error)) return false;
  fputs("</g></g>\n</g>\n", f);
  return true;
}

bool write_svg(FILE *f, const VectorInput &in, const LineDrawing &d, const VectorInput *inset_in,
               const LineDrawing *inset, VectorReport &report, std::string *error) {
  const Page page = page_of(in);
  char size[128];
  if (page.mm)
    snprintf(size, sizeof size, "width=\"%gmm\" height=\"%gmm\"", page.width_mm, page.height_mm);
  else
    snprintf(size, sizeof size, "width=\"%d\" height=\"%d\"", in.width, in.height);
  fprintf(f,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
          "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" %s "
          "viewBox=\"0 0 %d %d\">\n",
          size, in.width, in.height);
  if (!inset) {
    if (!svg_view(f, in, d, "", report, error)) return false;
  } else {
    fputs("<g inkscape:groupmode=\"layer\" id=\"view-second\" inkscape:label=\"second view\">\n",
          f);
    if (!svg_view(f, in, d, "second-", report, error)) return false;
    fputs("</g>\n", f);
    if (!svg_inset(f, in, *inset_in, *inset, report, error)) return false;
  }
  fputs("</svg>\n", f);
  return true;
}

// ---------------------------------------------------------------- [pdf]

void cairo_polyline(cairo_t *cr, const Polyline &p) {
  cairo_new_path(cr);
  cairo_move_to(cr, p.xy[0], p.xy[1]);
  for (size_t i = 2; i < p.xy.size(); i += 2) cairo_line_to(cr, p.xy[i], p.xy[i + 1]);
  if (p.closed) cairo_close_path(cr);
}

// Sets the clip of a part: the same regions as the SVG's clip paths.
void cairo_part_clip(cairo_t *cr, const VectorInput &in, const std::vector<Polyline> &outline,
                     PartClip clip) {
  cairo_new_path(cr);
  if (clip == PartClip::outside_mesh) cairo_rectangle(cr, 0, 0, in.width, in.height);
  for (const Polyline &loop : outline) {
    cairo_move_to(cr, loop.xy[0], loop.xy[1]);
    for (size_t i = 2; i < loop.xy.size(); i += 2) cairo_line_to(cr, loop.xy[i], loop.xy[i + 1]);
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
}

// One view: its shading and its lines, each part with its clip.
void pdf_view(cairo_t *cr, const VectorInput &in, const LineDrawing &d, VectorReport &report) {
  if (in.background_rgb && !in.plot) {
    cairo_surface_t *img = background_image(in);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(img);
  }
  std::vector<Polyline> outline;
  if (needs_clip(d, PartClip::outside_mesh) || needs_clip(d, PartClip::on_mesh))
    outline = coverage_outline(coverage_from_depth(in.depth, in.width, in.height));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const LineLayer &layer : d.layers)
    for (const LinePart &part : layer.parts) {
      if (part.paths.empty()) continue;
      cairo_save(cr);
      if (part.clip != PartClip::none) cairo_part_clip(cr, in, outline, part.clip);
      cairo_set_operator(cr, part.multiply ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
      for (const StyledPath &p : part.paths) {
        const PathStyle &s = p.style;
        if (s.off_mesh_only) {
          cairo_save(cr);
          cairo_part_clip(cr, in, outline, PartClip::outside_mesh);
        }
        cairo_polyline(cr, p.line);
        cairo_set_source_rgba(cr, s.rgb[0], s.rgb[1], s.rgb[2], s.opacity);
        cairo_set_line_width(cr, s.width);
        cairo_set_line_cap(cr, s.round_caps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        const double dashes[2] = {dash_on(s.width), dash_off(s.width)};
        cairo_set_dash(cr, dashes, s.dashed ? 2 : 0, 0);
        cairo_stroke(cr);
        if (s.off_mesh_only) cairo_restore(cr);
        report.paths++;
        report.points += p.line.points();
      }
      cairo_restore(cr);
    }
}

// Each view of the dual viewport is a group of its own, named by an
// outline entry; the main view lies in its framed
// inset, which hides what lies under it.
void pdf_dual(cairo_t *cr, cairo_surface_t *surface, const VectorInput &in, const LineDrawing &d,
              const VectorInput &inset_in, const LineDrawing &inset, VectorReport &report) {
  const int s = in.inset[2], x = in.inset[0], y = in.height - in.inset[1] - s;
  // An outline entry names each view and leads to its corner.
  const std::string corner = "page=1 pos=[" + std::to_string(x) + " " + std::to_string(y) + "]";
  cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "second view", "page=1 pos=[0 0]",
                                cairo_pdf_outline_flags_t(0));
  cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "main view", corner.c_str(),
                                cairo_pdf_outline_flags_t(0));
  cairo_push_group(cr);
  pdf_view(cr, in, d, report);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);

  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, x - 1, y - 1, s + 2, s + 2);
  cairo_fill(cr);
  cairo_translate(cr, x, y);
  cairo_rectangle(cr, 0, 0, s, s);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  pdf_view(cr, inset_in, inset, report);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool write_pdf(FILE *f, const VectorInput &in, const LineDrawing &d, const VectorInput *inset_in,
               const LineDrawing *inset, VectorReport &report, std::string *error) {
  const Page page = page_of(in);
  // One point per pixel unless a page size is given.
  const double pw = page.mm ? page.width_mm * kPointsPerMm : in.width;
  const double ph = page.mm ? page.height_mm * kPointsPerMm : in.height;
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(write_bytes, f, pw, ph);
  cairo_t *cr = cairo_create(surface);
  const double scale = std::min(pw / in.width, ph / in.height);
  cairo_translate(cr, (pw - scale * in.width) / 2, (ph - scale * in.height) / 2);
  cairo_scale(cr, scale, scale);
  if (inset)
    pdf_dual(cr, surface, in, d, *inset_in, *inset, report);
  else
    pdf_view(cr, in, d, report);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- [entry]

bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
  return true;
}

// What the frame shows that the drawing cannot: white lines on a page
// with nothing under them.
void note_unseen(const VectorInput &in, LineDrawing &d) {
  if (in.background_rgb || in.plot) return;
  for (const LineLayer &layer : d.layers) {
    bool white = false;
    for (const LinePart &part : layer.parts)
      for (const StyledPath &p : part.paths) white |= invisible_on_paper(p.style);
    if (white)
      d.notes.push_back(std::string(line_kind_names(layer.kind).label) +
                        ": white lines, invisible on white paper without the shading under them");
  }
}

// The dual viewport's main view as a drawing of its own: the inset's
// square cut out of the frame's rasters, with the main view's matrices.
struct InsetView {
  VectorInput in;
  int viewport[4] = {0, 0, 0, 0};
  std::vector<float> depth, band[2];
  std::vector<unsigned char> background;
};

template <class T>
std::vector<T> crop(const T *image, int width, int channels, int x, int y, int size) {
  std::vector<T> out((size_t)size * size * channels);
  for (int r = 0; r < size; r++)
    std::copy_n(image + ((size_t)(y + r) * width + x) * channels, (size_t)size * channels,
                out.begin() + (size_t)r * size * channels);
  return out;
}

// Fills `v` in place: its input points into its own rasters.
void inset_view(const VectorInput &outer, InsetView &v) {
  const int x = outer.inset[0], y = outer.inset[1], s = outer.inset[2];
  v.in = outer;
  v.in.dual = false;
  v.in.width = v.in.height = s;
  v.viewport[2] = v.viewport[3] = s;
  v.in.viewport = v.viewport;
  v.in.modelview = outer.inset_modelview;
  v.in.projection = outer.inset_projection;
  v.depth = crop(outer.depth, outer.width, 1, x, y, s);
  v.in.depth = v.depth.data();
  if (outer.background_rgb) {
    v.background = crop(outer.background_rgb, outer.width, 3, x, y, s);
    v.in.background_rgb = v.background.data();
  }
  for (int which = 0; which < 2; which++)
    if (outer.band_darkness[which]) {
      v.band[which] = crop(outer.band_darkness[which], outer.width, 1, x, y, s);
      v.in.band_darkness[which] = v.band[which].data();
    }
}

// Why `in` cannot be drawn as `format`, or "".
std::string input_problem(const std::string &format, const VectorInput &in) {
  if (format != "svg" && format != "pdf") return "no vector writer for ." + format;
  // cairo's image and page sizes stop at 32767.
  if (!in.pass || !in.modelview || !in.projection || !in.viewport || !in.depth || in.width <= 0 ||
      in.height <= 0 || in.width > 32767 || in.height > 32767 || in.viewport[2] <= 0 ||
      in.viewport[3] <= 0)
    return "incomplete frame (pass, matrices, viewport, depth or size missing)";
  // The depth and background rasters are the viewport's pixels.
  if (in.viewport[2] != in.width || in.viewport[3] != in.height)
    return "the image size differs from the viewport's";
  if (in.dual && (in.plot || !in.inset_modelview || !in.inset_projection || in.inset[2] <= 0 ||
                  in.inset[0] < 1 || in.inset[1] < 1 || in.inset[0] + in.inset[2] >= in.width ||
                  in.inset[1] + in.inset[2] >= in.height))
    return in.plot ? "the dual viewport has no plotter drawing"
                   : "the dual viewport's inset is missing or off the image";
  if (in.plot && !(in.plot_tolerance >= 0))
    return "the plot tolerance must be a number of pixels, 0 or more";
  return "";
}

}  // namespace

bool write_vector_stream(FILE *f, const std::string &format, const VectorInput &in,
                         std::string *error, VectorReport *report_out) {
  std::string scratch;
  if (!error) error = &scratch;
  *error = input_problem(format, in);
  if (!error->empty()) return false;
  VectorReport report;
  LineDrawing drawing = build_line_drawing(in);
  note_unseen(in, drawing);
  if (in.plot) prepare_for_plot(drawing, in.plot_tolerance, in.plot_keep_short_paths, report);
  report.notes = drawing.notes;
  InsetView inset;
  LineDrawing inset_drawing;
  if (in.dual) {
    inset_view(in, inset);
    inset_drawing = build_line_drawing(inset.in);
    note_unseen(inset.in, inset_drawing);
    for (const std::string &note : inset_drawing.notes)
      if (std::find(report.notes.begin(), report.notes.end(), note) == report.notes.end())
        report.notes.push_back(note);
  }
  const VectorInput *inset_in = in.dual ? &inset.in : nullptr;
  const LineDrawing *inset_d = in.dual ? &inset_drawing : nullptr;

  errno = 0;
  bool ok = format == "svg" ? write_svg(f, in, drawing, inset_in, inset_d, report, error)
                            : write_pdf(f, in, drawing, inset_in, inset_d, report, error);
  int e = errno;
  if (ok && !ferror(f) && fflush(f) != 0) e = errno;
  // A full disk, or a pipe whose reader went away: the stream's errno says
  // more than cairo's "write error".
  if (ferror(f)) {
    *error = std::string("fwrite: ") + strerror(e ? e : EIO);
    ok = false;
  }
  if (ok && report_out) *report_out = std::move(report);
  return ok;
}

bool write_vector_drawing(const std::string &path, const VectorInput &in, std::string *error,
                          VectorReport *report) {
  std::string scratch;
  if (!error) error = &scratch;
  const bool svg = ends_with(path, ".svg");
  if (!svg && !ends_with(path, ".pdf")) {
    *error = path + ": the name must end in .svg or .pdf";
    return false;
  }
  const std::string format = svg ? "svg" : "pdf";
  // Checked first, so that a FIFO is not opened for nothing.
  *error = input_problem(format, in);
  if (!error->empty()) {
    *error = path + ": " + *error;
    return false;
  }
  // A regular file is written beside the target and renamed, so a failure
  // leaves no partial file; a FIFO or device is written directly.
  SafeFile file;
  if (!file.open(path, "." + format)) {
    *error = path + ": " + file.why();
    return false;
  }
  if (!write_vector_stream(file.stream(), format, in, error, report)) {
    file.abandon();
    *error = path + ": " + *error;
    return false;
  }
  if (!file.commit()) {
    *error = path + ": " + file.why();
    return false;
  }
  return true;
}

}  // namespace orvex
