// Replays tests/corpus/: inputs that once crashed, hung or leaked a reader
// under scripts/fuzz, and hand-made hostile files. Each must come back
// through read_mesh_file with either a consistent mesh or a reported failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_reader.h"

using namespace polyx;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests" / "corpus";
  if (!fs::is_directory(dir)) return files;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("README", 0) != 0)
      files.push_back(e.path().string());
  return files;
}

TEST(Corpus, EveryInputReadsOrFailsWithAMessage) {
  const std::vector<std::string> files = corpus_files();
  // An empty or missing corpus would make this test pass for nothing.
  ASSERT_FALSE(files.empty()) << "no inputs in tests/corpus";
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    Polyx mesh;
    testing::internal::CaptureStderr();
    const bool ok = read_mesh_file(file.c_str(), &mesh);
    const std::string err = testing::internal::GetCapturedStderr();
    // No count in a file may grow an array beyond what the file could hold:
    // a few times its size covers every format's records.
    const size_t held =
        mesh.vertices.capacity() * sizeof(point) + mesh.faces.capacity() * sizeof(Face) +
        mesh.normals.capacity() * sizeof(vec) + mesh.colors.capacity() * sizeof(Color) +
        mesh.confidences.capacity() * sizeof(float) +
        (mesh.strips.capacity() + mesh.grid.capacity()) * sizeof(int);
    EXPECT_LE(held, 8 * fs::file_size(file) + 4096);
    if (!ok) {
      const size_t closing = err.find("\nError reading file [" + file + "]");
      EXPECT_NE(closing, std::string::npos) << err;
      // A line before the closing one says why, naming the file.
      EXPECT_LT(err.find("[" + file + "]"), closing) << err;
      continue;
    }
    EXPECT_FALSE(mesh.vertices.empty() && mesh.faces.empty());
    const int nv = int(mesh.vertices.size());
    for (const Face &f : mesh.faces)
      for (int c : f.v) ASSERT_TRUE(c >= 0 && c < nv) << "corner " << c << " of " << nv;
  }
}

}  // namespace
