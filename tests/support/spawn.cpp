/*
 * Starts a child from copies of the argument and environment strings, waits for it and reads its
 * output back from the file that its standard output went to.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

extern char** environ;

namespace testsupport {

SpawnResult SpawnAndWait(const std::string& exe, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& vars,
                         const std::vector<std::string>& drop_prefixes, const std::string& dir,
                         const std::string& out_path) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    bool drop = false;
    for (const std::string& p : drop_prefixes) drop = drop || s.rfind(p, 0) == 0;
    if (!drop) envs.push_back(s);
  }
  // These join the inherited variables without replacing them, so a name to be overridden belongs
  // in drop_prefixes too.
  for (const auto& [k, v] : vars) envs.push_back(k + "=" + v);
  std::vector<std::string> argv_s = {exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // The pointers lead into argv_s, so it must not change until the spawn.
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child runs these actions in order: a relative out_path is opened before the change of
  // folder, from the caller's own.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  SpawnResult run;
  pid_t pid;
  const int started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (started != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(out_path);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

}  // namespace testsupport
