// The SDL backend. SDL lives on the process's main thread: it opens the
// window, takes the keyboard, mouse, game controller, focus and close
// messages (passing them on to the core as they are), and presents the
// core's frame as soon as an unlock finishes it (the game thread wakes the
// main thread), and looks again at least every 10 ms. The game runs on a
// second thread; what it asks of the window is carried out on the main
// thread while the game waits, but it never waits for a present.
//
// Only the rows that changed are shown, and nothing when nothing did. Where
// OpenGL would be drawn by the processor anyway (Mesa's llvmpipe or swrast,
// or no OpenGL), the frame goes through the window's surface, which the X
// server shares with the game as memory; elsewhere through a renderer's
// texture. On a desktop at least twice 1920x1080 both ways the game plays at
// the desktop's size divided by a whole factor, each of its pixels shown as a
// square of that many.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_sound.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PRESENT_INTERVAL = std::chrono::milliseconds(10);
constexpr auto POINTER_REST = std::chrono::seconds(2);  // a pointer still that long is hidden
// The game asks for input again and again without a pause only in M_WAIT's
// loop (a run asks at most five times in a row): more than BUSY_ASKS asks,
// each less than QUERY_GAP after the one before, for longer than BUSY_SPAN,
// then wait for the main thread's next look at the input.
constexpr auto QUERY_GAP = std::chrono::microseconds(50);
constexpr auto BUSY_SPAN = std::chrono::microseconds(100);
constexpr int BUSY_ASKS = 32;
constexpr auto LONGEST_TURN = std::chrono::milliseconds(20);

// The smallest size the game plays at on a big desktop, and the whole factor
// by which it divides a desktop at least twice that size both ways.
constexpr int SCALED_FROM_W = 1920;
constexpr int SCALED_FROM_H = 1080;
int desktop_factor(const SDL_DisplayMode& desktop) {
  return std::max(1, std::min(desktop.w / SCALED_FROM_W, desktop.h / SCALED_FROM_H));
}

// Whether OpenGL here is drawn by the processor (or is missing): then the
// window's surface is the cheaper way to the screen. Asked once, on a small
// hidden window of its own.
bool opengl_is_software() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (probe == nullptr) return true;
  bool software = true;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe); context != nullptr) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string != nullptr ? get_string(GL_RENDERER_NAME) : nullptr;
    if (name != nullptr) {
      const std::string_view renderer = reinterpret_cast<const char*>(name);
      software = false;
      for (const std::string_view mark : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer.find(mark) != std::string_view::npos) software = true;
      }
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return software;
}

// What a key press names for the core: its modifiers and the character the
// key stands for on the player's layout.
backend::KeyModifiers key_modifiers(const SDL_Keysym& key) {
  return {(key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0, (key.mod & KMOD_GUI) != 0, (key.mod & KMOD_NUM) != 0};
}

char32_t key_character(const SDL_Keysym& key) {
  return (key.sym & SDLK_SCANCODE_MASK) != 0 || key.sym < 0 ? 0 : static_cast<char32_t>(key.sym);
}

// Where a game controller's button or axis goes in the core's form; nullptr for one the game does not use.
bool* pad_button(backend::PadState& state, int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return &state.south;
    case SDL_CONTROLLER_BUTTON_B:
      return &state.east;
    case SDL_CONTROLLER_BUTTON_BACK:
      return &state.back;
    case SDL_CONTROLLER_BUTTON_START:
      return &state.start;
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

double* pad_axis(backend::PadState& state, int axis) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
      return &state.stick_x;
    case SDL_CONTROLLER_AXIS_LEFTY:
      return &state.stick_y;
    default:
      return nullptr;
  }
}

double axis_value(Sint16 value) { return std::clamp(value / 32767.0, -1.0, 1.0); }

// A game controller's state as it stands, when it is opened.
backend::PadState pad_state(SDL_GameController* pad) {
  backend::PadState state;
  for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
    if (bool* held = pad_button(state, button)) {
      *held = SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
    }
  }
  for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
    if (double* value = pad_axis(state, axis)) {
      *value = axis_value(SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis)));
    }
  }
  return state;
}

class SdlBackend final : public backend::RealTime {
 public:
  // --- the game thread ---------------------------------------------------

