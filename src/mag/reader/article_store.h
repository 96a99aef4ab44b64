// The article store: one extended-memory block of 157 KB holding the
// article being read when it is too long for the shared buffer.
#pragma once
#include <cstdint>

#include "mag/shell/archive_layout.h"

namespace mag {

inline constexpr uint32_t kArticleStoreSize = kMaxArticleSize;

struct ArticleStoreState {
  // 0 until the extended-memory check allocates the store.
  uint16_t handle = 0;
};

// One-time set-up at start: handle 0 and the exit routine that frees it.
void InitArticleStore();

}  // namespace mag
