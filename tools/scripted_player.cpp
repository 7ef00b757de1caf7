// Scripted players: an idle one, a classic jumper and a free dodger. They see
// obstacles only as the screen shows them (each obstacle picture of the map
// found on the frame), know their own runner as a player does, and press
// keys through the headless backend like the script does.
#include "tools/scripted_player.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "inc/run/run.h"
#include "inc/state/game_state.h"
#include "mapdata/map_rules.h"
#include "mapdata/mapdata.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace scripted_player {

namespace {

constexpr double SAMPLE_PERIOD = 0.001;  // seconds of virtual time between looks at the game
constexpr std::int32_t RUN_FIRST_SCROLL_X = 1;  // a run's set-up puts the scroll there
// An obstacle hits while its screen x lies strictly between these.
constexpr std::int32_t WINDOW_LEFT = mapdata::rules::HIT_WINDOW_LEFT;
constexpr std::int32_t WINDOW_RIGHT = mapdata::rules::HIT_WINDOW_RIGHT;
// Classic: the screen x of an obstacle in the frame that starts a jump, for
// which the jump clears it whatever the phase of its slow middle; and how far
// an obstacle moves from one jump's start to the next one's, started as soon
// as the player sees the first one land (57 to 59 frames of 2 px).
constexpr std::int32_t CLEAR_START_LATEST = 228;
constexpr std::int32_t CLEAR_START_EARLIEST = 286;
constexpr std::int32_t JUMP_TRAVEL_SHORTEST = 114;
constexpr std::int32_t JUMP_TRAVEL_LONGEST = 118;
// Free: an obstacle hits while its height minus BAND_BELOW < runner height < its height + BAND_ABOVE.
constexpr std::int32_t BAND_BELOW = mapdata::rules::FREE_HIT_BELOW;
constexpr std::int32_t BAND_ABOVE = mapdata::rules::FREE_HIT_ABOVE;
// How far ahead the dodger looks, in screen x.
constexpr std::int32_t DODGE_LOOKAHEAD = 700;
// Pixels of each obstacle picture looked for first, and the share of its
// pixels that must show (another obstacle drawn later may cover the rest).
constexpr std::size_t ANCHORS = 6;
constexpr double MIN_SHOWN = 0.4;

struct Pixel {
  std::int32_t dx, dy;
  std::uint32_t colour;
};

// An obstacle picture as the player knows it: its pixels that keyed drawing
// shows, and a few of them in its rarest colours to look for first.
struct Template {
  std::vector<Pixel> shown;
  std::vector<Pixel> anchors;
};

struct Seen {
  std::int32_t x, y;  // top left corner on the screen
};

struct RunSeen {
  double started = 0;
  double last_seen = 0;
  std::int32_t score = 0;
  std::int32_t lives = 0;
  bool lost = false;
};

struct Player {
  Kind kind = Kind::idle;
  std::int32_t last_scroll_x = 0;
  bool in_run = false;
  std::vector<RunSeen> runs;
  std::vector<Template> templates;
  std::vector<int> held;  // scan codes the player holds down
};

Player& player() {
  static Player instance;
  return instance;
}

std::uint32_t rgb(std::uint32_t pixel) { return pixel & 0xFFFFFF; }

void load_templates() {
  Player& p = player();
  p.templates.clear();
  for (std::int32_t k = 1; k <= game.obstacle_image_count; ++k) {
    const mapdata::Picture picture = mapdata::load_picture(map_path("hindernis_" + std::to_string(k) + ".bmp"));
    Template t;
    for (std::int32_t y = 0; picture && y < picture->height; ++y) {
      for (std::int32_t x = 0; x < picture->width; ++x) {
        const std::uint32_t colour = rgb(picture->pixels[static_cast<std::size_t>(y) * picture->width + x]);
        if (colour != mapdata::key_colour) t.shown.push_back({x, y, colour});
      }
    }
    if (t.shown.empty()) continue;
    // In each of ANCHORS bands of its rows, the pixel of the colour used least.
    std::map<std::uint32_t, std::size_t> uses;
    for (const Pixel& pixel : t.shown) ++uses[pixel.colour];
    for (std::size_t band = 0; band < ANCHORS; ++band) {
      const std::size_t from = band * t.shown.size() / ANCHORS, to = (band + 1) * t.shown.size() / ANCHORS;
      if (from == to) continue;
      t.anchors.push_back(*std::min_element(t.shown.begin() + static_cast<std::ptrdiff_t>(from),
                                            t.shown.begin() + static_cast<std::ptrdiff_t>(to),
                                            [&](const Pixel& a, const Pixel& b) { return uses[a.colour] < uses[b.colour]; }));
    }
    p.templates.push_back(std::move(t));
  }
}

// How much of the template shows at that corner: the share of every
// `step`-th of its pixels, or 0 once too few of those can show.
double shown_share(const Template& t, std::int32_t x, std::int32_t y, std::size_t step) {
  const platform::ScreenSize screen = platform::headless::screen_size();
  const auto frame = platform::headless::frame();
  const std::size_t looked = (t.shown.size() + step - 1) / step;
  std::size_t missed = 0;
  for (std::size_t i = 0; i < t.shown.size(); i += step) {
    const std::int32_t px = x + t.shown[i].dx, py = y + t.shown[i].dy;
    const bool on_screen = px >= 0 && py >= 0 && px < screen.width && py < screen.height;
    if ((!on_screen || rgb(frame[static_cast<std::size_t>(py) * screen.width + px]) != t.shown[i].colour) &&
        static_cast<double>(++missed) > (1.0 - MIN_SHOWN) * static_cast<double>(looked)) {
      return 0.0;
    }
  }
  return 1.0 - static_cast<double>(missed) / static_cast<double>(looked);
}

// The obstacles the screen shows with their top left corner in the given
// ranges. Corners come from a few pixels of each picture in its rarest
// colours; a corner stays where enough of the picture shows, judged first by
// a sample of its pixels and then, among corners a few pixels apart, by all
// of them.
std::vector<Seen> sight(std::int32_t x_from, std::int32_t x_to, std::int32_t y_from, std::int32_t y_to) {
  constexpr std::size_t SAMPLE_STEP = 16;
  constexpr std::int32_t APART = 10;
  const Player& p = player();
  struct Anchor {
    std::size_t kind;
    Pixel pixel;
  };
  std::vector<Anchor> anchors;
  std::bitset<4096> anchor_colour;  // by a hash of the colour, to pass over the rest quickly
  const auto colour_hash = [](std::uint32_t c) { return ((c * 0x9E3779B1u) >> 20) & 4095u; };
  std::int32_t dx_max = 0, dy_max = 0;
  for (std::size_t k = 0; k < p.templates.size(); ++k) {
    for (const Pixel& pixel : p.templates[k].anchors) {
      anchors.push_back({k, pixel});
      anchor_colour.set(colour_hash(pixel.colour));
      dx_max = std::max(dx_max, pixel.dx);
      dy_max = std::max(dy_max, pixel.dy);
    }
  }
  struct Candidate {
    std::size_t kind;
    Seen corner;
    double share;
  };
  std::vector<Candidate> found;
  std::set<std::tuple<std::size_t, std::int32_t, std::int32_t>> tried;
  const platform::ScreenSize screen = platform::headless::screen_size();
  const auto frame = platform::headless::frame();
  for (std::int32_t y = std::max(0, y_from); y <= std::min(screen.height - 1, y_to + dy_max); ++y) {
    for (std::int32_t x = std::max(0, x_from); x <= std::min(screen.width - 1, x_to + dx_max); ++x) {
      const std::uint32_t colour = rgb(frame[static_cast<std::size_t>(y) * screen.width + x]);
      if (!anchor_colour.test(colour_hash(colour))) continue;
      for (const Anchor& a : anchors) {
        if (a.pixel.colour != colour) continue;
        const Seen corner{x - a.pixel.dx, y - a.pixel.dy};
        if (corner.x < x_from || corner.x > x_to || corner.y < y_from || corner.y > y_to) continue;
        if (!tried.insert({a.kind, corner.x, corner.y}).second) continue;
        const double share = shown_share(p.templates[a.kind], corner.x, corner.y, SAMPLE_STEP);
        if (share > 0.0) found.push_back({a.kind, corner, share});
      }
    }
  }
  // Near corners are one obstacle: the one whose pixels show best of those that sample well.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.share > b.share; });
  std::vector<Candidate> kept;
  for (const Candidate& c : found) {
    const auto near = [&](const Candidate& k) {
      return std::abs(k.corner.x - c.corner.x) <= APART && std::abs(k.corner.y - c.corner.y) <= APART;
    };
    const auto cluster = std::find_if(kept.begin(), kept.end(), near);
    if (cluster == kept.end()) {
      kept.push_back({c.kind, c.corner, shown_share(p.templates[c.kind], c.corner.x, c.corner.y, 1)});
    } else if (c.share >= cluster->share - 0.1) {
      const double share = shown_share(p.templates[c.kind], c.corner.x, c.corner.y, 1);
      if (share > cluster->share) *cluster = {c.kind, c.corner, share};
    }
  }
  std::vector<Seen> seen;
  for (const Candidate& c : kept) seen.push_back(c.corner);
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.x < b.x; });
  return seen;
}

