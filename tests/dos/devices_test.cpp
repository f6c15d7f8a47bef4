// Disks that are block devices (a floppy drive's /dev/sdX, a loop device):
// read like image files, looked at afresh at every operation so that a new
// medium is a new disk, and a drive with no disk in it when the device has
// no medium or may not be read. A loop device stands for the floppy drive
// where the machine allows one; the failure seam gives the answers a real
// drive gives that a loop device cannot.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "dos_fixture.h"
#include "tests/fat/loop_device.h"
#include "tests/fat/made_images.h"

namespace orlax::dos::testing {
namespace {

using fat::made::Bytes;
using fat::made::PatternBytes;

// The label of the disk in drive, or "!code" when the search fails.
std::string Label(char drive) {
  const char path[] = {drive, ':', '\\', '*', '.', '*', '\0'};
  SearchRec rec;
  int code = FindFirst(path, kAttrVolumeLabel, rec);
  return code == 0 ? std::string(rec.name.view()) : "!" + std::to_string(code);
}

// Until the kernel has let go of the image behind the loop device: a detach
// asked for while some process holds the device open (udev probing the new
// medium, say) takes effect only once the last holder closes it, so the
// device may still show the old medium for a moment after losetup returns.
// False when the image is still bound after a generous wait.
bool WaitUntilDetached(const std::string& device) {
  const std::string backing = "/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file";
  for (int tries = 0; tries < 3000; ++tries) {
    if (::access(backing.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class DeviceTest : public DosTest {
 protected:
  std::string Log() const { return (base_ / "tools.log").string(); }

  // A 1.44 MB image labelled label, with DATA.BIN (bytes) on it.
  std::string MakeImage(const std::string& name, const std::string& label, const Bytes& bytes) {
    std::string image = (base_ / name).string();
    EXPECT_TRUE(fat::made::RunTool({"mkfs.fat", "-n", label, "-C", image, "1440"}, Log())) << Read(Log());
    std::string host_file = (base_ / "data.bin").string();
    fat::made::WriteHostFile(host_file, bytes);
    EXPECT_TRUE(fat::made::RunTool({"mcopy", "-i", image, host_file, "::DATA.BIN"}, Log())) << Read(Log());
    return image;
  }

  // Points drive letter at the host path, as `ln -sfn` does.
  void PointAt(char letter, const std::string& path) {
    fs::path entry = table_ / std::string(1, letter);
    std::error_code ignored;
    fs::remove(entry, ignored);
    fs::create_symlink(path, entry);
  }

  // DATA.BIN of the disk in drive A:, read in one go; the code is left.
  static Bytes ReadData() {
    File f;
    OpenRead(f, "A:\\DATA.BIN");
    Bytes out(50000);
    std::uint16_t got = 0;
    BlockRead(f, out.data(), static_cast<std::uint16_t>(out.size()), &got);
    if (f.handle >= 0) Close(f);
    out.resize(got);
    return out;
  }
};

TEST_F(DeviceTest, ALoopDeviceIsADiskAndANewMediumANewDisk) {
  ORLAX_REQUIRE_FAT_TOOLS();
  const Bytes first = PatternBytes(30000, 1);
  const Bytes second = PatternBytes(12000, 2);
  std::string one = MakeImage("one.img", "7SAMPLE", first);
  std::string two = MakeImage("two.img", "2OTHER", second);
  fat::made::LoopDevice loop(Log());
  std::string why;
  if (!loop.Attach(one, why)) GTEST_SKIP() << "no loop device on this machine (" << why << ")";

  // As a drive table entry and as a stack's entry, by absolute path.
  PointAt('a', loop.path());
  Write(base_ / "stack" / ".stack", loop.path() + "\n");
  PointAt('b', (base_ / "stack").string());
  Start();
  EXPECT_EQ(Label('A'), "7SAMPLE");
  EXPECT_EQ(Label('B'), "7SAMPLE");
  EXPECT_TRUE(ReadData() == first);
  EXPECT_EQ(IoResult(), 0);
  MakeDir("A:\\NEW");
  EXPECT_EQ(IoResult(), 150) << "read only, as an image file";

  // The device's length is asked of it through the host seam: an interrupted
  // seek to its end is made again, and a medium gone between the open and
  // the read is a drive with no disk in it.
  host::ResetSeam();
  host::FailNext(host::Call::kSeek, EINTR);
  EXPECT_EQ(Label('A'), "7SAMPLE");
  EXPECT_EQ(host::CallCount(host::Call::kSeek), 2u) << "one seek to the end, made twice";
  host::FailNext(host::Call::kRead, ENOMEDIUM);
  EXPECT_EQ(Label('A'), "!152");
  host::FailNext(host::Call::kRead, EIO);
  EXPECT_EQ(Label('A'), "!154");
  EXPECT_EQ(Label('A'), "7SAMPLE");

  // The medium taken out: a drive with no disk in it.
  loop.Eject();
  ASSERT_TRUE(WaitUntilDetached(loop.path())) << "the kernel kept " << loop.path() << " bound";
  EXPECT_EQ(Label('A'), "!152");
  EXPECT_EQ(Label('B'), "!152");
  File f;
  OpenRead(f, "A:\\DATA.BIN");
  EXPECT_EQ(IoResult(), 152);

  // Another medium in the same drive is seen at the next operation.
  if (!loop.Change(two)) GTEST_SKIP() << "the loop device could not be given a new image";
  EXPECT_EQ(Label('A'), "2OTHER");
  EXPECT_TRUE(ReadData() == second);
  EXPECT_EQ(IoResult(), 0);
}

// Each row answers the device's open as a floppy drive can: no medium, a
// device that is not there, one the user may not read (not in the group
// that owns it). All are a drive with no disk in it; for an image file the
// same refusal stays what it is.
TEST_F(DeviceTest, ADeviceWithNoMediumOrThatMayNotBeReadIsAnEmptyDrive) {
  const std::string node = (base_ / "fd0").string();
  // A block device of a number no driver has: opening it is ENXIO.
  if (mknod(node.c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
  }
  Write(base_ / "plain.img", "not opened");
  struct Case {
    const char* what;
    const char* target;
    int error;  // arranged for the open of the device for reading; 0: the device's own answer
    const char* label;
  };
  const Case cases[] = {
      {"a device that is not there", "fd0", 0, "!152"},
      {"no medium", "fd0", ENOMEDIUM, "!152"},
      {"no such device or address", "fd0", ENXIO, "!152"},
      {"not in the group that owns the device", "fd0", EACCES, "!152"},
      {"not permitted", "fd0", EPERM, "!152"},
      {"an image file that may not be read", "plain.img", EACCES, "!5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ResetSeam();
    PointAt('a', (base_ / c.target).string());
    Start();
    // The drive's entry is looked at first, then the disk opened for reading.
    if (c.error != 0) host::FailNext(host::Call::kOpen, c.error, 1);
    EXPECT_EQ(Label('A'), c.label);
    EXPECT_EQ(IoResult(), 0) << "a search sets no code";
  }
}

}  // namespace
}  // namespace orlax::dos::testing
