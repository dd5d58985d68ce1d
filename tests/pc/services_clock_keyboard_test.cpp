// The game clock, the idle rule and the keyboard buffer.
#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"
#include "pc/services.h"
#include "support/test_support.h"

namespace {

using testing_support::CharKey;
using testing_support::ExtendedKey;
using testing_support::OutOfKeys;
using testing_support::TestHost;

// Keeps every call the services make, and gives keys at their times like TestHost.
class RecordingHost : public TestHost {
 public:
  struct Advance {
    ClockMs from, to;
    bool operator==(const Advance&) const = default;
  };
  std::vector<Advance> advances;
  std::vector<ClockMs> waits;
  std::vector<bool> reads;  // InBlockingKeyRead() at each wait

  void ClockAdvanced(ClockMs from, ClockMs to) override {
    advances.push_back({from, to});
    TestHost::ClockAdvanced(from, to);
  }
  void WaitingForKey(ClockMs now) override {
    waits.push_back(now);
    reads.push_back(InBlockingKeyRead());
    TestHost::WaitingForKey(now);
  }
};

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServices(&host, ServiceOptions{}); }
  RecordingHost host;
};

TEST_F(ServicesTest, DelayAdvancesTheClockByExactlyItsLengthAndTellsTheHost) {
  DelayMs(15);
  DelayMs(0);
  DelayMs(1);
  DelayMs(65535);
  EXPECT_EQ(GameClockMs(), 15u + 1u + 65535u);
  // A zero delay returns at once: no input can enter at a clock value already passed.
  const std::vector<RecordingHost::Advance> expected = {{0, 15}, {15, 16}, {16, 65551}};
  EXPECT_EQ(host.advances, expected);
  EXPECT_TRUE(host.waits.empty());
}

TEST_F(ServicesTest, AQuietHostHearsOfNoMoveOrWaitBeforeItsTime) {
  host.AddKey(1000, CharKey('x'));
  HostQuietUntil(20);
  DelayMs(5);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());  // a wait at 5 and a move to 6, both left out
  DelayMs(13);                   // to 19: still before the host's time
  EXPECT_TRUE(host.advances.empty());
  EXPECT_TRUE(host.waits.empty());
  DelayMs(1);  // reaches it: from here on the host hears of everything again
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());
  DelayMs(4);
  const std::vector<RecordingHost::Advance> advances = {{19, 20}, {20, 21}, {21, 25}};
  EXPECT_EQ(host.advances, advances);
  EXPECT_EQ(host.waits, std::vector<ClockMs>{20});
  EXPECT_EQ(GameClockMs(), 25u);
  // The clock and the idle rule are those of a host that hears of every move.
  StartServices(&host, ServiceOptions{});
  EXPECT_EQ(GameClockMs(), 0u);
  DelayMs(3);
  EXPECT_EQ(host.advances.back(), (RecordingHost::Advance{0, 3}));  // a new start forgets it
}

TEST_F(ServicesTest, AQuietHostStillHearsOfLongMovesAndOfMovesWhileItsFlagIsSet) {
  host.AddKey(1000, CharKey('x'));
  bool watched = false;
  HostQuietUntil(900);
  HostQuietExcept(50, &watched);
  DelayMs(49);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());  // an idle millisecond, to 50
  DelayMs(50);                   // long enough: heard of
  watched = true;
  DelayMs(3);  // the flag is set: every move
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());  // the idle millisecond too; the wait itself is left out
  watched = false;
  DelayMs(3);
  const std::vector<RecordingHost::Advance> advances = {{50, 100}, {100, 103}, {103, 104}};
  EXPECT_EQ(host.advances, advances);
  EXPECT_TRUE(host.waits.empty());
  // Every move counts, heard of or not; a move of 0 ms is none.
  DelayMs(0);
  EXPECT_EQ(ClockMoves(), 6u);
  // A new start forgets the exceptions and the count.
  StartServices(&host, ServiceOptions{});
  EXPECT_EQ(ClockMoves(), 0u);
  HostQuietUntil(900);
  DelayMs(60);
  EXPECT_EQ(host.advances.size(), 3u);
  EXPECT_EQ(ClockMoves(), 1u);
}

TEST_F(ServicesTest, IdleRuleAdvancesOnlyWhenThePollsStandStill) {
  host.AddKey(1000, CharKey('x'));  // keeps the host from running out of keys
  EXPECT_FALSE(KeyAvailable());     // the first poll costs nothing
  EXPECT_EQ(GameClockMs(), 0u);
  EXPECT_FALSE(KeyAvailable());  // same clock: 1 ms passes, then it looks again
  EXPECT_EQ(GameClockMs(), 1u);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 2u);
  DelayMs(10);
  EXPECT_FALSE(KeyAvailable());  // the clock moved since the last poll
  EXPECT_EQ(GameClockMs(), 12u);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 13u);
  const std::vector<ClockMs> waits = {0, 1, 12};
  EXPECT_EQ(host.waits, waits);
}