void hold_only(std::initializer_list<int> scan_codes) {
  Player& p = player();
  const double now = platform::headless::now_seconds();
  for (const int code : p.held) {
    if (std::find(scan_codes.begin(), scan_codes.end(), code) == scan_codes.end()) {
      platform::headless::at_release(now, code);
    }
  }
  p.held.assign(scan_codes.begin(), scan_codes.end());
  for (const int code : p.held) platform::headless::at_hold(now, code);
}

// The screen x, in the frame the space bar would start a jump, at which to
// start the jump over the first of the obstacles at `starts` (ascending): in
// the clear stretch, and such that the next obstacle is cleared by the same
// jump or by the next one started once it has landed.
std::int32_t planned_start(const std::vector<std::int32_t>& starts) {
  std::int32_t earliest = CLEAR_START_EARLIEST, latest = CLEAR_START_LATEST;
  if (starts.size() > 1) {
    const std::int32_t gap = starts[1] - starts[0];
    if (gap <= CLEAR_START_EARLIEST - CLEAR_START_LATEST) {
      earliest -= gap;
    } else if (gap < CLEAR_START_EARLIEST - CLEAR_START_LATEST + JUMP_TRAVEL_SHORTEST) {
      earliest = std::min(earliest, CLEAR_START_EARLIEST + JUMP_TRAVEL_SHORTEST - gap);
      latest = std::max(latest, CLEAR_START_LATEST + JUMP_TRAVEL_LONGEST - gap);
    }
  }
  return latest <= earliest ? (latest + earliest) / 2 : CLEAR_START_LATEST;
}

