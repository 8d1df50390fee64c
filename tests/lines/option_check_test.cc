/*
 * Tests the table that describes the DrawOptions fields and the functions that look up, check and
 * set an option by name. The first tests hold the table against a default-constructed DrawOptions,
 * the struct's size and limits written out by hand. The rest feed text through set_option, or
 * write bad values straight into the struct, and compare the returned message: an empty string
 * means success, and other text must match to the letter. Each test builds its own DrawOptions, so
 * no test depends on another.
 */
#include "lines/option_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace orvex;

namespace {

// The table's own defaults, not read back through the struct.
TEST(OptionTable, DefaultsAreThoseOfADefaultDrawOptions) {
  const DrawOptions d;
  // Stops here if the table is too short, since the loop below would pass on an empty one.
  ASSERT_GT(num_draw_options, 40);
  std::set<std::string> names;
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &o = draw_option_table[i];
    SCOPED_TRACE(o.name);
    // insert() gives false in second for a name already seen, so a duplicate row fails here.
    EXPECT_TRUE(names.insert(o.name).second);
    EXPECT_LE(o.lo, o.hi);
    EXPECT_STRNE(o.help, "");
    if (o.type == OptionType::matrix) {
      // Fatal, unlike the checks around it, because the next line indexes this pointer.
      ASSERT_NE(o.matrix_default, nullptr);
      for (int k = 0; k < o.count; k++) EXPECT_EQ(o.get(d, k), o.matrix_default[k]) << k;
    } else {
      EXPECT_EQ(o.count, 1);
      EXPECT_EQ(o.get(d, 0), o.scalar_default);
    }
    EXPECT_EQ(check_value(o, o.get(d, 0)), "");  // every default within its limits
    // Compares addresses: the lookup must return the table's own row, not a copy or another row.
    EXPECT_EQ(find_option(o.name), &o);
  }
  EXPECT_EQ(check_draw_options(d), "");
  EXPECT_EQ(find_option("nosuch"), nullptr);
}

// The struct holds nothing that the table leaves out: its size is the sum
// of the table's fields.
TEST(OptionTable, CoversEveryFieldOfTheStruct) {
  size_t bytes = 0;
  // Rows that are neither real nor matrix count as one int, enum fields included. With 4-byte
  // floats, a matrix of 16 numbers adds 64 bytes.
  for (int i = 0; i < num_draw_options; i++)
    bytes += draw_option_table[i].type == OptionType::real ||
                     draw_option_table[i].type == OptionType::matrix
                 ? draw_option_table[i].count * sizeof(float)
                 : sizeof(int);
  EXPECT_EQ(bytes, sizeof(DrawOptions));
}

TEST(OptionTable, LimitsAreThePanels) {
  const struct {
    const char *name;
    // These are doubles, so 0.1f widens to about 0.1000000015. Writing 0.1 in a row would be a
    // different number and the exact comparison below would fail.
    double lo, hi;
  } cases[] = {{"draw_ridges", 0, 1},  {"num_isophotes", 1, 100}, {"num_topo_lines", 1, 100},
               {"topo_offset", -1, 1}, {"sc_thresh", 0, 0.1f},    {"sh_thresh", 0, 0.1f},
               {"ph_thresh", 0, 0.2f}, {"rv_thresh", 0, 0.5f},    {"ar_thresh", 0, 0.5f},
               {"mesh_style", 0, 4},   {"lighting_style", 0, 6}};
  for (const auto &c : cases) {
    const OptionInfo *o = find_option(c.name);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->lo, c.lo) << c.name;
    EXPECT_EQ(o->hi, c.hi) << c.name;
  }
  EXPECT_EQ(option_limits::num_isophotes.hi, 100);
  EXPECT_EQ(option_limits::ph_thresh.hi, 0.2f);
}

struct SetCase {
  const char *name, *text;
  const char *error;  // empty when accepted
};

