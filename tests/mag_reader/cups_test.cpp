// Printing to a real CUPS queue: a private cupsd with a PDF printer from
// Debian's packages (cups, printer-driver-cups-pdf), started by the test;
// the article's lines are looked for in the PDF that comes out.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "harness.h"
#include "mag/reader/print.h"
#include "mag/shell/archive.h"
#include "vpc/clock.h"
#include "vpc/machine_state.h"
#include "vpc/printer.h"

extern char** environ;

namespace testing_reader {
namespace {

namespace fs = std::filesystem;

// CUPS's daemon and its administration tool live in /usr/sbin, which is
// not on every user's PATH.
std::string Tool(const std::string& name) {
  const std::string sbin = "/usr/sbin/" + name;
  return access(sbin.c_str(), X_OK) == 0 ? sbin : name;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which must live until posix_spawnp returns; the null
  // pointer ends the list.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int RunCommand(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 stands for a program that did not start as well as for one ended by a signal, so a caller
  // that compares with 0 treats both as failures.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<fs::path> PdfsIn(const fs::path& dir) {
  std::set<fs::path> out;
  // With ec a missing directory gives an empty set instead of an exception; the PDF directory need
  // not exist before the first job.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".pdf") out.insert(e.path());
  }
  return out;
}

// SetUp starts a private cupsd on a socket in a temporary directory, adds the queue and notes the
// PDFs the user already has; the test prints and asks NewPdf for a file outside that set; TearDown
// stops the daemon and deletes the new files. A failed ASSERT in SetUp skips the test body but not
// TearDown, which may then find cupsd_ still -1 and out_dir_ empty.
class CupsPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ztg-cups-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* d : {"root", "spool", "cache", "state"}) fs::create_directories(dir_ / d);
    fs::create_directories(dir_ / "tmp");
    // The filters run as the lp user: they need to reach these.
    fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    // Mode 1777, as for /tmp: each user can create files here, and the sticky bit keeps users from
    // deleting those of others.
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    socket_ = dir_ / "cups.sock";
    // The stream is a temporary, so the file is written and closed at the end of the statement,
    // before cupsd reads it.
    std::ofstream(dir_ / "root" / "cupsd.conf") << "Listen " << socket_.string() << "\nLogLevel warn\n"
                                                << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(dir_ / "root" / "cups-files.conf")
        << "ServerRoot " << (dir_ / "root").string() << "\nRequestRoot " << (dir_ / "spool").string()
        << "\nCacheDir " << (dir_ / "cache").string() << "\nStateDir " << (dir_ / "state").string()
        << "\nTempDir " << (dir_ / "tmp").string() << "\nErrorLog " << (dir_ / "error_log").string() << "\n";
    // -f keeps cupsd in the foreground, so this pid stays the daemon's and TearDown can stop and
    // reap it.
    cupsd_ = Spawn({Tool("cupsd"), "-f", "-c", (dir_ / "root" / "cupsd.conf").string(), "-s",
                    (dir_ / "root" / "cups-files.conf").string()});
    ASSERT_GT(cupsd_, 0) << "cupsd (Debian package cups) is needed";
    // Up to 100 waits of 100 ms, about 10 s, for the socket to appear; before that lpadmin would
    // have nothing to connect to.
    for (int i = 0; i < 100 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(socket_)) << ReadAll(dir_ / "error_log");
    // The PDF printer; its PostScript is made with Poppler's Cairo renderer,
    // which keeps the text extractable.
    ASSERT_EQ(RunCommand({Tool("lpadmin"), "-h", socket_.string(), "-p", "ZTGPDF", "-E", "-v", "cups-pdf:/", "-P",
                          "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd", "-o", "pdftops-renderer-default=pdftocairo"}),
              0);
    // lpadmin was given the socket with -h; from here on the CUPS client library finds it through
    // the environment.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    out_dir_ = fs::path(pw->pw_dir) / "PDF";
    before_ = PdfsIn(out_dir_);
  }
  void TearDown() override {
    if (cupsd_ > 0) {
      kill(cupsd_, SIGTERM);
      // The daemon has to be gone before dir_ is removed, as it could still write files there.
      waitpid(cupsd_, nullptr, 0);
    }
    for (const auto& p : PdfsIn(out_dir_)) {
      if (!before_.count(p)) fs::remove(p);
    }
    fs::remove_all(dir_);
  }
  // The PDF the job produced, waited for in real time.
  fs::path NewPdf() {
    for (int i = 0; i < 300; ++i) {
      for (const auto& p : PdfsIn(out_dir_)) {
        // A PDF can show up in the directory before it is complete, so it counts only once it has
        // bytes and pdfinfo can read it.
        if (!before_.count(p) && fs::file_size(p) > 0 && RunCommand({"pdfinfo", p.string()}) == 0) return p;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  fs::path dir_, socket_, out_dir_;
  pid_t cupsd_ = -1;
  std::set<fs::path> before_;
};

TEST_F(CupsPrinting, ArticleBecomesOneJobWhoseTextIsInThePdf) {
  Archive a;
  Machine m(a);
  vpc::CurrentMachine().profile.printer = "cups:ZTGPDF";
  const std::vector<uint8_t> article =
      Rows({"First line of the printed article", "  \xC4\xC4 Second line, box characters \xB3\xDB",
            "Third and last line"});
  bool printed = false;
  const auto print = [&] {
    mag::InitPrinterChannel();
    std::memcpy(mag::SharedBuffer(), article.data(), article.size());
    printed = mag::PrintArticle(mag::SharedBuffer(), static_cast<int32_t>(article.size()));
    vpc::Advance(vpc::kPrinterIdleNs + vpc::kNsPerSecond);  // the printer falls idle: the job goes
  };
  EXPECT_EQ(m.Run(print, 30), -1);
  EXPECT_TRUE(printed);
  // Advance moved the machine's clock only; CUPS works in real time, hence this wait.
  const fs::path pdf = NewPdf();
  ASSERT_FALSE(pdf.empty()) << ReadAll(dir_ / "error_log");
  EXPECT_EQ(PdfsIn(out_dir_).size(), before_.size() + 1);  // one job
  const fs::path text = dir_ / "job.txt";
  ASSERT_EQ(RunCommand({"pdftotext", "-layout", pdf.string(), text.string()}), 0);
  const std::string got = ReadAll(text);
  EXPECT_NE(got.find("First line of the printed article"), std::string::npos) << got;
  EXPECT_NE(got.find("Second line, box characters"), std::string::npos) << got;
  EXPECT_NE(got.find("Third and last line"), std::string::npos) << got;
}

TEST(PrinterText, Cp437BecomesUtf8WithControlsKept) {
  // C4, B3 and DB become U+2500, U+2502 and U+2588; CR, LF and FF pass unchanged, while 01 comes
  // out as a blank.
  EXPECT_EQ(vpc::PrinterText("A\xC4\xB3\xDB\r\n\x01\x0C"), "A\u2500\u2502\u2588\r\n \f");
}

}  // namespace
}  // namespace testing_reader
