// The SDL front-end: the virtual display in a resizable window, keys by
// physical scancode, the mouse into the virtual driver, sound at 48 kHz.
#include <SDL2/SDL.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/buttons.h"
#include "host/held_keys.h"
#include "host/host.h"
#include "host/quit.h"
#include "host/render.h"
#include "host/screenshot.h"
#include "host/sdl/audio_out.h"
#include "host/sdl/event_gate.h"
#include "host/sdl/keys.h"
#include "host/sdl/placement.h"
#include "host/sdl/renderer_choice.h"
#include "host/sdl/sharp_scale.h"
#include "vpc/clock.h"
#include "vpc/cp437.h"
#include "vpc/keyboard.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace host {
namespace {

using sdl::Rect;
using sdl::Scaler;

// The issue's name from its program file: C:\ZTG-25.EXE -> ZTG-25.
std::string IssueName(const vpc::Profile& profile) {
  std::string name = profile.program_name;
  if (auto slash = name.find_last_of("\\/"); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? "ztg" : name;
}

bool EnvOn(const char* name, bool fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const std::string s = v;
  return !(s == "0" || s == "no" || s == "off" || s == "false");
}

// Up and Down for the wheel's notches, each held a moment as a key struck
// by hand is, one after the other.
class WheelKeys {
 public:
  static constexpr int64_t kHoldNs = 40'000'000;
  void Notch(int dy) { pending_ += dy; }
  void Tick(int64_t now_ns) {
    if (down_) {
      if (now_ns - down_at_ < kHoldNs) return;
      vpc::KeyUp(down_);
      down_ = 0;
      return;  // a frame apart, so each notch is a keystroke of its own
    }
    if (pending_ == 0) return;
    down_ = pending_ > 0 ? 0xE048 : 0xE050;  // Up : Down
    pending_ += pending_ > 0 ? -1 : 1;
    down_at_ = now_ns;
    vpc::KeyDown(down_);
  }

 private:
  int pending_ = 0;
  uint16_t down_ = 0;
  int64_t down_at_ = 0;
};

class SdlHost : public Host {
 public:
  ~SdlHost() override { Shutdown(); }

  bool Open(const vpc::Profile& profile) override {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // SIGINT and SIGTERM end the run through the program's exit path.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    CatchQuitSignals();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::cerr << "SDL: " << SDL_GetError() << "\n";
      return false;
    }
    // Without a display SDL falls back to a window no one can see; only
    // take that when it was asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
      std::cerr << "SDL: no display to open a window on\n";
      SDL_Quit();
      return false;
    }
    view_ = sdl::ViewSettingsFromEnvironment();
    SDL_Rect desk{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &desk);
    int w, h;
    sdl::InitialWindowSize(view_, desk.w, desk.h, &w, &h);
    const std::string title = IssueName(profile);
    title_ = title;
    if (!OpenPicture(title, w, h)) return false;
    events_.Watch(window_);
    // Captured on a click (the host's pointer shown until then), or the old
    // way: the virtual driver's pointer follows the host's, which is hidden.
    capture_on_click_ = EnvOn("ZTG_MOUSE_CAPTURE", true);
    wheel_keys_ = EnvOn("ZTG_WHEEL", true);
    SDL_ShowCursor(capture_on_click_ ? SDL_ENABLE : SDL_DISABLE);
    if (EnvOn("ZTG_FULLSCREEN", false)) ToggleFullscreen();
    SDL_StartTextInput();
    stats_ = std::getenv("ZTG_HOST_STATS") != nullptr;
    freeze_at_ = FreezeAtFromEnvironment();
    // The sound device opens after the first frame is shown: the first
    // frame needs no sound, and opening a device can take a while.
    sound_to_open_ = profile.fm || profile.sound_blaster;
    if (const char* wav = std::getenv("ZTG_AUDIO_OUT"); wav && *wav && !audio_.CaptureTo(wav)) {
      Shutdown();
      return false;
    }
    return true;
  }

  int Close(int code) override {
    if (stats_) {
      std::cerr << "sdl: " << PathName() << ", " << presents_ << " frames presented, " << pacer_.restarts() << " pacing restarts\n";
      if (answers_.count) std::cerr << answers_.Stats() << "\n";
      if (audio_.is_open()) std::cerr << audio_.Stats() << "\n";
    }
    Shutdown();
    std::cout.flush();
    return audio_.capture_ok() ? code : (code ? code : 1);
  }

