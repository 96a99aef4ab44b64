// Password-protected entries: the entry box, the gate of a locked sub-menu
// and the key of a keyed article.
#pragma once
#include <cstdint>
#include <string>

#include "mag/menu/menu_layout.h"

namespace mag {

inline constexpr int kMaxTypedPassword = 24;

// The entry box with the hint line; true when the upper-cased text typed
// equals the stored password (its first 24 characters).
bool PasswordGate(int32_t offset, uint8_t length);
// The entry box without the hint line; the text as typed.
std::string AskKey();
// Entry i's item is in the shared buffer: asks for the key, unmasks the
// text after its first row and shows it. An empty key shows nothing.
void OpenKeyedArticle(const MenuRecord& record, int i);

}  // namespace mag
