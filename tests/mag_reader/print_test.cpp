// Printing an article: the lines on the printer, the dialog's keys and
// boxes, a printer that fails, and articles from the article store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"
#include "mag/reader/print.h"
#include "mag/reader/viewer.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "vpc/machine_state.h"
#include "vpc/printer.h"
#include "vpc/xms.h"

namespace testing_reader {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and codes above 127 as they were written. A file that can't be
// opened gives an empty string, so a missing printer file reads as zero bytes.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A printer file of the machine, and the printer channel opened on it.
fs::path PrintTo(Machine& m) {
  // Sets the path alone. The channel is opened by InitPrinterChannel, which the tests call later
  // inside Run, so this has to come before Run.
  const fs::path out = m.dir / "printer.out";
  vpc::CurrentMachine().profile.printer = out.string();
  return out;
}

// Covers the form of a printed line: 79 characters of the 80 on screen, character bytes without
// attributes, and CR LF at the end.
TEST(PrintArticle, LinesAre79CharactersWithControlsAsSpaces) {
  Archive a;
  Machine m(a);
  const fs::path out = PrintTo(m);
  std::vector<uint8_t> article = Rows({"", "Box \xC4\xC4\xB3 and \xDB", "", ""});
  // Row 1: the 80th cell holds a character; row 2: control codes.
  article[2 * 160 + 79 * 2] = 'X';
  // Cell index 78 is the last one printed. Y must therefore end the line, and the X beside it must
  // be missing.
  article[2 * 160 + 78 * 2] = 'Y';
  // A zero byte and a bell code must each become one space, which keeps Z in the third column.
  // Dropping them would shift the line to the left.
  article[3 * 160 + 0] = 0x00;
  article[3 * 160 + 2] = 0x07;
  article[3 * 160 + 4] = 'Z';
  bool printed = false;
  const auto print = [&] {
    mag::InitPrinterChannel();
    std::memcpy(mag::SharedBuffer(), article.data(), article.size());
    // Written over the first row in the buffer, as the print is expected to show the hint line
    // there and not the article's own title.
    mag::WriteHintLine(mag::SharedBuffer(), mag::kOptionsHint);
    printed = mag::PrintArticle(mag::SharedBuffer(), static_cast<int32_t>(article.size()));
  };
  EXPECT_EQ(m.Run(print, 10), -1);
  EXPECT_TRUE(printed);
  vpc::PrinterFlush();  // the session ends
  const std::string got = ReadAll(out);
  const std::string row1 = std::string(mag::kOptionsHint.substr(0, 79)) + "\r\n";
  // The text is 13 characters long, so 66 spaces fill it up to 79. The line-drawing codes must
  // pass unchanged, as they lie above the control range.
  const std::string row2 = "Box \xC4\xC4\xB3 and \xDB" + std::string(79 - 13, ' ');
  // Four rows of 79 characters plus CR LF make 324 bytes. Line n, counted from 0, thus starts at
  // byte n * 81, which the checks below rely on.
  ASSERT_EQ(got.size(), 4u * 81u);
  EXPECT_EQ(got.substr(0, 81), row1);
  EXPECT_EQ(got.substr(81, 79), row2);
  EXPECT_EQ(got.substr(162, 81), std::string(78, ' ') + "Y\r\n");
  EXPECT_EQ(got.substr(243, 81), "  Z" + std::string(76, ' ') + "\r\n");
}

// An article of 70000 bytes has to be read from the article store, not the shared buffer. The
// buffer is zeroed, so lines taken from it would come out as spaces.
TEST(PrintArticle, ArticleFromTheStorePrintsInBatchesWithTheSameLines) {
  Archive a;
  Machine m(a);
  const fs::path out = PrintTo(m);
  // 70000 / 160 gives 437 whole rows and 80 bytes over. One more row is made and then cut in half
  // by the resize; that half row must not be printed, hence 437 lines below.
  std::vector<uint8_t> article = NumberedRows(70000 / 160 + 1);
  article.resize(70000);
  bool printed = false;
  const auto print = [&] {
    mag::InitPrinterChannel();
    uint32_t size = 0;
    // The block is looked up inside Run, once the running machine has its article store, and
    // filled directly in place of loading an article.
    uint8_t* store = vpc::XmsBlockData(mag::Run().article_store.handle, &size);
    std::memcpy(store, article.data(), article.size());
    std::memset(mag::SharedBuffer(), 0, 64000);  // nothing is read from here
    printed = mag::PrintArticle(mag::SharedBuffer(), static_cast<int32_t>(article.size()));
  };
  EXPECT_EQ(m.Run(print, 60), -1);
  EXPECT_TRUE(printed);
  vpc::PrinterFlush();  // the session ends
  const std::string got = ReadAll(out);
  ASSERT_EQ(got.size(), 437u * 81u);
  // The first and last rows, a row in the middle, and the rows around 100, where a wrong step from
  // one batch to the next would show.
  for (int r : {0, 99, 100, 101, 250, 436}) {
    std::string line;
    for (int k = 0; k < 79; ++k) {
      const char c = static_cast<char>(article[r * 160 + 2 * k]);
      // The cast matters: where char is signed, codes above 127 are negative and would count as
      // controls, turning line-drawing characters into spaces.
      line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
    EXPECT_EQ(got.substr(r * 81u, 81), line + "\r\n") << r;
  }
}

// Each case runs the dialog with one answer and looks at three moments: the question, the screen
// half a second after the answer, and the screen once the dialog has returned.
TEST(PrintDialog, AnswersInEitherCaseAndTheErrorBox) {
  struct Case {
    uint16_t key;    // the answer
    bool printer;    // a printer file is there
    bool prints;     // lines reach it
    bool error_box;  // "Print error !" shown
  } cases[] = {
      {0x15, true, true, false},   // y
      {0x31, true, false, false},  // n
      {0x15, false, false, true},  // y without a printer
  };
  for (const Case& c : cases) {
    Archive a;
    Machine m(a);
    const fs::path out = c.printer ? PrintTo(m) : fs::path();
    std::vector<uint8_t> article = NumberedRows(62);
    std::vector<std::string> asking, after;
    m.Wait(0.5).Probe([&] { asking = VisibleRows(); });
    std::vector<std::string> error_shown;
    // 0x1E is the A key, which is no answer. The dialog has to go on waiting, so that the second
    // key decides the outcome.
    m.Key(0x1E).Key(c.key).Wait(0.5).Probe([&] { error_shown = VisibleRows(); });
    // Closes the error box in the case without a printer. In the others the dialog has returned
    // before it comes.
    m.Key(kEsc);
    const auto dialog = [&] {
      mag::InitPrinterChannel();
      std::memcpy(mag::SharedBuffer(), article.data(), article.size());
      // The text page gets the article as well, so that the refusal case can check that the dialog
      // puts back what its box covered.
      std::memcpy(mag::TextPage(), article.data(), mag::kScreenBytes);
      // Both bytes are set beforehand so that the zeros checked at the end prove that the dialog
      // clears the key. A key left there could be taken by the viewer as a command.
      mag::Run().viewer.key = {'X', 1};
      mag::PrintDialog(mag::SharedBuffer(), 62, static_cast<int32_t>(article.size()));
      after = VisibleRows();
    };
    EXPECT_EQ(m.Run(dialog, 10), -1);
    ASSERT_FALSE(asking.empty());
    EXPECT_EQ(asking[12].substr(23, 33), "\xB3  Print - Are you sure? (Y/N)  \xB3");
    EXPECT_EQ(asking[11].substr(23, 33), "\xDA" + std::string(31, '\xC4') + "\xBF");
    ASSERT_FALSE(after.empty());
    // The box with this text stays on the screen after a successful print, so it can still be read
    // when the dialog has returned.
    EXPECT_EQ(after[12].find("Printing...") != std::string::npos, c.prints) << c.key;
    // The error box waits for a key; the other answers have returned by then.
    EXPECT_EQ(!error_shown.empty() && error_shown[12].find("Print error !") != std::string::npos, c.error_box)
        << c.key;
    if (c.key == 0x31) {
      for (int r = 0; r < 25; ++r) EXPECT_EQ(after[r], RowText(article.data() + r * 160));  // as it was
    }
    vpc::PrinterFlush();
    if (c.printer) {
      // After N the file may be empty or not there at all; ReadAll gives zero bytes for both.
      EXPECT_EQ(ReadAll(out).size(), c.prints ? 62u * 81u : 0u);
    }
    EXPECT_EQ(mag::Run().viewer.key.character, 0);
    EXPECT_EQ(mag::Run().viewer.key.extended, 0);
  }
}

// From the viewer: F1, the options screen's "Print Article", Y.
TEST(PrintFromTheViewer, OptionsScreenPrintsTheArticleWithItsHintLine) {
  Archive a;
  mag::MenuRecord r = Layout(1, 0);
  r.Offset[0] = a.Add(Rows({"", "  1   An article"}));
  const std::vector<uint8_t> article = NumberedRows(62);
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::Article);
  r.Offset[1] = a.Add(article);
  r.Length[1] = static_cast<int32_t>(article.size());
  Machine m(a);
  const fs::path out = PrintTo(m);
  std::vector<std::string> asking;
  m.Wait(1.5).Key(kF1).Wait(1.5).Key(kEnter).Wait(0.5).Probe([&] { asking = VisibleRows(); });
  // Y answers the question; the Escs then leave what is still open, with waits for the screens to
  // change.
  m.Key(0x15).Wait(1).Key(kEsc).Wait(1.5).Key(kEsc).Wait(1.5);
  EXPECT_EQ(m.Run([&] {
    mag::InitPrinterChannel();
    // Selects the row beforehand, so that Enter right after F1 picks it without arrow keys.
    mag::Run().options.currentRow = 5;  // "Print Article" selected
    mag::OpenEntry(r, 1);
  }, 30), -1);
  ASSERT_FALSE(asking.empty());
  EXPECT_NE(asking[12].find("Print - Are you sure? (Y/N)"), std::string::npos);
  vpc::PrinterFlush();
  const std::string got = ReadAll(out);
  ASSERT_EQ(got.size(), 62u * 81u);
  // The printed first line is the hint the viewer shows over the article, not the article's row 1.
  // The next check starts at article row 2, which the viewer leaves alone.
  EXPECT_EQ(got.substr(0, 81), std::string(mag::kOptionsHint.substr(0, 79)) + "\r\n");
  EXPECT_EQ(got.substr(81, 81), RowText(article.data() + 160).substr(0, 79) + "\r\n");
}


}  // namespace
}  // namespace testing_reader
