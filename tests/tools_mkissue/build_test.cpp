// Whole builds of fixture issues, read back through the layout code the
// magazine uses, and the refusals of malformed manifests and sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "builder.h"
#include "error.h"
#include "mag/menu/keyed_layout.h"
#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "mag/shell/archive_layout.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/options_layout.h"
#include "markup.h"
#include "picture.h"
#include "textart.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const fs::path kMini = fs::path(ZTG_SOURCE_DIR) / "tests/fixtures/mini";

// Cuts len bytes at off out of the archive and undoes the XOR with the issue's scramble key. Pass
// false for what is stored plain, such as pictures, the options record and the effects bank, or to
// see the bytes as they lie in the archive.
std::vector<uint8_t> Item(const mkissue::Issue& s, int32_t off, int32_t len, bool scrambled = true) {
  EXPECT_LE(size_t(off) + size_t(len), s.archive.size());
  std::vector<uint8_t> b(s.archive.begin() + off, s.archive.begin() + off + len);
  if (scrambled) mag::XorScramble(b, s.scramble_key);
  return b;
}

// Decodes a submenu's record, which lies scrambled in the archive like the articles. The main
// menu's record comes unscrambled in Issue::main_menu and is decoded straight from there.
mag::MenuRecord Record(const mkissue::Issue& s, int32_t pos) {
  auto r = mag::DecodeMenuRecord(Item(s, pos, mag::kMenuRecordSize));
  EXPECT_TRUE(r);
  return *r;
}

// Renders the source again with the builder's own RenderMarkup, so a comparison with it checks how
// an article was stored, not whether its markup was rendered correctly.
std::vector<uint8_t> TextOf(const std::string& rel) {
  std::ifstream f(kMini / rel);
  std::stringstream ss;
  ss << f.rdbuf();
  return mkissue::RenderMarkup(ss.str(), rel).screen.cells;
}

// Builds the fixture once for the suite and shares it; tests reach it through I(), which is const,
// so that none changes what the next one sees.
class MiniIssue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { issue_ = new mkissue::Issue(mkissue::BuildIssue((kMini / "issue.toml").string())); }
  static void TearDownTestSuite() { delete issue_; }
  static const mkissue::Issue& I() { return *issue_; }
  static mkissue::Issue* issue_;
};
mkissue::Issue* MiniIssue::issue_ = nullptr;

// Entries count from 1 to 32 in the record's arrays, the left column first: with four on each
// side, 1 to 4 are left and 5 to 8 right. Index 0 stands for the menu's own screen.
TEST_F(MiniIssue, MainMenuRecordHoldsTheManifestsValues) {
  auto r = mag::DecodeMenuRecord(I().main_menu);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->LeftCount, 4);
  EXPECT_EQ(r->RightCount, 4);
  EXPECT_EQ(r->FirstRow, 5);
  EXPECT_EQ(r->LeftX, 3);
  EXPECT_EQ(r->LeftWidth, 30);
  EXPECT_EQ(r->RightX, 41);
  EXPECT_EQ(r->RightWidth, 20);
  EXPECT_EQ(r->NoExport, 0);
  using K = mag::EntryKind;
  const K kinds[] = {K::Article, K::SubMenu, K::LockedSubMenu, K::IndexedArticle,
                     K::SearchEntry, K::Quiz, K::VoteForm, K::PlainArticle};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(r->Kind[size_t(i)], int16_t(kinds[i - 1])) << "entry " << i;
  for (int i = 9; i <= 32; ++i) EXPECT_EQ(r->Kind[size_t(i)], 0);
  EXPECT_EQ(r->Offset[0], 0) << "the main menu screen comes first";
  // Twelve rows of 80 cells, each a character byte followed by an attribute byte, make 160 bytes a
  // row and 1,920 in all.
  EXPECT_EQ(r->Length[0], 12 * 160);
  const auto screen = Item(I(), 0, r->Length[0]);
  EXPECT_EQ(screen[1 * 160 + 2 * 2], 0xCD);  // "  ═MINI ISSUE" on row 2
  EXPECT_EQ(screen[1 * 160 + 2 * 3], 'M');
  EXPECT_EQ(screen[8 * 160 + 2 * 79], 'x');  // a full 80-column row, then CR LF
  // The 80th character fills the row and the CR LF after it moves on by one row only. If the wrap
  // and the line end both counted, this 'e' would land on row 10, counted from 0.
  EXPECT_EQ(screen[9 * 160], 'e');
  EXPECT_EQ(I().stem, "MINI-1");
  EXPECT_EQ(I().contact, "tests@ztg.invalid");
}

TEST_F(MiniIssue, ArticlesArePlacedScrambledAndReadBack) {
  auto r = *mag::DecodeMenuRecord(I().main_menu);
  EXPECT_EQ(Item(I(), r.Offset[1], r.Length[1]), TextOf("articles/hello.txt"));
  // The raw bytes must differ from the text; with a scramble key of 0 the comparison above would
  // pass on plain bytes too.
  EXPECT_NE(Item(I(), r.Offset[1], r.Length[1], false), TextOf("articles/hello.txt"));
  // The picture after entry 1 is a GIF of the subset, stored plain.
  const auto pic = Item(I(), r.PictureAfter[1], int32_t(I().archive.size()) - r.PictureAfter[1], false);
  // The test has only the picture's offset, so the slice runs to the end of the archive and the
  // decoder has to stop at the GIF's own end, whatever follows it.
  const auto img = mkissue::DecodeGifFile(pic, "after");
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 200);
  EXPECT_EQ(r.PictureAfter[1], I().closing_picture) << "a picture used twice is stored once";
  // Zero means no picture; no real one can lie there, because the main menu screen occupies offset
  // 0.
  EXPECT_EQ(r.PictureBefore[1], 0);
  // PlainArticle: characters only, 80 to a row.
  const auto plain = Item(I(), r.Offset[8], r.Length[8]);
  ASSERT_EQ(plain.size(), 160u);
  EXPECT_EQ(plain[0], ' ');
  EXPECT_EQ(std::string(plain.begin() + 81, plain.begin() + 83), "A ");
}

