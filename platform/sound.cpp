// Sound effects: which file each effect plays (a map's own or the game's),
// the one WAV reader, and the player's switch (M) with its settings file.
// What a backend does with the clips is its own; without an output every
// effect is silent. Nothing here raises a runtime error or reads the clock.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/core.h"
#include "platform/platform.h"

namespace platform {

namespace {

using backend::SoundClip;
using backend::SoundFile;

constexpr std::array<std::string_view, backend::ALL_SOUNDS.size()> FILE_NAMES{
    "click.wav", "jump.wav", "hit.wav", "level.wav", "lost.wav", "highscore.wav", "saved.wav"};
constexpr bool in_order() {
  for (std::size_t i = 0; i < backend::ALL_SOUNDS.size(); ++i) {
    if (static_cast<std::size_t>(backend::ALL_SOUNDS[i]) != i) return false;
  }
  return true;
}
static_assert(in_order(), "ALL_SOUNDS follows Sound");

// The game's own effects, in the working folder.
constexpr std::string_view GAME_SOUNDS = "sounds\\";
constexpr std::string_view SETTINGS_FILE = "settings.ini";
constexpr std::string_view SOUND_OFF = "sound=off";
constexpr std::size_t SETTINGS_READ_LIMIT = 4096;

// What the reader takes.
constexpr std::uint32_t PCM = 1;
constexpr std::uint32_t LOWEST_RATE = 8000;
constexpr std::uint32_t HIGHEST_RATE = 96000;
constexpr std::uint32_t LONGEST_SECONDS = 10;
// A file larger than the longest effect at the highest rate, with room for other chunks.
constexpr std::uint64_t LARGEST_FILE = std::uint64_t{HIGHEST_RATE} * 2 * 2 * LONGEST_SECONDS + 65536;

std::uint32_t u16(std::span<const std::byte> bytes, std::size_t at) {
  return std::to_integer<std::uint32_t>(bytes[at]) | std::to_integer<std::uint32_t>(bytes[at + 1]) << 8;
}
std::uint32_t u32(std::span<const std::byte> bytes, std::size_t at) {
  return u16(bytes, at) | u16(bytes, at + 2) << 16;
}
bool tag_is(std::span<const std::byte> bytes, std::size_t at, std::string_view tag) {
  return std::memcmp(bytes.data() + at, tag.data(), 4) == 0;
}

SoundFile refused(std::string problem) { return {std::nullopt, std::move(problem)}; }

// A RIFF WAVE file: its "fmt " chunk and its "data" chunk, in any order among others.
SoundFile decode_wav(std::span<const std::byte> bytes) {
  if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE")) {
    return refused("it is not a WAV file (it does not start with RIFF and WAVE)");
  }
  std::optional<std::span<const std::byte>> format;
  std::optional<std::span<const std::byte>> data;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint64_t size = u32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (size > bytes.size() - body) return refused("it is cut off: a chunk runs past the end of the file");
    const std::span<const std::byte> chunk = bytes.subspan(body, static_cast<std::size_t>(size));
    if (tag_is(bytes, at, "fmt ") && !format) format = chunk;
    if (tag_is(bytes, at, "data") && !data) data = chunk;
    at = body + static_cast<std::size_t>(size) + (size & 1);  // chunks are padded to even sizes
  }
  if (!format || format->size() < 16) return refused("it has no format chunk");
  if (!data) return refused("it has no sound data");
  const std::uint32_t tag = u16(*format, 0);
  const std::uint32_t channels = u16(*format, 2);
  const std::uint32_t rate = u32(*format, 4);
  const std::uint32_t block = u16(*format, 12);
  const std::uint32_t bits = u16(*format, 14);
  if (tag != PCM) return refused("it is not plain PCM (format " + decimal(tag) + "); save it as 16-bit PCM");
  if (bits != 8 && bits != 16) return refused(decimal(bits) + "-bit samples are not played, only 8 and 16 bits");
  if (channels != 1 && channels != 2) return refused(decimal(channels) + " channels: only mono and stereo are played");
  if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
    return refused(decimal(rate) + " frames a second: only 8000 to 96000 are played");
  }
  if (block != channels * bits / 8) return refused("its frame size does not fit its channels and bits");
  const std::size_t frames = data->size() / block;
  if (frames == 0) return refused("it holds no sound");
  if (frames > std::size_t{rate} * LONGEST_SECONDS) {
    return refused("it lasts " + decimal(static_cast<std::int64_t>(frames / rate)) + " s: an effect lasts at most " +
                   decimal(LONGEST_SECONDS) + " s");
  }
  SoundClip clip{static_cast<std::int32_t>(rate), static_cast<std::int32_t>(channels), {}};
  clip.samples.resize(frames * channels);
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    // 8-bit samples are unsigned around 128, 16-bit ones signed.
    clip.samples[i] = bits == 8 ? static_cast<std::int16_t>((std::to_integer<int>((*data)[i]) - 128) * 256)
                                : static_cast<std::int16_t>(u16(*data, 2 * i));
  }
  return {std::move(clip), {}};
}

