#include "host/sdl/sdl_gamepads.h"

#include <algorithm>

namespace {

// A pad press waits at most this long in an event wait for a pad to be read, and the
// wait wakes about 125 times a second while a pad is plugged in (SDL's own polling would
// wake it a thousand times).
constexpr int PadReadIntervalMs = 8;

// The control a button event names, in the pad's state; null for buttons the game does
// not use (guide, the stick buttons, paddles).
bool* Button(GamepadState& state, Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return &state.a;
    case SDL_CONTROLLER_BUTTON_B:
      return &state.b;
    case SDL_CONTROLLER_BUTTON_X:
      return &state.x;
    case SDL_CONTROLLER_BUTTON_Y:
      return &state.y;
    case SDL_CONTROLLER_BUTTON_BACK:
      return &state.back;
    case SDL_CONTROLLER_BUTTON_START:
      return &state.start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return &state.leftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return &state.rightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return &state.up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return &state.down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return &state.left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return &state.right;
    default:
      return nullptr;
  }
}

std::int16_t* Axis(GamepadState& state, Uint8 axis) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
      return &state.stickX;
    case SDL_CONTROLLER_AXIS_LEFTY:
      return &state.stickY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
      return &state.leftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
      return &state.rightTrigger;
    default:
      return nullptr;
  }
}

}  // namespace

void SdlGamepads::Open() {
  if (subsystem_) return;
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  subsystem_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void SdlGamepads::Update() {
  // Also where SDL notices a pad plugged in.
  if (subsystem_) SDL_GameControllerUpdate();
}

int SdlGamepads::WaitSlice(int ms) const {
  return pads_.empty() ? ms : std::min(ms, PadReadIntervalMs);
}

void SdlGamepads::Close() {
  pads_.clear();
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  subsystem_ = false;
}

std::vector<Keystroke> SdlGamepads::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      Add(event.cdevice.which);  // a device index here; instance ids everywhere else
      return {};
    case SDL_CONTROLLERDEVICEREMOVED:
      std::erase_if(pads_, [&](const Pad& pad) { return pad.id == event.cdevice.which; });
      return {};
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      // Each event is mapped on its own, so a press and its release that arrive together
      // still give the press.
      Pad* pad = Find(event.cbutton.which);
      bool* button = pad != nullptr ? Button(pad->state, event.cbutton.button) : nullptr;
      if (button == nullptr) return {};
      *button = event.cbutton.state == SDL_PRESSED;
      return pad->mapper.Update(pad->state);
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* pad = Find(event.caxis.which);
      std::int16_t* axis = pad != nullptr ? Axis(pad->state, event.caxis.axis) : nullptr;
      if (axis == nullptr) return {};
      *axis = event.caxis.value;
      return pad->mapper.Update(pad->state);
    }
    default:
      return {};
  }
}

void SdlGamepads::Add(int deviceIndex) {
  // SDL announces the pads present at start-up as well; one may come twice.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || Find(id) != nullptr) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) return;
  Pad pad;
  pad.id = id;
  pad.controller.reset(controller);
  pads_.push_back(std::move(pad));
}

SdlGamepads::Pad* SdlGamepads::Find(SDL_JoystickID id) {
  const auto found =
      std::find_if(pads_.begin(), pads_.end(), [&](const Pad& pad) { return pad.id == id; });
  return found != pads_.end() ? &*found : nullptr;
}