// An IndexedArticle is stored as a search block with one more byte at its end, the number of its
// section table. The entry's length counts that byte and the table's does not: a block of 1,440
// bytes makes an entry of 1,441.
TEST_F(MiniIssue, IndexedArticleIsSearchBlockOneWithItsTableByte) {
  auto r = *mag::DecodeMenuRecord(I().main_menu);
  const auto item = Item(I(), r.Offset[4], r.Length[4]);
  EXPECT_EQ(item.back(), 1);
  EXPECT_EQ(I().search_block[0], r.Offset[4]);
  auto t = mag::DecodeSectionTable(I().section_index[0]);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].label, "JAN 93");
  // Offsets in the table are bytes from the start of the block, not of the archive: a section on
  // row 4 has 4 * 160 = 640.
  EXPECT_EQ((*t)[0].offset, 0);
  EXPECT_EQ((*t)[1].label, "FEB 93");
  EXPECT_EQ((*t)[1].offset, 4 * 160);
  EXPECT_EQ((*t)[2].offset, 7 * 160);
  EXPECT_EQ((*t)[7].label, "");
  EXPECT_EQ((*t)[7].offset, r.Length[4] - 1) << "entry 8 is the block's length";
  EXPECT_EQ(std::vector<uint8_t>(item.begin(), item.end() - 1), TextOf("articles/news.txt"));
  auto t2 = mag::DecodeSectionTable(I().section_index[1]);
  EXPECT_EQ((*t2)[1].label, "SECOND");
  // The manifest gives this section as row 15. The block's source leaves its own first row for the
  // hint line, so nothing is added and the offset is 15 * 160 = 2,400.
  EXPECT_EQ((*t2)[1].offset, 15 * 160);
  EXPECT_EQ((*t2)[7].offset, 30 * 160);
  const auto letters = Item(I(), I().search_block[1], 30 * 160);
  EXPECT_EQ(letters[160 + 2], 'L');
  for (int b = 2; b < 4; ++b) EXPECT_EQ(I().search_block[size_t(b)], 0);
}

// Follows the offsets from menu to menu: main entry 2 leads straight to a menu record, main entry
// 3 to a password with the record behind it.
TEST_F(MiniIssue, SubMenusAndTheLockedOneBehindItsPassword) {
  auto main = *mag::DecodeMenuRecord(I().main_menu);
  const auto more = Record(I(), main.Offset[2]);
  EXPECT_EQ(more.LeftCount, 5);
  EXPECT_EQ(more.RightCount, 0);
  EXPECT_EQ(more.NoExport, 1);
  EXPECT_EQ(more.Kind[5], int16_t(mag::EntryKind::BackEntry));
  const auto prog = Item(I(), more.Offset[3], more.Length[3]);
  EXPECT_EQ(prog, (std::vector<uint8_t>{0xB8, 0x00, 0x4C, 0xCD, 0x21}));
  const auto game = Item(I(), more.Offset[4], more.Length[4]);
  EXPECT_EQ(std::string(game.begin(), game.end()), "TURTLE");
  EXPECT_EQ(more.Length[2], 44 * 160);

  EXPECT_EQ(main.Length[3], 6);
  const auto pw = Item(I(), main.Offset[3], main.Length[3]);
  EXPECT_EQ(std::string(pw.begin(), pw.end()), "TURTLE");
  // Offset and length cover the password alone, six bytes for TURTLE, so the locked menu's record
  // starts at offset + 6.
  const auto secret = Record(I(), main.Offset[3] + main.Length[3]);
  EXPECT_EQ(secret.LeftCount, 2);
  EXPECT_NE(main.PictureBefore[3], 0);
  // The keyed article: the title row plain, the rest masked with the key.
  auto keyed = Item(I(), secret.Offset[1], secret.Length[1]);
  const auto text = TextOf("articles/secret.txt");
  EXPECT_TRUE(std::equal(text.begin(), text.begin() + 160, keyed.begin()));
  EXPECT_NE(keyed, text);
  // ApplyKeyStream gets the whole item and changes it in place, so the masked state has to be
  // checked before this call. The full comparison after it shows that the call leaves the first
  // 160 bytes alone.
  mag::ApplyKeyStream(keyed, "open sesame", I().key_stream_start);
  EXPECT_EQ(keyed, text);
}

// Ten questions with four answers each take boxRow[1] to boxRow[40]. Rows and columns in the
// header count from 1, so a cell lies at (row - 1) * 160 + 2 * (column - 1) behind the header.
TEST_F(MiniIssue, QuizAndVoteHeaders) {
  auto r = *mag::DecodeMenuRecord(I().main_menu);
  const auto quiz = Item(I(), r.Offset[6], r.Length[6]);
  auto q = mag::DecodeQuizHeader(quiz);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->rows, 52);
  EXPECT_EQ(int(quiz.size()), mag::kQuizHeaderSize + 52 * 160);
  EXPECT_EQ(q->boxColumn, 6);
  EXPECT_EQ(q->boxRow[1], 4);
  // The tenth question starts 45 rows below the first, on row 49, and its fourth answer is three
  // rows further down, on 52, the template's last row.
  EXPECT_EQ(q->boxRow[40], 4 + 45 + 3);
  // Answers count from 1: A is 1 and B is 2.
  EXPECT_EQ(q->correct[1], 1);
  EXPECT_EQ(q->correct[2], 2);
  EXPECT_EQ(q->correct[10], 2);
  EXPECT_EQ(q->questionOffset[5], 1);
  // The box cell of question 1, answer A, lies on its row and column.
  EXPECT_EQ(quiz[size_t(mag::kQuizHeaderSize) + size_t(q->boxRow[1] - 1) * 160 + 2 * size_t(q->boxColumn - 1)], 0xFA);

  const auto vote = Item(I(), r.Offset[7], r.Length[7]);
  auto v = mag::DecodeVoteHeader(vote);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, 20);
  EXPECT_EQ(v->groupCount, 2);
  // groupEnd is a running total with a 0 in front: group g has the boxes groupEnd[g - 1] + 1 to
  // groupEnd[g]. With three boxes in each group, box 4 is the first of group 2, on row 8.
  EXPECT_EQ(v->groupEnd[0], 0);
  EXPECT_EQ(v->groupEnd[1], 3);
  EXPECT_EQ(v->groupEnd[2], 6);
  EXPECT_EQ(v->boxRow[4], 8);
}

