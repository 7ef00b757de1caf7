// The keyboard's one translation, as every backend gets it: physical keys
// (USB HID usages) and typed text to held scan codes and queue codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace backend = platform::backend;
using platform::extended_key;

// Resets the headless backend before each case so that no held key, queued code or text-entry
// state carries over from the case before, and sets its step to 0.
void fresh() {
  platform::headless::reset();
  platform::headless::set_step_us(0);
}

// Drains the queue into one int per key. A two-byte key that starts with 0xFF becomes extended_key
// of its second byte, and any other key becomes its first byte, so the result compares directly
// with the codes the backend returns. For example, "\xFF\x48" gives extended_key(72). An empty
// queue gives an empty vector.
std::vector<int> queued() {
  std::vector<int> codes;
  for (std::string key = platform::read_key(); !key.empty(); key = platform::read_key()) {
    // The unsigned char casts keep codes above 127, such as 0x81 for ü, from turning negative.
    codes.push_back(key[0] == '\xFF' && key.size() == 2 ? extended_key(static_cast<unsigned char>(key[1]))
                                                        : static_cast<unsigned char>(key[0]));
  }
  return codes;
}

constexpr backend::KeyModifiers NONE{};
constexpr backend::KeyModifiers CTRL{.ctrl = true};
// AltGr reaches the backend as Ctrl and Alt held together, and the table expects it to type its
// character rather than the control code that plain Ctrl gives.
constexpr backend::KeyModifiers ALTGR{.ctrl = true, .alt = true};
constexpr backend::KeyModifiers META{.meta = true};
constexpr backend::KeyModifiers NUM_LOCK{.num_lock = true};

// USB HID usages (SDL_SCANCODE_*) of the keys below.
enum Usage : int {
  A = 4,
  E = 8,
  Q = 20,
  Z = 29,
  DIGIT_1 = 30,
  ENTER = 40,
  ESCAPE = 41,
  BACKSPACE = 42,
  TAB = 43,
  SPACE = 44,
  BRACKET_LEFT = 47,
  F1 = 58,
  F11 = 68,
  F12 = 69,
  HOME = 74,
  DELETE = 76,
  RIGHT = 79,
  LEFT = 80,
  DOWN = 81,
  UP = 82,
  KEYPAD_ENTER = 88,
  KEYPAD_2 = 90,
  KEYPAD_5 = 93,
  KEYPAD_8 = 96,
  F13 = 104,
  LEFT_CTRL = 224,
};

