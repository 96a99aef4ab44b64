// The two reader forms, filled in and saved under the reader's alias: the
// short FrmForm (".FRM") and the AppForm (".APP") with its grid of boxes
// and its growing list.
#pragma once
#include <cstdint>

namespace mag {

inline constexpr int kAppListFirst = 33;
inline constexpr int kAppListLast = 100;  // 68 list lines at most
inline constexpr int kAppListRow = 41;    // page row of list line 33

struct ReaderFormState {
  // The AppForm's last list line, 33 to 100.
  int last_list_line = kAppListFirst;
};

// Run the form from its template in the shared buffer.
void RunFrmForm(const uint8_t* page_template, int16_t rows);
void RunAppForm(const uint8_t* page_template, int16_t rows);

}  // namespace mag