TEST_F(MiniIssue, OptionsRecordEffectsBankAndExitScreen) {
  // Fourteen bytes outside the archive's scrambling: the seven factory settings plain, then the
  // same seven under a mask of their own.
  const auto opts = Item(I(), I().options_record_offset, 14, false);
  EXPECT_EQ(std::vector<uint8_t>(opts.begin(), opts.begin() + 7), (std::vector<uint8_t>{10, 9, 3, 1, 0, 6, 2}));
  std::array<uint8_t, 7> copy;
  std::copy(opts.begin() + 7, opts.end(), copy.begin());
  mag::UnscrambleDefaultCopy(copy, I().default_copy_mask);
  EXPECT_EQ(copy, (std::array<uint8_t, 7>{10, 9, 3, 1, 0, 6, 2}));

  // An issue without effects has offset 0 here, and a bank read from there would be decoded from
  // the menu screen, hence the ASSERT.
  ASSERT_NE(I().effects_bank, 0);
  const auto bank = Item(I(), I().effects_bank, int32_t(I().archive.size()) - I().effects_bank, false);
  auto fx = mag::DecodeEffectsBank(bank, I().bank_length_mask);
  ASSERT_TRUE(fx);
  // 60 samples become about 30, so the bank holds sound at half the source's rate; the tolerance
  // of 1 leaves room for rounding.
  for (const auto& e : *fx) EXPECT_NEAR(e.length, 30, 1);  // 60 samples at 22,050 Hz
  // Effect 1 is one period of a sine: positive first, then negative.
  EXPECT_GT(int8_t(bank[(*fx)[0].start + 7]), 20);
  // start is an offset into the bank, and the samples are signed bytes. In a period of 30, sample
  // 7 is near the crest at one quarter and sample 22 near the trough at three quarters.
  EXPECT_LT(int8_t(bank[(*fx)[0].start + 22]), -20);

  const auto credits = TextOf("screens/credits.txt");
  EXPECT_TRUE(std::equal(credits.begin(), credits.end(), I().exit_screen.begin()));
  // The rows below the credits are filled up with blanks in attribute 0x07; row 61, counted from
  // 0, is the last of the 62 that an exit screen may have.
  EXPECT_EQ(I().exit_screen[61 * 160], ' ');
  EXPECT_EQ(I().exit_screen[61 * 160 + 1], 0x07);

  const auto intro = mkissue::DecodeGifFile(Item(I(), I().intro_data, int32_t(I().archive.size()) - I().intro_data, false), "intro");
  EXPECT_EQ(intro.palette.size(), 16u);
  const auto photo = mkissue::DecodeGifFile(Item(I(), I().form_picture, int32_t(I().archive.size()) - I().form_picture, false), "form");
  EXPECT_EQ(photo.height, 240);
  EXPECT_EQ(photo.palette.size(), 256u);
  EXPECT_EQ(I().intro_end_picture, I().form_picture);
  EXPECT_EQ(I().intro_data, I().closing_picture) << "the same picture is stored once";
}

// The expected offsets and lengths come from the decoded record, so the test fixes the listing's
// wording and not the places the builder chooses.
TEST_F(MiniIssue, ListingShowsTheTreeAsBuilt) {
  const std::string l = mkissue::ListIssue(I());
  auto r = *mag::DecodeMenuRecord(I().main_menu);
  EXPECT_THAT(l, HasSubstr("issue MINI-1, archive " + std::to_string(I().archive.size()) + " bytes"));
  EXPECT_THAT(l, HasSubstr("menu main: screen @0 1920 bytes, left 4 at 3 width 30, right 4 at 41 width 20, first row 5\n"));
  EXPECT_THAT(l, HasSubstr("  1 Article @" + std::to_string(r.Offset[1]) + " " + std::to_string(r.Length[1]) +
                           " before - after @" + std::to_string(r.PictureAfter[1]) + "  Hello\n"));
  EXPECT_THAT(l, HasSubstr("  3 LockedSubMenu @" + std::to_string(r.Offset[3]) + " 6 before @"));
  // A submenu is listed right under its entry, indented by four more, so the line break between
  // the two belongs to the expected text.
  EXPECT_THAT(l, HasSubstr("password \"TURTLE\"  Locked\n    menu secret:"));
  EXPECT_THAT(l, HasSubstr("    menu more: screen"));
  EXPECT_THAT(l, HasSubstr(", no export\n"));
  EXPECT_THAT(l, HasSubstr("      5 BackEntry @0 0 before - after -\n"));
  EXPECT_THAT(l, HasSubstr("  4 IndexedArticle @" + std::to_string(r.Offset[4]) + " " + std::to_string(r.Length[4]) + " before - after - table 1  News"));
  // Left entries are listed by digit and right ones by letter: entry 5 is the first on the right,
  // hence A, and entry 8 is D. Nine left entries and 23 right ones, the most allowed, make the 32
  // slots of a record.
  EXPECT_THAT(l, HasSubstr("  A SearchEntry @0 0"));
  EXPECT_THAT(l, HasSubstr("  D PlainArticle"));
  EXPECT_THAT(l, HasSubstr("factory: music 10, effects 9, tune 3, rotate on, mouse off, brightness 6, font 2"));
  EXPECT_THAT(l, HasSubstr("search block 1 @" + std::to_string(I().search_block[0]) + " 1440 bytes: [JAN 93 row 0] [FEB 93 row 4] [MAR 93 row 7]"));
}

// Looks only for names and values in the generated text; nothing is compiled here.
TEST_F(MiniIssue, ConstantsSourceDefinesEveryConstant) {
  const std::string src = mkissue::ConstantsSource(I());
  for (const char* name : {"MainMenu[kMenuRecordSize]", "IssueStem = \"MINI-1\"", "ContactAddress", "FormPicture",
                           "IntroEndPicture", "ClosingPicture", "IntroData", "EffectsBank", "OptionsRecordOffset",
                           "SearchBlock[4]", "SectionIndex[4]", "ExitScreen[kExitScreenSize]", "ScrambleKey = 0x5A",
                           "KeyStreamStart = 0x1D0F", "DefaultCopyMask = 0xA5", "BankLengthMask = 0x3C96"})
    EXPECT_THAT(src, HasSubstr(name));
  EXPECT_THAT(src, HasSubstr("ArchiveLength = " + std::to_string(I().archive.size()) + ";"));
}

// ---- refusals ----

class Scratch {
 public:
  // Gives each object a writable copy of the mini fixture. The process id keeps parallel test
  // processes apart, the counter the copies within one process; what an earlier process with the
  // same id left behind is cleared first.
  Scratch() {
    dir_ = fs::temp_directory_path() / ("mkissue-test-" + std::to_string(getpid()) + "-" + std::to_string(n_++));
    fs::remove_all(dir_);
    fs::copy(kMini, dir_, fs::copy_options::recursive);
  }
  ~Scratch() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  std::string Manifest() const { return (dir_ / "issue.toml").string(); }
  std::string Read(const std::string& rel) const {
    std::ifstream f(dir_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Replaces the whole file; its folder has to exist, since a stream creates none. Const because
  // only files on disk change, which lets the cases take a const Scratch&.
  void Write(const std::string& rel, const std::string& content) const {
    std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << content;
  }
  // Changes the first match only, so the text must pick out the right place: the gate password is
  // searched together with the key on the next line. A text that is not found fails the test;
  // otherwise an edited fixture could leave a case running on an unchanged manifest.
  void Replace(const std::string& rel, const std::string& from, const std::string& to) const {
    std::string s = Read(rel);
    const auto p = s.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    Write(rel, s.replace(p, from.size(), to));
  }
  // The text lands after the manifest's last table, so it has to open a table of its own, or its
  // keys would count as that table's.
  void Append(const std::string& text) const { Write("issue.toml", Read("issue.toml") + "\n" + text); }
  // Gives the message of the refusal, or "(built)" when there was none, which matches no expected
  // rule. An exception of another type passes through and fails the test.
  std::string Refusal() const {
    try {
      mkissue::BuildIssue(Manifest());
    } catch (const mkissue::BuildError& e) {
      return e.what();
    }
    return "(built)";
  }

 private:
  static inline int n_ = 0;
  fs::path dir_;
};

// n rows of raw screen cells in attribute 7: Rows(26) makes 26 * 160 = 4,160 bytes, one row more
// than the 4,000 of a full screen.
std::string Rows(int n, uint8_t ch = 'x') {
  std::string s;
  for (int i = 0; i < n * 80; ++i) s += char(ch), s += char(7);
  return s;
}
// Lines for a .txt source, which gets an empty first row when rendered: Lines(175) gives a
// template of 176 rows, Lines(62) an exit screen of 63.
std::string Lines(int n, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}
// A BackEntry gets by with its kind alone. These add to the four entries the main menu has on each
// side: six more make ten on the left, one above the limit.
std::string Entries(const std::string& side, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "[[menus.main." + side + "]]\nkind = \"BackEntry\"\n";
  return s;
}
// A minimal 16-bit mono WAV at 22,050 Hz, its numbers little-endian. The RIFF size leaves out the
// first 8 of the 44 header bytes, hence 36 plus the data. With 0 frames the header is still well
// formed but no samples follow.
std::string Wav(int frames) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + u32(36 + 2 * uint32_t(frames)) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) + u32(44100) +
         u16(2) + u16(16) + "data" + u32(2 * uint32_t(frames)) + std::string(size_t(2 * frames), '\1');
}

