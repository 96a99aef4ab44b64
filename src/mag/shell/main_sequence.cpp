#include "mag/shell/main_sequence.h"

#include <cstring>
#include <string>

#include "mag/gfx/closing.h"
#include "mag/gfx/gif.h"
#include "mag/gfx/intro.h"
#include "mag/gfx/picture.h"
#include "mag/menu/menu.h"
#include "mag/reader/article_store.h"
#include "mag/reader/print.h"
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
#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/effects.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

// The shell's exit routine: the shared buffer back to DOS, the text screen
// back, the exit message, the keyboard vector.
void ShellExit() {
  FreeSharedBuffer();
  Run().text.attr = 7;
  if (vpc::PeekB(0x40, 0x49) != 0x03) SetTextMode();
  if (!Run().exit_path.message.empty()) WriteLn(Run().exit_path.message);
  RestoreKeyboardVector();
}

void WriteClosingLines() {
  WriteLn("Thank you for your interest in Zymara Tallow Gazette.");
  WriteLn("Send comments to " + std::string(ContactAddress) + ".");
}

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

}  // namespace

void RunIssue() {
  // The processor: a machine that cannot run the issue is a failed run.
  if (vpc::ProcessorClass() < 2) {
    WriteLn("This program requires at least a 386");
    Halt(1);
  }
  // The command line.
  ParseCommandLine();
  // One-time initialisations.
  ReadCrtcPort();
  SoundLayerInit();
  InitPrinterChannel();
  InitArticleStore();
  // The shared buffer; from here on the shell's exit routine runs.
  if (!AllocateSharedBuffer()) {
    WriteLn("Out of memory");
    Halt(1);
  }
  SaveKeyboardVector();
  AddExitRoutine(ShellExit);
  InitIntroTables();
  // The interrupt handlers.
  InstallMusicTimer();
  InstallTickHandler();
  InstallKeyboardHandler();
  // The display.
  if (!DetectVga()) {
    Run().exit_path.message = "VGA Required";
    Halt(1);
  }
  // The program file and its archive.
  if (!OpenProgramFile()) ArchiveReadFailed();
  // The text version instead of the issue.
  if (Run().Switches.TxtFile) {
    ExportText();
    Halt(0);
  }
  // Extended memory.
  CheckExtendedMemory();
  // The sound card and the effects.
  SoundStartup();
  // The text palette, then the starting screen faded out.
  RebuildTextPalette();
  Run().fade.level = 64;
  Run().fade.step = -2;
  while (Run().fade.level != 2) {
    ApplyFade(Run().fade.level);
    DiscardKeys();
  }
  // The reader's options, then their tune.
  LoadOptions();
  if (Run().Switches.Default) RestoreDefaultOptions();
  StartTune(255);
  // The introduction, opened by effect 9, and the title after it.
  if (!Run().Switches.NoIntro && !Run().Switches.NoGif) {
    PlayEffect(9);
    RunIntro();
    ShowPictureAndWait(IntroEndPicture);
  }
  // Text mode for the menus, then the mouse.
  SetTextMode();
  RestoreTextState();
  MouseStart();
  // The main menu, until the reader leaves it.
  {
    const auto main_menu = DecodeMenuRecord(MainMenu);
    if (!main_menu) ArchiveReadFailed();
    MenuLoop(*main_menu);
  }
  // The closing picture under the lens, opened by effect 9.
  if (ShowPicture(ClosingPicture)) {
    if (!EffectPlaying(9)) PlayEffect(9);
    ClosingEffect();
  }
  // The closing.
  SetTextMode();
  RestoreTextState();
  BlackPalette();
  // The exit screen, read in the viewer.
  std::memcpy(SharedBuffer(), ExitScreen, kExitScreenSize);
  ViewArticle(SharedBuffer(), kExitScreenSize, nullptr);
  // The closing lines on a clean screen.
  DiscardKeys();
  Run().text.attr = 7;
  SetTextMode();
  WriteClosingLines();
  Halt(0);
}

void EndOnRequest(int code) {
  RunExitRoutines();
  Run().exit_path.message.clear();
  Run().text.attr = 7;
  WriteClosingLines();
  vpc::DosTerminate(code);
}

}  // namespace mag
