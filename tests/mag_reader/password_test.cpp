// The entry box of locked sub-menus and keyed articles: the gate's case
// rule and limits, Esc, extended keys; keyed articles and locked sub-menus
// opened from a menu.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"
#include "mag/menu/keyed_layout.h"
#include "mag/menu/menu.h"
#include "mag/menu/password.h"
#include "mag/screen/text.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"

namespace testing_reader {
namespace {

// Scan codes in the form Machine::Key takes. The high byte 0xE0 in kLeft is the prefix of an
// extended key, which the box has to pass over.
constexpr uint16_t kBackspace = 0x0E, kLeft = 0xE04B;

// Input for the box: text typed, keys pressed, in order.
using Script = std::function<void(Machine&)>;

struct GateCase {
  const char* what;
  // Bytes placed in the archive as they are. Typed letters are raised to upper case before the
  // comparison and these are not, so a lower-case letter here can't be matched by any typing.
  std::string stored;
  Script input;
  bool passed;
  std::string field;  // the box's row 13 inside the border when Enter came
};

// Each case queues its whole input first; it plays while PasswordGate runs inside Run. Probes are
// queued steps too, so they see the screen at their place between the keys.
TEST(PasswordGate, TableOfTypedTexts) {
  const std::string full24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const GateCase cases[] = {
      {"lower case typed matches the stored upper case", "TURTLE",
       [](Machine& m) { m.Type("turtle"); }, true, "******"},
      {"the stored text must match whole", "TURTLE", [](Machine& m) { m.Type("TURTL"); }, false, "*****"},
      {"a stored lower-case letter is never matched", "Turtle", [](Machine& m) { m.Type("Turtle"); }, false,
       "******"},
      {"the 25th character is ignored", full24, [&](Machine& m) { m.Type(full24 + "Y"); }, true,
       std::string(24, '*')},
      {"Backspace after the 25th removes the 24th", full24.substr(0, 23) + "Y",
       [&](Machine& m) {
         // The field is full after X, so Z is dropped and Backspace removes X, not Z. Typing Y
         // then gives A to W plus Y, which is the stored text. Had Z been held back somewhere,
         // Backspace would have taken it and the result would not match.
         m.Type(full24 + "Z");
         m.Key(kBackspace).Type("Y");
       },
       true, std::string(24, '*')},
      {"a stored password is cut to 24 characters", full24 + "YZ", [&](Machine& m) { m.Type(full24); }, true,
       std::string(24, '*')},
      {"Esc with text clears the field and keeps the box", "KEY",
       [](Machine& m) {
         // Esc has to empty the field here: if it did nothing, the text would be WRONGKEY and the
         // gate would refuse.
         m.Type("WRONG");
         m.Key(kEsc).Type("key");
       },
       true, "***"},
      {"a second Esc leaves the box and the gate refuses", "KEY",
       [](Machine& m) {
         // The right password is typed, so a refusal can come only from the two Escs: the first
         // empties the field, the second finds it empty and leaves. The probe and Enter queued
         // later come after that, hence the blank field expected.
         m.Type("key");
         m.Key(kEsc).Key(kEsc);
       },
       false, ""},
      {"extended keys are ignored", "AB",
       [](Machine& m) {
         // Left must not move an insertion point and F1 must not add a character, so b lands after
         // a and two stars show.
         m.Type("a");
         m.Key(kLeft).Key(kF1).Type("b");
       },
       true, "**"},
      {"Backspace on an empty field does nothing", "AB",
       [](Machine& m) {
         // The first Backspace meets an empty field, the second removes x, and the third meets an
         // empty field again before the password is typed.
         m.Key(kBackspace);
         m.Type("x");
         m.Key(kBackspace).Key(kBackspace).Type("ab");
       },
       true, "**"},
  };
  for (const GateCase& c : cases) {
    Archive a;
    std::vector<uint8_t> item(c.stored.begin(), c.stored.end());
    // The gate gets the place of the password in the archive and its length separately; nothing in
    // the item marks its end.
    const int32_t at = a.Add(item);
    Machine m(a);
    std::vector<std::string> rows;
    m.Wait(1);
    c.input(m);
    // The probe must be queued before Enter, because Enter closes the box and its stars with it.
    // The short wait lets the typed keys be taken and drawn first.
    m.Wait(0.3).Probe([&] { rows = VisibleRows(); }).Key(kEnter);
    // Starts as the opposite of the expected answer, so a gate that did not return an answer fails
    // the check below.
    bool passed = !c.passed;
    EXPECT_EQ(m.Run([&] { passed = mag::PasswordGate(at, uint8_t(c.stored.size())); }, 20), -1) << c.what;
    EXPECT_EQ(passed, c.passed) << c.what;
    ASSERT_EQ(rows.size(), 25u) << c.what;
    // Row 13 is index 12, and the field's first cell is index 28. Comparing 25 cells checks one
    // cell past the 24 characters allowed, so a 25th star would be seen.
    EXPECT_EQ(rows[12].substr(28, 25), (c.field + std::string(25, ' ')).substr(0, 25)) << c.what;
  }
}

// Looks at the box while it waits for input, then leaves it with Esc on the empty field. The
// stored password is a single A, so an empty text is a wrong one.
TEST(PasswordGate, TheBoxAndItsHint) {
  Archive a;
  const int32_t at = a.Add({'A'});
  Machine m(a);
  std::vector<std::string> rows;
  std::vector<uint8_t> attrs;
  m.Wait(1).Probe([&] {
    rows = VisibleRows();
    // x is a column counted from 1. A row takes 160 bytes and a cell two, the attribute second:
    // column 27 of row 13 is byte 1920 + 52 + 1 = 1973. Columns 27 and 54 are the border's sides,
    // 28 and 29 lie inside it.
    for (int x : {27, 28, 29, 54}) attrs.push_back(mag::TextPage()[12 * 160 + (x - 1) * 2 + 1]);
  });
  m.Key(kEsc);
  bool passed = true;
  EXPECT_EQ(m.Run([&] { passed = mag::PasswordGate(at, 1); }, 20), -1);
  EXPECT_FALSE(passed) << "Esc on the empty field refuses";
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[10].substr(33, 14), "Enter Password");
  EXPECT_EQ(rows[11].substr(26, 28), "\xDA" + std::string(26, '\xC4') + "\xBF");
  EXPECT_EQ(rows[13].substr(26, 28), "\xC0" + std::string(26, '\xC4') + "\xD9");
  // The hint is 44 characters long and starts at index 18, which leaves 18 cells on either side
  // and so centres it.
  EXPECT_EQ(rows[14].substr(18, 44), "( Hint : Get 1000 points in Mario Brothers )");
  EXPECT_EQ(attrs, (std::vector<uint8_t>{8, 7, 7, 8}));
  EXPECT_EQ(mag::Run().fade.level, 2) << "the box is left faded out";
}

// The length 0 decides, not the byte at that place: X must not be taken as the password. Esc
// leaves with an empty text, which equals the empty password, while the test before this one is
// refused by the same key.
TEST(PasswordGate, AnEmptyStoredPasswordOpensOnEscape) {
  Archive a;
  const int32_t at = a.Add({'X'});
  Machine m(a);
  m.Wait(1).Key(kEsc);
  bool passed = false;
  EXPECT_EQ(m.Run([&] { passed = mag::PasswordGate(at, 0); }, 20), -1);
  EXPECT_TRUE(passed);
}

// AskKey returns the text itself and leaves judging it to the caller, so the capitals and the
// space must come through unchanged. Row 15, where the gate shows its hint, has to stay blank.
TEST(AskKey, KeepsCaseAndHasNoHint) {
  Archive a;
  Machine m(a);
  std::vector<std::string> rows;
  m.Wait(1).Type("Open Sesame").Wait(0.2).Probe([&] { rows = VisibleRows(); }).Key(kEnter);
  std::string key;
  EXPECT_EQ(m.Run([&] { key = mag::AskKey(); }, 20), -1);
  EXPECT_EQ(key, "Open Sesame");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[14], std::string(80, ' '));
}