struct RefusalCase {
  const char* name;
  std::function<void(const Scratch&)> change;
  // The source the message must name, which need not be the file changed: too many samples in
  // sfx/09.wav are reported against issue.toml.
  std::string file;  // relative to the scratch folder
  std::string rule;
};

// The viewer writes its hint line over an article's first row: a .ans or
// .bin article gets an empty row put before it, unless it leaves its own.
TEST(HintRow, AddedBeforeAnAnsiArticleUnlessItsSourceLeavesItsOwn) {
  struct Case {
    std::string setting;
    int rows;
    int art_row;  // where the art's first row lands, from 0
  };
  // The source has two rows. With the default or "add" an empty one is put before them, giving 3
  // rows with the art on row 1; with "own" it stays at 2 and the art on row 0.
  for (const Case& c : {Case{"", 3, 1}, Case{"hint_row = \"add\"\n", 3, 1}, Case{"hint_row = \"own\"\n", 2, 0}}) {
    Scratch s;
    s.Write("articles/art.ans", "\x1b[1;33mTOP ROW\r\n\x1b[0msecond");
    s.Replace("issue.toml", "source = \"articles/hello.txt\"\n", "source = \"articles/art.ans\"\n" + c.setting);
    const mkissue::Issue issue = mkissue::BuildIssue(s.Manifest());
    const auto r = *mag::DecodeMenuRecord(issue.main_menu);
    ASSERT_EQ(r.Length[1], c.rows * 160) << c.setting;
    const auto a = Item(issue, r.Offset[1], r.Length[1]);
    EXPECT_EQ(a[size_t(c.art_row) * 160], 'T') << c.setting;
    // ESC[1;33m is bold yellow: yellow is VGA colour 6, bold adds 8, and 14 on black is attribute
    // 0x0E.
    EXPECT_EQ(a[size_t(c.art_row) * 160 + 1], 0x0E) << c.setting;
    EXPECT_EQ(a[size_t(c.art_row + 1) * 160], 's') << c.setting;
    if (c.art_row == 1)
      for (int x = 0; x < 80; ++x) {
        ASSERT_EQ(a[size_t(2 * x)], ' ');
        ASSERT_EQ(a[size_t(2 * x + 1)], 0x07);
      }
  }
  // A search block from a .bin: section rows are the source's, moved with it.
  Scratch s;
  // Without the key block 2 gets the default, so its 30 rows become 31. The section at row 15
  // moves to 16 with its text, while the first one stays at row 0 and takes in the added row.
  s.Replace("issue.toml", "hint_row = \"own\"", "");
  const mkissue::Issue issue = mkissue::BuildIssue(s.Manifest());
  EXPECT_THAT(mkissue::ListIssue(issue), HasSubstr("[FIRST row 0] [SECOND row 16]"));
  const auto letters = Item(issue, issue.search_block[1], 31 * 160);
  EXPECT_EQ(letters[16 * 160 + 2], 'L');  // " Letter line 15", row 15 of the source
  // The first digit of "15" is in column 13, counted from 0, hence byte 26 of the row.
  EXPECT_EQ(letters[16 * 160 + 26], '1');
}

