// The chip against a die-level model of the YM3812: each register log in
// tests/fixtures/fm-reference is rendered and its DAC words compared with
// the model's, sample by sample.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opl_log.h"
#include "render.h"

namespace {

const std::string kDir = std::string(ZTG_SOURCE_DIR) + "/tests/fixtures/fm-reference/";

std::vector<int> ReadExpected(const std::string& path) {
  std::vector<int> v;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return v;
  std::string text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  v.reserve(text.size() / 3);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    bool neg = *p == '-';
    if (neg) ++p;
    int x = 0;
    while (p < end && *p >= '0' && *p <= '9') x = x * 10 + (*p++ - '0');
    v.push_back(neg ? -x : x);
    while (p < end && (*p == '\n' || *p == '\r')) ++p;
  }
  return v;
}

struct Case {
  const char* name;
  double floor;  // percent of identical samples the chip reaches now
  size_t first;  // and the sample of the first difference, if any
};

class Reference : public testing::TestWithParam<Case> {};

TEST_P(Reference, MatchesDieModel) {
  const Case& c = GetParam();
  std::ifstream in(kDir + c.name + ".txt", std::ios::binary);
  ASSERT_TRUE(in) << c.name;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  oplrender::OplLog log;
  std::string error;
  ASSERT_TRUE(oplrender::ParseLog(bytes, log, error)) << error;
  std::vector<int> expected = ReadExpected(kDir + c.name + ".expected.gz");
  ASSERT_GT(expected.size(), 10000u) << c.name;

  // The chip sends a word out a sample after the die model's numbering
  // (it closes after the next sample's writes), so output n + 1 is word n.
  std::vector<int16_t> got;
  got.reserve(expected.size() + 1);
  oplrender::Render(log, expected.size() + 1, [&](const int16_t* dac, const int16_t*, size_t n) {
    got.insert(got.end(), dac, dac + n);
  });
  ASSERT_EQ(got.size(), expected.size() + 1);
  got.erase(got.begin());
  size_t same = 0, first = expected.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (got[i] == expected[i])
      ++same;
    else if (first == expected.size())
      first = i;
  }
  double pct = 100.0 * static_cast<double>(same) / static_cast<double>(expected.size());
  std::printf("%-14s %9.4f%% identical of %zu samples", c.name, pct, expected.size());
  if (first < expected.size())
    std::printf(", first difference at %zu (%d, expected %d)", first, got[first], expected[first]);
  std::printf("\n");
  EXPECT_GE(pct, c.floor) << c.name;
  EXPECT_GE(first, std::min(c.first, expected.size())) << c.name;
}

// Every log matches the die model on every sample; the floors keep it so.
constexpr size_t kAll = SIZE_MAX;
const Case kCases[] = {
    {"01_sine", 100, kAll},         {"02_fm", 100, kAll},        {"03_feedback", 100, kAll},
    {"04_waveform", 100, kAll},     {"05_envelope", 100, kAll},  {"06_ksl_tl", 100, kAll},
    {"07_lfo", 100, kAll},          {"08_additive", 100, kAll},  {"09_rhythm", 100, kAll},
    {"10_retrigger", 100, kAll},    {"11_csm_timers", 100, kAll}, {"12_music", 100, kAll},
};

INSTANTIATE_TEST_SUITE_P(Logs, Reference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                           std::string s = i.param.name;
                           return s.substr(3);
                         });

}  // namespace
