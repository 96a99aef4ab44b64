// One screen update of a held Down key (a scan-line step, the display start
// write and the 64 horizontal retraces that pace it) and one window slide
// (two 16,000-byte fills around a display start write), headless, with the
// article in the shared buffer (arg 0) or in the article store (arg 1).
#include <benchmark/benchmark.h>

#include <cstring>

#include "harness.h"
#include "mag/reader/article_store.h"
#include "mag/reader/viewer.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"

namespace {

using namespace testing_reader;

constexpr int kRowsInBuffer = 400;
constexpr int kRowsInStore = 1004;

// Puts an article where the viewer expects it and returns its length.
int32_t PlaceArticle(bool in_store, std::vector<uint8_t>& article) {
  article = NumberedRows(in_store ? kRowsInStore : kRowsInBuffer);
  const int32_t length = static_cast<int32_t>(article.size());
  if (in_store) {
    // Through the program file, as the menu loads it.
    mag::SeekArchive(16);
    mag::LoadLargeArticle(length);
  } else {
    std::memcpy(mag::SharedBuffer(), article.data(), article.size());
  }
  return length;
}

void Run(benchmark::State& state, const std::function<void(uint8_t*, int32_t)>& body) {
  const bool in_store = state.range(0) != 0;
  Archive a;
  std::vector<uint8_t> article = NumberedRows(in_store ? kRowsInStore : kRowsInBuffer);
  a.Put(16, article);
  Machine m(a);
  m.Run(
      [&] {
        const int32_t length = PlaceArticle(in_store, article);
        mag::Run().viewer.window_top = 0;
        body(mag::SharedBuffer(), length);
      },
      1e9);
}

void BM_ScrollUpdate(benchmark::State& state) {
  Run(state, [&](uint8_t* text, int32_t length) {
    const int32_t rows = length / 160;
    int32_t cell = 0, scan = 0;
    for (auto _ : state) {
      if (scan < 15) {
        ++scan;
      } else if (cell / 80 < rows - 26) {
        cell += 80;
        scan = 0;
      } else {
        cell = 0;
        scan = 0;
      }
      mag::ShowView(text, length, scan, cell);
      mag::WaitHorizontalRetraces(64);
    }
  });
}

void BM_WindowSlide(benchmark::State& state) {
  Run(state, [&](uint8_t* text, int32_t length) {
    mag::ShowView(text, length, 15, 99 * 80);
    for (auto _ : state) {
      mag::ShowView(text, length, 0, 100 * 80);  // down: slides the window
      mag::ShowView(text, length, 15, 99 * 80);  // up: slides it back
    }
    state.SetItemsProcessed(state.iterations() * 2);
  });
}

BENCHMARK(BM_ScrollUpdate)->Arg(0)->Arg(1);
BENCHMARK(BM_WindowSlide)->Arg(0)->Arg(1);

}  // namespace
