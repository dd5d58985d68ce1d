// Whether the game only polls for a key over a picture that no longer changes (the title,
// pause, help, "Press enter"): the key wait goes on in 1 ms idle steps, and once enough of
// them in a row leave the picture and the speaker as they were, nothing can change but by
// input, so a host may block until input comes. The window and the page call Poll from
// their Host::WaitingForKey.
#pragma once

#include <cstdint>

#include "pc/host.h"

class StillPictureWatch {
 public:
  // Idle steps in a row before a rest.
  static constexpr std::uint32_t StepsBeforeRest = 30;

  // One key poll at `now`, with the picture's version and whether the speaker is silent.
  // `continued` is false when the host saw something other than key polls since the last
  // one. True when the host may rest.
  bool Poll(ClockMs now, std::uint64_t pictureVersion, bool silent, bool continued = true) {
    if (continued && now == last_ + 1 && pictureVersion == version_ && silent) {
      ++steps_;
    } else {
      steps_ = 0;
    }
    last_ = now;
    version_ = pictureVersion;
    return steps_ >= StepsBeforeRest;
  }

 private:
  ClockMs last_ = 0;
  std::uint64_t version_ = 0;  // the picture over the steps counted so far
  std::uint32_t steps_ = 0;
};
