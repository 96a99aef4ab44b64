// mkissue export: pages that link only to each other inside the folder, the
// search blocks' anchors, names from the issue's titles kept inside the
// folder, and no writing through a link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "builder.h"
#include "error.h"
#include "export.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMini = fs::path(ZTG_SOURCE_DIR) / "tests/fixtures/mini";

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder of this process's own: ctest runs each case in a process of its
// own, side by side.
fs::path FreshDir(const std::string& name) {
  const fs::path d = fs::path(ZTG_BINARY_DIR) / "tests" / "export_test" / (name + "-" + std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d.parent_path());
  return d;
}

class MiniExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(FreshDir("mini"));
    const mkissue::Issue issue = mkissue::BuildIssue((kMini / "issue.toml").string());
    mkissue::ExportIssue(issue, dir_->string(), {.html = true, .text = true});
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static const fs::path& Dir() { return *dir_; }
  static fs::path* dir_;
};
fs::path* MiniExport::dir_ = nullptr;

TEST_F(MiniExport, EveryLinkLeadsToAFileOfTheFolderAndEveryAnchorToItsRow) {
  std::map<std::string, std::string> pages;
  for (const auto& e : fs::directory_iterator(Dir())) {
    ASSERT_TRUE(e.is_regular_file()) << e.path();
    if (e.path().extension() == ".html") pages[e.path().filename().string()] = Slurp(e.path());
  }
  ASSERT_TRUE(pages.count("index.html"));
  ASSERT_TRUE(pages.count("search.html"));
  static const std::regex ref("(href|src)=\"([^\"#]*)(#([^\"]*))?\"");
  std::set<std::string> reached = {"index.html"};
  int anchors = 0;
  for (const auto& [name, html] : pages) {
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[2].str(), frag = (*it)[4].str();
      SCOPED_TRACE(name + " -> " + target + "#" + frag);
      EXPECT_EQ(target.find('/'), std::string::npos);
      ASSERT_TRUE(fs::is_regular_file(Dir() / target));
      reached.insert(target);
      if (!frag.empty()) {
        ++anchors;
        EXPECT_NE(pages[target].find("<div class=\"r\" id=\"" + frag + "\">"), std::string::npos);
      }
    }
  }
  // Every page is reached from another; the two search blocks' five
  // sections are anchors, the second block (no menu entry) on its own page.
  for (const auto& [name, html] : pages) EXPECT_TRUE(reached.count(name)) << name;
  EXPECT_EQ(anchors, 5);
  EXPECT_TRUE(pages.count("search-2.html"));
  EXPECT_NE(pages["search.html"].find(">SECOND</a>"), std::string::npos);
}

TEST_F(MiniExport, MenusLinkTheirEntriesAndLeaveOutWhatHasNoText) {
  const std::string index = Slurp(Dir() / "index.html");
  // The main menu's entries with something to show: the article, both
  // sub-menus, the indexed article, the search, quiz, vote and plain page.
  std::set<std::string> linked;
  static const std::regex any("<a class=\"l[0-9]\" href=\"([^\"]+)\"( autofocus)?><span");
  for (auto it = std::sregex_iterator(index.begin(), index.end(), any); it != std::sregex_iterator(); ++it)
    linked.insert((*it)[1].str());
  EXPECT_EQ(linked.size(), 8u);
  EXPECT_TRUE(linked.count("search.html"));
  EXPECT_TRUE(linked.count("hello-1920.html"));
  // The menu marked no-export keeps its screen but links no contents: only
  // its way back.
  const std::string more = Slurp(Dir() / "more-things-20896.html");
  linked.clear();
  for (auto it = std::sregex_iterator(more.begin(), more.end(), any); it != std::sregex_iterator(); ++it)
    linked.insert((*it)[1].str());
  EXPECT_EQ(linked, std::set<std::string>{"index.html"});
  // The picture after the first article is a PNG.
  const std::string hello = Slurp(Dir() / "hello-1920.html");
  EXPECT_NE(hello.find("<img class=\"pic\" src=\"picture-6080.png\""), std::string::npos);
  EXPECT_EQ(Slurp(Dir() / "picture-6080.png").substr(1, 3), "PNG");
}

TEST_F(MiniExport, TextVersionInCodePage437AndInUtf8) {
  const std::string cp437 = Slurp(Dir() / "MINI-1.TXT"), utf8 = Slurp(Dir() / "MINI-1.utf8.txt");
  ASSERT_FALSE(cp437.empty());
  EXPECT_EQ(std::count(cp437.begin(), cp437.end(), '\n'), std::count(utf8.begin(), utf8.end(), '\n'));
  // Box characters in UTF-8: the full block and a line drawing character
  // where the code page 437 file has their single bytes.
  EXPECT_NE(cp437.find('\xDB'), std::string::npos);
  EXPECT_NE(utf8.find("\u2588"), std::string::npos);
  for (unsigned char c : utf8) EXPECT_NE(c, 0xDB);
}

TEST(PageName, TitlesBecomeNamesInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hello", "hello-7"},
      {"../../etc/passwd", "etc-passwd-7"},
      {"..", "item-7"},
      {"", "item-7"},
      {"/abs/path", "abs-path-7"},
      {"Café \"Ü\" & <b>", "caf-b-7"},
      {"A title far longer than thirty-two letters and digits", "a-title-far-longer-than-thirty-t-7"},
  };
  for (auto [title, name] : cases) EXPECT_EQ(mkissue::PageName(title, 7), name) << title;
}

TEST(Export, RefusesToWriteThroughALinkLeftInTheFolder) {
  const fs::path base = FreshDir("link"), dir = base / "export", outside = base / "outside.txt";
  fs::create_directories(dir);
  {
    std::ofstream(outside) << "keep";
  }
  fs::create_symlink(outside, dir / "index.html");
  const mkissue::Issue issue = mkissue::BuildIssue((kMini / "issue.toml").string());
  EXPECT_THROW(mkissue::ExportIssue(issue, dir.string(), {.html = true}), mkissue::BuildError);
  EXPECT_EQ(Slurp(outside), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "index.html"));
  fs::remove_all(base);
}

}  // namespace