TEST_F(ServicesTest, IdlePollsFindAKeyAtTheMillisecondItBecomesAvailable) {
  host.AddKey(7, CharKey('a'));
  host.AddKey(1000, CharKey('b'));
  int polls = 0;
  while (!KeyAvailable()) ++polls;
  EXPECT_EQ(GameClockMs(), 7u);
  EXPECT_EQ(polls, 7);  // the first poll at 0, then one per millisecond up to 6
  // Available, and never consumed by asking.
  EXPECT_TRUE(KeyAvailable());
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 7u);
  EXPECT_EQ(ReadKeyChar(), 'a');
  EXPECT_FALSE(KeyAvailable());  // same clock as the last poll
  EXPECT_EQ(GameClockMs(), 8u);
}

TEST_F(ServicesTest, ReadKeyCharWaitsOneMillisecondAtATime) {
  host.AddKey(5, CharKey('q'));
  EXPECT_EQ(ReadKeyChar(), 'q');
  EXPECT_EQ(GameClockMs(), 5u);
  const std::vector<ClockMs> waits = {0, 1, 2, 3, 4};
  EXPECT_EQ(host.waits, waits);
  for (std::size_t i = 0; i < host.advances.size(); ++i) {
    EXPECT_EQ(host.advances[i].to - host.advances[i].from, 1u);
  }
}

// A host that knows when its next key comes lets a blocked read jump there; the read then
// ends exactly as a step-by-step wait would: the key at its time, the last step taken.
TEST_F(ServicesTest, ABlockedReadJumpsOverTheMillisecondsTheHostSkips) {
  class SkippingHost : public RecordingHost {
   public:
    ClockMs SkipKeyWait(ClockMs now) override {
      asked.push_back(now);
      return now < 1000 ? 999 : now - 5;  // a value before `now` is no jump
    }
    std::vector<ClockMs> asked;
  } skipping;
  StartServices(&skipping, ServiceOptions{});
  skipping.AddKey(1000, CharKey('a'));
  skipping.AddKey(1003, CharKey('b'));
  EXPECT_EQ(ReadKeyChar(), 'a');
  EXPECT_EQ(GameClockMs(), 1000u);
  EXPECT_EQ(ReadKeyChar(), 'b');
  EXPECT_EQ(GameClockMs(), 1003u);
  const std::vector<ClockMs> asked = {0, 1000, 1001, 1002};
  const std::vector<ClockMs> waits = {999, 1000, 1001, 1002};
  const std::vector<RecordingHost::Advance> advances = {
      {999, 1000}, {1000, 1001}, {1001, 1002}, {1002, 1003}};
  EXPECT_EQ(skipping.asked, asked);
  EXPECT_EQ(skipping.waits, waits);
  EXPECT_EQ(skipping.advances, advances);
  // Polls never jump: the game does its own work between them.
  skipping.AddKey(1010, CharKey('c'));
  while (!KeyAvailable()) {
  }
  EXPECT_EQ(GameClockMs(), 1010u);
  EXPECT_EQ(skipping.asked.size(), asked.size());
}

TEST_F(ServicesTest, AWaitSaysWhetherTheGamePollsOrIsBlockedInAKeyRead) {
  host.AddKey(3, CharKey('a'));
  host.AddKey(6, CharKey('b'));
  host.AddKey(1000, CharKey('c'));
  while (!KeyAvailable()) {
  }
  EXPECT_FALSE(InBlockingKeyRead());
  EXPECT_EQ(ReadKeyChar(), 'a');  // there already: no wait
  EXPECT_EQ(ReadKeyChar(), 'b');  // waits at 3, 4 and 5
  EXPECT_FALSE(InBlockingKeyRead());
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());  // a poll wait at 6
  const std::vector<ClockMs> waits = {0, 1, 2, 3, 4, 5, 6};
  const std::vector<bool> reads = {false, false, false, true, true, true, false};
  EXPECT_EQ(host.waits, waits);
  EXPECT_EQ(host.reads, reads);
  // A read that the host breaks off (a test host running out of keys) ends the read too.
  RecordingHost keyless;
  StartServices(&keyless, ServiceOptions{});
  EXPECT_THROW(ReadKeyChar(), OutOfKeys);
  EXPECT_EQ(keyless.reads, std::vector<bool>{true});
  EXPECT_FALSE(InBlockingKeyRead());
}

