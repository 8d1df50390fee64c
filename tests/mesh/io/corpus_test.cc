// Replays tests/corpus/: inputs that once crashed, hung or leaked a reader
// under scripts/fuzz, and hand-made hostile files. Each must come back
// through read_mesh_file with either a consistent mesh or a reported failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_reader.h"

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
    if (!ok) {
      EXPECT_NE(err.find("Error reading file [" + file + "]"), std::string::npos) << err;
      continue;
    }
    EXPECT_FALSE(mesh.vertices.empty() && mesh.faces.empty());
    const int nv = int(mesh.vertices.size());
    for (const Face &f : mesh.faces)
      for (int c : f.v) ASSERT_TRUE(c >= 0 && c < nv) << "corner " << c << " of " << nv;
  }
}

}  // namespace
