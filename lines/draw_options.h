// DrawOptions: every setting of how a mesh is drawn, as one plain value.
// The viewer keeps the one instance that its panel and keys bind to; the
// line kinds, the shading and the frame read a const reference, so any
// front end (the offscreen renderer, scripts) draws from its own copy.
// The fields, their defaults and their limits are those of the table in
// lines/option_table.h; lines/option_check.h checks and sets them by name.
#pragma once

#include "lines/draw_styles.h"
#include "lines/option_table.h"

namespace orvex {

struct DrawOptions {
  // Flags are ints holding 0 or 1 so that panel check boxes and keys share them.
#define ORVEX_FLAG_FIELD(name, def, help) int name = def;
#define ORVEX_INT_FIELD(name, def, lo, hi, help) int name = def;
#define ORVEX_REAL_FIELD(name, def, lo, hi, help) float name = def;
#define ORVEX_STYLE_FIELD(name, Enum, def, count, help) Enum name = def;
#define ORVEX_MATRIX_FIELD(name, def, lo, hi, help) float name[16] = def;
  ORVEX_DRAW_OPTION_TABLE(ORVEX_FLAG_FIELD, ORVEX_INT_FIELD, ORVEX_REAL_FIELD, ORVEX_STYLE_FIELD,
                          ORVEX_MATRIX_FIELD)
#undef ORVEX_FLAG_FIELD
#undef ORVEX_INT_FIELD
#undef ORVEX_REAL_FIELD
#undef ORVEX_STYLE_FIELD
#undef ORVEX_MATRIX_FIELD
};

// True when the mesh is drawn grey or lit, which turns some lines white or paler.
inline bool grey_or_lit(const DrawOptions &opts) {
  return opts.mesh_style == MeshStyle::gray || opts.lighting_style != LightingStyle::none;
}

}  // namespace orvex
