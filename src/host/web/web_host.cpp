#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/buttons.h"
#include "host/held_keys.h"
#include "host/pacing.h"
#include "host/render.h"
#include "host/web/keys.h"
#include "vpc/keyboard.h"
#include "vpc/mouse.h"

// The page's side (web/page.js) does the drawing, the event queue and the
// sound device; these are its entry points.
// The frame as the canvas takes it: bytes red, green, blue, alpha.
EM_JS(void, ztg_js_present, (const uint8_t* rgba, int width, int height),
      { ZtgPage.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height); });
// The next input event: its kind (0 when none), numbers in out[0..1], a
// key's code name in code.
EM_JS(int, ztg_js_next_event, (int* out, char* code, int code_size), {
  const e = ZtgPage.nextEvent();
  if (!e) return 0;
  HEAP32[out >> 2] = e.a | 0;
  HEAP32[(out >> 2) + 1] = e.b | 0;
  stringToUTF8(e.code || "", code, code_size);
  return e.kind;
});
EM_JS(void, ztg_js_console_line, (const char* utf8), { ZtgPage.consoleLine(UTF8ToString(utf8)); });
EM_JS(void, ztg_js_sound_open, (), { ZtgPage.soundOpen(); });
// Frames waiting in the worklet, or -1 while the sound does not run (the
// browser has not allowed it yet, or there is no AudioWorklet).
EM_JS(int, ztg_js_sound_queued, (), { return ZtgPage.soundQueued(); });
// Interleaved left and right, as the worklet plays them (-1 to 1).
EM_JS(void, ztg_js_sound_push, (const float* frames, int count),
      { ZtgPage.soundPush(HEAPF32.slice(frames >> 2, (frames >> 2) + count * 2)); });
// The sound is silent and stays so: the worklet plays out what it holds and
// then waits for the next push without counting that as running dry.
EM_JS(void, ztg_js_sound_pause, (), { ZtgPage.soundPause(); });
EM_JS(void, ztg_js_ended, (int code), { ZtgPage.ended(code); });
// Gives the page back to the browser for about ms milliseconds (0: only
// for what is waiting); with cut, input ends the wait early and it returns
// 1.
EM_ASYNC_JS(int, ztg_js_wait, (int ms, int cut), { return await ZtgPage.wait(ms, cut); });

namespace host {
namespace {

// Kinds of the page's input events.
enum EventKind { kNone = 0, kKeyDown = 1, kKeyUp = 2, kMotion = 3, kButton = 4, kReleaseAll = 5 };

class WebHost : public Host {
 public:
  // The queue to the worklet just before each push, its lowest point, is
  // held at 13 ms by the page's estimate. The browser's audio thread takes
  // its device buffer (10 ms) at once, so the worklet really holds between
  // about 5 and 20 ms then: enough for a timer that fires a few
  // milliseconds late. A retrace's worth (14.3 ms) comes on top with each
  // push, so the newest sound waits about 35 ms in the worklet at most and,
  // with the browser's own 10 ms, under 50 ms. Off the mark by more than
  // kSlackFrames, the pacing moves by a quarter of the difference at each
  // retrace: after a stall of the audio thread or the page the queue is
  // back within a few retraces, played out rather than cut.
  static constexpr int kTargetFrames = 640;
  static constexpr int kSlackFrames = 72;
  // Past this the sound has stopped being taken (a hidden tab): the page
  // starts it afresh.
  static constexpr int kMaxQueued = 9600;
  // The page is given back to the browser at least this often, even when
  // the virtual PC runs behind.
  static constexpr int64_t kMaxBusyNs = 50'000'000;
  // After this much unbroken silence the sound pauses, as the window's
  // device closes.
  static constexpr int64_t kIdleFrames = kAudioRate / 2;

  bool Open(const vpc::Profile& profile) override {
    sound_ = profile.fm || profile.sound_blaster;
    if (sound_) ztg_js_sound_open();
    return true;
  }

  int Close(int code) override {
    ztg_js_ended(code);
    return code;
  }

