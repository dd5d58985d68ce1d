/*
 * Turns the visible page into an indexed PNG in memory and then writes it out in one go.
 * VisiblePicture copies the page with its background filled in, EncodeIndexedPng checks the sizes
 * and pixel values, and EncodeInto drives libpng, whose output AppendToVector collects. An empty
 * vector stands for failure all along this path, so a picture that fails to encode never opens or
 * empties the target file.
 */
#include "host/media/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "host/media/output_file.h"
#include "pc/graph.h"

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor may live in this frame
// between setjmp and the end, so the output vector belongs to the caller.
bool EncodeInto(std::vector<std::uint8_t>& out, int width, int height, const std::uint8_t* pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in any later call lands here with a nonzero value. Both pointers are set before
  // setjmp and not changed before a jump, so their values still hold for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToVector, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[EgaPalette.size()];
  for (std::size_t i = 0; i < EgaPalette.size(); ++i) {
    palette[i].red = EgaPalette[i].r;
    palette[i].green = EgaPalette[i].g;
    palette[i].blue = EgaPalette[i].b;
  }
  png_set_PLTE(png, info, palette, static_cast<int>(EgaPalette.size()));
  // Fixed settings keep the files byte-identical from run to run.
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> out;
  // The signs are tested first, because a negative size would become a huge number in the casts.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return out;
  }
  // An index of 16 or more has no palette entry, so the picture is refused before libpng sees it.
  for (std::uint8_t p : pixels) {
    if (p >= EgaPalette.size()) return out;
  }
  // An error midway leaves the bytes already appended; clearing them keeps a partial file from
  // passing for a good one.
  if (!EncodeInto(out, width, height, pixels.data())) out.clear();
  return out;
}

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, std::string& reason) {
  const std::vector<std::uint8_t> bytes = EncodeIndexedPng(width, height, pixels);
  if (bytes.empty()) {
    reason = "the picture cannot be encoded";
    return false;
  }
  return WriteWholeFile(path, bytes, reason);
}

std::vector<std::uint8_t> VisiblePicture() {
  const std::span<const std::uint8_t> page = PagePixels(VisualPage());
  // The mask keeps the colour within 0..15, the range EncodeIndexedPng accepts.
  const auto background = static_cast<std::uint8_t>(BackgroundColor() & 15);
  std::vector<std::uint8_t> picture(page.begin(), page.end());
  for (std::uint8_t& p : picture) {
    if (p == 0) p = background;
  }
  return picture;
}

bool WriteScreenshot(const std::string& path, std::string& reason) {
  const std::vector<std::uint8_t> picture = VisiblePicture();
  return WriteIndexedPng(path, ScreenWidth, ScreenHeight, picture, reason);
}
