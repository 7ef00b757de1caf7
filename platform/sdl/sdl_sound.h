// The SDL backend's sound: SDL_mixer on the device that SDL finds, open
// while an SdlSound lives and installed as the core's sound output. No
// device, or one that fails to open, leaves every effect silent and prints
// nothing.
#pragma once

#include <memory>

namespace platform {

class SdlSound {
 public:
  SdlSound();   // the main thread, before the game's thread starts
  ~SdlSound();  // the main thread, after the game's thread has ended
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

 private:
  class Mixer;
  std::unique_ptr<Mixer> mixer_;
};

}  // namespace platform
