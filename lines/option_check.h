// The draw options by name, from the table in lines/option_table.h: one
// descriptor per option, the range check, and setting an option from text
// (orvex-render's --set) or from a number (Python). Every refusal is one
// line that names the option, in one form:
//   "num_isophotes: 1000000 is outside 1..100"
//   "mesh_style: x is not an integer"       "sc_thresh: x is not a number"
//   "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)"
//   "DrawOptions has no option nosuch"
#pragma once

#include <string>
#include <string_view>

#include "lines/draw_options.h"

namespace orvex {

enum class OptionType {
  flag,     // int, 0 or 1
  integer,  // int
  real,     // float
  style,    // an enum class, numbered 0..hi
  matrix,   // float[16]
};

// One option of DrawOptions. Numbers pass as doubles, which hold every
// value of an int or float field exactly.
struct OptionInfo {
  const char *name;
  OptionType type;
  double lo, hi;  // inclusive; for a matrix, of each number
  const char *help;
  int count;                    // numbers in the field: 16 for a matrix, else 1
  const float *matrix_default;  // the table's default of a matrix, else null
  double scalar_default;        // the table's default of the others
  double (*get)(const DrawOptions &, int index);
  // Stores a value that check_value has accepted.
  void (*set)(DrawOptions &, int index, double value);

  // Whether the field holds whole numbers (flags, counts, styles).
  bool whole() const { return type != OptionType::real && type != OptionType::matrix; }
};

// The table, in the order of the struct's fields.
extern const OptionInfo draw_option_table[];
extern const int num_draw_options;

// The limits as the messages write them: "1..100", "0..0.1".
std::string limits_text(const OptionInfo &option);

// The option of that name, or null.
const OptionInfo *find_option(std::string_view name);

// Empty when `value` may be stored in one number of the option; else the
// message saying why not (outside the limits, not whole, not finite).
std::string check_value(const OptionInfo &option, double value);

// Sets number `index` of the option after checking it; the message of
// check_value, with `opts` unchanged, when it is refused.
std::string set_value(DrawOptions &opts, const OptionInfo &option, int index, double value);

// Sets the named option from its text: a whole number for flags (or true
// and false), counts and styles, a number for the others, 16 comma-separated numbers for a matrix.
// Empty on success; else the message, with `opts` unchanged.
std::string set_option(DrawOptions &opts, std::string_view name, std::string_view text);

// The message of the first option outside its limits, or empty when all are within.
std::string check_draw_options(const DrawOptions &opts);

// Limits by field name for code that binds a field directly (the panel's
// spinners and sliders): option_limits::num_isophotes.lo ...
template <class T>
struct OptionRange {
  T lo, hi;
};
namespace option_limits {
#define ORVEX_NO_LIMITS(...)
#define ORVEX_INT_LIMITS(name, def, lo, hi, help) constexpr OptionRange<int> name{lo, hi};
#define ORVEX_REAL_LIMITS(name, def, lo, hi, help) constexpr OptionRange<float> name{lo, hi};
ORVEX_DRAW_OPTION_TABLE(ORVEX_NO_LIMITS, ORVEX_INT_LIMITS, ORVEX_REAL_LIMITS, ORVEX_NO_LIMITS,
                        ORVEX_NO_LIMITS)
#undef ORVEX_NO_LIMITS
#undef ORVEX_INT_LIMITS
#undef ORVEX_REAL_LIMITS
}  // namespace option_limits

}  // namespace orvex
