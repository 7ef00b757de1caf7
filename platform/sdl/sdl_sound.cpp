// Effects through SDL_mixer. The device is opened once, at start-up, with a
// small buffer so that an effect sounds within a buffer or two of its
// frame; the game's thread only converts clips (at a run's start) and
// starts channels, which takes the mixer's lock for a moment and never
// waits for the device.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace platform {

namespace {

// The effects' own format (tools/make_sounds.py), so that nothing is
// converted on their way; SDL converts for a device that wants another.
constexpr int RATE = 22050;
constexpr int CHANNELS = 1;
// 256 frames at 22050 Hz: 11.6 ms of sound a buffer.
constexpr int BUFFER_FRAMES = 256;
// Effects that may sound at once; one more starts nothing.
constexpr int MIXING_CHANNELS = 8;

// Standard error goes nowhere while one lives: the system's sound
// libraries below SDL print their own complaints about a missing device,
// and SDL's disk driver announces itself there.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && nothing >= 0) {
      std::fflush(stderr);
      ::dup2(nothing, STDERR_FILENO);
    }
    if (nothing >= 0) ::close(nothing);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

// One effect in the device's format; the mixer plays straight from `samples`.
class Chunk {
 public:
  explicit Chunk(std::vector<Uint8> samples) : samples_(std::move(samples)) {
    chunk_ = Mix_QuickLoad_RAW(samples_.data(), static_cast<Uint32>(samples_.size()));
  }
  ~Chunk() {
    if (chunk_ != nullptr) Mix_FreeChunk(chunk_);  // stops it where it plays, before its samples go
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  void play() const {
    if (chunk_ != nullptr) Mix_PlayChannel(-1, chunk_, 0);
  }

 private:
  std::vector<Uint8> samples_;
  Mix_Chunk* chunk_ = nullptr;
};

}  // namespace

class SdlSound::Mixer final : public backend::SoundOutput {
 public:
  Mixer() {
    const QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    if (Mix_OpenAudioDevice(RATE, AUDIO_S16SYS, CHANNELS, BUFFER_FRAMES, nullptr, 0) != 0 ||
        Mix_QuerySpec(&rate_, &format_, &channels_) == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    Mix_AllocateChannels(MIXING_CHANNELS);
    open_ = true;
    backend::install_sound_output(this);
  }

  ~Mixer() override {
    if (!open_) return;
    backend::install_sound_output(nullptr);
    const QuietStandardError quiet;
    for (auto& chunk : chunks_) chunk.reset();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  void load(Sound sound, const backend::SoundClip& clip) override {
    std::unique_ptr<Chunk>& chunk = chunks_[static_cast<std::size_t>(sound)];
    chunk.reset();
    if (clip.samples.empty()) return;
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, AUDIO_S16SYS, static_cast<Uint8>(clip.channels), clip.rate, format_,
                          static_cast<Uint8>(channels_), rate_) < 0) {
      return;
    }
    const std::size_t bytes = clip.samples.size() * sizeof(std::int16_t);
    std::vector<Uint8> samples(bytes * static_cast<std::size_t>(convert.len_mult));
    std::memcpy(samples.data(), clip.samples.data(), bytes);
    convert.buf = samples.data();
    convert.len = static_cast<int>(bytes);
    if (convert.needed != 0 && SDL_ConvertAudio(&convert) != 0) return;
    samples.resize(convert.needed != 0 ? static_cast<std::size_t>(convert.len_cvt) : bytes);
    chunk = std::make_unique<Chunk>(std::move(samples));
  }

  void play(Sound sound) override {
    if (const auto& chunk = chunks_[static_cast<std::size_t>(sound)]) chunk->play();
  }

  void stop() override { Mix_HaltChannel(-1); }

 private:
  bool open_ = false;
  int rate_ = 0;
  Uint16 format_ = 0;
  int channels_ = 0;
  std::array<std::unique_ptr<Chunk>, backend::ALL_SOUNDS.size()> chunks_;
};

SdlSound::SdlSound() : mixer_(std::make_unique<Mixer>()) {}

SdlSound::~SdlSound() = default;

}  // namespace platform
