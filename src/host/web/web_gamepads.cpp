#include "host/web/web_gamepads.h"

#include <emscripten.h>

#include <cstddef>
#include <span>

namespace {

// What the page hands over per pad (web/page/gamepad.js keeps the same layout): 1 when a
// pad in the standard layout is there (else 0), the values of its 17 buttons, its 4 axes.
constexpr std::size_t ButtonCount = 17;
constexpr std::size_t AxisCount = 4;
constexpr std::size_t SlotSize = 1 + ButtonCount + AxisCount;
static_assert(SlotSize == 22, "PageGamepads counts the page's slots by this size");

// clang-format off
// The pads' states now, slot after slot; the number of slots written.
EM_JS(int, PageGamepads, (float* values, int maxPads), {
  const pads = CoilrushPage.gamepads ? CoilrushPage.gamepads.read(maxPads) : null;
  if (pads === null) return 0;
  HEAPF32.set(pads, values >> 2);
  return pads.length / 22;
});
// clang-format on

}  // namespace

std::vector<Keystroke> WebGamepads::Poll() {
  std::array<float, SlotSize * MaxPads> values{};
  const int count = PageGamepads(values.data(), MaxPads);
  std::vector<Keystroke> keys;
  for (int i = 0; i < MaxPads; ++i) {
    const std::span<const float> slot(values.data() + SlotSize * static_cast<std::size_t>(i),
                                      SlotSize);
    std::optional<GamepadMapper>& mapper = pads_[static_cast<std::size_t>(i)];
    if (i >= count || slot[0] == 0.0f) {
      mapper.reset();
      continue;
    }
    if (!mapper) mapper.emplace();
    const GamepadState state =
        GamepadStateFromStandardLayout(slot.subspan(1, ButtonCount), slot.subspan(1 + ButtonCount));
    for (const Keystroke key : mapper->Update(state)) keys.push_back(key);
  }
  return keys;
}
