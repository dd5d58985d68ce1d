// Draws the program's icon at build time with the game's own surface and sprites: the
// sprite builders run on the in-memory pages as at start-up, and the icon is composed
// from their captured images (a coiled snake of segments, heading for a rat, on a black
// field in a green frame). No image data is kept in the repository.
//
//   draw_icons SIZE FILE [SIZE FILE ...]
//
// SIZE is the width and height in pixels of a square PNG (indexed, EGA palette), "svg"
// for a scalable SVG drawn from the same pixels, or "window" for the C++ source of the
// window's own icon (host/sdl/window_icon.h), 64 x 64. Missing folders of FILE are made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/media/png_writer.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "screen/sprites.h"
#include "state/game_state.h"

namespace {

// The composition, in screen pixels. 48 x 35 pixels of the 640 x 350 screen shown as 4:3
// (a pixel 480 / 350 times as tall as wide) make a square.
constexpr int CanvasWidth = 48;
constexpr int CanvasHeight = 35;
constexpr double PixelAspect = 480.0 / 350.0;

// The snake moves in steps of one segment, 5 pixels across and 3 down.
constexpr int CellWidth = 5;
constexpr int CellHeight = 3;
constexpr int CoilX = 3;  // top-left corner of cell (0, 0)
constexpr int CoilY = 4;
constexpr int RatX = 35;
constexpr int RatY = 8;

struct Cell {
  int column, row;
};

// The body from head to tail: the head at the right, facing the rat, then two turns of
// a spiral with one free cell between them, as a snake lies coiled.
std::vector<Cell> CoiledBody() {
  struct Run {
    int dc, dr, steps;
  };
  constexpr Run Runs[] = {{0, -1, 4}, {-1, 0, 5}, {0, 1, 8}, {1, 0, 5}, {0, -1, 2},
                          {-1, 0, 3}, {0, -1, 4}, {1, 0, 1}, {0, 1, 1}};
  std::vector<Cell> body{{5, 4}};
  for (const Run& run : Runs) {
    for (int i = 0; i < run.steps; ++i) {
      const Cell last = body.back();
      body.push_back({last.column + run.dc, last.row + run.dr});
    }
  }
  return body;
}

bool OpenSurface() {
  StartServices(nullptr, ServiceOptions{});
  if (RegisterBGIdriver(LinkedDriver::EgaVga) < 0 || RegisterBGIfont(LinkedFont::Gothic) < 0 ||
      RegisterBGIfont(LinkedFont::Small) < 0) {
    return false;
  }
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  if (GraphResult() != grOk) return false;
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  return true;
}

// Builds the sprites and composes the icon on page 0; its pixels, row by row.
std::vector<std::uint8_t> ComposeIcon() {
  BuildSprites();
  SetActivePage(0);
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
  ClearViewPort();
  SetColor(10);  // the playing field's frame
  Rectangle(0, 0, CanvasWidth - 1, CanvasHeight - 1);
  for (const Cell& cell : CoiledBody()) {
    PutImage(CoilX + cell.column * CellWidth, CoilY + cell.row * CellHeight,
             SpriteSet.SegmentSprite, NormalPut);
  }
  PutImage(RatX, RatY, SpriteSet.RatSprite, NormalPut);
  const std::span<const std::uint8_t> page = PagePixels(0);
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < CanvasHeight; ++y) {
    const auto row = page.subspan(static_cast<std::size_t>(y * ScreenWidth), CanvasWidth);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  return pixels;
}

// How strongly a colour claims an icon pixel it shares with others: the snake and the
// rat before the frame, anything before the black field, so that one-pixel lines stay
// visible when the icon is smaller than the composition.
double Weight(int colour) {
  switch (colour) {
    case 0:
      return 0.4;
    case 14:
      return 1.6;
    case 7:
    case 6:
    case 4:
      return 1.6;
    case 10:
      return 1.5;
    default:
      return 1.0;
  }
}

// Each icon pixel takes the colour with the greatest weighted share of the canvas area
// it covers; so the picture stays sharp when scaled up and keeps its lines scaled down.
std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& canvas, int size) {
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size * size));
  const double sx = static_cast<double>(CanvasWidth) / size;
  const double sy = static_cast<double>(CanvasHeight) / size;
  for (int j = 0; j < size; ++j) {
    const double y0 = j * sy;
    const double y1 = y0 + sy;
    for (int i = 0; i < size; ++i) {
      const double x0 = i * sx;
      const double x1 = x0 + sx;
      double share[16] = {};
      for (int y = static_cast<int>(y0); y < y1 && y < CanvasHeight; ++y) {
        const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1 && x < CanvasWidth; ++x) {
          const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          const int colour = canvas[static_cast<std::size_t>(y * CanvasWidth + x)] & 15;
          share[colour] += w * h * Weight(colour);
        }
      }
      int best = 0;
      for (int c = 1; c < 16; ++c) {
        if (share[c] > share[best]) best = c;
      }
      icon[static_cast<std::size_t>(j * size + i)] = static_cast<std::uint8_t>(best);
    }
  }
  return icon;
}

