// A save onto an existing file when the disk is full: the old file stays
// whole and nothing else is left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "pages.h"

namespace testing_pages {
namespace {

std::vector<uint8_t> OneBoxVote(int rows) {
  mag::VoteHeader h;
  h.rows = static_cast<int16_t>(rows);
  h.boxColumn = 2;
  h.groupCount = 1;
  h.boxRow[1] = 2;
  h.groupEnd[1] = 1;
  std::vector<uint8_t> item(mag::kVoteHeaderSize);
  mag::EncodeVoteHeader(h, std::span<uint8_t, mag::kVoteHeaderSize>(item.data(), item.size()));
  // Each line has at least 70 characters, so 150 rows hold over 10,000 bytes of text, more than
  // two blocks of 4,096.
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) lines.push_back(" [ ] line of the vote page, long enough to fill a disk block quickly " + std::to_string(r));
  const auto page = Template(lines);
  item.insert(item.end(), page.begin(), page.end());
  return item;
}

TEST(FullDisk, SaveKeepsTheOldFileAndShowsTheError) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string old_bytes = "the reader's earlier vote\r\n";
  bool mounted = false;
  std::vector<std::string> shot;
  const EntryRun run = RunEntry(
      static_cast<int16_t>(mag::EntryKind::VoteForm), OneBoxVote(150), {},
      [&](testing_reader::Machine& m) {
        Keys(m, "Down Enter F8 Enter 'Y' Wait");
        // The shot comes before Space, while the error message is still on the screen.
        ShotAt(m, &shot);
        Keys(m, "Space");
      },
      [&](const std::filesystem::path& cwd) {
        mounted = mount("tmpfs", cwd.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) return;
        // The old file is written while there is room, and the filler then takes the rest.
        std::ofstream(cwd / "VOTING.ZTG", std::ios::binary) << old_bytes;
        // Fill what is left.
        std::ofstream filler(cwd / "FILLER", std::ios::binary);
        const std::string block(4096, 'f');
        // 64 blocks are 256 KB, four times the size of the file system, so the loop ends on a
        // failed write. The flush after each block makes that failure show at once.
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()), filler.flush();
      },
      [&](const std::filesystem::path& cwd) {
        if (mounted) umount(cwd.c_str());
      });
  // GTEST_SKIP leaves only the function it stands in, so the lambda just notes a failed mount and
  // the test is skipped here, after the run.
  if (!mounted) GTEST_SKIP() << "no tmpfs could be mounted here";
  EXPECT_TRUE(run.returned);
  // The two files are the old vote and the filler; a leftover temporary file would make three.
  ASSERT_EQ(run.files.size(), 2u) << "no temporary file is left";
  EXPECT_EQ(run.files.at("VOTING.ZTG"), old_bytes);
  EXPECT_TRUE(run.files.count("FILLER"));
  ASSERT_EQ(shot.size(), 25u);
  EXPECT_EQ(shot[12].substr(34, 11), "I/O Error !");
}

}  // namespace
}  // namespace testing_pages
