// The desktop host in-process, on SDL's windowless drivers (video "dummy", audio "disk"):
// the clock waits on real time with absolute deadlines; key events become PC keystrokes
// stamped with the clock; the picture reaches the window; the speaker reaches the audio
// device; game pads (SDL's virtual joysticks) give the keystrokes of their mapping and come
// and go while the game runs; demos are recorded and played; closing the window and Ctrl-C
// end the program.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/media/png_writer.h"
#include "host/replay/replay_files.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "pc/services.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

class SdlHostTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", (dir_ + "/audio.raw").c_str(), 1);
    // SDL hands on a pad's events only to a window with the keyboard focus, which the
    // windowless driver never has.
    SDL_setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  }
  void TearDown() override {
    host_.reset();
    StartServices(nullptr, ServiceOptions{});
    std::filesystem::current_path(old_);
    // Programs that later tests start must not inherit the windowless drivers.
    for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                             "SDL_DISKAUDIODELAY", "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"}) {
      ::unsetenv(name);
    }
  }

  Host& Start(SdlHostOptions options = {}) {
    std::string error;
    host_ = MakeSdlHost(options, error);
    if (!host_) {
      ADD_FAILURE() << "no host: " << error;
      std::abort();
    }
    StartServices(host_.get(), ServiceOptions{});
    RegisterBGIdriver(LinkedDriver::EgaVga);
    int driver = EGA, mode = EGAHi;
    InitGraph(driver, mode, "");
    return *host_;
  }

  static void PushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
  }
  static void PushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    SDL_PushEvent(&event);
  }

  std::string dir_;
  std::filesystem::path old_;
  std::unique_ptr<Host> host_;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST_F(SdlHostTest, DelaysWaitOnRealTimeAndALateStepIsMadeUp) {
  Start();
  // The clock's origin is taken at its first step, so this is no later than the origin:
  // no delay may end before this plus the clock. (Measuring from the end of one delay
  // would not do: that end may itself be late on a busy machine.)
  const Clock::time_point origin = Clock::now();
  for (const int ms : {1, 20, 40}) {
    DelayMs(static_cast<std::uint16_t>(ms));
    EXPECT_GE(MsSince(origin), GameClockMs()) << "a delay ended before its time";
  }

  // A stall of the game (150 ms of work) does not push the later deadlines back: the
  // delays whose deadlines it has passed return at once. Four 30 ms delays fall within
  // it; relative deadlines would make them take 120 ms. (Only these are timed: they never
  // sleep, so a busy machine's late wake-ups cannot count. The stall is counted from the
  // last delay's end, not from `origin`: a first step slow enough has moved the clock's
  // origin on, as any long stall does.)
  Clock::time_point start = Clock::now();
  while (MsSince(start) < 150.0) {
  }
  start = Clock::now();
  for (int i = 0; i < 4; ++i) DelayMs(30);
  EXPECT_LT(MsSince(start), 110.0) << "deadlines must be absolute, not relative to each delay";
  for (int i = 0; i < 6; ++i) DelayMs(30);
  EXPECT_GE(MsSince(origin), GameClockMs());

  // After a long stop (the process was suspended) the game goes on from the first step
  // after it instead of racing through the lost time: the three steps after that one
  // take their full 90 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  start = Clock::now();
  for (int i = 0; i < 4; ++i) DelayMs(30);
  EXPECT_GE(MsSince(start), 90.0) << "the lost time was raced through";
}

// The keystrokes waiting now, read without waiting for more.
std::vector<int> WaitingCodes() {
  std::vector<int> codes;
  while (KeyAvailable()) codes.push_back(ReadKeyChar());
  return codes;
}

TEST_F(SdlHostTest, KeyEventsBecomeStampedPcKeystrokes) {
  Start();
  DelayMs(5);
  PushKey(SDLK_F1);
  PushKey('s', KMOD_LSHIFT);  // a typed character comes as the text after its key
  PushText("S");
  PushKey('a', KMOD_LALT);  // Alt+A: the scan code of A; SDL's text "a" must not follow
  PushText("a");
  PushKey(SDLK_PRINTSCREEN);  // the window's own keys
  PushKey(SDLK_RETURN, KMOD_LALT);
  EXPECT_FALSE(KeyAvailable()) << "input enters only while the clock advances";
  DelayMs(10);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 59, 'S', 0, 30}));
  EXPECT_TRUE(std::filesystem::exists("coilrush-001.png")) << "PrintScreen saves a picture";
  // Text without a key press of its own (an input method) is typed too.
  PushText("\xC3\xA9");
  DelayMs(1);
  EXPECT_EQ(WaitingCodes(), std::vector<int>{130});
}