  // As the window: the frame is made and the sound mixed; the wait is left
  // out while all is still (see Pacer); then the sound and the frame go
  // out together.
  void Retrace(int64_t now_ns) override {
    MixSound(now_ns);
    const bool changed = watch_.Changed();
    if (changed) {
      RenderFrame(frame_);
      // 0x00RRGGBB to the bytes R, G, B, A (little-endian words).
      rgba_.resize(frame_.pixels.size());
      for (size_t i = 0; i < rgba_.size(); ++i) {
        const uint32_t p = frame_.pixels[i];
        rgba_[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
      }
    }
    const bool quiet = !sound_ || paused_ || !running_;
    if (!pacer_.RunsAhead(now_ns, WallNs(), !changed && quiet)) Pace(now_ns);
    PushSound();
    now_ = now_ns;
    Events();
    buttons_.Tick(now_ns);
    if (changed) ztg_js_present(reinterpret_cast<const uint8_t*>(rgba_.data()), frame_.width, frame_.height);
  }

  void ConsoleLine(std::string_view utf8) override { ztg_js_console_line(std::string(utf8).c_str()); }

 private:
  // The mix up to now_ns; while the sound is paused in a silence, a silent
  // mix is only counted.
  void MixSound(int64_t now_ns) {
    if (!sound_) return;
    mix_.clear();
    const int64_t before = mixer_.frames();
    const bool zeros = mixer_.MixTo(now_ns, mix_, !paused_);
    const bool sound = !zeros && std::any_of(mix_.begin(), mix_.end(), [](int16_t v) { return v != 0; });
    silent_ = sound ? 0 : silent_ + (mixer_.frames() - before);
    if (sound) paused_ = false;
  }

  // The mix to the worklet; feedback to the pacing.
  void PushSound() {
    if (!sound_) return;
    const int queued = ztg_js_sound_queued();
    running_ = queued >= 0;
    if (!running_) return;  // not playing: this stretch of sound is not heard
    if (paused_) return;
    if (silent_ >= kIdleFrames) {
      ztg_js_sound_pause();
      paused_ = true;
      return;
    }
    samples_.resize(mix_.size());
    for (size_t i = 0; i < mix_.size(); ++i) samples_[i] = static_cast<float>(mix_[i]) / 32768.0f;
    ztg_js_sound_push(samples_.data(), static_cast<int>(mix_.size() / kAudioChannels));
    if (queued > kMaxQueued) return;
    const int off = queued - kTargetFrames;
    if (off > kSlackFrames || off < -kSlackFrames) pacer_.Nudge(off * (1'000'000'000 / kAudioRate) / 4);
  }

  // Virtual time goes no faster than the wall clock: the flow waits on a
  // timer until its retrace is due, so each retrace's sound goes out as
  // it falls due rather than a browser frame's worth at a time (frames at
  // 60 Hz against retraces at 70 Hz would send one or two at once).
  void Pace(int64_t now_ns) {
    const int64_t wall = WallNs();
    const int64_t due = pacer_.Due(now_ns, wall);
    const int64_t ahead = due - wall;
    // Under a millisecond is not worth a timer (it would wait at least one).
    if (ahead >= 1'000'000) {
      if (ztg_js_wait(static_cast<int>(ahead / 1'000'000), Pacer::Leading(due, wall))) {
        pacer_.TakeLead(now_ns, WallNs());
      }
      last_yield_ = WallNs();
    } else if (WallNs() - last_yield_ >= kMaxBusyNs) {
      ztg_js_wait(0, 0);
      last_yield_ = WallNs();
    }
  }

  void Events() {
    int nums[2];
    char code[32];
    while (const int kind = ztg_js_next_event(nums, code, sizeof code)) {
      switch (kind) {
        case kKeyDown:
        case kKeyUp: {
          const uint16_t key = web::PcKeyForCode(code);
          if (!key) break;
          if (kind == kKeyDown) keys_.Down(key);
          else keys_.Up(key);
          break;
        }
        case kMotion: MouseBy(nums[0], nums[1]); break;
        case kButton:
          if (nums[0] >= 0 && nums[0] < 3) buttons_.Set(nums[0], nums[1] != 0, now_);
          break;
        case kReleaseAll:
          // Keys held when the page loses the keyboard would never come up.
          keys_.ReleaseAll();
          for (int b = 0; b < 3; ++b) buttons_.Set(b, false, now_ + ButtonFeeder::kMinHoldNs);
          break;
        default: break;
      }
    }
  }

  // Motion in 1/1000ths of the picture's width and height: crossing the
  // picture moves the pointer across the screen (640 mickeys across, 400
  // down, as in the window).
  void MouseBy(int dx_milli, int dy_milli) {
    frac_x_ += dx_milli * 640.0 / 1000.0;
    frac_y_ += dy_milli * 400.0 / 1000.0;
    const int mx = static_cast<int>(frac_x_), my = static_cast<int>(frac_y_);
    frac_x_ -= mx;
    frac_y_ -= my;
    if (mx || my) vpc::MouseMotion(mx, my);
  }

  bool sound_ = false;
  bool running_ = false;  // the browser plays the sound
  bool paused_ = false;   // told to pause in a silence
  int64_t silent_ = 0;    // zero frames mixed since the last sound
  AudioMixer mixer_;
  std::vector<int16_t> mix_;
  std::vector<float> samples_;
  Pacer pacer_{50'000'000};
  Frame frame_;
  std::vector<uint32_t> rgba_;
  ScreenWatch watch_;
  ButtonFeeder buttons_;
  HeldKeys keys_;
  double frac_x_ = 0, frac_y_ = 0;
  int64_t now_ = 0;
  int64_t last_yield_ = 0;
};

}  // namespace

std::unique_ptr<Host> MakeWebHost() { return std::make_unique<WebHost>(); }

}  // namespace host

// For the page and its test: the text page as the reader sees it, 25 rows
// of UTF-8 joined by line feeds.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ztg_text_rows() {
  static std::string rows;
  rows.clear();
  for (const std::string& row : host::VisibleTextRows()) rows += row + "\n";
  return rows.c_str();
}

// For the test: where the virtual mouse driver has its pointer, x * 65536 + y.
extern "C" EMSCRIPTEN_KEEPALIVE int ztg_mouse_position() { return vpc::MouseX() * 65536 + vpc::MouseY(); }