  // The frame is made and the sound mixed first; then the wait for the
  // retrace's due time, unless it is still (nothing new to see or hear,
  // and input can wake the wait); then the frame and the sound go out
  // together.
  void Retrace(int64_t now_ns) override {
    now_ = now_ns;
    audio_.Mix(now_ns);
    const bool changed = watch_.Changed();
    if (changed) {
      RenderFrame(frame_);
      Upload();
      dirty_ = true;
    }
    const int64_t wall = WallNs();
    const bool still = !dirty_ && !Settling() && audio_.Quiet() && events_.WakesOnInput();
    if (!pacer_.RunsAhead(now_ns, wall, still)) {
      const int64_t due = pacer_.Due(now_ns, wall);
      const bool cut = events_.WaitUntil(
          due,
          [this] {
            SDL_Event e;
            bool any = false;
            for (; SDL_PollEvent(&e); any = true) Handle(e);
            return any;
          },
          Pacer::Leading(due, wall));
      if (cut) pacer_.TakeLead(now_ns, WallNs());
    }
    audio_.Queue(pacer_);
    buttons_.Tick(now_ns);
    wheel_.Tick(now_ns);
    if (dirty_ || Settling()) {
      Present();
      events_.Used();
      if (changed) answers_.Shown(WallNs());
    }
    if (sound_to_open_) {
      sound_to_open_ = false;
      audio_.Open();
    }
    if (freeze_at_ >= 0 && now_ns >= freeze_at_) Frozen();
    EndRunIfAsked();
  }

  void ConsoleLine(std::string_view utf8) override { std::cout << utf8 << "\n" << std::flush; }