// --- the player's switch -----------------------------------------------------

// The thread that delivers keys only counts the presses of M; the game's
// thread reads and writes the settings file, under its lock (which in a
// browser brings in what the page stored), and turns the switch.
struct Switch {
  bool known = false;  // the settings file has been read
  bool on = true;
  std::atomic<int> presses{0};  // presses of M not yet taken into account
};

Switch& sound_switch() {
  static Switch instance;
  return instance;
}

// The setting as the settings file has it: a missing or unreadable file means sound on.
bool setting_in_file() {
  std::optional<InputFile> file = InputFile::open(SETTINGS_FILE);
  if (!file) return true;
  std::string text(SETTINGS_READ_LIMIT, '\0');
  text.resize(file->read(std::as_writable_bytes(std::span(text))));
  bool on = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start) == SOUND_OFF) on = false;
    start = end + 1;
  }
  return on;
}

std::atomic<backend::SoundOutput*> installed_output{nullptr};

// The game's thread: the switch as the file and the presses of M since say.
// A setting that cannot be written stays as the file has it next time: never an error.
bool sound_is_on() {
  Switch& s = sound_switch();
  const bool switched = s.presses.exchange(0) % 2 != 0;
  if (s.known && !switched) return s.on;
  try {
    const FileLock lock{SETTINGS_FILE};
    if (!s.known) s.on = setting_in_file();
    s.known = true;
    if (switched) {
      s.on = !s.on;
      replace_file(lock, s.on ? "sound=on\n" : "sound=off\n");
    }
  } catch (const std::exception&) {
    s.known = true;
  }
  if (backend::SoundOutput* output = installed_output.load(); output != nullptr && switched && !s.on) output->stop();
  return s.on;
}

// --- the effects' clips (the game's thread) ------------------------------------

struct Effects {
  bool chosen = false;                                                     // each effect has been given its clip
  std::array<std::optional<SoundClip>, backend::ALL_SOUNDS.size()> clips;  // as the output holds them
};

Effects& effects() {
  static Effects instance;
  return instance;
}

std::optional<SoundClip> playable(const std::string& path) {
  SoundFile file = backend::read_sound_file(path);
  return std::move(file.clip);
}

// Gives each effect the clip of its file in the map folder (none: "") or of
// the game's own, telling the output only of those that changed.
void choose_effects(std::string_view map_name, backend::SoundOutput& output) {
  Effects& chosen = effects();
  chosen.chosen = true;
  for (const Sound sound : backend::ALL_SOUNDS) {
    const std::string name{backend::sound_file_name(sound)};
    std::optional<SoundClip> clip;
    // The menus' click belongs to no map.
    if (!map_name.empty() && sound != Sound::click) clip = playable("maps\\" + std::string{map_name} + "\\" + name);
    if (!clip) clip = playable(std::string{GAME_SOUNDS} + name);
    std::optional<SoundClip>& held = chosen.clips[static_cast<std::size_t>(sound)];
    if (clip == held) continue;
    held = std::move(clip);
    output.load(sound, held ? *held : SoundClip{});
  }
}

}  // namespace

void play_sound(Sound sound) {
  backend::SoundOutput* output = installed_output.load();
  if (output == nullptr) return;
  try {
    if (!effects().chosen) choose_effects({}, *output);
    if (sound_is_on()) output->play(sound);
  } catch (const std::exception&) {
    // Memory for a clip ran short: the effect is silent.
  }
}

void use_map_sounds(std::string_view map_name) {
  backend::SoundOutput* output = installed_output.load();
  if (output == nullptr) return;
  try {
    choose_effects(map_name, *output);
  } catch (const std::exception&) {
    effects().chosen = false;  // chosen again at the next effect
  }
}

namespace backend {

std::string_view sound_file_name(Sound sound) { return FILE_NAMES[static_cast<std::size_t>(sound)]; }

SoundFile read_sound_file(std::string_view path) {
  std::optional<InputFile> file = InputFile::open(path);
  if (!file) return refused("it cannot be opened for reading");
  if (file->size() > LARGEST_FILE) {
    return refused("it is too large: an effect lasts at most " + decimal(LONGEST_SECONDS) + " s");
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(file->size()));
  bytes.resize(file->read(bytes));
  return decode_wav(bytes);
}

void install_sound_output(SoundOutput* output) {
  effects() = Effects{};
  installed_output.store(output);
}

void switch_sound_on_m(int code) {
  if (code == 'm' || code == 'M') sound_switch().presses.fetch_add(1);
}

void settle_sound_switch() { sound_is_on(); }

void reset_sound() {
  Switch& s = sound_switch();
  s.known = false;
  s.on = true;
  s.presses = 0;
  effects() = Effects{};
}

}  // namespace backend

}  // namespace platform
