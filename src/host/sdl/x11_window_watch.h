// What the X server knows of the game's window and SDL does not pass on:
// - the size the window really has. SDL takes a full-screen request as done and gives the
//   window the screen's size at once; where nothing carries the request out (X without a
//   window manager) the window keeps its size, and SDL learns of no change either when a
//   window manager grants it later.
// - the window's end when another program destroys it. SDL's next request about it (the
//   unmapping alone makes one) fails, and Xlib's default error handler ends the process.
// - whether anything came from the server: every input and window event of SDL's X11
//   driver does, so a host can sleep on the connection and ask SDL for events only then.
// Under any other video driver it watches nothing.
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>

struct WindowSize {
  int w = 0, h = 0;
  bool operator==(const WindowSize&) const = default;
};

class X11WindowWatch {
 public:
  X11WindowWatch() = default;
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;
  ~X11WindowWatch() { Stop(); }

  // Before SDL's video starts: puts the error handler that takes the errors about a
  // watched window that is gone in front of Xlib's default one, which ends the process.
  // It stays for the life of the process; every other error goes on to Xlib's handler.
  static void InstallErrorHandler();
  // Starts watching `window` if it is an X window: asks SDL for the X events
  // (SDL_SYSWMEVENT) and reads the window's size. One window at a time.
  void Start(SDL_Window* window);
  // Right before SDL destroys the window: makes sure SDL does not wait for events of a
  // window that is gone.
  void BeforeDestroy();
  // Stops reading the window's events; before SDL quits. Errors about the window, which
  // may come until SDL has closed its connections, are still taken.
  void Stop();

  // An SDL_SYSWMEVENT's message. True when it changed the size.
  bool Take(const SDL_SysWMmsg& message);
  // The window is gone: destroyed by another program, or refused as unknown by the server.
  bool WindowGone() const;
  // The window's size on the server, once known.
  std::optional<WindowSize> Size() const { return size_; }

  // Whether WaitForInput can tell: an X window is watched.
  bool CanWaitForInput() const;
  // Events read from the server and not yet taken by SDL (Xlib reads them along with the
  // replies it waits for); no system call.
  bool InputQueued() const;
  // Sleeps until the server sends something or `timeout` has passed, to within the
  // timer's precision; true when something came. Without a watched window it only sleeps.
  bool WaitForInput(std::chrono::nanoseconds timeout) const;

 private:
  bool watching_ = false;
  std::optional<WindowSize> size_;
};