 private:
  void Shutdown() {
    audio_.Close();
    for (SDL_Texture** t : {&texture_, &sharp_}) {
      if (*t) SDL_DestroyTexture(*t);
      *t = nullptr;
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
  }

  // The picture's path, chosen before any renderer is made: SDL's
  // renderer named by SDL_RENDER_DRIVER when set; a hardware renderer when
  // the machine has a GPU the display can use; else our own scaler into
  // the window's surface, which loads no GL at all.
  bool OpenPicture(const std::string& title, int w, int h) {
    if (!MakeWindow(title, w, h)) return false;
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (named && *named) return MakeRenderer(0) || Fail();
    if (sdl::HardwareRendererLikely(window_) && MakeRenderer(SDL_RENDERER_ACCELERATED)) {
      if (!RasterisesInSoftware()) return true;
      // A GL rasterising on the processor costs far more than our scaler
      // for a picture this small: start again without it.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      if (!MakeWindow(title, w, h)) return false;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SurfaceUsable()) return true;
    // A window surface of another pixel layout: SDL's software renderer
    // converts.
    return MakeRenderer(SDL_RENDERER_SOFTWARE) || Fail();
  }

  bool MakeWindow(const std::string& title, int w, int h) {
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    return window_ || Fail();
  }

  bool MakeRenderer(Uint32 flags) {
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
    return renderer_ != nullptr;
  }

  bool Fail() {
    std::cerr << "SDL: " << SDL_GetError() << "\n";
    Shutdown();
    return false;
  }

  // The window's surface holds 0x00RRGGBB pixels as the frame does.
  bool SurfaceUsable() {
    const Uint32 format = SDL_GetWindowPixelFormat(window_);
    if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) return false;
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    return s && s->format->BytesPerPixel == 4 && s->format->Rmask == 0xFF0000 && s->format->Gmask == 0xFF00 &&
           s->format->Bmask == 0xFF;
  }

  const char* PathName() {
    if (!renderer_) return "own scaler to the window surface";
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "renderer";
  }

  void OutputSize(int* w, int* h) {
    if (renderer_) SDL_GetRendererOutputSize(renderer_, w, h);
    else SDL_GetWindowSizeInPixels(window_, w, h);
  }

  bool RasterisesInSoftware() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return false;
    const std::string name = info.name;
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* what = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!what) return false;
    const std::string gl = reinterpret_cast<const char*>(what);
    return gl.find("llvmpipe") != std::string::npos || gl.find("softpipe") != std::string::npos ||
           gl.find("swrast") != std::string::npos;
  }

  void Upload() {
    if (!renderer_) return;  // the surface path scales straight from the frame
    if (!texture_ || tex_w_ != frame_.width || tex_h_ != frame_.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_.width,
                                   frame_.height);
      SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
      tex_w_ = frame_.width;
      tex_h_ = frame_.height;
    }
    SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), frame_.width * 4);
  }

  // The sharp scaler: nearest-neighbour up to the next whole multiple of
  // the source, then smooth down to the picture's size.
  SDL_Texture* SharpTarget(int w, int h) {
    if (!SDL_RenderTargetSupported(renderer_)) return nullptr;
    if (!sharp_ || sharp_w_ != w || sharp_h_ != h) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
      if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
      sharp_w_ = w;
      sharp_h_ = h;
    }
    return sharp_;
  }

  void Present() {
    if (!renderer_) {
      PresentOnSurface();
      return;
    }
    if (!texture_) return;
    int out_w, out_h;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    place_ = sdl::Place(tex_w_, tex_h_, out_w, out_h, view_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect dst{place_.x, place_.y, place_.w, place_.h};
    const bool whole = place_.w % tex_w_ == 0 && place_.h % tex_h_ == 0;
    SDL_Texture* mid = nullptr;
    if (view_.scaler == Scaler::kSharp && !whole) {
      const int kx = (place_.w + tex_w_ - 1) / tex_w_, ky = (place_.h + tex_h_ - 1) / tex_h_;
      mid = SharpTarget(kx * tex_w_, ky * tex_h_);
      if (mid && SDL_SetRenderTarget(renderer_, mid) == 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
      } else {
        mid = nullptr;
      }
    }
    SDL_RenderCopy(renderer_, mid ? mid : texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    Shown();
    dirty_ = false;
  }

  // With ZTG_HOST_STATS: the wall clock (Unix time in ns) of the first
  // frame shown, for measuring the start.
  void Shown() {
    if (presents_++ || !stats_) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::cerr << "sdl: first frame at " << static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec << " ns\n";
  }

  // Our own scaler into the window's surface: the borders are painted when
  // the placement or the surface changes, the picture at every frame, and
  // only what was painted goes to the display.
  void PresentOnSurface() {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || frame_.width <= 0) return;
    place_ = sdl::Place(frame_.width, frame_.height, s->w, s->h, view_);
    SDL_Rect pic{place_.x, place_.y, place_.w, place_.h};
    SDL_Rect whole{0, 0, s->w, s->h};
    SDL_Rect shown;
    if (!SDL_IntersectRect(&pic, &whole, &shown) || shown.w != pic.w || shown.h != pic.h) return;
    const bool full = s != surface_ || !(place_ == painted_) || exposed_;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    if (full) SDL_FillRect(s, nullptr, 0);
    const bool sharp = view_.scaler == Scaler::kSharp;
    if (!scale_.Matches(frame_.width, frame_.height, pic.w, pic.h, sharp)) {
      scale_.Configure(frame_.width, frame_.height, pic.w, pic.h, sharp);
    }
    auto* at = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(pic.y) * static_cast<size_t>(s->pitch) +
               static_cast<size_t>(pic.x) * 4;
    scale_.Scale(frame_.pixels.data(), reinterpret_cast<uint32_t*>(at), s->pitch);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (full) SDL_UpdateWindowSurface(window_);
    else SDL_UpdateWindowSurfaceRects(window_, &pic, 1);
    surface_ = s;
    painted_ = place_;
    exposed_ = false;
    Shown();
    dirty_ = false;
  }

  // A window position in points -> the virtual driver's coordinates.
  void MouseAt(int wx, int wy) {
    int win_w, win_h, out_w, out_h;
    SDL_GetWindowSize(window_, &win_w, &win_h);
    OutputSize(&out_w, &out_h);
    if (win_w <= 0 || win_h <= 0 || place_.w <= 0 || place_.h <= 0) return;
    const double px = wx * static_cast<double>(out_w) / win_w, py = wy * static_cast<double>(out_h) / win_h;
    const double fx = (px - place_.x) / place_.w, fy = (py - place_.y) / place_.h;  // 0..1 across the picture
    // Driver coordinates: 640 x 200 in text mode and in mode 13h.
    const int x = std::clamp(static_cast<int>(fx * 640), 0, 639);
    const int y = std::clamp(static_cast<int>(fy * 200), 0, 199);
    if (x != mouse_x_ || y != mouse_y_) {
      mouse_x_ = x;
      mouse_y_ = y;
      vpc::MouseMoveTo(x, y);
    }
  }

  // The virtual PC stopped: the last frame stays until the window closes
  // or a signal comes; the run then goes on to its end.
  void Frozen() {
    audio_.Close();
    while (!QuitRequested()) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, Settling() ? 15 : 200)) {
        if (Settling()) Present();
        continue;
      }
      if (e.type == SDL_QUIT) RequestQuit(kQuitClosed);
      if (e.type == SDL_WINDOWEVENT) {
        exposed_ = true;
        settle_until_ = WallNs() + kSettleNs;
        Present();
      }
    }
    freeze_at_ = -1;
  }

  static bool AltHeld(const SDL_KeyboardEvent& k) { return (k.keysym.mod & KMOD_ALT) != 0; }

  void Handle(const SDL_Event& e) {
    if ((e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN) answers_.Input(WallNs());
    switch (e.type) {
      case SDL_QUIT: RequestQuit(kQuitClosed); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          dirty_ = true;
          exposed_ = true;
          settle_until_ = WallNs() + kSettleNs;
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          ReleaseAll();
          ReleaseMouse();
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_KeyboardEvent& k = e.key;
        if (k.keysym.scancode == SDL_SCANCODE_RETURN && AltHeld(k)) {
          if (e.type == SDL_KEYDOWN && !k.repeat) ToggleFullscreen();
          break;
        }
        if (CtrlHeld(k) && (k.keysym.scancode == SDL_SCANCODE_F5 || k.keysym.scancode == SDL_SCANCODE_F10)) {
          if (e.type == SDL_KEYDOWN && !k.repeat) {
            if (k.keysym.scancode == SDL_SCANCODE_F5) Screenshot();
            else ReleaseMouse();
          }
          break;
        }
        if (k.repeat) break;  // the virtual keyboard repeats by itself
        // A key whose character lies beyond ASCII on the host's layout
        // comes through text input instead.
        if (k.keysym.sym >= 0x80 && !(k.keysym.sym & SDLK_SCANCODE_MASK)) break;
        const uint16_t key = sdl::PcKeyFor(k.keysym.scancode);
        if (!key) break;
        if (e.type == SDL_KEYDOWN) keys_.Down(key);
        else keys_.Up(key);
        break;
      }
      case SDL_TEXTINPUT: TypeText(e.text.text); break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The textures' contents are gone: upload the picture again.
        if (e.type == SDL_RENDER_DEVICE_RESET) {
          for (SDL_Texture** t : {&texture_, &sharp_}) {
            if (*t) SDL_DestroyTexture(*t);
            *t = nullptr;
          }
        }
        watch_.Invalidate();
        break;
      case SDL_MOUSEMOTION:
        if (!capture_on_click_) MouseAt(e.motion.x, e.motion.y);
        else if (captured_) MouseBy(e.motion.xrel, e.motion.yrel);
        break;
      case SDL_MOUSEWHEEL:
        if (wheel_keys_ && e.wheel.y != 0) {
          wheel_.Notch(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (capture_on_click_ && !captured_) {
          // The click that takes the mouse is the window's, not the machine's.
          if (e.type == SDL_MOUSEBUTTONDOWN) CaptureMouse();
          break;
        }
        if (!capture_on_click_) MouseAt(e.button.x, e.button.y);
        const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        if (b >= 0) buttons_.Set(b, e.type == SDL_MOUSEBUTTONDOWN, now_);
        break;
      }
      default: break;
    }
  }

  // Characters beyond ASCII that code page 437 has reach the key buffer.
  static void TypeText(const char* utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
      char32_t c = *s;
      int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      if (n) c &= (0x3F >> n);
      ++s;
      for (; n > 0 && (*s & 0xC0) == 0x80; --n, ++s) c = (c << 6) | (*s & 0x3F);
      if (c < 0x80) continue;  // typed through its key
      if (const int code = vpc::UnicodeToCp437(c); code > 0) vpc::TypeCharacter(static_cast<uint8_t>(code));
    }
  }

  // Keys held when the window loses the keyboard would never come up.
  void ReleaseAll() { keys_.ReleaseAll(); }

  static bool CtrlHeld(const SDL_KeyboardEvent& k) { return (k.keysym.mod & KMOD_CTRL) != 0; }

  void CaptureMouse() {
    if (captured_) return;
    captured_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    if (!captured_) {  // no relative mode here: keep the pointer in the window instead
      SDL_SetWindowGrab(window_, SDL_TRUE);
      SDL_ShowCursor(SDL_DISABLE);
      captured_ = true;
    }
    SDL_SetWindowTitle(window_, (title_ + " - mouse captured, Ctrl+F10 releases it").c_str());
  }

  void ReleaseMouse() {
    if (!captured_) return;
    captured_ = false;
    for (int b = 0; b < 3; ++b) buttons_.Set(b, false, now_ + ButtonFeeder::kMinHoldNs);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window_, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetWindowTitle(window_, title_.c_str());
  }

  // Relative motion in window points -> mickeys, so that crossing the
  // picture moves the pointer across the screen.
  void MouseBy(int dx, int dy) {
    int win_w, win_h, out_w, out_h;
    SDL_GetWindowSize(window_, &win_w, &win_h);
    OutputSize(&out_w, &out_h);
    if (win_w <= 0 || win_h <= 0 || place_.w <= 0 || place_.h <= 0) return;
    // 640 driver units across (one mickey each), 200 down (two mickeys each).
    frac_x_ += dx * (static_cast<double>(out_w) / win_w) * 640.0 / place_.w;
    frac_y_ += dy * (static_cast<double>(out_h) / win_h) * 400.0 / place_.h;
    const int mx = static_cast<int>(frac_x_), my = static_cast<int>(frac_y_);
    frac_x_ -= mx;
    frac_y_ -= my;
    if (mx || my) vpc::MouseMotion(mx, my);
  }

  void Screenshot() {
    std::string why;
    const std::string path = SaveScreenshot(ScreenshotFolder(), title_, why);
    if (path.empty()) std::cerr << "screenshot: " << why << "\n";
    else std::cout << "screenshot saved to " << path << "\n" << std::flush;
  }

  void ToggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty_ = true;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0, sharp_w_ = 0, sharp_h_ = 0;
  sdl::ViewSettings view_;
  Rect place_;
  Frame frame_;
  ScreenWatch watch_;
  Pacer pacer_;
  sdl::AudioOut audio_;
  sdl::EventGate events_;
  HeldKeys keys_;
  ButtonFeeder buttons_;
  WheelKeys wheel_;
  std::string title_;
  bool capture_on_click_ = true, captured_ = false, wheel_keys_ = true;
  double frac_x_ = 0, frac_y_ = 0;
  int64_t now_ = 0;
  int mouse_x_ = -1, mouse_y_ = -1;
  bool dirty_ = false;
  // The surface path: the scaler, and the surface and placement painted last.
  sdl::SharpScale scale_;
  SDL_Surface* surface_ = nullptr;
  Rect painted_;
  bool exposed_ = false;
  // After the window is resized or exposed the picture is presented at
  // every frame for a while, not only when it changes: the drawable the
  // X server and SDL keep can take the new size a little after the event
  // (seen with a frame presented right after a resize, the window then
  // showing it at the old height until the next change).
  static constexpr int64_t kSettleNs = 250'000'000;
  int64_t settle_until_ = -1;
  bool Settling() {
    if (settle_until_ < 0) return false;
    if (WallNs() < settle_until_) return true;
    settle_until_ = -1;
    return false;
  }
  bool stats_ = false;
  // With ZTG_HOST_STATS: from a key or a click to the first changed frame
  // shown after it (input that changes nothing within a second is not
  // counted; wheel notches are queued behind one another as keystrokes).
  struct Answers {
    int64_t pending = -1, sum = 0, max = 0;
    long count = 0;
    void Input(int64_t wall) {
      if (pending < 0 || wall - pending > 1'000'000'000) pending = wall;
    }
    void Shown(int64_t wall) {
      if (pending < 0) return;
      const int64_t took = wall - pending;
      pending = -1;
      if (took > 1'000'000'000) return;
      sum += took;
      max = std::max(max, took);
      ++count;
    }
    std::string Stats() const {
      char line[120];
      std::snprintf(line, sizeof line, "sdl: input answered in %.1f ms mean, %.1f ms max over %ld inputs",
                    sum / 1e6 / count, max / 1e6, count);
      return line;
    }
  } answers_;
  bool sound_to_open_ = false;
  int64_t freeze_at_ = -1;
  long presents_ = 0;
};

}  // namespace

std::unique_ptr<Host> MakeSdlHost() { return std::make_unique<SdlHost>(); }

}  // namespace host
