// The speaker stream of the effect player, as the services stamp it on the game clock.
#include "sound/effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/host.h"
#include "pc/services.h"

namespace {

struct Change {
  ClockMs at;
  std::uint16_t hz;  // 0 off
  bool operator==(const Change&) const = default;
};

void PrintTo(const Change& c, std::ostream* os) {
  *os << "{" << c.at << " ms, " << c.hz << "}";
}

class RecordingHost : public Host {
 public:
  void ClockAdvanced(ClockMs, ClockMs) override {}
  void WaitingForKey(ClockMs) override {}
  void SpeakerChanged(ClockMs now, std::uint16_t hz) override { changes.push_back({now, hz}); }
  void ProgramEnding(int) override {}
  std::vector<Change> changes;
};

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServices(&host_, ServiceOptions{}); }
  void TearDown() override { StartServices(nullptr, ServiceOptions{}); }

  // Plays and returns the changes, each relative to the clock at the start of the call.
  std::vector<Change> Play(SoundEffect effect) {
    host_.changes.clear();
    const ClockMs start = GameClockMs();
    PlayEffect(effect);
    elapsed_ = GameClockMs() - start;
    std::vector<Change> relative;
    for (const Change& c : host_.changes) relative.push_back({c.at - start, c.hz});
    return relative;
  }

  RecordingHost host_;
  ClockMs elapsed_ = 0;
};

// A rising or falling run of tones, one every `ms`, as the tone tables describe them.
void AddSweep(std::vector<Change>& out, std::uint32_t at, int hz, int step, std::uint32_t ms,
              int tones) {
  for (int i = 0; i < tones; ++i)
    out.push_back({at + i * ms, static_cast<std::uint16_t>(hz + i * step)});
}

TEST_F(EffectTest, DeathBuzzesUpThenFallsSilentForOneToneThenBuzzesDown) {
  std::vector<Change> expected;
  AddSweep(expected, 0, 33, 7, 20, 13);     // 33 .. 117 Hz
  expected.push_back({260, 0});             // the 20 ms pause
  AddSweep(expected, 280, 62, -3, 20, 13);  // 62 .. 26 Hz
  expected.push_back({540, 0});
  EXPECT_EQ(Play(DeathEffect), expected);
  EXPECT_EQ(elapsed_, 540u);
  EXPECT_EQ(expected[12].hz, 117);
  EXPECT_EQ(expected[26].hz, 26);
  EXPECT_EQ(SpeakerFrequency(), 0);
}

TEST_F(EffectTest, EatChirpsTenTonesOfSixMilliseconds) {
  const std::vector<Change> expected = {{0, 300},   {6, 450},   {12, 600},  {18, 750},
                                        {24, 900},  {30, 1050}, {36, 1200}, {42, 1350},
                                        {48, 1500}, {54, 1650}, {60, 0}};
  EXPECT_EQ(Play(EatEffect), expected);
  EXPECT_EQ(elapsed_, 60u);
  EXPECT_EQ(SpeakerFrequency(), 0);
}

TEST_F(EffectTest, AlarmSweepsDownFrom1700To40InMillisecondSteps) {
  const std::vector<Change> changes = Play(AlarmEffect);
  ASSERT_EQ(changes.size(), 417u);
  for (std::uint32_t i = 0; i < 416; ++i) {
    ASSERT_EQ(changes[i], (Change{i, static_cast<std::uint16_t>(1700 - 4 * i)})) << "tone " << i;
  }
  EXPECT_EQ(changes[415].hz, 40);
  EXPECT_EQ(changes[416], (Change{416, 0}));
  EXPECT_EQ(elapsed_, 416u);
}

TEST_F(EffectTest, TwoAlarmsInARowForALevelChangeTake832MsAndEndSilent) {
  host_.changes.clear();
  const ClockMs start = GameClockMs();
  PlayEffect(AlarmEffect);
  PlayEffect(AlarmEffect);
  EXPECT_EQ(GameClockMs() - start, 832u);
  ASSERT_FALSE(host_.changes.empty());
  EXPECT_EQ(host_.changes.back(), (Change{start + 832, 0}));
  // The second alarm starts again at the top, right where the first one stopped.
  EXPECT_EQ(host_.changes[416], (Change{start + 416, 0}));
  EXPECT_EQ(host_.changes[417], (Change{start + 416, 1700}));
}

// Tables other than the game's three, for the rules of the player itself.
TEST_F(EffectTest, SpeakerStaysOnAcrossRecordsAndIsSwitchedOffOnlyAtTheEnd) {
  const std::int16_t sameTone[] = {300, 0, 5, 1, 300, 0, 5, 1, 0};
  EXPECT_EQ(Play(sameTone), (std::vector<Change>{{0, 300}, {10, 0}}));
  const std::int16_t twoTones[] = {300, 0, 5, 2, 400, 0, 5, 1, 0};
  EXPECT_EQ(Play(twoTones), (std::vector<Change>{{0, 300}, {10, 400}, {15, 0}}));
}

TEST_F(EffectTest, SignIsTestedOnEveryToneSoASweepThroughZeroTurnsTheSpeakerOnMidway) {
  const std::int16_t upThroughZero[] = {100, 0, 5, 1, -40, 30, 5, 4, 0};  // 100 | -40 -10 20 50
  EXPECT_EQ(Play(upThroughZero),
            (std::vector<Change>{{0, 100}, {5, 0}, {15, 20}, {20, 50}, {25, 0}}));
  EXPECT_EQ(elapsed_, 25u);
  const std::int16_t downThroughZero[] = {50, -40, 5, 3, 0};  // 50 10 -30
  EXPECT_EQ(Play(downThroughZero), (std::vector<Change>{{0, 50}, {10, 0}}));
}

TEST_F(EffectTest, FrequencyStepWrapsIn16Bits) {
  const std::int16_t wrap[] = {32767, 1, 1, 2, 0};  // 32767, then -32768: silence
  EXPECT_EQ(Play(wrap), (std::vector<Change>{{0, 32767}, {1, 0}}));
  EXPECT_EQ(elapsed_, 2u);
}

TEST_F(EffectTest, RecordWithoutTonesTakesNoTimeAndPlayGoesOnWithTheNextRecord) {
  const std::int16_t table[] = {300, 0, 5, 1, 999, 9, 50, 0, 888, 9, 50, -3, 400, 0, 5, 1, 0};
  EXPECT_EQ(Play(table), (std::vector<Change>{{0, 300}, {5, 400}, {10, 0}}));
  EXPECT_EQ(elapsed_, 10u);
}

TEST_F(EffectTest, EndMarkIsLookedForOnlyAfterARecord) {
  // A first record starting at 0 is played: its tones are too low to sound, but take time.
  const std::int16_t table[] = {0, 0, 7, 2, 500, 0, 3, 1, 0};
  EXPECT_EQ(Play(table), (std::vector<Change>{{14, 500}, {17, 0}}));
  EXPECT_EQ(elapsed_, 17u);
}

TEST_F(EffectTest, TableCutShortEndsAtItsLastWholeRecordWithTheSpeakerOff) {
  const std::int16_t table[] = {600, 0, 4, 2, 700, 0};
  EXPECT_EQ(Play(std::span(table)), (std::vector<Change>{{0, 600}, {8, 0}}));
  EXPECT_EQ(Play(SoundEffect{}), (std::vector<Change>{}));
  EXPECT_EQ(SpeakerFrequency(), 0);
}

}  // namespace