// Each case spoils a fresh copy of the fixture and expects a refusal of one line that holds the
// full path of the source at fault and the rule it breaks.
TEST(Refusals, EachRuleNamesFileAndRule) {
  // Many cases lie just past a limit, counting the empty row that rendering adds. 410 text lines
  // become 411 rows of 80, 32,880 characters against 32,768 allowed; 400 lines become 401 rows,
  // 64,160 bytes against 64,000. The 2 GB screen is 13,421,773 whole rows, just past 2^31 bytes,
  // so the rule about whole rows cannot be what refuses it.
  const RefusalCase cases[] = {
      {"ten left entries", [](auto& s) { s.Append(Entries("left", 6)); }, "issue.toml",
       "menu 'main': the left column holds 10 entries, at most 9 are allowed"},
      {"24 right entries", [](auto& s) { s.Append(Entries("right", 20)); }, "issue.toml",
       "menu 'main': the right column holds 24 entries, at most 23 are allowed"},
      {"menu without entries",
       [](auto& s) {
         // The submenu entry is pointed at the new menu so that it can be reached from the main
         // menu, which is a rule of its own.
         s.Replace("issue.toml", "menu = \"more\"", "menu = \"empty\"");
         s.Append("[menus.empty]\nscreen = \"screens/more.bin\"\nfirst_row = 1\nleft_x = 1\nleft_width = 9\nright_x = 40\nright_width = 9\n");
       },
       "issue.toml", "menu 'empty' has no entries; a menu needs 1 to 32"},
      {"width below 5", [](auto& s) { s.Replace("issue.toml", "left_width = 30", "left_width = 4"); }, "issue.toml",
       "menu 'main': 'left_width' is 4, allowed 5 to 80"},
      {"menu screen of 26 rows", [](auto& s) { s.Write("screens/more.bin", Rows(26)); }, "screens/more.bin",
       "a menu screen has 26 rows; at most 25 (4,000 bytes) are allowed"},
      {"menu screen shorter than its entries", [](auto& s) { s.Write("screens/more.bin", Rows(3)); }, "screens/more.bin",
       "menu 'more': the entries reach row 8 but the screen has only 3 rows"},
      {"screen not in whole rows", [](auto& s) { s.Write("screens/more.bin", Rows(2) + "x"); }, "screens/more.bin",
       "321 bytes is not a whole number of 160-byte rows"},
      {"article above 160,768 bytes",
       [](auto& s) {
         // 1,004 rows are 160,640 bytes and would still fit; the added row makes 160,800 and
         // breaks the limit.
         s.Write("articles/big.bin", Rows(1004));  // and the hint row put before it
         s.Replace("issue.toml", "articles/hello.txt", "articles/big.bin");
       },
       "articles/big.bin", "a Article holds at most 160,768 bytes; this one has 160800"},
      {"plain article above 32,768 characters", [](auto& s) { s.Write("articles/plain.txt", Lines(410, " x")); },
       "articles/plain.txt", "a PlainArticle holds at most 32,768 characters; this one has 32880"},
      {"keyed article above 64,000 bytes", [](auto& s) { s.Write("articles/secret.txt", Lines(400, " x")); },
       "articles/secret.txt", "a KeyedArticle holds at most 64,000 bytes; this one has 64160"},
      {"section table number 5", [](auto& s) { s.Replace("issue.toml", "search = 1", "search = 5"); }, "issue.toml",
       "menu 'main' entry 4: 'search' is 5, allowed 1 to 4"},
      {"undefined search block", [](auto& s) { s.Replace("issue.toml", "search = 1", "search = 3"); }, "issue.toml",
       "search block 3 is not defined by a [[search]] table"},
      {"sections out of order", [](auto& s) { s.Replace("issue.toml", "row = 15", "row = 0"); }, "issue.toml",
       "search block 2: section offsets must ascend (section 'SECOND' at row 0 does not follow row 0)"},
      {"sections out of order in text",
       [](auto& s) { s.Write("articles/news.txt", ".section A\na\n.section B\n.section C\nc\n"); },
       "articles/news.txt", "section 'C' starts at the same row as the one before"},
      {"section label of 13 characters", [](auto& s) { s.Replace("issue.toml", "\"SECOND\"", "\"THIRTEENCHARS\""); },
       "issue.toml", "search block 2: section label 'THIRTEENCHARS' must have 1 to 12 characters"},
      {"lower-case gate password",
       [](auto& s) { s.Replace("issue.toml", "password = \"TURTLE\"\npicture_before", "password = \"TuRTLE\"\npicture_before"); },
       "issue.toml", "the password holds the lower-case letter 'u', which the upper-casing gate can never match"},
      {"gate password of 25 characters",
       [](auto& s) { s.Replace("issue.toml", "password = \"TURTLE\"\npicture_before", "password = \"" + std::string(25, 'P') + "\"\npicture_before"); },
       "issue.toml", "the password has 25 characters; the gate compares at most 24"},
      {"quiz template of 176 rows", [](auto& s) { s.Write("pages/quiz.txt", Lines(175, " q")); }, "pages/quiz.txt",
       "a quiz template has 176 rows; it must end above page row 176 (at most 175)"},
      {"vote template of 198 rows", [](auto& s) { s.Write("pages/vote.bin", Rows(198)); }, "pages/vote.bin",
       "a vote template has 198 rows; it must end above page row 198 (at most 197)"},
      {"form template of 198 rows", [](auto& s) { s.Write("pages/frm.txt", Lines(197, " f")); }, "pages/frm.txt",
       "a FrmForm template has 198 rows"},
      {"application form of 45 rows", [](auto& s) { s.Write("pages/app.bin", Rows(45)); }, "pages/app.bin",
       "an AppForm template has 45 rows; it must have 44"},
      {"quiz of nine questions", [](auto& s) { s.Replace("issue.toml", "  { boxes = [49, 50, 51, 52], offset = 1, correct = \"B\" },\n", ""); },
       "issue.toml", "a quiz has exactly ten questions, not 9"},
      {"quiz box outside the template", [](auto& s) { s.Replace("issue.toml", "[49, 50, 51, 52]", "[49, 50, 51, 53]"); },
       "issue.toml", "box row must lie within the template's rows 1 to 52"},
      {"vote with eleven groups",
       [](auto& s) { s.Replace("issue.toml", "groups = [ [4, 5, 6], [8, 9, 10] ]", "groups = [[4],[4],[4],[4],[4],[4],[4],[4],[4],[4],[4]]"); },
       "issue.toml", "a vote has at most 10 groups, not 11"},
      {"effect without samples", [](auto& s) { s.Write("sfx/03.wav", Wav(0)); }, "sfx/03.wav",
       "effect holds no samples (every effect must be longer than 0)"},
      {"effects past their extended memory", [](auto& s) { s.Write("sfx/09.wav", Wav(330000)); }, "issue.toml",
       "the magazine has room for 161791 (158 KB of extended memory)"},
      {"nine effects", [](auto& s) { s.Replace("issue.toml", "\"sfx/10.wav\"", ""); }, "issue.toml",
       "[effects]: 'files' lists 9 effects; there must be exactly ten"},
      {"picture of unsupported size",
       [](auto& s) {
         // A valid two-colour GIF from the builder's own encoder, so that only its size is wrong.
         mkissue::IndexedImage img;
         img.width = img.height = 100;
         img.palette = {{0, 0, 0}, {255, 255, 255}};
         img.pixels.assign(10000, 1);
         const auto g = mkissue::EncodeGif(img);
         s.Write("pictures/pic.gif", std::string(g.begin(), g.end()));
       },
       "pictures/pic.gif", "picture of 100x100: must be 320x200, 320x240 or 640x480"},
      {"intro picture of another size", [](auto& s) { s.Replace("issue.toml", "intro = \"pictures/pic.gif\"", "intro = \"pictures/photo.png\""); },
       "pictures/photo.png", "the intro picture must be 320x200, not 320x240"},
      {"unknown key", [](auto& s) { s.Replace("issue.toml", "stem = ", "colour = 3\nstem = "); }, "issue.toml",
       "unknown key 'colour' in [issue]"},
      {"key of another kind", [](auto& s) { s.Replace("issue.toml", "kind = \"SearchEntry\"", "kind = \"SearchEntry\"\nsource = \"x.txt\""); },
       "issue.toml", "menu 'main' entry 5: key 'source' does not belong to a SearchEntry entry"},
      {"unknown kind", [](auto& s) { s.Replace("issue.toml", "kind = \"SearchEntry\"", "kind = \"Search\""); }, "issue.toml",
       "menu 'main' entry 5: unknown kind 'Search'"},
      {"missing source", [](auto& s) { s.Replace("issue.toml", "articles/hello.txt", "articles/nothere.txt"); },
       "articles/nothere.txt", "cannot be read"},
      {"menu no entry reaches", [](auto& s) { s.Append("[menus.orphan]\nscreen = \"screens/more.bin\"\n"); }, "issue.toml",
       "menu 'orphan' is not reached from the main menu"},
      {"stem of nine characters", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"MINI-1234\""); }, "issue.toml",
       "[issue]: 'stem' must have 1 to 8 characters"},
      // The stem names the export file, STEM.TXT in the current directory.
      {"stem with a path", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"UP\\\\X\""); }, "issue.toml",
       "[issue]: 'stem' holds '\\', which a DOS file name cannot hold"},
      {"stem with an extension", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"MINI.1\""); }, "issue.toml",
       "[issue]: 'stem' holds '.', which a DOS file name cannot hold"},
      {"stem with a drive", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"C:MINI\""); }, "issue.toml",
       "[issue]: 'stem' holds ':', which a DOS file name cannot hold"},
      {"stem with a control code", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"MINI☺\""); }, "issue.toml",
       "[issue]: 'stem' holds code 1, which a DOS file name cannot hold"},
      {"stem with a space", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"MINI 1\""); }, "issue.toml",
       "[issue]: 'stem' holds ' ', which a DOS file name cannot hold"},
      {"character outside code page 437", [](auto& s) { s.Replace("issue.toml", "\"MINI-1\"", "\"MINI-€\""); }, "issue.toml",
       "character U+20AC has no code page 437 form"},
      {"exit screen of 63 rows", [](auto& s) { s.Write("screens/credits.txt", Lines(62, " c")); }, "screens/credits.txt",
       "the exit screen has 63 rows; it must have at most 62"},
      {"scramble key above a byte", [](auto& s) { s.Replace("issue.toml", "scramble_key = 0x5A", "scramble_key = 0x15A"); },
       "issue.toml", "[encoding]: 'scramble_key' is 346, allowed 0 to 255"},
      {"TOML syntax", [](auto& s) { s.Replace("issue.toml", "stem = \"MINI-1\"", "stem = \"MINI-1"); }, "issue.toml", "TOML: "},
      {"hint_row on a text source", [](auto& s) { s.Replace("issue.toml", "source = \"articles/hello.txt\"\n", "source = \"articles/hello.txt\"\nhint_row = \"own\"\n"); },
       "issue.toml", "menu 'main' entry 1: 'hint_row' is for .bin and .ans sources; a .txt source always leaves its first row empty"},
      {"hint_row of another value", [](auto& s) { s.Replace("issue.toml", "hint_row = \"own\"", "hint_row = \"none\""); },
       "issue.toml", "search block 2: 'hint_row' is \"own\" (the source's first row is left for the hint line) or \"add\" (the default)"},
      {"unsupported ANSI sequence", [](auto& s) { s.Write("screens/main.ans", "ok\x1b[1;2;3q"); }, "screens/main.ans",
       "row 1, column 3: unsupported escape sequence ESC[1;2;3q"},
      // Hostile sources: refused by what they are or by their size before any
      // byte is read, never read whole.
      {"article that is a folder",
       [](auto& s) {
         fs::remove(s.dir() / "articles/hello.txt");
         fs::create_directory(s.dir() / "articles/hello.txt");
       },
       "articles/hello.txt", "cannot be read (is a directory)"},
      {"picture that is a folder",
       [](auto& s) {
         fs::remove(s.dir() / "pictures/photo.png");
         fs::create_directory(s.dir() / "pictures/photo.png");
       },
       "pictures/photo.png", "cannot be read (is a directory)"},
      {"effect that is a folder",
       [](auto& s) {
         fs::remove(s.dir() / "sfx/01.wav");
         fs::create_directory(s.dir() / "sfx/01.wav");
       },
       "sfx/01.wav", "cannot be read (is a directory)"},
      {"screen of 2 GB",
       [](auto& s) { fs::resize_file(s.dir() / "screens/more.bin", uint64_t(160) * 13421773); },
       "screens/more.bin", "is 2147483680 bytes, more than the 16777216 allowed"},
      {"screen linked to an endless device",
       [](auto& s) {
         // /dev/zero has no end, so without a check of the file's type an attempt to read it whole
         // would not finish.
         fs::remove(s.dir() / "screens/more.bin");
         fs::create_symlink("/dev/zero", s.dir() / "screens/more.bin");
       },
       "screens/more.bin", "cannot be read (is not a regular file)"},
      {"program linked to an endless device",
       [](auto& s) {
         fs::remove(s.dir() / "programs/tiny.com");
         fs::create_symlink("/dev/zero", s.dir() / "programs/tiny.com");
       },
       "programs/tiny.com", "cannot be read (is not a regular file)"},
      {"effect that is a FIFO",
       [](auto& s) {
         fs::remove(s.dir() / "sfx/02.wav");
         // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so
         // the type has to be checked before the open or the test would hang.
         ASSERT_EQ(mkfifo((s.dir() / "sfx/02.wav").c_str(), 0600), 0);
       },
       "sfx/02.wav", "cannot be read (is not a regular file)"},
      // The TOML library recursed once per dotted part: 40,000 parts
      // overflowed the stack.
      {"table name of 40,000 dotted parts",
       [](auto& s) {
         std::string h = "[a";
         for (int i = 1; i < 40000; ++i) h += ".a";
         s.Append(h + "]\nx = 1\n");
       },
       "issue.toml", "a key or table name of more than 16 dotted parts"},
      {"dotted key in an inline table",
       [](auto& s) {
         std::string k = "q";
         for (int i = 1; i < 40000; ++i) k += ".q";
         // In TOML a quoted key is one part however many dots it holds; the unquoted key beside
         // it, with 40,000 parts, is the one that breaks the limit of 16.
         s.Append("[more]\nv = { \"quoted.dots.do.not.count.here.at.all.no.matter.how.many.a.b.c.d.e.f\" = 1, " + k + " = 2 }\n");
       },
       "issue.toml", "a key or table name of more than 16 dotted parts"},
      {"arrays nested 5,000 deep", [](auto& s) { s.Append("[more]\nv = " + std::string(5000, '[') + "\n"); },
       "issue.toml", "values nested more than 16 deep"},
      {"manifest that is too big", [](auto& s) { s.Append(std::string(5u << 20, '#')); }, "issue.toml",
       "more than the 4194304 allowed"},
  };
  for (const auto& c : cases) {
    Scratch s;
    c.change(s);
    const std::string m = s.Refusal();
    EXPECT_THAT(m, HasSubstr((s.dir() / c.file).lexically_normal().string())) << c.name;
    EXPECT_THAT(m, HasSubstr(c.rule)) << c.name;
    EXPECT_THAT(m, Not(HasSubstr("\n"))) << c.name;
  }
}