// One path per colour, of a rectangle per horizontal run of it, square as the screen
// showed it.
std::string ScalableIcon(const std::vector<std::uint8_t>& canvas) {
  constexpr int Unit = 10;  // SVG units per pixel across
  const double rowHeight = Unit * PixelAspect;
  std::ostringstream paths[16];
  for (int y = 0; y < CanvasHeight; ++y) {
    // Rows meet on the same printed boundary, so no seams show between them.
    const double top = y * rowHeight;
    const double height = (y + 1) * rowHeight - top;
    for (int x = 0; x < CanvasWidth;) {
      const int colour = canvas[static_cast<std::size_t>(y * CanvasWidth + x)] & 15;
      int end = x + 1;
      while (end < CanvasWidth &&
             (canvas[static_cast<std::size_t>(y * CanvasWidth + end)] & 15) == colour) {
        ++end;
      }
      paths[colour] << 'M' << x * Unit << ' ' << top << 'h' << (end - x) * Unit << 'v' << height
                    << 'h' << -(end - x) * Unit << 'z';
      x = end;
    }
  }
  std::ostringstream svg;
  const int side = CanvasWidth * Unit;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << side
      << "\" height=\"" << side << "\" viewBox=\"0 0 " << side << ' ' << side
      << "\" shape-rendering=\"crispEdges\">\n";
  for (int colour = 0; colour < 16; ++colour) {
    const std::string d = paths[colour].str();
    if (d.empty()) continue;
    const RgbColor rgb = EgaPalette[static_cast<std::size_t>(colour)];
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
    svg << "<path fill=\"" << fill << "\" d=\"" << d << "\"/>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

// The window's icon as a C++ source: its palette indices, row by row.
std::string WindowIconSource(const std::vector<std::uint8_t>& canvas) {
  constexpr int Size = 64;
  const std::vector<std::uint8_t> icon = Resample(canvas, Size);
  std::ostringstream out;
  out << "// Drawn by tools/draw_icons.cpp from the game's sprites at build time.\n"
      << "#include \"host/sdl/window_icon.h\"\n\n"
      << "const int WindowIconSize = " << Size << ";\n"
      << "const std::uint8_t WindowIconPixels[" << Size * Size << "] = {";
  for (std::size_t i = 0; i < icon.size(); ++i) {
    out << (i % 32 == 0 ? "\n    " : " ") << static_cast<int>(icon[i]) << ',';
  }
  out << "\n};\n";
  return out.str();
}

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ParseSize(std::string_view text, int& size) {
  if (text.empty() || text.size() > 4) return false;
  size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + (c - '0');
  }
  return size >= 1 && size <= 4096;
}

int Usage() {
  std::fputs("usage: draw_icons SIZE FILE [SIZE FILE ...]  (SIZE 1 to 4096, svg or window)\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) return Usage();
  for (int i = 1; i < argc; i += 2) {
    int size = 0;
    const std::string_view kind = argv[i];
    if (kind != "svg" && kind != "window" && !ParseSize(kind, size)) return Usage();
  }
  if (!OpenSurface()) {
    std::fputs("draw_icons: the graphics surface did not open\n", stderr);
    return 1;
  }
  const std::vector<std::uint8_t> canvas = ComposeIcon();
  for (int i = 1; i < argc; i += 2) {
    const std::string path = argv[i + 1];
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::string error;
    int size = 0;
    const std::string_view kind = argv[i];
    const bool written = kind == "svg" ? WriteText(path, ScalableIcon(canvas), error)
                         : kind == "window"
                             ? WriteText(path, WindowIconSource(canvas), error)
                             : ParseSize(kind, size) &&
                                   WriteIndexedPng(path, size, size, Resample(canvas, size), error);
    if (!written) {
      std::fprintf(stderr, "draw_icons: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
