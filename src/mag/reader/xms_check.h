// The extended-memory check at start-up, which also takes the article
// store.
#pragma once

namespace mag {

inline constexpr int kArticleStoreKB = 157;

// Returns with the article store allocated, or ends the program with an
// exit message.
void CheckExtendedMemory();

}  // namespace mag