TEST(Refusals, ManifestErrorsNameTheLine) {
  Scratch s;
  s.Replace("issue.toml", "left_width = 30", "left_width = 4");
  const std::string m = s.Refusal();
  // left_width of the main menu is on line 49 of the fixture manifest.
  std::ifstream f(s.Manifest());
  // The expected line is looked up in the changed file, so edits to the fixture do not upset the
  // test. ++line is never 0 here; the && only makes it count each line before the comparison.
  int line = 0, want = 0;
  for (std::string l; std::getline(f, l);)
    if (++line && l == "left_width = 4") want = line;
  EXPECT_THAT(m, HasSubstr("issue.toml:" + std::to_string(want) + ": "));
}

// ---- the command ----

struct Ran {
  int code;
  std::string out, err;
};

// Runs the command through the shell and collects its exit code and both streams. args goes to the
// shell as written, so paths in it must be free of spaces and shell characters. The two output
// files are named after the process id and reused by the next call, so calls must not overlap.
Ran Command(const std::string& args) {
  const fs::path o = fs::temp_directory_path() / ("mkissue-cmd-" + std::to_string(getpid()));
  const std::string cmd = std::string(MKISSUE_EXE) + " " + args + " >" + o.string() + ".out 2>" + o.string() + ".err";
  const int st = std::system(cmd.c_str());
  auto slurp = [](const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  Ran r{WEXITSTATUS(st), slurp(o.string() + ".out"), slurp(o.string() + ".err")};
  fs::remove(o.string() + ".out");
  fs::remove(o.string() + ".err");
  return r;
}

TEST(Command, BuildWritesTheArchiveAndConstants) {
  Scratch s;
  const fs::path out = s.dir() / "out";
  const Ran r = Command("build " + s.Manifest() + " -o " + out.string() + " --depfile " + (out / "issue.d").string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Building again in this process gives the expected result, which relies on the same sources
  // giving the same bytes each time.
  const auto issue = mkissue::BuildIssue(s.Manifest());
  EXPECT_EQ(fs::file_size(out / "archive.bin"), issue.archive.size());
  EXPECT_EQ(s.Read("out/issue_constants.cpp"), mkissue::ConstantsSource(issue));
  EXPECT_THAT(s.Read("out/issue.d"), HasSubstr((s.dir() / "articles/hello.txt").string()));
  for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST(Command, SkippedAnsiSequencesAreWarnedOnceEachAndTheBuildGoesOn) {
  Scratch s;
  // The first sequence of each kind is reported and later ones are only counted: ESC[7l and
  // ESC[24m are the "1 more" of the modes and the underlines. The line ends put " 1" on row 5,
  // where the menu's entries begin, and " 4" on row 8, the last row that the four entries need; a
  // shorter screen would be refused.
  s.Write("screens/main.ans", "\x1b[?7h\x1b]0;title\x07\x1b[4mMINI\x1b[7l\x1b[24m\r\n\r\n\r\n\r\n 1\r\n 2\r\n 3\r\n 4\r\n");
  const fs::path out = s.dir() / "out";
  const Ran r = Command("build " + s.Manifest() + " -o " + out.string());
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string f = (s.dir() / "screens/main.ans").string();
  EXPECT_EQ(r.err, "mkissue: warning: " + f + ": row 1, column 1: ESC[?7h skipped (modes (wrap, cursor, iCE colours) set no cells; the SAUCE "
                   "record gives iCE colours); 1 more mode sequences skipped\n"
                   "mkissue: warning: " + f + ": row 1, column 1: ESC]0;title skipped (operating-system commands (titles, links) set no cells)\n"
                   "mkissue: warning: " + f + ": row 1, column 1: ESC[4m skipped (a VGA text screen in colour shows no underline); 1 more "
                   "underline sequences skipped\n");
  EXPECT_TRUE(fs::exists(out / "archive.bin"));
}

TEST(Command, AMalformedManifestWritesNothingAndFails) {
  Scratch s;
  s.Replace("issue.toml", "search = 1", "search = 5");
  const fs::path out = s.dir() / "out";
  const Ran r = Command("build " + s.Manifest() + " -o " + out.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr(s.Manifest() + ":"));
  EXPECT_THAT(r.err, HasSubstr("'search' is 5, allowed 1 to 4"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Not even the folder is there: the manifest has to be refused before any output is created.
  EXPECT_FALSE(fs::exists(out));
  const Ran l = Command("list " + s.Manifest());
  EXPECT_EQ(l.code, 1);
  EXPECT_EQ(l.out, "");
}

// The runnable issue, run from a folder of its own with no tools on the
// PATH: the reader program carries everything the issue needs.
TEST(Command, BuildWritesARunnableIssue) {
  Scratch s;
  const fs::path out = s.dir() / "out";
  const Ran r = Command("build " + s.Manifest() + " -o " + out.string());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr((out / "mini-1").string()));
  const fs::path program = out / "mini-1";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The program file's layout: the executable image, then the archive.
  const std::string bytes = s.Read("out/mini-1"), archive = s.Read("out/archive.bin");
  // ASSERT, since with a larger archive the unsigned difference on the next line would wrap
  // around.
  ASSERT_GT(bytes.size(), archive.size());
  EXPECT_EQ(bytes.substr(bytes.size() - archive.size()), archive);
  // A reader that still holds this marker text has a block that was not filled in.
  EXPECT_EQ(bytes.find("ZTG issue block"), std::string::npos) << "the blocks are filled in";

  const fs::path alone = s.dir() / "alone";
  fs::create_directories(alone);
  fs::copy_file(program, alone / "mini-1");
  fs::permissions(alone / "mini-1", fs::perms::owner_all);
  // The stream is a temporary, closed at the end of the statement, so the script is complete on
  // disk before the program starts.
  std::ofstream(alone / "tour.txt") << "until-text \"Hello, reader\"\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n";
  // env -i drops the test's environment, so only the variables given here reach the program, and a
  // tool it looked up by name would not be found on this PATH.
  const std::string cmd = "cd " + alone.string() + " && env -i PATH=/nonexistent HOME=" + alone.string() +
                          " ZTG_HOST=headless ZTG_SCRIPT=tour.txt ./mini-1 /nointro /nogif >run.out 2>run.err";
  const int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 0) << s.Read("alone/run.err");
  // The address is the manifest's contact, which shows that the issue's own constants reached the
  // program.
  EXPECT_THAT(s.Read("alone/run.out"), HasSubstr("Send comments to tests@ztg.invalid."));
}

TEST(Command, BuildRefusesAReaderWithoutItsBlocks) {
  Scratch s;
  // /bin/sh is a real executable without the blocks, so the refusal rests on the contents and not
  // on a missing file.
  const Ran r = Command("build " + s.Manifest() + " -o " + (s.dir() / "out").string() + " --reader /bin/sh");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("/bin/sh: is not a reader program"));
  EXPECT_FALSE(fs::exists(s.dir() / "out" / "mini-1"));
  const Ran n = Command("build " + s.Manifest() + " -o " + (s.dir() / "out2").string() + " --no-program");
  EXPECT_EQ(n.code, 0) << n.err;
  EXPECT_TRUE(fs::exists(s.dir() / "out2" / "archive.bin"));
  EXPECT_FALSE(fs::exists(s.dir() / "out2" / "mini-1"));
}

TEST(Command, WarnsWhenTheFirstMainEntryLeavesTheMenu) {
  Scratch s;
  // The source and the picture go together with the old kind, because a key that does not belong
  // to an entry's kind is refused.
  s.Replace("issue.toml",
            "kind = \"Article\"\ntitle = \"Hello\"\nsource = \"articles/hello.txt\"\npicture_after = \"pictures/pic.gif\"",
            "kind = \"BackEntry\"\ntitle = \"Leave\"");
  const Ran r = Command("build " + s.Manifest() + " -o " + (s.dir() / "out").string() + " --no-program");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: " + s.Manifest() + ":"));
  EXPECT_THAT(r.err, HasSubstr("menu 'main' entry 1 is a BackEntry"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // The unchanged fixture gives no warning, so the one above comes from the change.
  EXPECT_TRUE(mkissue::BuildIssue((kMini / "issue.toml").string()).warnings.empty());
}

// Looks through subfolders too and matches .tmp anywhere in the name, so a temporary name with
// more characters after it is also found.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
  return out;
}

// A build that fails while writing leaves the previous build's files as they
// were and no temporary file: the constants, the depfile and the archive
// change together or not at all.
TEST(Command, AFailedWriteLeavesThePreviousBuildAndNoTemporaryFile) {
  struct Case {
    const char* name;
    // Called once the previous build's files are in place, so that it can move or replace them.
    std::function<void(const fs::path& out)> spoil;
    std::string depfile;  // relative to out, "" for none
    std::string names;    // what the message names
    std::string cause;
  } cases[] = {
      {"constants path is a folder", [](const fs::path& out) {
         fs::remove(out / "issue_constants.cpp");
         fs::create_directory(out / "issue_constants.cpp");
       }, "", "issue_constants.cpp", "is a directory"},
      {"depfile in a missing folder", [](const fs::path&) {}, "nowhere/issue.d", "issue.d", "No such file or directory"},
      {"archive is a link", [](const fs::path& out) {
         // The old archive lives on as real.bin behind the link; the check below reads it there to
         // see that the build did not write through the link.
         fs::rename(out / "archive.bin", out / "real.bin");
         fs::create_symlink(out / "real.bin", out / "archive.bin");
       }, "", "archive.bin", "is a symbolic link"},
  };
  for (const auto& c : cases) {
    Scratch s;
    const fs::path out = s.dir() / "out";
    fs::create_directories(out);
    s.Write("out/archive.bin", "previous archive");
    s.Write("out/issue_constants.cpp", "// previous constants\n");
    c.spoil(out);
    const std::string dep = c.depfile.empty() ? "" : " --depfile " + (out / c.depfile).string();
    const Ran r = Command("build " + s.Manifest() + " -o " + out.string() + dep);
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.names)) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.cause)) << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(s.Read(fs::exists(out / "real.bin") ? "out/real.bin" : "out/archive.bin"), "previous archive") << c.name;
    // The case that put a folder at this path has no old text left to compare.
    if (fs::is_regular_file(out / "issue_constants.cpp")) {
      EXPECT_EQ(s.Read("out/issue_constants.cpp"), "// previous constants\n") << c.name;
    }
    EXPECT_THAT(Leftovers(out), ::testing::IsEmpty()) << c.name;
  }
}