// Classic: the frame seen is the one before the frame whose end polls the
// space bar, in which every obstacle stands 2 px further left.
void jump() {
  if (game.jump_tick != 0) {
    hold_only({});
    return;
  }
  const std::int32_t base = platform::to_pixel(base_y());
  std::vector<std::int32_t> starts;
  for (const Seen& s : sight(WINDOW_RIGHT, game.screen_w, base, base)) {
    if (s.x - 2 >= CLEAR_START_LATEST) starts.push_back(s.x - 2);
  }
  if (!starts.empty() && starts.front() <= planned_start(starts)) {
    hold_only({platform::SCAN_SPACE});
  } else {
    hold_only({});
  }
}

// Free: the keys held now move the runner at the end of the next frame, so
// the hit test after that sees the new height with every obstacle 4 px
// further left than seen. Plans the runner's heights frame by frame until
// the obstacles in sight, up to 700 px ahead, have passed, so that it spends
// as few frames as it can where one of them would hit it (and stays put
// where that makes no difference), and takes the plan's first step.
void dodge() {
  const std::int32_t base = platform::to_pixel(base_y());
  const std::int32_t range = game.height_range;
  const std::int32_t now = game.runner_height;
  const std::int32_t top = std::max(now, range % 2 == 0 ? range - 2 : range - 1);
  const std::int32_t levels = top / 2 + 1;  // the runner's heights are even
  const std::int32_t frames = (DODGE_LOOKAHEAD - WINDOW_LEFT) / 2 + 2;
  // danger[f * levels + i]: obstacles that would hit at the f-th hit test from now at height 2i
  std::vector<double> danger(static_cast<std::size_t>((frames + 1) * levels), 0.0);
  for (const Seen& s : sight(WINDOW_LEFT - 4, DODGE_LOOKAHEAD, base - range, base - 1)) {
    const std::int32_t height = base - s.y;
    for (std::int32_t f = 1; f <= frames; ++f) {
      const std::int32_t x = s.x - 2 - 2 * f;
      if (x <= WINDOW_LEFT || x >= WINDOW_RIGHT) continue;
      for (std::int32_t i = 0; i < levels; ++i) {
        if (height - BAND_BELOW < 2 * i && 2 * i < height + BAND_ABOVE) {
          danger[static_cast<std::size_t>(f * levels + i)] += 1.0;
        }
      }
    }
  }
  const auto moves = [&](std::int32_t i) {
    std::array<std::int32_t, 3> to{i, i, i};
    if (2 * i < range - 2) to[1] = i + 1;
    if (2 * i > 2) to[2] = i - 1;
    return to;
  };
  constexpr double MOVE_COST = 1e-3;
  std::vector<double> after(static_cast<std::size_t>(levels), 0.0), cost(static_cast<std::size_t>(levels));
  for (std::int32_t f = frames; f >= 1; --f) {
    for (std::int32_t i = 0; i < levels; ++i) {
      double best = std::numeric_limits<double>::infinity();
      for (const std::int32_t j : moves(i)) best = std::min(best, after[j] + (j == i ? 0.0 : MOVE_COST));
      cost[i] = danger[static_cast<std::size_t>(f * levels + i)] + (f == frames ? 0.0 : best);
    }
    std::swap(after, cost);
  }
  std::int32_t next = now / 2;
  for (const std::int32_t j : moves(now / 2)) {
    if (after[j] + (j == now / 2 ? 0.0 : MOVE_COST) < after[next]) next = j;
  }
  if (2 * next > now) {
    hold_only({platform::SCAN_W});
  } else if (2 * next < now) {
    hold_only({platform::SCAN_S});
  } else {
    hold_only({});
  }
}

