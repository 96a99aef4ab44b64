/*
 * Registers an exit routine that frees the article's extended-memory block if one exists, and
 * zeroes the handle against a second release.
 */
#include "mag/reader/article_store.h"

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"

namespace mag {
namespace {

void ReleaseArticleStore() {
  if (Run().article_store.handle != 0) XmsRelease(Run().article_store.handle);
  Run().article_store.handle = 0;
}

}  // namespace

void InitArticleStore() {
  Run().article_store.handle = 0;
  AddExitRoutine(ReleaseArticleStore);
}

}  // namespace mag
