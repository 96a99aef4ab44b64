/*
 * Carries settings from the TOML file into environment variables, where every value ends up. One
 * table of rules drives the work: ApplySettingsFile looks each file key up in it, turns the TOML
 * value into text, checks that text and exports it when the variable is not yet set. A second pass
 * then checks the variables by the same rules, whatever set them.
 */
#include "host/settings.h"

#include <cstdlib>
#include <filesystem>
#include <toml++/toml.h>

namespace host {
namespace {

enum class Kind { kFlag, kChoice, kText, kFrames };

struct Rule {
  SettingInfo info;
  Kind kind;
  std::vector<std::string> choices;
};

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {{"host", "ZTG_HOST", "sdl, term or headless", "the front-end"}, Kind::kChoice, {"sdl", "term", "headless"}},
      {{"aspect", "ZTG_ASPECT", "true or false", "show every mode at 4:3, as a monitor does"}, Kind::kFlag, {}},
      {{"scaler", "ZTG_SCALE", "sharp or nearest", "the window's scaler"}, Kind::kChoice, {"sharp", "nearest"}},
      {{"integer_scale", "ZTG_INTEGER_SCALE", "true or false", "whole multiples of the picture's pixels only"},
       Kind::kFlag, {}},
      {{"fullscreen", "ZTG_FULLSCREEN", "true or false", "open the window full screen"}, Kind::kFlag, {}},
      {{"mouse_capture", "ZTG_MOUSE_CAPTURE", "true or false",
        "a click in the window gives the mouse to the machine (Ctrl+F10 lets go); false: the pointer follows the host's"},
       Kind::kFlag, {}},
      {{"wheel", "ZTG_WHEEL", "true or false", "the mouse wheel presses Up and Down"}, Kind::kFlag, {}},
      {{"audio_device", "ZTG_AUDIO_DEVICE", "a sound device's name", "the sound device (default: the system's)"},
       Kind::kText, {}},
      {{"audio_buffer", "ZTG_AUDIO_BUFFER", "frames, 64 to 8192", "the sound device's buffer"}, Kind::kFrames, {}},
  };
  return rules;
}

bool FlagText(const std::string& v) {
  return v == "1" || v == "0" || v == "true" || v == "false" || v == "yes" || v == "no" || v == "on" || v == "off";
}

// Digits only, so a sign or a space fails. The cap of five characters comes before strtol and
// keeps the number well within long: 512 passes, 99999 is parsed and fails the range, 100000 is
// refused unparsed.
bool FramesText(const std::string& v, long* out) {
  if (v.empty() || v.size() > 5) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  *out = std::strtol(v.c_str(), nullptr, 10);
  return *out >= 64 && *out <= 8192;
}

bool ValidText(const Rule& r, const std::string& v) {
  long n;
  switch (r.kind) {
    case Kind::kFlag: return FlagText(v);
    case Kind::kChoice:
      for (const auto& c : r.choices)
        if (v == c) return true;
      return false;
    case Kind::kText: return !v.empty();
    case Kind::kFrames: return FramesText(v, &n);
  }
  return false;
}

// A file value as the environment variable would spell it; false when the
// TOML type does not fit.
bool FromToml(const Rule& r, const toml::node& node, std::string& out) {
  switch (r.kind) {
    case Kind::kFlag:
      // value<bool>() in toml++ can also convert an integer, so is_boolean keeps a bare 1 in the
      // file from passing as true.
      if (auto b = node.value<bool>(); b && node.is_boolean()) {
        out = *b ? "1" : "0";
        return true;
      }
      return false;
    case Kind::kFrames:
      if (node.is_integer()) {
        // The range is not looked at here: -5 becomes "-5", which FramesText turns down at the
        // minus sign.
        out = std::to_string(*node.value<int64_t>());
        return true;
      }
      return false;
    case Kind::kChoice:
    case Kind::kText:
      if (node.is_string()) {
        out = *node.value<std::string>();
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace

const std::vector<SettingInfo>& Settings() {
  static const std::vector<SettingInfo> infos = [] {
    std::vector<SettingInfo> v;
    for (const auto& r : Rules()) v.push_back(r.info);
    return v;
  }();
  return infos;
}

std::string SettingsFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that does not begin with '/' is passed over and HOME decides; without HOME
  // the path is then empty.
  if (xdg && *xdg == '/') return std::string(xdg) + "/ztg/ztg.toml";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/ztg/ztg.toml";
  return {};
}

bool ApplySettingsFile(const std::string& path, std::string& error) {
  std::error_code ec;
  // With the error_code a path that cannot be looked up counts as absent instead of throwing, and
  // the check of the variables below still runs.
  if (!path.empty() && std::filesystem::exists(path, ec)) {
    toml::table table;
    try {
      table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
      error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
      return false;
    }
    for (const auto& [key, node] : table) {
      const Rule* rule = nullptr;
      for (const auto& r : Rules())
        if (key.str() == r.info.key) rule = &r;
      const std::string line = path + ":" + std::to_string(node.source().begin.line) + ": ";
      if (!rule) {
        error = line + "unknown setting '" + std::string(key.str()) + "'";
        return false;
      }
      std::string text;
      // Checked before the environment is asked, so a bad value in the file is an error even where
      // a variable overrides it.
      if (!FromToml(*rule, node, text) || !ValidText(*rule, text)) {
        error = line + rule->info.key + ": expects " + rule->info.values;
        return false;
      }
      // A variable that is set but empty still keeps the file's value out, and the pass below
      // skips it. Keys exported before a later one fails stay exported.
      if (!std::getenv(rule->info.env)) setenv(rule->info.env, text.c_str(), 0);
    }
  }
  for (const auto& r : Rules()) {
    const char* v = std::getenv(r.info.env);
    if (v && *v && !ValidText(r, v)) {
      error = std::string(r.info.env) + "=" + v + ": expects " + r.info.values;
      return false;
    }
  }
  return true;
}

}  // namespace host
