/*
 * Runs the vote on a page of boxes split into consecutive groups, each given by the number of its
 * last box. RunVoteForm checks the header, prepares the page and moves a position from 0 (page
 * top) through the boxes, and a tick clears the rest of its group. A step of 0, or moving past the
 * last box, opens the form dialog, which can save the page.
 */
#include "mag/pages/vote.h"

#include <span>

#include "mag/pages/form_editor.h"
#include "mag/pages/page_layout.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"

namespace mag {
namespace {

// A header whose groups or boxes do not describe boxes of the page cannot
// be shown.
bool HeaderFits(const VoteHeader& h) {
  if (h.rows < 0 || h.rows > kPageMaxRows || h.boxColumn < 1 || h.boxColumn > 80) return false;
  // The count is checked before it serves as an index into groupEnd below.
  if (h.groupCount < 0 || h.groupCount > kVoteMaxGroups || h.groupEnd[0] != 0) return false;
  // Equal ends are accepted and describe an empty group.
  for (int g = 1; g <= h.groupCount; ++g)
    if (h.groupEnd[g] < h.groupEnd[g - 1] || h.groupEnd[g] > kVoteMaxBoxes) return false;
  // Rows after the last group's end are not checked, because no loop here reaches those boxes.
  for (int b = 1; b <= h.groupEnd[h.groupCount]; ++b)
    if (h.boxRow[b] < 1 || h.boxRow[b] > kPageRows) return false;
  return true;
}

void PutOnBox(const VoteHeader& h, int position) {
  if (position == 0) {
    PutCursor(1, 1);
  } else {
    PutCursor(h.boxColumn, h.boxRow[position]);
  }
}

}  // namespace

void RunVoteForm(const uint8_t* item) {
  const auto decoded = DecodeVoteHeader(std::span<const uint8_t>(item, kVoteHeaderSize));
  if (!decoded || !HeaderFits(*decoded)) ArchiveReadFailed();
  const VoteHeader h = *decoded;
  const int last = h.groupEnd[h.groupCount];
  PreparePage(item + kVoteHeaderSize, h.rows, [&h, last] {
    PageCell(1, 1)[0] = 0;
    PageCell(1, 1)[1] = 0;
    // Sets the colour alone; the characters in the boxes stay as the template has them.
    for (int b = 1; b <= last; ++b) PageCell(h.boxColumn, h.boxRow[b])[1] = 15;
  });
  int position = 0;
  for (;;) {
    PutOnBox(h, position);
    FollowCursor();
    int step = 0;
    if (position == 0) {
      for (bool read = true; read;) {
        read = false;
        switch (ReadPageKey()) {
          case kKeyUp: step = -1; break;
          case kKeyDown:
          case kKeyEnter:
          case kKeySpace: step = 1; break;
          case kKeyEsc: step = 0; break;
          default: read = true;
        }
      }
    } else {
      bool ticked = false;
      step = TickBox(false, ticked);
      if (ticked) {
        // With group ends 0, 3 and 7, box 5 falls in group 2: boxes 4, 6 and 7 are cleared and the
        // position becomes 7, so a step of 1 leads to the next group.
        int g = 1;
        while (g < h.groupCount && position > h.groupEnd[g]) ++g;
        for (int b = h.groupEnd[g - 1] + 1; b <= h.groupEnd[g]; ++b)
          if (b != position) PageCell(h.boxColumn, h.boxRow[b])[0] = 0;
        position = h.groupEnd[g];
      }
    }
    position += step;
    if (position < 0) position = 0;
    // With no boxes at all last is 0, and a step down from the top comes straight here.
    if (position > last) {
      position = last;
      PutOnBox(h, position);
      FollowCursor();
      step = 0;
    }
    if (step != 0) {
      ParkCursor();
      continue;
    }
    const int key = FormDialog(PageStyle::kVote);
    // F10 leaves without calling SaveForm; other results than F10 and F8 return to the boxes.
    if (key == kKeyF10) break;
    if (key == kKeyF8) {
      SaveForm(PageStyle::kVote, h.rows);
      break;
    }
  }
  LeavePage();
}

}  // namespace mag