void on_frame() {
  Player& p = player();
  RunSeen& run = p.runs.back();
  run.last_seen = platform::headless::now_seconds();
  run.score = game.score;
  run.lives = game.lives;
  if (game.lives < 1) {
    run.lost = true;
    p.in_run = false;
    hold_only({});
    return;
  }
  if (p.templates.empty()) load_templates();
  if (p.kind == Kind::jump) jump();
  if (p.kind == Kind::dodge) dodge();
}

void look(double at) {
  platform::headless::at_call(at, [at] {
    Player& p = player();
    if (game.scroll_x != p.last_scroll_x) {
      if (game.scroll_x == RUN_FIRST_SCROLL_X) {  // a run's set-up begins the scroll anew
        p.in_run = true;
        p.templates.clear();
        p.runs.push_back({platform::headless::now_seconds(), platform::headless::now_seconds(), 0, game.lives, false});
      } else if (p.in_run) {
        on_frame();
      }
      p.last_scroll_x = game.scroll_x;
    }
    // Until a run is lost with nothing of the script left to start another.
    if (p.runs.empty() || !p.runs.back().lost || platform::headless::pending_events() > 0) {
      look(std::max(at, platform::headless::now_seconds()) + SAMPLE_PERIOD);
    }
  });
}

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", s);
  return text;
}

}  // namespace

std::optional<Kind> kind_named(std::string_view name) {
  if (name == "idle") return Kind::idle;
  if (name == "jump") return Kind::jump;
  if (name == "dodge") return Kind::dodge;
  return std::nullopt;
}

void watch(Kind kind) {
  player().kind = kind;
  player().last_scroll_x = game.scroll_x;
  look(platform::headless::now_seconds() + SAMPLE_PERIOD);
}

std::string report() {
  std::string text;
  for (const RunSeen& run : player().runs) {
    const std::string after = seconds(run.last_seen - run.started);
    if (run.lost) {
      text += "lost after " + after + " s with " + std::to_string(run.score) + " points\n";
    } else {
      text += std::to_string(run.score) + " points and " + std::to_string(run.lives) + " lives after " + after +
              " s\n";
    }
  }
  return text;
}

}  // namespace scripted_player
