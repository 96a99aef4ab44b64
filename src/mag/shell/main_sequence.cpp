#include "mag/shell/main_sequence.h"

#include <cstring>
#include <string>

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
#include "mag/sound/effects.h"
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
  // 3. One-time initialisations.
  SoundLayerInit();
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
  // 10. Sound card and effects.
  SoundStartup();
  // 11. Text palette; 12. fade out the starting screen.
  RebuildTextPalette();
  FadeLevel = 64;
  FadeStep = -2;
  while (FadeLevel != 2) {
    ApplyFade(FadeLevel);
    DiscardKeys();
  }
  // 15. The introduction opens with effect 9.
  if (!Switches.NoIntro && !Switches.NoGif) PlayEffect(9);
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