  // A big desktop divided by its whole factor: the game sees only its own size.
  ScreenSize desktop_size() override {
    ScreenSize size;
    on_main([&] {
      SDL_DisplayMode mode;
      if (video_ && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        size = {mode.w / desktop_factor(mode), mode.h / desktop_factor(mode)};
      }
    });
    return size;
  }
  // An ask that follows others without a pause (M_WAIT's loop) waits for the
  // main thread's next look at the input, since until then nothing it reads
  // can change; the reads and their order stay as they were.
  void input_query() override {
    const auto now = Clock::now();
    if (now - last_query_ > QUERY_GAP) {
      busy_since_ = now;
      busy_asks_ = 0;
    } else if (++busy_asks_ > BUSY_ASKS && now - busy_since_ > BUSY_SPAN) {
      std::unique_lock lock{turn_mutex_};
      const std::uint64_t seen = turns_;
      turn_cv_.wait_for(lock, LONGEST_TURN, [&] { return turns_ != seen; });
      busy_since_ = Clock::now();
      busy_asks_ = 0;
    }
    last_query_ = Clock::now();
  }
  bool open_screen(std::int32_t width, std::int32_t height, bool full_screen) override {
    bool opened = false;
    on_main([&] { opened = open_window(width, height, full_screen); });
    return opened;
  }
  void close_screen() override {
    on_main([&] { close_window(); });
  }
  void frame_finished() override {
    if (!frame_waiting_.exchange(true)) wake();
  }
  void set_title(std::string_view cp437_title) override {
    const std::string title = backend::utf8_from_cp437(cp437_title);
    on_main([&] {
      if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
    });
  }

  // --- the main thread ---------------------------------------------------

  int run(void (*game_entry)()) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A window's surface is the X server's shared memory, not a texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const backend::CloseSignals close_signals;
    video_ = start_video();
    if (video_) wake_event_ = SDL_RegisterEvents(1);
    // Pads come and go while the game runs; without their subsystem it plays without them.
    if (video_) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    auto sound = std::make_unique<SdlSound>();
    backend::install(this);

    std::atomic<bool> done{false};
    backend::Outcome outcome;
    std::exception_ptr failure;
    std::thread game{[&] {
      try {
        outcome = backend::run_guarded(game_entry);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
      wake();
    }};

    auto next_look = Clock::now();
    while (!done) {
      run_tasks();
      pump_events(next_look);
      present();
      if (Clock::now() >= next_look) {
        move_pointer_by_pads();
        update_mouse();
        hide_still_pointer();
        next_look = Clock::now() + PRESENT_INTERVAL;
      }
      end_turn();
    }
    game.join();
    run_tasks();
    sound.reset();

    for (const auto& [id, pad] : pads_open_) SDL_GameControllerClose(pad.controller);
    pads_open_.clear();
    close_window();
    if (video_) SDL_Quit();
    backend::install(nullptr);
    if (failure) std::rethrow_exception(failure);
    std::fputs(outcome.report.c_str(), stderr);
    std::fflush(stderr);
    return outcome.status;
  }