TEST_F(SdlHostTest, ThePictureReachesTheWindowWithItsBackgroundColour) {
  Start();
  SetBkColor(1);                // pixel value 0 shows as blue
  SetFillStyle(SolidFill, 14);  // a yellow bar in the middle
  Bar(300, 150, 340, 200);
  DelayMs(20);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4);
  const auto at = [&](int x, int y) {
    Uint8 r, g, b;
    const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
    return (r << 16) | (g << 8) | b;
  };
  // 960 x 720: the bar's middle (320, 175) is at (480, 360); the corner is background.
  EXPECT_EQ(at(480, 360), 0xFFFF55);
  EXPECT_EQ(at(10, 10), 0x0000AA);
  // A change shows at the next present. Presents come at most once a display frame, so
  // on a busy machine the step after the change may still be too soon for one; the clock
  // never runs ahead of real time, so a second of clock holds many frames.
  Bar(300, 150, 340, 200);
  SetFillStyle(SolidFill, 4);
  Bar(300, 150, 340, 200);
  for (int ms = 0; ms < 1000 && at(480, 360) != 0xAA0000; ms += 5) DelayMs(5);
  EXPECT_EQ(at(480, 360), 0xAA0000);
}

// Where the tone lies in what the audio device wrote (16-bit samples at 48 kHz).
struct ToneInFile {
  bool found = false;
  std::size_t first = 0, last = 0;  // the first and last loud sample
  std::size_t count = 0;            // samples in the file
};

ToneInFile FindTone(const std::string& raw) {
  ToneInFile tone;
  const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
  tone.count = raw.size() / 2;
  for (std::size_t i = 0; i < tone.count; ++i) {
    if (std::abs(samples[i]) > 100) {
      if (!tone.found) tone.first = i;
      tone.found = true;
      tone.last = i;
    }
  }
  return tone;
}

TEST_F(SdlHostTest, TheSpeakerSoundsThroughTheAudioDevice) {
  // SDL's disk device asks for a buffer every 5 ms, more often than the 5.3 ms a buffer
  // lasts: it runs ahead of real time, as no sound card does, and on a busy machine it
  // could reach an event before the game has made it. A little slower, it is a card that
  // lags, which the host must handle as well.
  SDL_setenv("SDL_DISKAUDIODELAY", "6", 1);
  Start();
  DelayMs(50);
  SpeakerTone(1000);
  DelayMs(100);
  SpeakerOff();
  // The device writes at its own pace, through a file buffer: wait until the tone's end
  // and 20 ms of silence after it are in the file.
  const std::string path = dir_ + "/audio.raw";
  for (int ms = 0; ms < 5000; ms += 10) {
    const ToneInFile tone = FindTone(ReadFileBytes(path));
    if (tone.found && tone.count > tone.last + 48 * 20) break;
    DelayMs(10);
  }
  host_.reset();  // closes the device
  const ToneInFile tone = FindTone(ReadFileBytes(path));
  ASSERT_TRUE(tone.found) << "no tone was played";
  // 100 ms of tone, give or take the fades and a buffer of the device's timing.
  const double ms = static_cast<double>(tone.last - tone.first) / 48.0;
  EXPECT_GT(ms, 90.0);
  EXPECT_LT(ms, 115.0);
}

TEST_F(SdlHostTest, RecordsKeysAndScreenshotsAsADemo) {
  SdlHostOptions options;
  std::string reason;
  options.recorder = std::make_shared<SessionRecorder>(OpenDemoFile("demo.txt", reason), 99,
                                                       CalendarDate{1990, 5, 7, 1});
  Host& host = Start(options);
  DelayMs(20);
  PushKey(SDLK_UP);
  DelayMs(30);
  PushText("+");
  PushKey(SDLK_PRINTSCREEN);
  DelayMs(5);
  host.ProgramEnding(0);
  const std::string text = ReadFileBytes("demo.txt");
  EXPECT_TRUE(text.starts_with("seed 99\ndate 1990-05-07\n")) << text;
  Script demo;
  ReplayNotes notes;
  std::string error;
  ASSERT_TRUE(ParseScript(text, demo, error)) << error;
  ASSERT_TRUE(ParseReplayNotes(text, notes, error)) << error;
  // Each key at the step that took it in: Up at 20 + 30, + and the shot at 55.
  Script expected;
  expected.seed = 99;
  expected.date = CalendarDate{1990, 5, 7, 1};
  expected.events = {{ScriptEvent::Kind::Key, 50, Keystroke{0, 72}, {}},
                     {ScriptEvent::Kind::Key, 55, Keystroke{'+', 0}, {}},
                     {ScriptEvent::Kind::Shot, 55, {}, "coilrush-001.png"}};
  expected.endTime = 55;
  EXPECT_EQ(demo, expected);
  EXPECT_TRUE(notes.table.has_value());
  ASSERT_TRUE(notes.end.has_value());
  EXPECT_EQ(notes.end->games, 0);
}

