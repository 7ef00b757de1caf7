// Effects through the page's Web Audio: each clip becomes an audio buffer
// on the page's side, and playing one starts a buffer source there. None of
// it waits: the game's thread is the page's.
#include "platform/web/web_sound.h"

#include <cstdint>

#include "platform/backend.h"

// The page's side, in web_library.js.
extern "C" {
void web_sound_load(int effect, const std::int16_t* samples, int count, int rate, int channels);
void web_sound_play(int effect);
void web_sound_stop();
}

namespace platform {

namespace {

class PageSound final : public backend::SoundOutput {
 public:
  void load(Sound sound, const backend::SoundClip& clip) override {
    web_sound_load(static_cast<int>(sound), clip.samples.data(), static_cast<int>(clip.samples.size()), clip.rate,
                   clip.channels);
  }
  void play(Sound sound) override { web_sound_play(static_cast<int>(sound)); }
  void stop() override { web_sound_stop(); }
};

PageSound page_sound;

}  // namespace

WebSound::WebSound() { backend::install_sound_output(&page_sound); }

WebSound::~WebSound() { backend::install_sound_output(nullptr); }

}  // namespace platform
