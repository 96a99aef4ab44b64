#include "mag/reader/article_store.h"

#include "mag/shell/exitpath.h"
#include "mag/sound/xms.h"

namespace mag {
namespace {

void ReleaseArticleStore() {
  if (ArticleStoreHandle != 0) XmsRelease(ArticleStoreHandle);
  ArticleStoreHandle = 0;
}

}  // namespace

uint16_t ArticleStoreHandle = 0;

void InitArticleStore() {
  ArticleStoreHandle = 0;
  AddExitRoutine(ReleaseArticleStore);
}

}  // namespace mag
