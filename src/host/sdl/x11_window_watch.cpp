#include "host/sdl/x11_window_watch.h"

#include <SDL_syswm.h>

#include <thread>

#if defined(COILRUSH_X11) && defined(SDL_VIDEO_DRIVER_X11)

#include <poll.h>

#include <cerrno>

namespace {

// The error handler is one per process, so its state is too. The window stays watched
// after it is destroyed: the errors of the last requests about it may come as late as
// SDL's closing of its connections to the server.
struct WatchedWindow {
  Display* display = nullptr;
  Window window = 0;
  bool gone = false;
};
constinit WatchedWindow Watched;
// The handler this one passes the other errors to: Xlib's own, which ends the process.
constinit XErrorHandler OtherErrors = nullptr;

// Xlib reports errors asynchronously, at the next request that waits for the server. An
// unknown window or drawable that is the watched window means another program destroyed
// it: noted, and the request that failed is forgotten. Any other error goes on to Xlib.
int TakeXError(Display* display, XErrorEvent* error) {
  if (Watched.window != 0 && error->resourceid == Watched.window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    Watched.gone = true;
    return 0;
  }
  return OtherErrors != nullptr ? OtherErrors(display, error) : 0;
}

}  // namespace

void X11WindowWatch::InstallErrorHandler() {
  // Under SDL's: SDL puts its own handler in front when its video starts, passes the
  // errors it does not deal with on to the one it found, and puts that one back when it
  // quits, before it closes its connections. Installed once: a second call would find
  // this handler in place.
  if (OtherErrors != nullptr) return;
  OtherErrors = XSetErrorHandler(&TakeXError);
}

void X11WindowWatch::Start(SDL_Window* window) {
  Stop();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  watching_ = true;
  Watched = WatchedWindow{info.info.x11.display, info.info.x11.window, false};
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // Later sizes come as ConfigureNotify events; this is the one the window has now.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(Watched.display, Watched.window, &attributes) != 0) {
    size_ = WindowSize{attributes.width, attributes.height};
  }
}

void X11WindowWatch::BeforeDestroy() {
  if (!watching_ || !Watched.gone) return;
  // SDL hides a window before it destroys it, and when it believes the window still shown
  // it waits for the window's UnmapNotify. That came when the other program destroyed
  // it, and SDL may have read it already: it waits for ever. (Whether it believes so
  // depends on the order it read the events and the errors in, and on what it finds
  // asking for the attributes of a window that is gone.) The event it waits for is put
  // in front of the queue; left unread, it goes with the connection.
  XEvent unmap{};
  unmap.xunmap.type = UnmapNotify;
  unmap.xunmap.display = Watched.display;
  unmap.xunmap.event = Watched.window;
  unmap.xunmap.window = Watched.window;
  XPutBackEvent(Watched.display, &unmap);
}

void X11WindowWatch::Stop() {
  if (!watching_) return;
  watching_ = false;
  Watched.display = nullptr;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  size_.reset();
}

bool X11WindowWatch::Take(const SDL_SysWMmsg& message) {
  if (!watching_ || message.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = message.msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window == Watched.window) {
    Watched.gone = true;
  } else if (event.type == ConfigureNotify && event.xconfigure.window == Watched.window) {
    const WindowSize size{event.xconfigure.width, event.xconfigure.height};
    if (size_ == size) return false;
    size_ = size;
    return true;
  }
  return false;
}

bool X11WindowWatch::WindowGone() const {
  return watching_ && Watched.gone;
}

bool X11WindowWatch::CanWaitForInput() const {
  return watching_;
}

bool X11WindowWatch::InputQueued() const {
  return watching_ && XEventsQueued(Watched.display, QueuedAlready) > 0;
}

bool X11WindowWatch::WaitForInput(std::chrono::nanoseconds timeout) const {
  if (!watching_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  if (timeout.count() < 0) timeout = {};
  pollfd connection{ConnectionNumber(Watched.display), POLLIN, 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>((timeout - seconds).count())};
  const int ready = ::ppoll(&connection, 1, &wait, nullptr);
  // A signal (the termination signals) ends the sleep early, as input does.
  return ready > 0 || (ready < 0 && errno == EINTR);
}

#else  // not built for X11: nothing to watch

void X11WindowWatch::InstallErrorHandler() {}
void X11WindowWatch::Start(SDL_Window*) {}
void X11WindowWatch::BeforeDestroy() {}
void X11WindowWatch::Stop() {}
bool X11WindowWatch::Take(const SDL_SysWMmsg&) {
  return false;
}
bool X11WindowWatch::WindowGone() const {
  return false;
}
bool X11WindowWatch::CanWaitForInput() const {
  return false;
}
bool X11WindowWatch::InputQueued() const {
  return false;
}
bool X11WindowWatch::WaitForInput(std::chrono::nanoseconds timeout) const {
  std::this_thread::sleep_for(timeout);
  return false;
}

#endif
