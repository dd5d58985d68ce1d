// Speed of the surface operations the play loop leans on: the collision probe's pixel
// reads, the snake's 5 x 3 XOR puts, the status-line text, and the rat's flood fill.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "pc/graph.h"

namespace {

void OpenGraphics() {
  RegisterBGIdriver(LinkedDriver::EgaVga);
  RegisterBGIfont(LinkedFont::Gothic);
  RegisterBGIfont(LinkedFont::Small);
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  if (GraphResult() != grOk) std::abort();
}

// The play area, as the game selects it during play.
void SelectPlayArea() {
  SetViewPort(4, 25, 635, 324, true);
}

void BM_GetPixel(benchmark::State& state) {
  OpenGraphics();
  SelectPlayArea();
  int x = 0;
  int y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetPixel(x, y));
    if (++x == 632) {
      x = 0;
      if (++y == 300) y = 0;
    }
  }
}
BENCHMARK(BM_GetPixel);

void BM_PutPixel(benchmark::State& state) {
  OpenGraphics();
  SelectPlayArea();
  int x = 0;
  int y = 0;
  for (auto _ : state) {
    PutPixel(x, y, x & 15);
    if (++x == 632) {
      x = 0;
      if (++y == 300) y = 0;
    }
  }
  benchmark::DoNotOptimize(PagePixels(0).data());
}
BENCHMARK(BM_PutPixel);

// The snake segment, captured as the game captures it.
ImageBuffer SegmentImage() {
  SetActivePage(1);
  SetColor(14);
  Line(82, 51, 82, 53);
  Line(80, 52, 84, 52);
  PutPixel(80, 51, 1);
  PutPixel(84, 51, 1);
  PutPixel(80, 53, 1);
  PutPixel(84, 53, 1);
  ImageBuffer image = AllocateImage(ImageSize(80, 51, 84, 53));
  GetImage(80, 51, 84, 53, image);
  SetActivePage(0);
  return image;
}

void BM_PutImageXor5x3(benchmark::State& state) {
  OpenGraphics();
  const ImageBuffer segment = SegmentImage();
  SelectPlayArea();
  int x = 0;
  int y = 0;
  for (auto _ : state) {
    PutImage(x, y, segment, XORPut);
    if ((x += 5) == 630) {
      x = 0;
      if ((y += 3) == 300) y = 0;
    }
  }
  benchmark::DoNotOptimize(PagePixels(0).data());
}
BENCHMARK(BM_PutImageXor5x3);

void BM_OutTextXYStatusLine(benchmark::State& state) {
  OpenGraphics();
  SetViewPort(0, 329, 639, 349, true);
  SetTextStyle(SmallFont, HorizDir, 7);
  SetTextJustify(LeftText, TopText);
  SetColor(14);
  for (auto _ : state) {
    OutTextXY(5, 0, "Level:   Speed:   Points:     Snakelength:    Rats: ");
  }
  benchmark::DoNotOptimize(PagePixels(0).data());
}
BENCHMARK(BM_OutTextXYStatusLine);

// The rat's outline around the screen's centre, filled from inside. The fill colour
// alternates, so every pass covers the same area as the first.
void BM_FloodFillRat(benchmark::State& state) {
  OpenGraphics();
  const int cx = GetMaxX() / 2;
  const int cy = GetMaxY() / 2;
  MoveTo(cx, cy);
  SetColor(7);
  const int outline[][2] = {{2, 2},  {0, 1},  {-1, 1},  {2, 2},  {0, 5}, {-6, 0},
                            {0, -5}, {2, -2}, {-1, -1}, {0, -1}, {2, -2}};
  for (const auto& step : outline) LineRel(step[0], step[1]);
  int colour = 3;
  for (auto _ : state) {
    SetFillStyle(SolidFill, colour);
    FloodFill(cx, cy + 6, 7);
    colour ^= 6;  // 3, 5, 3, ...
  }
  benchmark::DoNotOptimize(PagePixels(0).data());
}
BENCHMARK(BM_FloodFillRat);

}  // namespace
