#include "mag/shell/main_sequence.h"

#include <cstring>
#include <string>

#include "mag/gfx/gif.h"
#include "mag/gfx/picture.h"
#include "mag/gfx/sprite.h"
#include "mag/menu/menu.h"
#include "mag/reader/article_store.h"
#include "mag/reader/viewer.h"
#include "mag/reader/xms_check.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/export.h"
#include "mag/shell/issue.h"
#include "mag/sound/timer.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

// The shell's exit routine: the shared buffer back to DOS, the text screen
// back, the exit message, the keyboard vector.
void ShellExit() {
  FreeSharedBuffer();
  TextAttr = 7;
  if (vpc::PeekB(0x40, 0x49) != 0x03) SetTextMode();
  if (!ExitMessage.empty()) WriteLn(ExitMessage);
  RestoreKeyboardVector();
}

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

}  // namespace

void RunIssue() {
  // 1. Processor. A machine that cannot run the issue is a failed run.
  if (vpc::ProcessorClass() < 2) {
    WriteLn("This program requires at least a 386");
    Halt(1);
  }
  // 2. Command line.
  ParseCommandLine();
  ResetGif();
  ResetSprites();
  // 3. One-time initialisations.
  ReadCrtcPort();
  InitArticleStore();
  // 4. Shared buffer; from here on the shell's exit routine runs.
  if (!AllocateSharedBuffer()) {
    WriteLn("Out of memory");
    Halt(1);
  }
  SaveKeyboardVector();
  AddExitRoutine(ShellExit);
  // 5. Interrupt handlers.
  InstallMusicTimer();
  InstallTickHandler();
  InstallKeyboardHandler();
  // 6. Display.
  if (!DetectVga()) {
    ExitMessage = "VGA Required";
    Halt(1);
  }
  // 7. The program file and its archive.
  if (!OpenProgramFile()) ArchiveReadFailed();
  // 8. The text version instead of the issue.
  if (Switches.TxtFile) {
    ExportText();
    Halt(0);
  }
  // 9. Extended memory.
  CheckExtendedMemory();
  // 11. Text palette; 12. fade out the starting screen.
  RebuildTextPalette();
  FadeLevel = 64;
  FadeStep = -2;
  while (FadeLevel != 2) {
    ApplyFade(FadeLevel);
    DiscardKeys();
  }
  // 15. Sound effect 9 and the introduction go before this picture once
  // they exist.
  if (!Switches.NoIntro && !Switches.NoGif) ShowPictureAndWait(IntroEndPicture);
  // 16. Text mode for the menus; 17. the mouse.
  SetTextMode();
  RestoreTextState();
  MouseStart();
  // 18. The main menu, until the reader leaves it.
  {
    const auto main_menu = DecodeMenuRecord(MainMenu);
    if (!main_menu) ArchiveReadFailed();
    MenuLoop(*main_menu);
  }
  // 19. The closing picture; sound effect 9 and the closing effect on it
  // go here once they exist.
  ShowPicture(ClosingPicture);
  // 20. Closing.
  SetTextMode();
  RestoreTextState();
  BlackPalette();
  // 21. The exit screen, read in the viewer.
  std::memcpy(SharedBuffer(), ExitScreen, kExitScreenSize);
  ViewArticle(SharedBuffer(), kExitScreenSize, nullptr);
  // 22. The closing lines on a clean screen.
  DiscardKeys();
  TextAttr = 7;
  SetTextMode();
  WriteLn("Thank you for your interest in Zymara Tallow Gazette.");
  WriteLn("Send comments to " + std::string(ContactAddress) + ".");
  Halt(0);
}

}  // namespace mag
