#include "support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/media/png_writer.h"
#include "pc/graph.h"
#include "pc/host.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// Removes the folders made by MakeTempDir when the test program ends; not when a child
// process that a test forked ends, since the test still uses them.
class TempDirs {
 public:
  ~TempDirs() {
    if (::getpid() != owner_) return;
    for (const fs::path& dir : dirs_) {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }
  void Add(const fs::path& dir) { dirs_.push_back(dir); }

 private:
  pid_t owner_ = ::getpid();
  std::vector<fs::path> dirs_;
};

TempDirs& TheTempDirs() {
  static TempDirs dirs;
  return dirs;
}

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->offset < length) png_error(png, "truncated file");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

struct DecodedHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int paletteSize = 0;
  png_color palette[256] = {};
};

// libpng reports errors by longjmp: only plain data lives in this frame; the pixel
// buffer is the caller's and is sized before any row is read.
bool DecodePng(PngSource& source, DecodedHeader& header, std::vector<std::uint8_t>& pixels,
               const char*& problem) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "libpng could not decode it";
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
               nullptr, nullptr, nullptr);
  if (header.colorType != PNG_COLOR_TYPE_PALETTE || header.bitDepth != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "not an 8-bit indexed PNG";
    return false;
  }
  if (header.width == 0 || header.height == 0 || header.width > 4096 || header.height > 4096) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "implausible size";
    return false;
  }
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &header.paletteSize) != 0) {
    for (int i = 0; i < header.paletteSize && i < 256; ++i) header.palette[i] = palette[i];
  }
  if (pixels.size() != static_cast<std::size_t>(header.width) * header.height) {
    // Resizing here would leak on a longjmp; the caller sizes and calls again.
    png_destroy_read_struct(&png, &info, nullptr);
    problem = nullptr;
    return false;
  }
  for (png_uint_32 y = 0; y < header.height; ++y) {
    png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * header.width, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::string Utf8Path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOfUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string MakeTempDir() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::random_device random;
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    // A new name: create_directory makes it only where nothing of that name is.
    const fs::path dir = base / ("coilrush-test-" + std::to_string(random()));
    if (fs::create_directory(dir, error)) {
      TheTempDirs().Add(dir);
      return Utf8Path(dir);
    }
  }
  ADD_FAILURE() << "cannot make a temporary folder in " << Utf8Path(base) << ": "
                << error.message();
  return {};
}

RunResult RunCoilrush(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& environment) {
  return RunProgramFile(COILRUSH_BINARY, args, workDir, environment);
}

RunResult RunScript(std::string_view script, const std::string& workDir,
                    const std::vector<std::string>& extraArgs) {
  WriteFileBytes((fs::path(workDir) / "script.txt").string(), script);
  std::vector<std::string> args = {"--headless", "--script", "script.txt"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunCoilrush(args, workDir);
}

Picture ReadPng(const std::string& path) {
  Picture picture;
  const std::string bytes = ReadFileBytes(path);
  if (bytes.empty()) {
    ADD_FAILURE() << "no picture at " << path;
    return picture;
  }
  PngSource source{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
  DecodedHeader header;
  std::vector<std::uint8_t> pixels;
  const char* problem = nullptr;
  if (!DecodePng(source, header, pixels, problem) && problem == nullptr) {
    pixels.resize(static_cast<std::size_t>(header.width) * header.height);
    source.offset = 0;
    if (!DecodePng(source, header, pixels, problem) && problem == nullptr) {
      problem = "libpng could not decode it";
    }
  }
  if (problem != nullptr) {
    ADD_FAILURE() << "unreadable picture " << path << ": " << problem;
    return picture;
  }
  picture.width = static_cast<int>(header.width);
  picture.height = static_cast<int>(header.height);
  picture.pixels = std::move(pixels);
  for (int i = 0; i < header.paletteSize; ++i) {
    picture.palette.push_back(
        {header.palette[i].red, header.palette[i].green, header.palette[i].blue});
  }
  return picture;
}

void ExpectMatchesGolden(const Picture& picture, const std::string& name) {
  const std::string goldenPath = std::string(COILRUSH_GOLDEN) + "/" + name + ".png";
  const char* update = std::getenv("COILRUSH_UPDATE_GOLDEN");
  std::string error;
  if (update != nullptr && std::string_view(update) == "1") {
    if (!WriteIndexedPng(goldenPath, picture.width, picture.height, picture.pixels, error)) {
      ADD_FAILURE() << error;
    }
    return;
  }
  if (!fs::exists(goldenPath)) {
    ADD_FAILURE() << "no golden picture " << goldenPath
                  << " (run with COILRUSH_UPDATE_GOLDEN=1 to write it, then review it)";
    return;
  }
  const Picture golden = ReadPng(goldenPath);
  bool same = golden.width == picture.width && golden.height == picture.height;
  int differing = 0;
  int firstX = -1;
  int firstY = -1;
  if (same) {
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.At(x, y) != golden.At(x, y)) {
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
    same = differing == 0;
  }
  if (!same) {
    const std::string actualPath = goldenPath + ".new";
    WriteIndexedPng(actualPath, picture.width, picture.height, picture.pixels, error);
    ADD_FAILURE() << "picture differs from " << goldenPath << ": " << picture.width << " x "
                  << picture.height << " against " << golden.width << " x " << golden.height << ", "
                  << differing << " pixels differ, the first at (" << firstX << ", " << firstY
                  << "); the new picture is in " << actualPath;
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(PathOfUtf8(path), std::ios::binary);
  if (!file) return {};
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(PathOfUtf8(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

void TestHost::AddKey(ClockMs at, Keystroke key) {
  // Kept in time order; keys of the same time keep the order they were added in.
  std::size_t i = keys_.size();
  while (i > next_ && keys_[i - 1].at > at) --i;
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i), Pending{at, key});
}

void TestHost::AddText(ClockMs at, std::string_view text) {
  for (char c : text) AddKey(at, CharKey(c));
}

void TestHost::ClockAdvanced(ClockMs, ClockMs to) {
  while (next_ < keys_.size() && keys_[next_].at <= to) {
    if (!PushKeystroke(keys_[next_].key)) ++dropped_;
    ++next_;
  }
}

void TestHost::WaitingForKey(ClockMs now) {
  if (next_ == keys_.size()) throw OutOfKeys{now};
}

void TestHost::SpeakerChanged(ClockMs now, std::uint16_t hz) {
  tones_.push_back({now, hz});
}

void StartTestGraphics(Host* host) {
  StartServices(host, ServiceOptions{});
  CloseGraph();
  SimulateStartupFailure(StartupFailure::None);
  ASSERT_GE(RegisterBGIdriver(LinkedDriver::EgaVga), 0);
  ASSERT_GE(RegisterBGIfont(LinkedFont::Gothic), 0);
  ASSERT_GE(RegisterBGIfont(LinkedFont::Small), 0);
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), grOk);
  SetActivePage(0);
  SetVisualPage(0);
}

}  // namespace testing_support
