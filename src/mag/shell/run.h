// One run of the magazine: the state of every part of it, held together and
// started afresh each time the machine powers on, so that two power-ons in
// one process begin alike.
#pragma once
#include "mag/gfx/closing.h"
#include "mag/gfx/gif.h"
#include "mag/gfx/intro.h"
#include "mag/gfx/sprite.h"
#include "mag/menu/menu.h"
#include "mag/pages/form_editor.h"
#include "mag/pages/reader_forms.h"
#include "mag/reader/article_store.h"
#include "mag/reader/print.h"
#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/font.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/export.h"
#include "mag/shell/image.h"
#include "mag/sound/blaster.h"
#include "mag/sound/effects.h"
#include "mag/sound/options.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "mag/sound/xms.h"
#include "vpc/hostlink.h"
#include "vpc/machine.h"

namespace mag {

// Each part keeps its state in one struct of its own header; the run holds
// one of each.
struct RunState {
  ExitPathState exit_path;
  SwitchFlags Switches;
  ImageState image;
  ArchiveState archive;
  ExportState text_export;
  TimerState timer;
  TrackerState tracker;
  OptionsState options;
  XmsState xms;
  TextState text;
  FontState font;
  FadeState fade;
  InputState input;
  MenuState menu;
  ViewerState viewer;
  ArticleStoreState article_store;
  GifState gif;
  SpriteState sprites;
  IntroState intro;
  ClosingState closing;
  PrintState print;
  PageState pages;
  ReaderFormState reader_forms;
  BlasterState blaster;
  SoundLayerState sound;
};

// The state of the run on the machine powered on last.
RunState& Run();

// Powers on the virtual PC and starts a fresh run of the magazine on it.
void PowerOn(const vpc::Profile& profile, vpc::HostLink* host = nullptr);

}  // namespace mag
