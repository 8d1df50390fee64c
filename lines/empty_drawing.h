// A frame that shows nothing at all: its line pass found no line and the
// mesh is drawn white on the white background. Every front end says so
// once, with the reason no line was found, so that a blank picture is not
// taken for a drawing that failed.
#pragma once

#include <string>

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/polyx_names.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

// Why a frame's line pass found no line.
enum class NoLineReason {
  no_faces,        // nothing for a line to lie on
  no_shared_edge,  // no edge, or hardly any, is shared by two faces: the faces
                   // have vertices of their own (an unwelded mesh)
  flat,            // every face in one plane: no contour from any view
  none_in_view,    // the chosen line kinds have no line in this view
};

// Whether every vertex of the faces lies in one plane, within a millionth
// of the mesh's size: a flat mesh, whose normal never turns, has no contour
// from any view and no curvature for the other kinds.
bool mesh_is_flat(const Polyx &mesh);

// The reason for a mesh whose frame found no line.
NoLineReason no_line_reason(const Polyx &mesh);

// Whether the pass draws anything: a batch holding a point, or the
// texture-mapped contours, which a texture draws on the mesh.
bool pass_draws_lines(const LinePassState &pass);

// Whether the mesh itself shows against the background of a frame drawn
// with opts: any style but plain white (grey shows on the lighter grey),
// any lighting, its edges or direction fields, or the points that stand for
// a mesh without faces.
bool mesh_shows(const Polyx &mesh, const DrawOptions &opts);

// The note for a frame that shows nothing, one line without its line break;
// empty when the pass draws a line or the mesh shows. Reads the mesh as a
// frame does; the reason is looked for only when there is a note to give.
std::string empty_drawing_note(const Polyx &mesh, const DrawOptions &opts,
                               const LinePassState &pass);

}  // namespace orvex
