// monkey SEED SECONDS: a headless script of random keys, typing, held keys,
// clicks and waits lasting about SECONDS of virtual time, the same for the
// same seed. scripts/monkey.sh runs an issue on such scripts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: monkey SEED SECONDS\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long seed = std::strtoul(argv[1], &end, 10);
  if (end == argv[1] || *end) {
    std::fprintf(stderr, "monkey: SEED must be a number, not '%s'\n", argv[1]);
    return 2;
  }
  const double total = std::strtod(argv[2], &end);
  if (end == argv[2] || *end || !(total > 0)) {
    std::fprintf(stderr, "monkey: SECONDS must be a positive number, not '%s'\n", argv[2]);
    return 2;
  }
  // Navigation keys often, the rest now and then; Esc rarely, as it leads
  // out of the issue.
  const std::vector<std::string> common = {"Enter", "Up", "Down", "PgUp", "PgDn", "Home", "End",
                                           "Left", "Right", "Tab", "Space", "1", "2", "3", "4",
                                           "5", "6", "7", "8", "9", "S", "N", "Y", "F1"};
  const std::vector<std::string> rare = {"Esc", "Backspace", "Del", "F2", "F3", "F10", "A", "B", "Q", "X", "Z", "/"};
  std::mt19937 rng(static_cast<uint32_t>(seed));
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::printf("# monkey %lu %s\n", seed, argv[2]);
  double t = 0;
  while (t < total) {
    const int r = pick(100);
    if (r < 60) {
      std::printf("key %s\n", common[static_cast<size_t>(pick(static_cast<int>(common.size())))].c_str());
      t += 0.15;
    } else if (r < 66) {
      std::printf("key %s\n", rare[static_cast<size_t>(pick(static_cast<int>(rare.size())))].c_str());
      t += 0.15;
    } else if (r < 72) {
      std::string text;
      for (int i = 0, n = 1 + pick(12); i < n; ++i) text += static_cast<char>('a' + pick(26));
      std::printf("key \"%s\"\n", text.c_str());
      t += 0.03 * static_cast<double>(text.size());
    } else if (r < 78) {
      const double s = 0.1 + 0.1 * pick(20);
      std::printf("hold %s %.1f\n", pick(2) ? "Down" : "PgDn", s);
      t += s;
    } else if (r < 90) {
      std::printf("click %d %d%s\n", 1 + pick(80), 1 + pick(25), pick(5) == 0 ? " right" : "");
      t += 0.1;
    } else {
      const double s = 0.1 * (1 + pick(20));
      std::printf("wait %.1f\n", s);
      t += s;
    }
  }
  return 0;
}
