// LPT1 as a DOS device and its host printer file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/machine_fixture.h"
#include "vpc/dos.h"
#include "vpc/printer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MachineTest;

// Prints to LPT1 through DOS open, write and close calls and compares the host file named in the
// profile with the bytes sent. The tests that print power on with their own sink, print through
// the fixture's helper, and let machine time run so the idle session ends before reading the file
// back in binary. The device information test works on a handle alone.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PrinterTest : public MachineTest {
 protected:
  // Opens and closes around a single write, so two calls use the device twice. The write's result
  // is returned; the length is cut to 16 bits, so keep the bytes under 65536.
  vpc::DosResult Print(const std::string& bytes) {
    const vpc::DosResult h = vpc::DosOpen("LPT1", vpc::OpenMode::kWrite);
    EXPECT_TRUE(h.ok());
    const vpc::DosResult r =
        vpc::DosWriteBytes(h.value, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
    vpc::DosClose(h.value);
    return r;
  }
  fs::path Out() const { return fs::path(testing_support::ScratchDir()) / "printer-test.out"; }
};

TEST_F(PrinterTest, FileGetsEachSessionAppendedWhole) {
  fs::remove(Out());
  std::ofstream(Out(), std::ios::binary) << "old\r\n";
  vpc::Profile p = profile_;
  p.printer = Out().string();
  PowerOnWith(p);
  EXPECT_TRUE(Print("abc\r\n").ok());
  EXPECT_TRUE(Print("\xC4\x01\r\n").ok());
  EXPECT_EQ(ReadAll(Out()), "old\r\n");  // the session is still going
  RunFor(3.0);                            // idle: it ends
  EXPECT_EQ(ReadAll(Out()), "old\r\nabc\r\n\xC4\x01\r\n");
}

TEST_F(PrinterTest, NoPrinterOrALinkInItsPlaceFails) {
  const fs::path target = fs::path(testing_support::ScratchDir()) / "printer-target";
  std::ofstream(target) << "keep";
  const fs::path link = fs::path(testing_support::ScratchDir()) / "printer-link";
  fs::remove(link);
  fs::create_symlink(target, link);
  // The empty sink stands for no printer. The link leads to a writable file, so a write that
  // followed it would show up in the target.
  for (const std::string& sink : {std::string(), link.string()}) {
    vpc::Profile p = profile_;
    p.printer = sink;
    PowerOnWith(p);
    EXPECT_EQ(Print("line\r\n").error, vpc::kDosWriteFault) << sink;
    RunFor(3.0);
  }
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PrinterTest, DeviceInformationKeepsTheRawBit) {
  const vpc::DosResult h = vpc::DosOpen("lpt1", vpc::OpenMode::kWrite);
  ASSERT_TRUE(h.ok());
  const vpc::DosResult info = vpc::DosIoctlGetInfo(h.value);
  ASSERT_TRUE(info.ok());
  // Bit 7 marks a device and bit 5 raw mode; A0h keeps both, so 80h is cooked and A0h raw.
  EXPECT_EQ(info.value & 0xA0, 0x80);  // a device, cooked
  EXPECT_TRUE(vpc::DosIoctlSetInfo(h.value, static_cast<uint16_t>((info.value & 0xFF) | 0x20)).ok());
  EXPECT_EQ(vpc::DosIoctlGetInfo(h.value).value & 0xA0, 0xA0);
  EXPECT_EQ(vpc::DosIoctlGetInfo(99).error, vpc::kDosBadHandle);
}

}  // namespace
