// The web backend's sound: the page's Web Audio (web_library.js), installed
// as the core's sound output while a WebSound lives. A page whose audio
// cannot start plays silently.
#pragma once

namespace platform {

class WebSound {
 public:
  WebSound();
  ~WebSound();
  WebSound(const WebSound&) = delete;
  WebSound& operator=(const WebSound&) = delete;
};

}  // namespace platform
