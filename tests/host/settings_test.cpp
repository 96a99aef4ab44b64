// The settings file: what it sets, what the environment overrides, and the
// one-line errors that name the key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "host/settings.h"

namespace {

// Exercises the settings file against a real file in a temporary directory and the real process
// environment. A test writes the file, may set variables first, then applies it; accepted values
// show up as environment variables, which is where the tests read them back. Because that state
// belongs to the whole process, it is cleared before and after each test.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/ztg-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/ztg.toml";
    Clear();
  }
  void TearDown() override {
    Clear();
    // rmdir takes only an empty directory, so the file goes first; tests that wrote none make this
    // call fail harmlessly.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  static void Clear() {
    for (const auto& s : host::Settings()) unsetenv(s.env);
  }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
  }
  std::string dir_, path_;
};

TEST_F(SettingsFile, TheFileSetsWhatTheEnvironmentLeavesUnset) {
  Write("host = \"term\"\naspect = false\nscaler = \"nearest\"\naudio_buffer = 1024\nwheel = true\n");
  // Has to be set before the file is applied, as the file fills in only variables that are still
  // unset.
  setenv("ZTG_SCALE", "sharp", 1);
  std::string error;
  ASSERT_TRUE(host::ApplySettingsFile(path_, error)) << error;
  EXPECT_EQ(Env("ZTG_HOST"), "term");
  // Booleans arrive as digits: false becomes "0", and true below becomes "1".
  EXPECT_EQ(Env("ZTG_ASPECT"), "0");
  EXPECT_EQ(Env("ZTG_SCALE"), "sharp") << "the environment overrides the file";
  EXPECT_EQ(Env("ZTG_AUDIO_BUFFER"), "1024");
  EXPECT_EQ(Env("ZTG_WHEEL"), "1");
  EXPECT_EQ(Env("ZTG_FULLSCREEN"), "(unset)");
}

TEST_F(SettingsFile, NoFileIsNoError) {
  std::string error;
  EXPECT_TRUE(host::ApplySettingsFile(dir_ + "/missing.toml", error)) << error;
  EXPECT_TRUE(host::ApplySettingsFile("", error)) << error;
}

TEST_F(SettingsFile, EachFaultIsOneLineNamingTheKey) {
  struct Case {
    const char* file;
    const char* env;  // NAME=VALUE set before, or empty
    const char* names;
  } cases[] = {
      {"scale = \"nearest\"\n", "", "unknown setting 'scale'"},
      {"\n\nhost = \"window\"\n", "", ":3: host: expects sdl, term or headless"},
      {"aspect = \"no\"\n", "", "aspect: expects true or false"},
      {"audio_buffer = 10\n", "", "audio_buffer: expects frames, 64 to 8192"},
      {"audio_buffer = \"1024\"\n", "", "audio_buffer: expects"},
      {"host = \n", "", "ztg.toml:1"},
      {"", "ZTG_INTEGER_SCALE=maybe", "ZTG_INTEGER_SCALE=maybe: expects true or false"},
      {"", "ZTG_HOST=window", "ZTG_HOST=window: expects sdl, term or headless"},
  };
  for (const Case& c : cases) {
    // Drops what an earlier case left set; otherwise ZTG_INTEGER_SCALE=maybe would still be there
    // for the ZTG_HOST case and could supply its error.
    Clear();
    Write(c.file);
    const std::string env = c.env;
    if (!env.empty()) setenv(env.substr(0, env.find('=')).c_str(), env.substr(env.find('=') + 1).c_str(), 1);
    std::string error;
    EXPECT_FALSE(host::ApplySettingsFile(path_, error)) << c.file;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(SettingsFile, ThePathFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  const char* home = std::getenv("HOME");
  const std::string keep_home = home ? home : "";
  setenv("XDG_CONFIG_HOME", "/somewhere", 1);
  EXPECT_EQ(host::SettingsFilePath(), "/somewhere/ztg/ztg.toml");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/reader", 1);
  EXPECT_EQ(host::SettingsFilePath(), "/home/reader/.config/ztg/ztg.toml");
  // If the variable was absent at the start, the unsetenv above has already restored that.
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  if (home) setenv("HOME", keep_home.c_str(), 1);
}

}  // namespace
