// Path ends filed by grid cell, for joining paths whose ends meet: the SVG
// writer's chains and the plotter's joins both look for an end near a point
// among the 3 x 3 cells around it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvex {

class EndGrid {
 public:
  using Cell = std::pair<int64_t, int64_t>;

  void add(const Cell &c, uint32_t id) { cells_[c].push_back(id); }

  // Calls visit(id) for the ids filed in the cells around `c`, a column of
  // cells at a time from the lower left, each cell's in the order added,
  // until visit returns true.
  template <class Visit>
  void visit_near(const Cell &c, Visit &&visit) const {
    for (int64_t dx = -1; dx <= 1; dx++)
      for (int64_t dy = -1; dy <= 1; dy++) {
        auto it = cells_.find({c.first + dx, c.second + dy});
        if (it == cells_.end()) continue;
        for (uint32_t id : it->second)
          if (visit(id)) return;
      }
  }

 private:
  struct CellHash {
    size_t operator()(const Cell &c) const {
      return std::hash<int64_t>()(c.first * 0x9E3779B97F4A7C15ull ^ (uint64_t)c.second);
    }
  };
  std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells_;
};

}  // namespace orvex
