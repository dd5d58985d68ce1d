// Turns a screenshot of the game (640 x 350 palette indices, as the headless run writes
// it) into the picture a player sees: the 4:3 shape of the screen, scaled sharply by the
// window's own scaler, as an RGB PNG. The AppStream metadata shows these; the raw picture
// looks squashed, its pixels being 1.37 times as tall as wide on the screen.
//
//   sharp_screenshot IN.png OUT.png WIDTH HEIGHT
//
// WIDTH x HEIGHT should be 4:3 (1280 x 960); another shape is letterboxed in black.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/media/png_writer.h"
#include "host/sdl/sdl_scaler.h"

namespace {

bool ParseSide(std::string_view text, int& side) {
  if (text.empty() || text.size() > 4) return false;
  side = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    side = side * 10 + (c - '0');
  }
  return side >= 1 && side <= 8192;
}

// The picture's palette indices, or false with `error` set.
bool ReadIndices(const char* path, std::vector<std::uint8_t>& indices, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) {
    error = std::string("cannot read ") + path + ": " + image.message;
    return false;
  }
  if (image.width != PictureScaler::SourceWidth || image.height != PictureScaler::SourceHeight ||
      (image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
    png_image_free(&image);
    error = std::string(path) + " is not a 640 x 350 screenshot of palette indices";
    return false;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  indices.resize(static_cast<std::size_t>(image.width) * image.height);
  std::vector<std::uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
  if (png_image_finish_read(&image, nullptr, indices.data(), 0, colormap.data()) == 0) {
    error = std::string("cannot read ") + path + ": " + image.message;
    return false;
  }
  // Back to the game's colour numbers through the colours themselves, whatever order the
  // reader gave its colour map.
  std::vector<std::uint8_t> colour(image.colormap_entries, 0);
  for (std::size_t entry = 0; entry < colour.size(); ++entry) {
    const std::uint8_t* rgb = &colormap[entry * 3];
    bool found = false;
    for (std::size_t c = 0; c < EgaPalette.size(); ++c) {
      if (EgaPalette[c].r == rgb[0] && EgaPalette[c].g == rgb[1] && EgaPalette[c].b == rgb[2]) {
        colour[entry] = static_cast<std::uint8_t>(c);
        found = true;
        break;
      }
    }
    if (!found) {
      error = std::string(path) + " has a colour outside the EGA palette";
      return false;
    }
  }
  for (std::uint8_t& index : indices) index = colour[index];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0;
  int height = 0;
  if (argc != 5 || !ParseSide(argv[3], width) || !ParseSide(argv[4], height)) {
    std::fputs("usage: sharp_screenshot IN.png OUT.png WIDTH HEIGHT\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> indices;
  std::string error;
  if (!ReadIndices(argv[1], indices, error)) {
    std::fprintf(stderr, "sharp_screenshot: %s\n", error.c_str());
    return 1;
  }

  OutputFormat format;
  for (std::size_t i = 0; i < EgaPalette.size(); ++i) {
    const RgbColor c = EgaPalette[i];
    format.colors[i] = std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
  }
  const PixelRect place = PictureRect(width, height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
  PictureScaler scaler;
  scaler.SetSize(place.w, place.h);
  scaler.Draw(indices, format, pixels.data() + place.y * width + place.x, width);

  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const std::uint32_t p : pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, argv[2], 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "sharp_screenshot: cannot write %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