TEST(SetOption, AcceptsValuesWithinTheLimitsAndRefusesTheRest) {
  // Out-of-range numbers are echoed as typed, even 99999999999999999999, which no 64-bit integer
  // holds, and 1e400, which overflows a double. Both count as outside the limits, not as malformed
  // text.
  const SetCase cases[] = {
      {"draw_topo_lines", "1", ""},
      {"num_isophotes", "100", ""},
      {"num_isophotes", "1", ""},
      {"sc_thresh", "0.1", ""},  // the float limit itself
      {"topo_offset", "-1", ""},
      {"topo_offset", "-0.25", ""},
      {"mesh_style", "4", ""},
      {"lighting_style", "6", ""},
      {"field_of_view", "1.5", ""},
      {"light_direction", "0,1,0,0,-1,0,0,0,0,0,1,0,0,0,0,1", ""},
      {"num_isophotes", "1000000", "num_isophotes: 1000000 is outside 1..100"},
      {"num_isophotes", "0", "num_isophotes: 0 is outside 1..100"},
      {"num_isophotes", "99999999999999999999",
       "num_isophotes: 99999999999999999999 is outside 1..100"},
      {"mesh_style", "99", "mesh_style: 99 is outside 0..4"},
      {"lighting_style", "-1", "lighting_style: -1 is outside 0..6"},
      {"draw_ridges", "2", "draw_ridges: 2 is outside 0..1"},
      {"sc_thresh", "0.5", "sc_thresh: 0.5 is outside 0..0.1"},
      {"topo_offset", "1.5", "topo_offset: 1.5 is outside -1..1"},
      {"sc_thresh", "nan", "sc_thresh: nan is outside 0..0.1"},
      {"sc_thresh", "inf", "sc_thresh: inf is outside 0..0.1"},
      {"sc_thresh", "1e400", "sc_thresh: 1e400 is outside 0..0.1"},
      {"field_of_view", "0", "field_of_view: 0 is outside 0.01..10"},
      {"light_direction", "2,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1", "light_direction: 2 is outside -1..1"},
      {"nosuch", "1", "DrawOptions has no option nosuch"},
      {"", "1", "DrawOptions has no option "},
      {"Draw_ridges", "1", "DrawOptions has no option Draw_ridges"},
      {"draw_ridges", "", "draw_ridges:  is not an integer"},
      {"draw_ridges", "yes", "draw_ridges: yes is not an integer"},
      {"draw_ridges", " 1", "draw_ridges:  1 is not an integer"},
      {"num_isophotes", "1.5", "num_isophotes: 1.5 is not an integer"},
      {"num_isophotes", "true", "num_isophotes: true is not an integer"},
      {"draw_ridges", "True", "draw_ridges: True is not an integer"},
      {"num_isophotes", "20x", "num_isophotes: 20x is not an integer"},
      {"sc_thresh", "0.05,", "sc_thresh: 0.05, is not a number"},
      {"sc_thresh", "", "sc_thresh:  is not a number"},
      {"light_direction", "1,0,0",
       "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)"},
      {"light_direction", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,0",
       "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)"},
      {"light_direction", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,x",
       "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)"},
      {"light_direction", "",
       "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)"},
  };
  for (const SetCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    // Fresh for each case, so a refused one can be compared with the defaults.
    DrawOptions opts;
    EXPECT_EQ(set_option(opts, c.name, c.text), c.error);
    const bool refused = *c.error != '\0';
    // Holds for accepted and refused cases alike: set_option must never leave the struct in a
    // state the checker rejects.
    EXPECT_EQ(check_draw_options(opts), "");
    if (refused) {
      // A refusal must leave the whole struct alone, so every element of every option is compared,
      // not just the one named.
      const DrawOptions d;
      for (int i = 0; i < num_draw_options; i++)
        for (int k = 0; k < draw_option_table[i].count; k++)
          EXPECT_EQ(draw_option_table[i].get(opts, k), draw_option_table[i].get(d, k))
              << "unchanged " << draw_option_table[i].name;
    }
  }
}

TEST(SetOption, StoresTheValueInTheField) {
  // One object takes all the calls, so each must also keep what the earlier ones stored.
  DrawOptions o;
  EXPECT_EQ(set_option(o, "draw_topo_lines", "1"), "");
  EXPECT_EQ(set_option(o, "num_topo_lines", "35"), "");
  EXPECT_EQ(set_option(o, "topo_offset", "-0.25"), "");
  EXPECT_EQ(set_option(o, "mesh_style", "3"), "");
  EXPECT_EQ(set_option(o, "lighting_style", "6"), "");
  EXPECT_EQ(set_option(o, "light_direction", "0,1,0,0,-1,0,0,0,0,0,1,0,0,0,0,1"), "");
  // The words are accepted for these on/off options, while num_isophotes refuses "true" in the
  // cases above.
  EXPECT_EQ(set_option(o, "mend_mesh", "false"), "");
  EXPECT_EQ(set_option(o, "draw_ridges", "true"), "");
  EXPECT_EQ(o.mend_mesh, 0);
  EXPECT_EQ(o.draw_ridges, 1);
  EXPECT_EQ(o.draw_topo_lines, 1);
  EXPECT_EQ(o.num_topo_lines, 35);
  // Exact equality works because -0.25 has an exact float form.
  EXPECT_EQ(o.topo_offset, -0.25f);
  EXPECT_EQ(o.mesh_style, MeshStyle::curvature_gray);
  EXPECT_EQ(o.lighting_style, LightingStyle::gooch);
  // Same order as the text, column by column: the first column is (0, 1, 0, 0), so x turns to y.
  const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; k++) EXPECT_EQ(o.light_direction[k], turned[k]) << k;
}

TEST(CheckDrawOptions, NamesTheFirstOptionOutsideItsLimits) {
  DrawOptions o;
  o.num_isophotes = 1000000;
  EXPECT_EQ(check_draw_options(o), "num_isophotes: 1000000 is outside 1..100");
  // Back in range, at the inclusive upper limit, so the next message can only come from
  // mesh_style.
  o.num_isophotes = 100;
  // The cast puts in a number with no enumerator; the message must show it as 99.
  o.mesh_style = MeshStyle(99);
  EXPECT_EQ(check_draw_options(o), "mesh_style: 99 is outside 0..4");
  o.mesh_style = MeshStyle::gray;
  // An element past the first, to show that the whole matrix is checked.
  o.light_direction[5] = 1.5f;
  EXPECT_EQ(check_draw_options(o), "light_direction: 1.5 is outside -1..1");
}

TEST(CheckValue, AFloatIsCheckedAsStored) {
  const OptionInfo &sc = *find_option("sc_thresh");
  EXPECT_EQ(check_value(sc, 0.1), "");  // rounds to the limit 0.1f
  EXPECT_EQ(check_value(sc, 0.1001), "sc_thresh: 0.1001 is outside 0..0.1");
  // 2.5 lies within 1..100, so it is refused only for its fraction.
  EXPECT_EQ(check_value(*find_option("num_isophotes"), 2.5),
            "num_isophotes: 2.5 is not an integer");
}

}  // namespace