// Each case presses the key with key_down, passes its text with key_text, and checks the codes
// entered, in order, both as the calls return them and as read_key later yields them. It then
// checks that the scan code is held and that key_up releases it.
TEST(KeyTranslation, EachKeyHoldsItsScanCodeAndEntersItsCodes) {
  struct Case {
    const char* what;
    int usage;
    backend::KeyModifiers modifiers;
    char32_t character;  // the key's character on the layout
    const char* text;    // what the key typed, UTF-8
    std::vector<int> codes;
    // A scan_code of 0 skips the held and release checks, as for F13, which the table lacks.
    int scan_code;  // held while down; 0: none
  };
  const Case cases[] = {
      {"a letter", A, NONE, U'a', "a", {'a'}, 30},
      {"a letter with Shift", A, NONE, U'a', "A", {'A'}, 30},
      {"the space bar", SPACE, NONE, U' ', " ", {32}, 57},
      {"Enter", ENTER, NONE, U'\r', "", {13}, 28},
      {"the keypad's Enter", KEYPAD_ENTER, NUM_LOCK, U'\r', "", {13}, 28},
      {"Escape", ESCAPE, NONE, U'\x1b', "", {27}, 1},
      {"Backspace", BACKSPACE, NONE, U'\b', "", {8}, 14},
      {"Tab", TAB, NONE, U'\t', "", {9}, 15},
      {"Up", UP, NONE, 0, "", {extended_key(72)}, 72},
      {"Down", DOWN, NONE, 0, "", {extended_key(80)}, 80},
      {"Left", LEFT, NONE, 0, "", {extended_key(75)}, 75},
      {"Right", RIGHT, NONE, 0, "", {extended_key(77)}, 77},
      {"Home", HOME, NONE, 0, "", {extended_key(71)}, 71},
      {"Delete", DELETE, NONE, 0, "", {extended_key(83)}, 83},
      {"the keypad's 8 without Num Lock is Up", KEYPAD_8, NONE, 0, "", {extended_key(72)}, 72},
      {"the keypad's 8 with Num Lock types 8", KEYPAD_8, NUM_LOCK, U'8', "8", {'8'}, 72},
      {"the keypad's 2 without Num Lock is Down", KEYPAD_2, NONE, 0, "", {extended_key(80)}, 80},
      {"the keypad's 5 without Num Lock enters nothing", KEYPAD_5, NONE, 0, "", {}, 76},
      {"F1", F1, NONE, 0, "", {extended_key(59)}, 59},
      {"F11", F11, NONE, 0, "", {extended_key(133)}, 87},
      {"F12", F12, NONE, 0, "", {extended_key(134)}, 88},
      {"Ctrl+A", A, CTRL, U'a', "", {1}, 30},
      {"Ctrl+A where the page passes its text", A, CTRL, U'a', "a", {1}, 30},
      {"Ctrl+Shift+A", A, CTRL, U'A', "A", {1}, 30},
      {"Ctrl+Z", Z, CTRL, U'z', "", {26}, 44},
      {"Ctrl+[ is Escape", BRACKET_LEFT, CTRL, U'[', "", {27}, 26},
      {"Ctrl+1 types nothing", DIGIT_1, CTRL, U'1', "1", {}, 2},
      {"Ctrl+Enter is Enter", ENTER, CTRL, U'\r', "", {13}, 28},
      {"AltGr (Ctrl+Alt) types its character", Q, ALTGR, U'q', "@", {'@'}, 16},
      {"the Windows key with a letter types nothing", A, META, U'a', "a", {}, 30},
      {"the German layout's \xC3\xBC key", BRACKET_LEFT, NONE, U'\u00FC', "\xC3\xBC", {0x81}, 26},
      {"a character without a code page 437 code", E, ALTGR, U'e', "\xE2\x82\xAC", {}, 18},
      {"a key the table lacks types its text", F13, NONE, 0, "x", {'x'}, 0},
      {"Ctrl alone enters nothing", LEFT_CTRL, CTRL, 0, "", {}, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // A return of 0 means the key enters no code itself. Between them, key_down and key_text must
    // enter each code once: Ctrl+A with the text "a" must give {1}, not {1, 'a'}.
    const int code = backend::key_down(c.usage, c.modifiers, c.character);
    const std::string typed = backend::key_text(c.text);
    std::vector<int> entered;
    if (code != 0) entered.push_back(code);
    // The cast keeps bytes such as 0x81 from the ü key positive, so they match the table.
    for (const char t : typed) entered.push_back(static_cast<unsigned char>(t));
    EXPECT_EQ(entered, c.codes) << "as the backend is told";
    EXPECT_EQ(queued(), c.codes) << "as the game reads them";
    if (c.scan_code != 0) {
      EXPECT_TRUE(platform::key_held(c.scan_code));
      backend::key_up(c.usage);
      EXPECT_FALSE(platform::key_held(c.scan_code)) << "the key-up lets the same code go";
    }
    // This runs for every case, including those without a scan code, so that neither a key-up nor
    // a leftover code ever enters anything.
    EXPECT_TRUE(queued().empty()) << "a key-up enters nothing";
  }
}

// Up and the keypad's 8 both hold scan code 72, so holds must be counted per key. Releasing Up
// while the keypad's 8 is still down must leave 72 held.
TEST(KeyTranslation, KeysSharingAScanCodeHoldItUntilTheLastIsLetGo) {
  fresh();
  backend::key_down(UP, NONE, 0);
  backend::key_down(KEYPAD_8, NONE, 0);
  backend::key_up(UP);
  EXPECT_TRUE(platform::key_held(platform::SCAN_UP));
  backend::key_up(KEYPAD_8);
  EXPECT_FALSE(platform::key_held(platform::SCAN_UP));
}

// A key_down without a key_up in between enters its codes again each time, so three rounds give
// Space and Up alternating three times.
TEST(KeyTranslation, RepeatsEnterTheirCodesAgain) {
  fresh();
  for (int i = 0; i < 3; ++i) {
    backend::key_down(SPACE, NONE, U' ');
    backend::key_text(" ");
    backend::key_down(UP, NONE, 0);
  }
  const std::vector<int> expected{32, extended_key(72), 32, extended_key(72), 32, extended_key(72)};
  EXPECT_EQ(queued(), expected);
}

// usb_usage_of maps a browser key name to its USB usage, and unknown names give 0. Lang1, the
// empty name and "keya" all give 0, so matching is case-sensitive. 100 is a usage that the enum
// does not name.
TEST(KeyTranslation, TheBrowsersKeyNamesAreTheSamePhysicalKeys) {
  const std::pair<const char*, int> cases[] = {
      {"KeyA", A},         {"Space", SPACE},        {"Enter", ENTER},        {"NumpadEnter", KEYPAD_ENTER},
      {"ArrowUp", UP},     {"Numpad8", KEYPAD_8},   {"Escape", ESCAPE},      {"BracketLeft", BRACKET_LEFT},
      {"F12", F12},        {"ControlLeft", LEFT_CTRL}, {"IntlBackslash", 100}, {"Digit1", DIGIT_1},
      {"Lang1", 0},        {"", 0},                 {"keya", 0},
  };
  for (const auto& [name, usage] : cases) EXPECT_EQ(backend::usb_usage_of(name), usage) << name;
}

// A key held since before the name entry began (the run's jump) types
// nothing, its auto-repeats included, until it is let go; other keys type.
TEST(KeyTranslation, AKeyHeldIntoTheNameEntryTypesNothingUntilLetGo) {
  // Space goes down before begin_text_entry, and begin_text_entry drops the space it had queued.
  fresh();
  backend::key_down(SPACE, NONE, U' ');
  backend::key_text(" ");
  platform::begin_text_entry();
  EXPECT_TRUE(queued().empty()) << "the run's keys are dropped";
  const auto press = [](int usage, char32_t c, const char* text) {
    backend::key_down(usage, NONE, c);
    backend::key_text(text);
  };
  // Space is still down from before the entry, so this press counts as an auto-repeat and types
  // nothing, while 'a' still types.
  press(SPACE, U' ', " ");  // auto-repeat
  press(A, U'a', "a");
  press(SPACE, U' ', " ");
  EXPECT_EQ(queued(), std::vector<int>{'a'});
  // Once Space is let go, its next press is a new one and types.
  backend::key_up(SPACE);
  press(SPACE, U' ', " ");
  EXPECT_EQ(queued(), std::vector<int>{' '}) << "pressed anew, it types";
  platform::end_text_entry();

  // Q is held across an entry that begins and ends at once. After end_text_entry, its repeats type
  // again.
  backend::key_down(Q, NONE, U'q');
  platform::begin_text_entry();
  platform::end_text_entry();
  press(Q, U'q', "q");
  EXPECT_EQ(queued(), std::vector<int>{'q'}) << "outside the entry a held key repeats";
}

// Losing focus releases keys held through key_down as well as those set directly with
// set_key_held. After focus returns, a new key_down holds its key again.
TEST(KeyTranslation, LosingTheFocusLetsGoOfEveryKey) {
  fresh();
  backend::key_down(SPACE, NONE, U' ');
  backend::key_down(UP, NONE, 0);
  backend::set_key_held(platform::SCAN_P, true);
  backend::set_focus(false);
  for (const int scan_code : {platform::SCAN_SPACE, platform::SCAN_UP, platform::SCAN_P}) {
    EXPECT_FALSE(platform::key_held(scan_code)) << scan_code;
  }
  backend::set_focus(true);
  backend::key_down(SPACE, NONE, U' ');
  EXPECT_TRUE(platform::key_held(platform::SCAN_SPACE));
}

}  // namespace
