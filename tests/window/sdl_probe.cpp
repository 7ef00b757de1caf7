// tandrel_sdl_probe: the real SDL backend for the real-window tests, with
// virtual game controllers (SDL's virtual joysticks) that its standard input
// plugs in and works.
//
//   tandrel_sdl_probe game    the game itself, as the tandrel binary plays it
//   tandrel_sdl_probe input   a full-screen window titled "Tandrel probe" that
//                             prints what the game reads, a line each:
//                             "key CODE" for each queued key, "held SCAN 1|0"
//                             when a scan code the runs ask for (1, 25, 57,
//                             72, 80) goes down or up, "mouse X Y BUTTONS"
//                             when the buttons change; a close request prints
//                             "close" and ends it with status 0
//
// Standard input, one command a line (pads numbered from 1 in the order
// they were plugged in; each command prints "done" once SDL has it):
//   attach                  plugs in a new pad
//   detach N                unplugs pad N
//   button N NAME 0|1       a, b, back, start, dpup, dpdown, dpleft, dpright
//   axis N NAME VALUE       leftx or lefty, -32768 to 32767
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/main.h"
#include "platform/platform.h"

namespace {

std::mutex output_mutex;

void print(const std::string& line) {
  const std::lock_guard guard{output_mutex};
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// --- the input mode ---------------------------------------------------------

void print_input() {
  const platform::ScreenSize desktop = platform::desktop_size();
  platform::set_screen_mode(desktop.width, desktop.height, 32, 1, 1, 0);
  platform::set_text_grid(desktop.width / 8, desktop.height / 16);
  platform::set_window_title("Tandrel probe");
  constexpr std::array SCAN_CODES{1, platform::SCAN_P, platform::SCAN_SPACE, platform::SCAN_UP, platform::SCAN_DOWN};
  std::array<bool, SCAN_CODES.size()> held{};
  std::int32_t buttons = -2;
  print("ready");
  for (;;) {
    for (std::string key = platform::read_key(); !key.empty(); key = platform::read_key()) {
      const int code = key.size() == 2 ? static_cast<unsigned char>(key[1]) * 256 + 255 : static_cast<unsigned char>(key[0]);
      print("key " + std::to_string(code));
    }
    for (std::size_t i = 0; i < SCAN_CODES.size(); ++i) {
      const bool now = platform::key_held(SCAN_CODES[i]);
      if (now != held[i]) print("held " + std::to_string(SCAN_CODES[i]) + (now ? " 1" : " 0"));
      held[i] = now;
    }
    const platform::MouseState mouse = platform::poll_mouse();
    if (mouse.buttons != buttons) {
      print("mouse " + std::to_string(mouse.x) + " " + std::to_string(mouse.y) + " " + std::to_string(mouse.buttons));
    }
    buttons = mouse.buttons;
    if (platform::close_requested()) {
      print("close");
      platform::end_program(0);
    }
    platform::sleep_ms(5);
  }
}

// --- the pads ---------------------------------------------------------------

const std::map<std::string, SDL_GameControllerButton> BUTTONS{
    {"a", SDL_CONTROLLER_BUTTON_A},         {"b", SDL_CONTROLLER_BUTTON_B},
    {"back", SDL_CONTROLLER_BUTTON_BACK},   {"start", SDL_CONTROLLER_BUTTON_START},
    {"dpup", SDL_CONTROLLER_BUTTON_DPAD_UP}, {"dpdown", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"dpleft", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"dpright", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
};
const std::map<std::string, SDL_GameControllerAxis> AXES{
    {"leftx", SDL_CONTROLLER_AXIS_LEFTX},
    {"lefty", SDL_CONTROLLER_AXIS_LEFTY},
};

// Carries out the commands of standard input until it ends.
void work_pads() {
  // The backend starts SDL on the main thread; pads need its game controllers.
  while (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<SDL_Joystick*> pads;  // by number - 1; nullptr once unplugged
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words{line};
    std::string command;
    std::size_t number = 0;
    std::string name;
    int value = 0;
    words >> command;
    bool ok = false;
    if (command == "attach") {
      SDL_VirtualJoystickDesc pad{};
      pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      pad.naxes = SDL_CONTROLLER_AXIS_MAX;
      pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      pad.name = "virtual pad";
      const int index = SDL_JoystickAttachVirtualEx(&pad);
      SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
      ok = joystick != nullptr;
      if (ok) pads.push_back(joystick);
    } else if (words >> number && number >= 1 && number <= pads.size() && pads[number - 1] != nullptr) {
      SDL_Joystick* joystick = pads[number - 1];
      if (command == "detach") {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        pads[number - 1] = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
          if (SDL_JoystickGetDeviceInstanceID(i) == id) ok = SDL_JoystickDetachVirtual(i) == 0;
        }
      } else if (command == "button" && words >> name >> value && BUTTONS.contains(name)) {
        ok = SDL_JoystickSetVirtualButton(joystick, BUTTONS.at(name), static_cast<Uint8>(value)) == 0;
      } else if (command == "axis" && words >> name >> value && AXES.contains(name)) {
        ok = SDL_JoystickSetVirtualAxis(joystick, AXES.at(name), static_cast<Sint16>(value)) == 0;
      }
    }
    print(ok ? "done" : "bad command: " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "game" && mode != "input") {
    std::fputs("usage: tandrel_sdl_probe game|input\n", stderr);
    return 64;
  }
  std::thread pads{work_pads};
  pads.detach();  // it ends with the process, however its standard input stands
  return platform::run_program(mode == "game" ? TANDREL_MAIN : print_input);
}
