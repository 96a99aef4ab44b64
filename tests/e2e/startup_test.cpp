// The issue executable started as a reader starts it: exact messages and
// exit codes of the start-up checks, the help box, the closing lines.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct RunResult {
  int code = -1;
  std::vector<std::string> lines;
};

std::string Scratch() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("ztg-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

// Runs the issue headless with a script and extra environment.
RunResult Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& script) {
  const std::string script_path = Scratch() + "/script.txt";
  std::ofstream(script_path) << script;
  const std::string out_path = Scratch() + "/stdout.txt";
  std::map<std::string, std::string> vars = {{"ZTG_HOST", "headless"},
                                             {"ZTG_SCRIPT", script_path},
                                             {"ZTG_STATE_DIR", Scratch() + "/state"}};
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("ZTG_", 0) != 0) envs.push_back(s);
  }
  for (const auto& [k, v] : vars) envs.push_back(k + "=" + v);
  std::vector<std::string> argv_s = {ZTG_E2E_EXE};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, Scratch().c_str());
  pid_t pid;
  RunResult run;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(out_path);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

const std::vector<std::string> kHelp = {
    "┌─-────-─────────-────┐─────-─────┐───-─────-───┐",
    "│Zymara Tallow Gazette│commandline│configuration│",
    "└────-───────-────────┘───-────-──┘────────-──-─┘",
    "  /default - Restore options to default",
    "  /txtfile - Create text version",
    "  /nointro - Skip introduction",
    "  /nogif   - Disable VGA graphics",
    "  /nomusic - Disable music",
    "  /nosndfx - Disable sound effects",
};

TEST(Startup, ChecksHelpAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {{"/?"}, {}, 0, kHelp},
      {{"nogif"}, {}, 0, kHelp},
      {{"/nogif", "/x"}, {}, 0, kHelp},
      {{"/?"}, {{"ZTG_CPU", "286"}}, 1, {"This program requires at least a 386"}},
      {{"/nogif"}, {{"ZTG_CPU", "8086"}}, 1, {"This program requires at least a 386"}},
      {{"/nogif"}, {{"ZTG_DISPLAY", "ega"}}, 1, {"VGA Required"}},
      {{"/nogif"}, {{"ZTG_XMS_KB", "100"}}, 1, {"This program requires 57k more XMS."}},
      {{"/nogif"}, {{"ZTG_XMS_KB", "0"}}, 1, {"This program requires 157k more XMS."}},
      {{"/nogif"}, {{"ZTG_XMS", "0"}}, 1, {"This program requires XMS."}},
  };
  for (const Case& c : cases) {
    const RunResult run = Start(c.args, c.env, "wait 30\n");
    const std::string what = c.args.front() + (c.env.empty() ? "" : " " + c.env.begin()->second);
    EXPECT_EQ(run.code, c.code) << what;
    EXPECT_EQ(run.lines, c.lines) << what;
  }
}

}  // namespace

namespace {

TEST(Startup, ARunToTheEndWritesTheClosingLines) {
  // Esc leaves the picture after the introduction; the first entry opens
  // by itself; Esc leaves it and its picture after, Esc leaves the main
  // menu, Esc leaves the credits.
  const RunResult run = Start({}, {},
                              "until-picture 320 240 10\nkey Esc\nwait 3\nkey Esc\nuntil-picture 320 200 10\nkey Esc\n"
                              "wait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n");
  EXPECT_EQ(run.code, 0);
  const std::vector<std::string> lines = {"Type MINI-1 /? for Help",
                                          "Thank you for your interest in Zymara Tallow Gazette.",
                                          "Send comments to tests@ztg.invalid."};
  EXPECT_EQ(run.lines, lines);
}

TEST(Startup, AScriptThatRunsOutWhileTheIssueWaitsEndsWith124) {
  const RunResult run = Start({"/nogif"}, {}, "wait 1\n");
  EXPECT_EQ(run.code, 124);
}

// A script that is a folder or a FIFO is refused before the run; a folder
// used to run as an empty script (exit 124), a FIFO blocked the start.
TEST(Startup, AScriptThatIsNotARegularFileIsRefused) {
  const std::string fifo = Scratch() + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {Scratch(), fifo}) {
    const RunResult run = Start({"/nogif"}, {{"ZTG_SCRIPT", path}}, "");
    EXPECT_EQ(run.code, 2) << path;
  }
  std::filesystem::remove(fifo);
}

TEST(Startup, AFailedExpectationEndsWith125) {
  const RunResult run = Start({"/nogif"}, {}, "wait 3\nexpect-text 1 \"no such text\"\n");
  EXPECT_EQ(run.code, 125);
}

}  // namespace
