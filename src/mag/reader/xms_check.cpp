/*
 * Switches to text mode, then either attaches XMS and allocates the article store or halts with a
 * message.
 */
#include "mag/reader/xms_check.h"

#include <string>

#include "mag/reader/article_store.h"
#include "mag/screen/text.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"

namespace mag {

void CheckExtendedMemory() {
  SetTextMode();
  if (!XmsPresent()) {
    Run().exit_path.message = "This program requires XMS.";
    Halt(1);
  }
  XmsAttach();
  const uint16_t free_kb = XmsFreeKB();
  if (free_kb >= kArticleStoreKB) {
    Run().article_store.handle = XmsAllocate(kArticleStoreKB);
    return;
  }
  // With 100 KB free the message asks for 57k more.
  Run().exit_path.message = "This program requires " + std::to_string(kArticleStoreKB - free_kb) + "k more XMS.";
  Halt(1);
}

}  // namespace mag