TEST_F(ServicesTest, AKeyIsNeverSeenByAPollBeforeItsTime) {
  host.AddKey(10, ExtendedKey(72));
  DelayMs(9);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 9u);
  // A long delay that passes the key's time: the key is there after it, not before.
  DelayMs(500);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 509u);
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), 72);
}

TEST_F(ServicesTest, AWaitThatCanNeverEndGivesControlBackToTheTest) {
  EXPECT_THROW(ReadKeyChar(), OutOfKeys);
  EXPECT_FALSE(testing_support::RunUntilOutOfKeys([] {
    for (;;) {
      if (KeyAvailable()) return;
    }
  }));
}

TEST_F(ServicesTest, ExtendedKeyIsOneKeystrokeReadAsZeroThenItsScanCode) {
  PushKeystroke(ExtendedKey(77));
  PushKeystroke(CharKey('+'));
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_TRUE(KeyAvailable());  // the second half waits
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 77);
  EXPECT_EQ(ReadKeyChar(), '+');
  // A scan code that is a letter's code stays a scan code.
  PushKeystroke(ExtendedKey('H'));
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), 'H');
}

TEST_F(ServicesTest, BufferHoldsSixteenKeystrokesAndDropsTheRest) {
  for (int i = 0; i < 16; ++i) {
    // Extended keys take one place each, like plain ones.
    const Keystroke key = i % 2 == 0 ? CharKey(static_cast<char>('a' + i)) : ExtendedKey(59);
    EXPECT_TRUE(PushKeystroke(key)) << i;
  }
  EXPECT_FALSE(PushKeystroke(CharKey('!')));
  EXPECT_EQ(ReadKeyChar(), 'a');
  EXPECT_TRUE(PushKeystroke(CharKey('z')));  // one place free again, at the ring's end
  EXPECT_FALSE(PushKeystroke(CharKey('!')));
  for (int i = 1; i < 16; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(ReadKeyChar(), 'a' + i);
    } else {
      EXPECT_EQ(ReadKeyChar(), 0);
      EXPECT_EQ(ReadKeyChar(), 59);
    }
  }
  EXPECT_EQ(ReadKeyChar(), 'z');  // the order typed; the dropped keys never appear
  host.AddKey(GameClockMs() + 1, CharKey('k'));
  EXPECT_EQ(ReadKeyChar(), 'k');
}

TEST_F(ServicesTest, HostKeysMeetingAFullBufferAreDropped) {
  host.AddText(3, "abcdefghijklmnopqrst");  // 20 keys at once
  host.AddKey(1000, CharKey('.'));
  DelayMs(3);
  EXPECT_EQ(host.Dropped(), 4);
  std::string read;
  while (KeyAvailable()) read += static_cast<char>(ReadKeyChar());
  EXPECT_EQ(read, "abcdefghijklmnop");
  EXPECT_EQ(GameClockMs(), 4u);
}

TEST_F(ServicesTest, FlushDiscardsEveryKeystrokeAndAPendingScanCode) {
  PushKeystroke(ExtendedKey(80));
  PushKeystroke(CharKey('a'));
  EXPECT_EQ(ReadKeyChar(), 0);
  FlushKeyboard();
  EXPECT_FALSE(KeyAvailable());
  host.AddKey(GameClockMs() + 2, CharKey('b'));
  EXPECT_EQ(ReadKeyChar(), 'b');  // not the scan code of before
  for (int i = 0; i < 16; ++i) PushKeystroke(CharKey('c'));
  FlushKeyboard();
  EXPECT_TRUE(PushKeystroke(CharKey('d')));  // the whole buffer is free again
  EXPECT_EQ(ReadKeyChar(), 'd');
}

TEST_F(ServicesTest, StartServicesResetsClockBufferAndIdleState) {
  DelayMs(100);
  PushKeystroke(ExtendedKey(72));
  EXPECT_EQ(ReadKeyChar(), 0);
  KeyAvailable();
  StartServices(&host, ServiceOptions{});
  EXPECT_EQ(GameClockMs(), 0u);
  host.AddKey(50, CharKey('x'));
  EXPECT_FALSE(KeyAvailable());  // neither the scan code nor an idle step
  EXPECT_EQ(GameClockMs(), 0u);
}

TEST(ServicesWithoutHost, ClockRunsAloneAndAHopelessWaitStopsLoudly) {
  StartServices(nullptr, ServiceOptions{});
  DelayMs(30);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(GameClockMs(), 31u);
  PushKeystroke(CharKey('y'));
  EXPECT_EQ(ReadKeyChar(), 'y');
  EXPECT_DEATH(ReadKeyChar(), "waiting for a key that can never come");
}

}  // namespace
