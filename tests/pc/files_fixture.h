// The fixture of the file layer's tests: a scratch folder as the current one, and no hook
// left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "halloffame/score_file.h"
#include "pc/files.h"
#include "support/hof_support.h"

namespace hof_testing {

inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string ReadAll(FileReader& reader) {
  std::string out;
  for (int c; (c = reader.ReadByte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

class FileLayerTest : public ::testing::Test {
 protected:
  void TearDown() override { SetReplaceHook(nullptr); }
  ScratchDirectory dir_;
};

}  // namespace hof_testing