// A keyed article from the menu: its first row as stored whatever the key,
// the rest readable only with the right one; an empty key shows nothing.
TEST(KeyedArticle, OpensFromTheMenuWithItsKey) {
  std::vector<uint8_t> article = NumberedRows(30);
  // Copied before masking, because ApplyKeyStream changes the article in place and the checks
  // below need the readable text.
  const std::vector<uint8_t> plain = article;
  mag::ApplyKeyStream(article, "Kiln", mag::KeyStreamStart);
  struct Case {
    std::string key;
    bool shown, readable;
  };
  // The second key differs from the first in case alone. It still opens the article, but the text
  // stays masked, as nothing compares the key with a stored one.
  const Case cases[] = {{"Kiln", true, true}, {"kiln", true, false}, {"", false, false}};
  for (const Case& c : cases) {
    Archive a;
    mag::MenuRecord r = Layout(1, 0);
    r.Offset[0] = a.Add(Rows({"", "  1   Secret"}));
    r.Kind[1] = static_cast<int16_t>(mag::EntryKind::KeyedArticle);
    r.Offset[1] = a.Add(article);
    r.Length[1] = static_cast<int32_t>(article.size());
    Machine m(a);
    std::vector<std::string> shown;
    m.Key(kEnter).Wait(1);
    if (!c.key.empty()) m.Type(c.key);
    // The Enter queued earlier opens the entry; this one ends the key entry, directly when no key
    // was typed. The wait covers the change of screen before the probe.
    m.Key(kEnter).Wait(1.5).Probe([&] { shown = VisibleRows(); });
    m.Key(kEsc).Wait(1.5).Key(kEsc);
    mag::Run().menu.auto_open = false;
    EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 30), -1) << c.key;
    ASSERT_EQ(shown.size(), 25u);
    const auto want = ArticleRowsText(plain, 0);
    if (!c.shown) {
      EXPECT_NE(shown[1].find("Secret"), std::string::npos) << "an empty key leaves the menu showing";
      continue;
    }
    // The title is checked on its own first, so it must hold for the wrong key as well.
    EXPECT_EQ(shown[0], want[0]) << "the title row is never masked (key " << c.key << ")";
    // Compares all 25 rows at once and expects a difference for the wrong key, so an article that
    // was shown unmasked whatever the key would fail here.
    EXPECT_EQ(shown == want, c.readable) << c.key;
  }
}

