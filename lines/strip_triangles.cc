#include "lines/strip_triangles.h"

#include <mutex>

namespace {

std::mutex cache_mutex;
// One entry: the viewer walks one mesh many times a frame; another mesh
// (a test, a benchmark) only costs one scan when it comes back.
std::shared_ptr<const StripIndex> cached;

std::shared_ptr<const StripIndex> build_index(const std::vector<int> &strips) {
  auto idx = std::make_shared<StripIndex>();
  idx->data = strips.data();
  idx->size = strips.size();
  const size_t size = strips.size();
  long tri = 0;
  for (size_t i = 0; i < size;) {
    // Lengths are cut to what is left, as the serial walk would run out there.
    const long left = (long)(size - i - 1);
    const long len = std::max(0L, std::min((long)strips[i], left));
    if (len >= 3) {
      idx->offset.push_back(i);
      idx->first.push_back(tri);
      tri += len - 2;
    }
    i += (size_t)len + 1;
  }
  idx->triangles = tri;
  return idx;
}

}  // namespace

std::shared_ptr<const StripIndex> strip_index(const std::vector<int> &strips, bool rebuild) {
  {
    std::lock_guard<std::mutex> lock(cache_mutex);
    if (!rebuild && cached && cached->data == strips.data() && cached->size == strips.size())
      return cached;
  }
  std::shared_ptr<const StripIndex> idx = build_index(strips);
  std::lock_guard<std::mutex> lock(cache_mutex);
  cached = idx;
  return idx;
}

namespace strip_walk_detail {

std::vector<LineVertex> &thread_buffer() {
  thread_local std::vector<LineVertex> buffer;
  return buffer;
}

}  // namespace strip_walk_detail
