// The front-end's settings: each an environment variable, and each can
// also be kept in the settings file ($XDG_CONFIG_HOME/ztg/ztg.toml, else
// ~/.config/ztg/ztg.toml). The environment overrides the file.
#pragma once
#include <string>
#include <vector>

namespace host {

struct SettingInfo {
  const char* key;    // in the settings file
  const char* env;    // the environment variable
  const char* values; // what it takes, for the help text and errors
  const char* what;
};

// Every setting the file may hold, in the order the help text lists them.
const std::vector<SettingInfo>& Settings();

// The settings file's path; empty when neither XDG_CONFIG_HOME nor HOME
// is set.
std::string SettingsFilePath();

// Reads the settings file at path (a missing file is no error) and sets
// the environment variable of each key it holds that the environment does
// not set already. Then checks the value of every setting, from the file
// or the environment. False with a one-line error naming the key (or the
// variable) and what it takes.
bool ApplySettingsFile(const std::string& path, std::string& error);

}  // namespace host