 private:
  // Video on a display the player sees. Without one SDL falls back to a
  // driver that shows nothing; that is no screen (error 1 at the screen
  // mode), unless that driver was asked for by name.
  static bool start_video() {
    // Wayland only where one is named: without one SDL would try the
    // default and its library complain on standard error.
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
      std::string drivers;
      for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view driver = SDL_GetVideoDriver(i);
        if (driver == "wayland") continue;
        drivers += (drivers.empty() ? "" : ",") + std::string(driver);
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
      SDL_Quit();
      return false;
    }
    return true;
  }

  // A turn of the main thread's loop is over: its input has reached the core.
  void end_turn() {
    {
      std::lock_guard guard{turn_mutex_};
      ++turns_;
    }
    turn_cv_.notify_all();
  }

  // Runs `task` on the main thread and waits for it.
  void on_main(const std::function<void()>& task) {
    std::unique_lock lock{tasks_mutex_};
    const std::uint64_t ticket = ++tasks_posted_;
    tasks_.push_back(task);
    lock.unlock();
    wake();
    lock.lock();
    tasks_done_cv_.wait(lock, [&] { return tasks_done_ >= ticket; });
  }

  void wake() {
    if (!video_ || wake_event_ == static_cast<std::uint32_t>(-1)) return;
    SDL_Event event{};
    event.type = wake_event_;
    SDL_PushEvent(&event);
  }

  void run_tasks() {
    std::unique_lock lock{tasks_mutex_};
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      ++tasks_done_;
      tasks_done_cv_.notify_all();
    }
  }

  void pump_events(Clock::time_point until) {
    if (!video_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(left, 1, 10))) != 0) {
      handle(event);
      while (SDL_PollEvent(&event) != 0) handle(event);
    }
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        backend::push_key(KEY_CLOSE_WINDOW);
        break;
      case SDL_KEYDOWN:
        backend::key_down(event.key.keysym.scancode, key_modifiers(event.key.keysym), key_character(event.key.keysym));
        break;
      case SDL_KEYUP:
        backend::key_up(event.key.keysym.scancode);
        break;
      case SDL_TEXTINPUT:
        backend::key_text(event.text.text);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        open_new_pads();
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (const auto pad = pads_open_.find(event.cdevice.which); pad != pads_open_.end()) {
          SDL_GameControllerClose(pad->second.controller);
          pads_open_.erase(pad);
          backend::remove_pad(event.cdevice.which);
        }
        open_new_pads();
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        // From the event, not the pad as it stands: a press let go before
        // its event is handled still counts.
        if (const auto pad = pads_open_.find(event.cbutton.which); pad != pads_open_.end()) {
          if (bool* held = pad_button(pad->second.state, event.cbutton.button)) {
            *held = event.cbutton.state == SDL_PRESSED;
            backend::set_pad(pad->first, pad->second.state);
          }
        }
        break;
      case SDL_CONTROLLERAXISMOTION:
        if (const auto pad = pads_open_.find(event.caxis.which); pad != pads_open_.end()) {
          if (double* value = pad_axis(pad->second.state, event.caxis.axis)) {
            *value = axis_value(event.caxis.value);
            backend::set_pad(pad->first, pad->second.state);
          }
        }
        break;
      case SDL_MOUSEMOTION:
        pointer_moved();
        buttons_ = event.motion.state;
        report_mouse(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // Each press and release is passed on as it comes, so the core sees
        // a click however short it is.
        if (event.type == SDL_MOUSEBUTTONDOWN) {
          buttons_ |= SDL_BUTTON(event.button.button);
        } else {
          buttons_ &= ~SDL_BUTTON(event.button.button);
        }
        report_mouse(event.button.x, event.button.y);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            backend::set_focus(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            backend::set_focus(false);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            shown_ = false;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }

  // Opens every game controller not yet open. An added pad's device index
  // may have moved on by the time its event comes (another was unplugged),
  // so all of them are looked at, by their instance ids.
  void open_new_pads() {
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
      if (!SDL_IsGameController(index) || pads_open_.contains(SDL_JoystickGetDeviceInstanceID(index))) continue;
      if (SDL_GameController* pad = SDL_GameControllerOpen(index)) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        pads_open_[id] = {pad, pad_state(pad)};
        backend::set_pad(id, pads_open_[id].state);
      }
    }
  }

  // The pads' sticks and D-pads move the pointer (in the menus); it shows as it moves.
  void move_pointer_by_pads() {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - pads_looked_at_).count();
    pads_looked_at_ = now;
    if (pads_open_.empty() || window_ == nullptr) return;
    const std::optional<backend::PointerPosition> pointer =
        backend::pad_pointer_step(std::min(seconds, 0.1), {width_, height_});
    if (!pointer) return;
    // The middle of the game pixel's square in the window, as report_mouse maps it back.
    SDL_WarpMouseInWindow(window_, place_.x + pointer->x * place_.scale + place_.scale / 2,
                          place_.y + pointer->y * place_.scale + place_.scale / 2);
    pointer_moved();
  }

  void update_mouse() {
    int x = 0;
    int y = 0;
    buttons_ = SDL_GetMouseState(&x, &y);
    report_mouse(x, y);
  }

  // The mouse at window position (x, y) with buttons_ down, as the core sees it.
  void report_mouse(int x, int y) {
    MouseState mouse;
    if (window_ != nullptr) {
      const Uint32 flags = SDL_GetWindowFlags(window_);
      if ((flags & SDL_WINDOW_INPUT_FOCUS) != 0 && (flags & SDL_WINDOW_MOUSE_FOCUS) != 0 && x >= place_.x &&
          y >= place_.y) {
        // Window pixels back to game pixels: the frame's place and scale.
        const int lx = (x - place_.x) / place_.scale;
        const int ly = (y - place_.y) / place_.scale;
        if (lx < width_ && ly < height_) {
          mouse.x = lx;
          mouse.y = ly;
          mouse.buttons = ((buttons_ & SDL_BUTTON_LMASK) != 0 ? 1 : 0) | ((buttons_ & SDL_BUTTON_RMASK) != 0 ? 2 : 0) |
                          ((buttons_ & SDL_BUTTON_MMASK) != 0 ? 4 : 0);
        }
      }
    }
    backend::set_mouse(mouse);
  }

  void pointer_moved() {
    pointer_moved_at_ = Clock::now();
    if (pointer_hidden_) SDL_ShowCursor(SDL_ENABLE);
    pointer_hidden_ = false;
  }

  void hide_still_pointer() {
    if (pointer_hidden_ || window_ == nullptr || Clock::now() - pointer_moved_at_ < POINTER_REST) return;
    SDL_ShowCursor(SDL_DISABLE);
    pointer_hidden_ = true;
  }

  // Where the frame goes in an output of that size: the largest whole
  // scale that fits, in the middle; a frame larger than the output keeps
  // its top left corner there.
  struct Place {
    int x = 0;
    int y = 0;
    int scale = 1;
  };
  Place place_in(int output_w, int output_h) const {
    Place place;
    if (output_w < width_ || output_h < height_) return place;
    place.scale = std::max(1, std::min(output_w / width_, output_h / height_));
    place.x = (output_w - width_ * place.scale) / 2;
    place.y = (output_h - height_ * place.scale) / 2;
    return place;
  }

  // Shows the core's frame when a new one differs from the one shown (or the
  // window lost it): only its changed rows. A copy given up leaves the frame
  // taken before whole, and the game's next unlock wakes this thread again.
  void present() {
    frame_waiting_ = false;
    if (window_ == nullptr) return;
    const bool taken = taken_.take();
    const ScreenSize size = taken_.size();
    // Nothing whole of this window's size yet: the game's next unlock comes.
    if (!taken_.whole() || size.width != width_ || size.height != height_) return;
    backend::Rows rows = taken ? taken_.changed() : backend::Rows{};
    if (!shown_) rows = {0, height_};
    if (!rows.empty()) {
      if (renderer_ != nullptr ? !present_texture(rows) : !present_surface(rows, !shown_)) return;
    }
    if (taken || !shown_) backend::frame_presented();
    shown_ = true;
  }

  // The changed rows into the texture, and the texture to the window.
  bool present_texture(backend::Rows rows) {
    const SDL_Rect band{0, rows.first, width_, rows.end - rows.first};
    SDL_UpdateTexture(texture_, &band, taken_.row(rows.first), width_ * 4);
    int output_w = 0;
    int output_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &output_w, &output_h) != 0) return false;
    place_ = place_in(output_w, output_h);
    const SDL_Rect target{place_.x, place_.y, width_ * place_.scale, height_ * place_.scale};
    // Only the bars around a scaled frame need clearing; a frame that fills
    // the window covers it all, and a clear costs a present a tenth more.
    if (target.w != output_w || target.h != output_h) SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
    return true;
  }

  // The changed rows into the window's surface, scaled, and those rows to the
  // window; with `whole`, the whole surface to the window. A new surface (a
  // new or resized window) is drawn whole.
  bool present_surface(backend::Rows rows, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
    const bool fresh = surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_;
    if (fresh) {
      whole = true;
      surface_ = surface;
      surface_w_ = surface->w;
      surface_h_ = surface->h;
      place_ = place_in(surface->w, surface->h);
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      rows = {0, height_};
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const int k = place_.scale;
    const int columns = std::min(width_, surface->w - place_.x);
    const int last_row = std::min(rows.end, (surface->h - place_.y) / k);
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    line_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(k));
    for (int y = rows.first; y < last_row; ++y) {
      auto* first_line = static_cast<Uint8*>(surface->pixels) + (place_.y + y * k) * surface->pitch + place_.x * 4;
      auto* out = direct ? reinterpret_cast<std::uint32_t*>(first_line) : line_.data();
      const std::uint32_t* in = taken_.row(y);
      if (k == 1) {
        std::memcpy(out, in, static_cast<std::size_t>(columns) * 4);
      } else {
        for (int x = 0; x < columns; ++x) std::fill_n(out + x * k, k, in[x]);
      }
      if (!direct) {
        SDL_ConvertPixels(columns * k, 1, SDL_PIXELFORMAT_ARGB8888, line_.data(), columns * k * 4,
                          surface->format->format, first_line, surface->pitch);
      }
      for (int copy = 1; copy < k; ++copy) {
        std::memcpy(first_line + copy * surface->pitch, first_line, static_cast<std::size_t>(columns * k) * 4);
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    const SDL_Rect band{place_.x, place_.y + rows.first * k, columns * k, (last_row - rows.first) * k};
    return band.h <= 0 || SDL_UpdateWindowSurfaceRects(window_, &band, 1) == 0;
  }

  bool open_window(std::int32_t width, std::int32_t height, bool full_screen) {
    close_window();
    if (!video_) return false;
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    // A renderer the player names (SDL_RENDER_DRIVER) is used as named.
    static const bool through_surface = SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr && opengl_is_software();
    if (full_screen) {
      const int factor = desktop_factor(desktop);
      const bool desktop_mode = width == desktop.w / factor && height == desktop.h / factor;
      // On the desktop's own mode the window is the desktop's size from the
      // start, whatever the factor (a desktop without a window manager
      // keeps the size a window is made with).
      window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desktop_mode ? desktop.w : width,
                                 desktop_mode ? desktop.h : height,
                                 desktop_mode ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN);
      SDL_DisplayMode mode{};
      if (window_ != nullptr && !desktop_mode &&
          (SDL_GetWindowDisplayMode(window_, &mode) != 0 || mode.w != width || mode.h != height)) {
        close_window();  // no display mode of that size: a window instead
      }
    }
    if (window_ == nullptr) {
      window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    }
    if (window_ == nullptr) return false;
    width_ = width;
    height_ = height;
    if (!through_surface) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
      }
      if (texture_ == nullptr) {
        close_window();
        return false;
      }
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      int output_w = 0;
      int output_h = 0;
      SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
      place_ = place_in(output_w, output_h);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_); surface != nullptr) {
      place_ = place_in(surface->w, surface->h);
    } else {
      close_window();
      return false;
    }
    taken_.forget();
    shown_ = false;
    SDL_RaiseWindow(window_);
    SDL_StartTextInput();
    return true;
  }

  void close_window() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    surface_ = nullptr;
    width_ = 0;
    height_ = 0;
    place_ = {};
  }

  bool video_ = false;
  std::uint32_t wake_event_ = static_cast<std::uint32_t>(-1);

  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_cv_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t tasks_posted_ = 0;
  std::uint64_t tasks_done_ = 0;
  std::atomic<bool> frame_waiting_{false};  // a wake for a finished frame is on its way
  std::mutex turn_mutex_;
  std::condition_variable turn_cv_;
  std::uint64_t turns_ = 0;  // turns of the main thread's loop, under turn_mutex_

  // The game thread's own.
  Clock::time_point last_query_;
  Clock::time_point busy_since_;
  int busy_asks_ = 0;

  // The main thread's own.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // no renderer: the window's surface
  SDL_Surface* surface_ = nullptr;  // the surface last drawn whole, and its size
  int surface_w_ = 0;
  int surface_h_ = 0;
  std::int32_t width_ = 0;  // the game's size
  std::int32_t height_ = 0;
  Place place_;                          // where the frame is shown in the window
  backend::TakenFrame taken_;            // the last frame taken from the core whole
  std::vector<std::uint32_t> line_;      // one scaled row, for a surface of another format
  bool shown_ = false;                   // the window shows the taken frame
  Uint32 buttons_ = 0;                   // SDL's button mask as the events left it
  Clock::time_point pointer_moved_at_ = Clock::now();
  bool pointer_hidden_ = false;
  struct OpenPad {
    SDL_GameController* controller;
    backend::PadState state;  // as its events left it
  };
  std::map<SDL_JoystickID, OpenPad> pads_open_;  // by instance id
  Clock::time_point pads_looked_at_ = Clock::now();
};

}  // namespace

int run_program(void (*game_entry)()) {
  SdlBackend backend;
  return backend.run(game_entry);
}

}  // namespace platform