// A link planted where a temporary name used to be is never written
// through: the archive lands in DIR as a file of its own.
TEST(Command, BuildNeverWritesThroughALinkInTheOutputFolder) {
  Scratch s;
  const fs::path out = s.dir() / "out";
  fs::create_directories(out);
  s.Write("victim.txt", "keep me");
  // Fixed names that a temporary file could have. Opening one of them for writing in the plain way
  // would follow the link and overwrite victim.txt.
  for (const char* name : {"archive.bin.tmp", "issue_constants.cpp.tmp", ".archive.bin.tmp"})
    fs::create_symlink(s.dir() / "victim.txt", out / name);
  const Ran r = Command("build " + s.Manifest() + " -o " + out.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(s.Read("victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(out / "archive.bin"));
  EXPECT_EQ(fs::file_size(out / "archive.bin"), mkissue::BuildIssue(s.Manifest()).archive.size());
}

TEST(Command, ListAndHelp) {
  const Ran l = Command("list " + (kMini / "issue.toml").string());
  EXPECT_EQ(l.code, 0) << l.err;
  // The command must print the library's listing exactly, adding nothing of its own.
  EXPECT_EQ(l.out, mkissue::ListIssue(mkissue::BuildIssue((kMini / "issue.toml").string())));
  const Ran h = Command("--help");
  EXPECT_EQ(h.code, 0);
  EXPECT_THAT(h.out, HasSubstr("mkissue build MANIFEST -o DIR"));
  EXPECT_THAT(h.out, HasSubstr("mkissue list MANIFEST"));
  EXPECT_NE(Command("frobnicate").code, 0);
}

}  // namespace

namespace {

// Holds the manifest printed in the authoring guide and the fixture on disk to the same text, so
// that the example a reader copies is one that builds.
TEST(AuthoringExample, IsTheTinyFixtureAndBuilds) {
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  const std::string doc = slurp(fs::path(ZTG_SOURCE_DIR) / "docs/AUTHORING.md");
  const auto a = doc.find("```toml\n[issue]\nstem = \"TINY-1\"");
  ASSERT_NE(a, std::string::npos);
  // The search starts 7 characters on, behind the opening fence and its "toml", or it would find
  // that fence again.
  const auto b = doc.find("```", a + 7);
  const fs::path tiny = fs::path(ZTG_SOURCE_DIR) / "tests/fixtures/tiny/issue.toml";
  // The fence line with its line end is 8 characters, so the example runs from a + 8 for b - a - 8
  // characters. The fixture has one heading line more, which is put in front here.
  EXPECT_EQ("# The complete small example of docs/AUTHORING.md.\n" + doc.substr(a + 8, b - a - 8), slurp(tiny));
  const auto issue = mkissue::BuildIssue(tiny.string());
  auto r = *mag::DecodeMenuRecord(issue.main_menu);
  EXPECT_EQ(r.LeftCount, 2);
  EXPECT_EQ(r.RightCount, 2);
  EXPECT_EQ(issue.effects_bank, 0) << "an issue without [effects] has no bank";
  const auto screen = Item(issue, r.Offset[0], r.Length[0]);
  // The key characters stand where the record says.
  EXPECT_EQ(screen[size_t(r.FirstRow - 1) * 160 + 2 * size_t(r.LeftX - 1)], '1');
  // FirstRow counts from 1, so the first entries are on row FirstRow - 1 of the cells, and this
  // one, the second on the right, is a row below them.
  EXPECT_EQ(screen[size_t(r.FirstRow) * 160 + 2 * size_t(r.RightX - 1)], 'B');
}

}  // namespace