// A locked sub-menu opens its record after the password only for the
// right password.
TEST(LockedSubMenu, OpensOnlyWithThePassword) {
  for (const bool right : {true, false}) {
    Archive a;
    mag::MenuRecord sub = Layout(1, 0);
    sub.Offset[0] = a.Add(Rows({"", "  1   Hidden things"}));
    // Entry 1 of the inner menu leads back, which gives the script a way to return to the outer
    // menu.
    sub.Kind[1] = mag::kBackEntryAltCode;
    mag::MenuRecord r = Layout(1, 0);
    r.Offset[0] = a.Add(Rows({"", "  1   Locked"}));
    r.Kind[1] = static_cast<int16_t>(mag::EntryKind::LockedSubMenu);
    r.Offset[1] = a.Add({'S', 'H', 'E', 'L', 'L'});
    r.Length[1] = 5;
    // The password starts at Offset[1] and is 5 bytes long, so the record has to stand at
    // Offset[1] + 5. Moving the archive's next free place makes AddMenu put it there.
    a.next = r.Offset[1] + 5;  // the record directly follows the password
    a.AddMenu(sub);
    Machine m(a);
    std::vector<std::string> after;
    // The wrong word has the right length and one wrong letter, so a check of the length alone
    // would let it in.
    m.Key(kEnter).Wait(1).Type(right ? "shell" : "shall").Key(kEnter).Wait(1.5).Probe([&] { after = VisibleRows(); });
    // With the right password the inner menu is showing, and Enter on its back entry returns to
    // the outer one. With the wrong one the outer menu is already there, so the Esc below ends
    // MenuLoop in both cases.
    if (right) m.Key(kEnter).Wait(1.5);
    m.Key(kEsc);
    mag::Run().menu.auto_open = false;
    EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 30), -1);
    ASSERT_EQ(after.size(), 25u);
    EXPECT_NE(after[1].find(right ? "Hidden things" : "Locked"), std::string::npos) << right;
  }
}

}  // namespace
}  // namespace testing_reader
