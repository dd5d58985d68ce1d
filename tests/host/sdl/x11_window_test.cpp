// The window on a real X server (a private Xvfb), where a wait of the game sleeps on the
// connection to the server: what the server sends in the middle of a long delay is
// handled in the delay, not after it. Another client paints over the window and exposes
// it, then resizes it, while the game waits 4 s in one DelayMs: the picture is back, and
// then at its new size, before the delay ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/sdl/sdl_host.h"
#include "pc/graph.h"
#include "pc/host.h"
#include "pc/services.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A private X server on a display of its own choosing, for as long as it lives.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    ::close(fds[0]);
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", or empty when no server could be started (Xvfb missing).
  std::string Display() const { return display_.empty() ? "" : ":" + display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The game's window seen from another client of the server.
class Onlooker {
 public:
  explicit Onlooker(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Onlooker() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Onlooker(const Onlooker&) = delete;
  Onlooker& operator=(const Onlooker&) = delete;

  // The top-level window titled COILRUSH (no window manager: a child of the root).
  bool FindGameWindow() {
    if (display_ == nullptr) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
      return false;
    }
    for (unsigned i = 0; i < count && window_ == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (std::string(name) == "COILRUSH") window_ = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return window_ != 0;
  }

  // The window's pixel as 0xRRGGBB.
  unsigned long Pixel(int x, int y) {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // Black over the whole window, then an Expose of it, as when another window that covered
  // it goes away.
  void PaintOverAndExpose() {
    const GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, BlackPixel(display_, DefaultScreen(display_)));
    XFillRectangle(display_, window_, gc, 0, 0, 4000, 4000);
    XFreeGC(display_, gc);
    XClearArea(display_, window_, 0, 0, 0, 0, True);
    XFlush(display_);
  }

  void Resize(unsigned width, unsigned height) {
    XResizeWindow(display_, window_, width, height);
    XFlush(display_);
  }

 private:
  ::Display* display_;
  Window window_ = 0;
};

constexpr unsigned long Yellow = 0xFFFF55;  // colour 14 of the EGA palette

// Waits up to 10 s for `shown`; the time it took, or nothing.
std::optional<Clock::time_point> WaitFor(const std::function<bool()>& shown) {
  const Clock::time_point end = Clock::now() + 10s;
  while (Clock::now() < end) {
    if (shown()) return Clock::now();
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

TEST(X11Window, WhatTheServerSendsDuringALongDelayIsHandledInTheDelay) {
  const PrivateXServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  ::setenv("DISPLAY", server.Display().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::unsetenv("SDL_VIDEODRIVER");
  std::string error;
  std::unique_ptr<Host> host = MakeSdlHost(SdlHostOptions{}, error);
  ASSERT_TRUE(host) << error;
  StartServices(host.get(), ServiceOptions{});
  RegisterBGIdriver(LinkedDriver::EgaVga);
  int driver = EGA, mode = EGAHi;
  InitGraph(driver, mode, "");
  SetFillStyle(SolidFill, 14);
  Bar(0, 0, 639, 349);

  Onlooker onlooker(server.Display());
  // The window maps and shows the picture within a few steps.
  bool found = false;
  for (int step = 0; step < 5000 && !(found && onlooker.Pixel(480, 360) == Yellow); ++step) {
    DelayMs(2);
    found = found || onlooker.FindGameWindow();
  }
  ASSERT_TRUE(found) << "no window titled COILRUSH";
  ASSERT_EQ(onlooker.Pixel(480, 360), Yellow);

  std::atomic<bool> delayOver = false;
  std::optional<Clock::time_point> exposed, resized;
  bool exposedInTheDelay = false, resizedInTheDelay = false;
  std::thread other([&] {
    std::this_thread::sleep_for(200ms);
    onlooker.PaintOverAndExpose();
    exposed = WaitFor([&] { return onlooker.Pixel(480, 360) == Yellow; });
    exposedInTheDelay = !delayOver;
    // 1280 x 720: the picture keeps its shape, 960 wide between black bars.
    onlooker.Resize(1280, 720);
    resized = WaitFor(
        [&] { return onlooker.Pixel(1100, 360) == Yellow && onlooker.Pixel(60, 360) == 0; });
    resizedInTheDelay = !delayOver;
  });
  DelayMs(4000);
  delayOver = true;
  other.join();
  EXPECT_TRUE(exposed) << "the exposed window was never drawn again";
  EXPECT_TRUE(exposedInTheDelay) << "the exposed window was drawn again only after the delay";
  EXPECT_TRUE(resized) << "the resized window was never drawn at its new size";
  EXPECT_TRUE(resizedInTheDelay) << "the resized window was drawn again only after the delay";

  host.reset();
  StartServices(nullptr, ServiceOptions{});
  ::unsetenv("DISPLAY");
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
