#include "viewer/view_file.h"

#include "lines/view.h"
#include "viewer/arcball_widget.h"
#include "viewer/mouse.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

void reset_view() {
  stop_spinning();
  viewer.xf = initial_view_xf(viewer.view_filename, viewer.mesh->bounding_sphere,
                              viewer.options.field_of_view, viewer.scales.length_exponent);
  follow_main_camera();
  // The panel's "Direction" control edits light_direction in place.
  arcball_reset(viewer.options.light_direction);
}

// The file is in the units of the mesh file, whatever rescaling drew it.
void save_view() {
  write_view_file(viewer.view_filename, rescale_view(viewer.xf, -viewer.scales.length_exponent));
}

}  // namespace orvex
