/*
 * Expands the draw option table into an array of descriptors, and checks, reads and stores options
 * through them. Text enters at set_option, which finds the descriptor, splits and parses the text,
 * checks the numbers and only then calls the descriptor's setter; a number enters at set_value and
 * takes the same check. Refusals come back as message strings, with empty meaning success, so
 * callers must test the result. The table is constant, and the only state changed is the caller's
 * DrawOptions.
 */
#include "lines/option_check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace orvex {

namespace {

#define ORVEX_NO_DEFAULT(...)
// A descriptor holds just a pointer to a matrix default, so the sixteen numbers need a static
// array; ORVEX_MATRIX_INFO reaches it by the same pasted name, such as light_direction_default.
#define ORVEX_MATRIX_DEFAULT(name, def, lo, hi, help) constexpr float name##_default[16] = def;
ORVEX_DRAW_OPTION_TABLE(ORVEX_NO_DEFAULT, ORVEX_NO_DEFAULT, ORVEX_NO_DEFAULT, ORVEX_NO_DEFAULT,
                        ORVEX_MATRIX_DEFAULT)
#undef ORVEX_NO_DEFAULT
#undef ORVEX_MATRIX_DEFAULT

// Whole numbers print as such (1000000, not 1e+06), others as %g does.
std::string number_text(double v) {
  char text[64];
  // Below 1e15 the digits and a sign fit the buffer easily. Infinity equals its own floor but
  // fails the size test, and NaN fails the comparison, so both go to %g.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    snprintf(text, sizeof text, "%.0f", v);
  else
    snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string outside(const OptionInfo &o, const std::string &value) {
  return std::string(o.name) + ": " + value + " is outside " + limits_text(o);
}

std::string matrix_shape(const OptionInfo &o) {
  return std::string(o.name) + ": expected 16 numbers (a 4 x 4 matrix, column-major)";
}

// A number that is well formed but does not fit is kept apart from bad text, so that it is
// reported as outside the limits.
enum class Parse { ok, malformed, too_large };

// The whole text as one number: no spaces, no sign '+', nothing after it.
Parse parse_number(std::string_view text, bool whole, double &value) {
  const char *begin = text.data(), *end = text.data() + text.size();
  std::from_chars_result r{};
  if (whole) {
    long long n = 0;
    r = std::from_chars(begin, end, n);
    value = double(n);
  } else {
    r = std::from_chars(begin, end, value);
  }
  // from_chars moves ptr past all matching characters even when the number does not fit, so twenty
  // nines are too_large, but twenty nines and an x are malformed. As a whole number, 1.5 stops at
  // the point and is malformed too.
  if (r.ec == std::errc::result_out_of_range && r.ptr == end) return Parse::too_large;
  return r.ec == std::errc() && r.ptr == end && !text.empty() ? Parse::ok : Parse::malformed;
}

}  // namespace

using Getter = double (*)(const DrawOptions &, int);
using Setter = void (*)(DrawOptions &, int, double);

// constexpr, so that the table is filled before any other file's statics run.
constexpr OptionInfo row(const char *name, OptionType type, double lo, double hi, const char *help,
                         int count, const float *matrix_default, double scalar_default, Getter get,
                         Setter set) {
  return OptionInfo{name, type, lo, hi, help, count, matrix_default, scalar_default, get, set};
}

// A field of one number: `read` is it as a double, `store` the value v
// cast to the field's type.
#define ORVEX_SCALAR_INFO(name, type, lo, hi, help, def, read, store) \
  row(                                                                \
      #name, type, lo, hi, help, 1, nullptr, def,                     \
      [](const DrawOptions &o, int) -> double { return read; },       \
      [](DrawOptions &o, int, double v) { o.name = store; }),
#define ORVEX_FLAG_INFO(name, def, help) \
  ORVEX_SCALAR_INFO(name, OptionType::flag, 0, 1, help, def, o.name, int(v))
#define ORVEX_INT_INFO(name, def, lo, hi, help) \
  ORVEX_SCALAR_INFO(name, OptionType::integer, lo, hi, help, def, o.name, int(v))
#define ORVEX_REAL_INFO(name, def, lo, hi, help) \
  ORVEX_SCALAR_INFO(name, OptionType::real, lo, hi, help, def, o.name, float(v))
// An enum class does not convert implicitly, hence the casts both ways; count is one past the
// highest style.
#define ORVEX_STYLE_INFO(name, Enum, def, count, help)                                          \
  ORVEX_SCALAR_INFO(name, OptionType::style, 0, (count)-1, help, double(int(def)), int(o.name), \
                    Enum(int(v)))
#define ORVEX_MATRIX_INFO(name, def, lo, hi, help)                     \
  row(                                                                 \
      #name, OptionType::matrix, lo, hi, help, 16, name##_default, 0,  \
      [](const DrawOptions &o, int i) -> double { return o.name[i]; }, \
      [](DrawOptions &o, int i, double v) { o.name[i] = float(v); }),

const OptionInfo draw_option_table[] = {ORVEX_DRAW_OPTION_TABLE(
    ORVEX_FLAG_INFO, ORVEX_INT_INFO, ORVEX_REAL_INFO, ORVEX_STYLE_INFO, ORVEX_MATRIX_INFO)};
const int num_draw_options = int(sizeof draw_option_table / sizeof draw_option_table[0]);

#undef ORVEX_FLAG_INFO
#undef ORVEX_INT_INFO
#undef ORVEX_REAL_INFO
#undef ORVEX_STYLE_INFO
#undef ORVEX_MATRIX_INFO
#undef ORVEX_SCALAR_INFO

// The six digits of %g hide float rounding: a limit of 0.1f is 0.100000001... as a double but
// prints as 0.1.
std::string limits_text(const OptionInfo &o) {
  return number_text(o.lo) + ".." + number_text(o.hi);
}

const OptionInfo *find_option(std::string_view name) {
  for (int i = 0; i < num_draw_options; i++)
    if (name == draw_option_table[i].name) return &draw_option_table[i];
  return nullptr;
}

std::string check_value(const OptionInfo &o, double value) {
  // A float field is checked as it would be stored: 0.1 is the limit 0.1f.
  const double v = o.whole() ? value : double(float(value));
  // NaN differs from its own floor, so without isfinite it would be called not an integer instead
  // of outside the limits.
  if (o.whole() && std::isfinite(v) && v != std::floor(v))
    return std::string(o.name) + ": " + number_text(v) + " is not an integer";
  // Written as a negation because NaN fails both comparisons and must be refused.
  if (!(v >= o.lo && v <= o.hi)) return outside(o, number_text(v));
  return "";
}

// Only the value is checked: index must already lie within 0..count-1. Scalar setters ignore it.
std::string set_value(DrawOptions &opts, const OptionInfo &o, int index, double value) {
  std::string error = check_value(o, value);
  if (error.empty()) o.set(opts, index, value);
  return error;
}

std::string set_option(DrawOptions &opts, std::string_view name, std::string_view text) {
  const OptionInfo *o = find_option(name);
  if (!o) return "DrawOptions has no option " + std::string(name);
  // A matrix's numbers are split at commas; a scalar's text is one piece.
  std::string_view pieces[16];
  int n = 0;
  for (size_t start = 0;; n++) {
    const size_t comma = o->count > 1 ? text.find(',', start) : std::string_view::npos;
    // Tested before storing, so a seventeenth piece is refused rather than written past the array.
    if (n == o->count) return matrix_shape(*o);
    pieces[n] = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The loop leaves n at the last piece's index: 15 commas end it at 15, and the increment makes
  // 16.
  if (++n != o->count) return matrix_shape(*o);
  // A flag also reads as a word: --set mend_mesh=false.
  if (o->type == OptionType::flag && (text == "true" || text == "false")) {
    // Needs no check_value, since 0 and 1 are a flag's limits.
    o->set(opts, 0, text == "true" ? 1 : 0);
    return "";
  }
  double values[16];
  for (int i = 0; i < n; i++) {
    switch (parse_number(pieces[i], o->whole(), values[i])) {
      case Parse::ok: break;
      case Parse::too_large: return outside(*o, std::string(pieces[i]));
      case Parse::malformed:
        if (o->count > 1) return matrix_shape(*o);
        return std::string(o->name) + ": " + std::string(text) +
               (o->whole() ? " is not an integer" : " is not a number");
    }
  }
  for (int i = 0; i < n; i++)
    if (std::string error = check_value(*o, values[i]); !error.empty()) return error;
  // Stored only after every number has passed, so a bad sixteenth number cannot leave a matrix
  // half replaced.
  for (int i = 0; i < n; i++) o->set(opts, i, values[i]);
  return "";
}

std::string check_draw_options(const DrawOptions &opts) {
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &o = draw_option_table[i];
    for (int k = 0; k < o.count; k++)
      if (std::string error = check_value(o, o.get(opts, k)); !error.empty()) return error;
  }
  return "";
}

}  // namespace orvex