TEST_F(SdlHostTest, ADemosScreenshotsStayInTheFolderAndOverwriteNothing) {
  WriteFileBytes("COILRUSH.SCO", "scores");
  WriteFileBytes("mine.png", "a picture of mine");
  WriteFileBytes("demo.txt",
                 "wait 5\nshot ok.png\nshot mine.png\nshot COILRUSH.SCO\nshot sub/x.png\n"
                 "shot ../up.png\nwait 5\n");
  SdlHostOptions options;
  options.playbackPath = "demo.txt";
  std::string error;
  ASSERT_TRUE(ParseScript(ReadFileBytes("demo.txt"), options.playback, error)) << error;
  Start(options);
  DelayMs(10);
  EXPECT_TRUE(std::filesystem::exists("ok.png"));
  EXPECT_EQ(ReadFileBytes("mine.png"), "a picture of mine");
  EXPECT_EQ(ReadFileBytes("COILRUSH.SCO"), "scores");
  EXPECT_FALSE(std::filesystem::exists("sub"));
  EXPECT_FALSE(std::filesystem::exists("../up.png"));
  // Each refused name took the next free one instead.
  for (const char* name :
       {"coilrush-001.png", "coilrush-002.png", "coilrush-003.png", "coilrush-004.png"}) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
}

TEST_F(SdlHostTest, PlaysADemoAndIgnoresThePlayersKeys) {
  SdlHostOptions options;
  options.playbackPath = "demo.txt";
  std::string error;
  ASSERT_TRUE(ParseScript("wait 30\nkey F2\nwait 10\nshot shot.png\n", options.playback, error));
  Start(options);
  PushText("x");  // the player's key: ignored
  DelayMs(20);
  EXPECT_FALSE(KeyAvailable());
  DelayMs(15);  // the key of 30 ms is there at 35
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 60}));
  DelayMs(10);
  EXPECT_TRUE(std::filesystem::exists("shot.png"));
}

// A game pad for the tests: one of SDL's virtual joysticks that SDL takes for a game
// controller with the standard buttons and axes. Plugged in while it lives.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.name = "COILRUSH test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(SDL_IsGameController(index)) << "SDL has no mapping for the virtual pad";
    joystick_ = SDL_JoystickOpen(index);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    // Triggers at rest are at the bottom of the joystick's range.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad() { Unplug(); }

  void Unplug() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
  }
  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
  void Axis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
  }
  // Press and let go, each seen by the host at its own clock step.
  void Tap(SDL_GameControllerButton button) {
    Button(button, true);
    DelayMs(2);
    Button(button, false);
    DelayMs(2);
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(SdlHostTest, APadsButtonsReachTheGameAsKeystrokesAndAreRecorded) {
  SdlHostOptions options;
  std::string reason;
  options.recorder = std::make_shared<SessionRecorder>(OpenDemoFile("demo.txt", reason), 99,
                                                       CalendarDate{1990, 5, 7, 1});
  Host& host = Start(options);
  VirtualPad pad;
  DelayMs(5);  // the host opens the pad at its next step
  EXPECT_EQ(WaitingCodes(), std::vector<int>{}) << "plugging a pad in types nothing";

  pad.Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  pad.Tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 72, 13}));

  // A held direction gives one keystroke; the stick steers too.
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  DelayMs(50);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN);
  DelayMs(2);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  DelayMs(2);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 80, 0, 75}));

  // The U-turn gesture: the right shoulder held with up-right, the d-pad's contacts felt
  // one after the other, is Ctrl-PgUp and nothing else.
  pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  DelayMs(2);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  DelayMs(2);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  DelayMs(2);
  for (auto button : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}) {
    pad.Button(button, false);
    DelayMs(2);
  }
  // The right trigger pulled is Faster.
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
  DelayMs(2);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 132, '+'}));

  host.ProgramEnding(0);
  // The demo has each of them as a key line, in order.
  std::vector<std::string> keys;
  std::istringstream demo(ReadFileBytes("demo.txt"));
  for (std::string line; std::getline(demo, line);) {
    if (line.starts_with("key ")) keys.push_back(line.substr(4));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Up", "Enter", "Down", "Left", "Ctrl-PgUp", "+"}));
}

TEST_F(SdlHostTest, PadsArePluggedInAndOutWhileTheGameRuns) {
  Start();
  auto first = std::make_unique<VirtualPad>();
  DelayMs(5);
  VirtualPad second;
  DelayMs(5);
  // Each pad has its own state: Up held on the first does not make the second's Up old.
  first->Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  DelayMs(2);
  second.Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  second.Tap(SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 72, 0, 72, 0, 60}));

  first.reset();  // unplugged while a button is held
  DelayMs(5);
  second.Tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(WaitingCodes(), std::vector<int>{27});

  VirtualPad third;  // plugged in again later
  DelayMs(5);
  third.Tap(SDL_CONTROLLER_BUTTON_Y);
  second.Tap(SDL_CONTROLLER_BUTTON_X);
  EXPECT_EQ(WaitingCodes(), (std::vector<int>{0, 61, 0, 62}));
}

using SdlHostDeathTest = SdlHostTest;

TEST_F(SdlHostDeathTest, ClosingTheWindowEndsTheProgramWithCodeZero) {
  EXPECT_EXIT(
      {
        Start();
        SetExitProc([] { WriteTextLine("exit handler ran"); });
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        DelayMs(5);
        std::abort();  // not reached
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(SdlHostDeathTest, ASignalIsHandledBetweenTheShotsOfADemo) {
  std::string demo = "wait 10\n";
  for (int i = 0; i < 50; ++i) demo += "shot " + std::to_string(i) + ".png\n";
  EXPECT_EXIT(
      {
        SdlHostOptions options;
        options.playbackPath = "demo.txt";
        std::string error;
        if (!ParseScript(demo, options.playback, error)) std::abort();
        Start(options);
        InstallTerminationSignals();
        // Says what was written before the test's folder goes with the process.
        SetExitProc([] { std::fprintf(stderr, "0.png: %d", std::filesystem::exists("0.png")); });
        DelayMs(5);
        ::raise(SIGTERM);
        DelayMs(10);
        std::abort();
      },
      testing::ExitedWithCode(128 + SIGTERM), "0.png: 0$");
}

Clock::time_point SignalledAt;

// A signal during a long delay of the game ends the program in the delay, not after it.
TEST_F(SdlHostDeathTest, ASignalEndsALongDelayAtOnce) {
  EXPECT_EXIT(
      {
        Start();
        InstallTerminationSignals();
        SetExitProc([] {
          // Half of the delay is far more than any busy machine needs to notice.
          std::fprintf(stderr, "%s", MsSince(SignalledAt) < 30000 ? "in the delay" : "after it");
        });
        DelayMs(5);
        SignalledAt = Clock::now();
        ::raise(SIGTERM);
        DelayMs(60000);
        std::abort();
      },
      testing::ExitedWithCode(128 + SIGTERM), "in the delay$");
}

TEST_F(SdlHostDeathTest, ADemoThatCannotBeWrittenAtTheEndGivesExitCodeThree) {
  // The path was good when the game started (the program checks it before the window
  // opens); its folder is gone by the time the demo's first part comes.
  std::filesystem::create_directory("sub");
  EXPECT_EXIT(
      {
        SdlHostOptions options;
        std::string reason;
        options.recorder = std::make_shared<SessionRecorder>(OpenDemoFile("sub/demo.txt", reason),
                                                             99, CalendarDate{1990, 5, 7, 1});
        std::filesystem::remove("sub");
        Host& host = Start(options);
        DelayMs(5);
        host.ProgramEnding(0);
        std::exit(0);  // not reached: the failure must show in the exit code
      },
      testing::ExitedWithCode(3),
      "coilrush: cannot write the demo sub/demo.txt: No such file or directory");
}

TEST_F(SdlHostDeathTest, CtrlCInTheWindowEndsAsTheInterruptSignal) {
  EXPECT_EXIT(
      {
        Start();
        PushKey('c', KMOD_LCTRL);
        DelayMs(5);
        std::abort();
      },
      testing::ExitedWithCode(128 + 2), "");
}

}  // namespace
