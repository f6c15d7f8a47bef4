// Files of single bytes: opening and creating, block transfers, seek and
// close, the codes of every failure (through the seam where root would not
// fail), and the test for one file under two names.
#include <cerrno>
#include <cstring>
#include <string>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

// Sets up drive C on a host directory that holds a file of the ten digits, a file with a
// mixed-case name and a directory. The tree is made before Start. The tests then reach it by DOS
// names through the services and by host paths through disk_, so that what a service reports can
// be compared with what the host holds.
class Files : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    disk_ = AddDisk('c', "c", "ORLAXDISK1");
    Make(disk_, {{"data.bin", "0123456789"}, {"Mixed.Txt", "old contents"}, {"dir", nullptr}});
    Start();
  }

  fs::path disk_;
};

// Tries three ways of opening on each name, with a fresh File each time. A failed open must set
// its code and leave the handle negative; a successful one must leave a handle that closes without
// a code. MISSING.BIN tells the kinds apart: 2 for the two that need an existing file, 0 for
// Create.
TEST_F(Files, OpeningNamesThatAreNoFiles) {
  struct Case {
    const char* name;
    int read, read_write, create;
  } cases[] = {
      {"C:\\DATA.BIN", 0, 0, 0},
      {"C:\\MISSING.BIN", 2, 2, 0},
      {"C:\\NODIR\\X.BIN", 3, 3, 3},
      {"C:\\DATA.BIN\\X", 3, 3, 3},
      {"C:\\DIR", 5, 5, 5},  // Linux would open a directory for reading
      {"C:\\", 3, 3, 3},     // no file name at all
      {"C:\\DIR\\", 3, 3, 3},
      {"C:\\ORLAXDIS.K1", 2, 2, 2},  // the volume label's name
      {"C:\\BAD+NAME", 3, 3, 3},
      {"Q:\\X", 15, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int expected[] = {c.read, c.read_write, c.create};
    void (*const opens[])(File&, std::string_view) = {OpenRead, OpenReadWrite, Create};
    // The order counts. Create comes last because it makes MISSING.BIN on the host; if it ran
    // first, the other two would find the file and give 0 instead of 2.
    for (int k = 0; k < 3; ++k) {
      File f;
      opens[k](f, c.name);
      EXPECT_EQ(IoResult(), expected[k]) << "open kind " << k;
      EXPECT_EQ(f.handle >= 0, expected[k] == 0);
      if (f.handle >= 0) Close(f);
      // IoResult hands over the pending code and clears it, so this second call sees what Close
      // left, or nothing after a failed open.
      EXPECT_EQ(IoResult(), 0);
    }
  }
  EXPECT_FALSE(fs::exists(disk_ / "ORLAXDIS.K1"));
}

TEST_F(Files, CreateEmptiesOrMakesInUpperCase) {
  File f;
  Create(f, "c:\\mixed.txt");  // reuses the host entry of that DOS name
  ASSERT_EQ(IoResult(), 0);
  BlockWrite(f, "new", 3, nullptr);
  Close(f);
  ASSERT_EQ(IoResult(), 0);
  // Shows that Create emptied the file: three bytes written over "old contents" without cutting it
  // would leave "new contents".
  EXPECT_EQ(Read(disk_ / "Mixed.Txt"), "new");
  EXPECT_FALSE(fs::exists(disk_ / "MIXED.TXT"));
  Create(f, "c:\\dir\\fresh.dat");
  ASSERT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_TRUE(fs::exists(disk_ / "dir" / "FRESH.DAT"));
  EXPECT_EQ(fs::file_size(disk_ / "dir" / "FRESH.DAT"), 0u);
  Create(f, "c:\\longfilename.dat");  // cut as DOS cuts it
  ASSERT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_TRUE(fs::exists(disk_ / "LONGFILE.DAT"));
}

TEST_F(Files, BlockTransfersShortAndEmpty) {
  File f;
  OpenRead(f, "C:\\DATA.BIN");
  ASSERT_EQ(IoResult(), 0);
  char buffer[16] = {};
  std::uint16_t got = 99;
  // The file holds ten bytes. This call takes 4, the request for 16 takes the 6 that are left, and
  // the one after it finds the end and gets 0.
  BlockRead(f, buffer, 4, &got);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  BlockRead(f, buffer, 16, &got);  // a short read with a count is no error
  EXPECT_EQ(got, 6);
  EXPECT_EQ(IoResult(), 0);
  BlockRead(f, buffer, 16, &got);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(IoResult(), 0);
  BlockRead(f, buffer, 1, nullptr);  // without a count: 100
  EXPECT_EQ(IoResult(), 100);
  // A request of 0 bytes reaches nothing.
  std::uint64_t reads = host::CallCount(host::Call::kRead);
  // A value other than 0, so that the check below proves that a request of 0 bytes still stores
  // its count. The call without a count must not give 100 either: 0 of 0 bytes is no short read.
  got = 7;
  BlockRead(f, buffer, 0, &got);
  BlockRead(f, buffer, 0, nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(host::CallCount(host::Call::kRead), reads);
  EXPECT_EQ(IoResult(), 0);
  BlockWrite(f, buffer, 1, &got);  // a file opened for reading only
  EXPECT_EQ(IoResult(), 5);
  Close(f);
  EXPECT_EQ(IoResult(), 0);

  OpenReadWrite(f, "C:\\DATA.BIN");
  ASSERT_EQ(IoResult(), 0);
  std::uint64_t writes = host::CallCount(host::Call::kWrite);
  // In DOS itself a write of 0 bytes cuts the file at its current position, here at 0. This
  // service must make no host write for it, and the ten digits must still be there after the
  // close.
  BlockWrite(f, "zz", 0, nullptr);
  EXPECT_EQ(host::CallCount(host::Call::kWrite), writes);
  EXPECT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_EQ(Read(disk_ / "data.bin"), "0123456789");
}

TEST_F(Files, SeekingAndWritingPastTheEnd) {
  File f;
  OpenReadWrite(f, "C:\\DATA.BIN");
  ASSERT_EQ(IoResult(), 0);
  Seek(f, 2);
  BlockWrite(f, "AB", 2, nullptr);
  Seek(f, 14);  // past the end: allowed
  EXPECT_EQ(IoResult(), 0);
  char buffer[4];
  std::uint16_t got = 9;
  BlockRead(f, buffer, 4, &got);
  EXPECT_EQ(got, 0);
  // The empty read has left the position at 14, so END lands on bytes 14 to 16. The file ended at
  // 10, hence bytes 10 to 13 read as zeros and the length becomes 17.
  BlockWrite(f, "END", 3, nullptr);  // extends the file
  Close(f);
  ASSERT_EQ(IoResult(), 0);
  // The length is given because the literal holds zero bytes; without it the string would stop at
  // the first of them, after ten characters.
  EXPECT_EQ(Read(disk_ / "data.bin"), std::string("01AB456789\0\0\0\0END", 17));
}

// The host has room for 5 more bytes. A caller that passes a count learns of the shortage from it,
// 5 of 10 and then 0 of 4, with no code. Without a count nothing else would tell, so the same
// shortage gives 101.
TEST_F(Files, AFullDiskShortensTheWrite) {
  File f;
  Create(f, "C:\\OUT.BIN");
  ASSERT_EQ(IoResult(), 0);
  host::LimitWriteRoom(5);
  std::uint16_t wrote = 0;
  BlockWrite(f, "0123456789", 10, &wrote);
  EXPECT_EQ(wrote, 5);
  EXPECT_EQ(IoResult(), 0);
  BlockWrite(f, "more", 4, &wrote);
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(IoResult(), 0);
  BlockWrite(f, "more", 4, nullptr);  // without a count: 101
  EXPECT_EQ(IoResult(), 101);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Read(disk_ / "OUT.BIN"), "01234");
}

// Each row arranges one host failure and names the operation it hits.
TEST_F(Files, HostErrorsBecomeDosCodes) {
  // The order of the enumerators carries meaning: those from kRead on work on a file opened
  // beforehand, those before it take a name. The comparisons with kRead below rest on this, so a
  // new operation must go on its proper side.
  enum class Op { kOpenRead, kCreate, kCreateNew, kMakeDir, kChangeDir, kRead, kWrite, kWriteCounted, kSeek, kClose };
  struct Case {
    const char* what;
    Op op;
    host::Call call;
    int error;
    int code;
  } cases[] = {
      {"open refused", Op::kOpenRead, host::Call::kOpen, EACCES, 5},
      {"open not permitted", Op::kOpenRead, host::Call::kOpen, EPERM, 5},
      {"too many files", Op::kOpenRead, host::Call::kOpen, EMFILE, 4},
      {"too many in the system", Op::kOpenRead, host::Call::kOpen, ENFILE, 4},
      {"open read error", Op::kOpenRead, host::Call::kOpen, EIO, 162},
      {"create read-only", Op::kCreate, host::Call::kOpen, EROFS, 150},
      {"create new read-only", Op::kCreateNew, host::Call::kOpen, EROFS, 150},
      {"create new refused", Op::kCreateNew, host::Call::kOpen, EACCES, 5},
      {"mkdir read-only", Op::kMakeDir, host::Call::kMakeDir, EROFS, 150},
      {"mkdir refused", Op::kMakeDir, host::Call::kMakeDir, EACCES, 5},
      {"mkdir io", Op::kMakeDir, host::Call::kMakeDir, EIO, 162},
      {"chdir refused", Op::kChangeDir, host::Call::kOpen, EACCES, 5},
      {"chdir scan io", Op::kChangeDir, host::Call::kReadDir, EIO, 162},
      {"read io: an unreadable sector", Op::kRead, host::Call::kRead, EIO, 154},
      {"write io: a write fault", Op::kWrite, host::Call::kWrite, EIO, 160},
      {"write read-only", Op::kWrite, host::Call::kWrite, EROFS, 150},
      {"write full", Op::kWrite, host::Call::kWrite, ENOSPC, 101},                     // no count given
      {"write full, with a count", Op::kWriteCounted, host::Call::kWrite, ENOSPC, 0},  // only the count is short
      {"quota full", Op::kWrite, host::Call::kWrite, EDQUOT, 101},
      {"quota full, with a count", Op::kWriteCounted, host::Call::kWrite, EDQUOT, 0},
      {"past the file-size limit", Op::kWrite, host::Call::kWrite, EFBIG, 101},
      {"past the file-size limit, with a count", Op::kWriteCounted, host::Call::kWrite, EFBIG, 0},
      {"write io, with a count", Op::kWriteCounted, host::Call::kWrite, EIO, 160},
      {"write read-only, with a count", Op::kWriteCounted, host::Call::kWrite, EROFS, 150},
      {"seek io", Op::kSeek, host::Call::kSeek, EIO, 162},
      {"close: a deferred write fails", Op::kClose, host::Call::kClose, EIO, 160},
      {"close: no room after all", Op::kClose, host::Call::kClose, ENOSPC, 160},
      {"close interrupted: closed all the same", Op::kClose, host::Call::kClose, EINTR, 0},
      {"open: the flags cannot be read", Op::kOpenRead, host::Call::kFcntl, EBADF, 5},
      {"open: the flags cannot be set", Op::kOpenRead, host::Call::kFcntl, EINVAL, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ResetSeam();
    File f;
    bool needs_file = c.op >= Op::kRead;
    if (needs_file) {
      // Opened before the failure is armed; otherwise the open's own host calls could use it up
      // and the operation under test would succeed.
      OpenReadWrite(f, "C:\\DATA.BIN");
      ASSERT_EQ(IoResult(), 0);
    }
    // A file's open comes after those of the drive, the root and the label.
    int skip = c.call == host::Call::kOpen && c.op != Op::kChangeDir ? 3 : 0;
    if (c.call == host::Call::kFcntl && c.error == EINVAL) skip = 1;  // F_GETFL goes through, F_SETFL fails
    host::FailNext(c.call, c.error, skip);
    char buffer[4] = {};
    std::uint16_t moved = 99;
    switch (c.op) {
      case Op::kOpenRead:
        OpenRead(f, "C:\\DIR\\..\\DATA.BIN");
        break;
      case Op::kCreate:
        Create(f, "C:\\DATA.BIN");
        break;
      case Op::kCreateNew:
        Create(f, "C:\\NEW.BIN");
        break;
      case Op::kMakeDir:
        MakeDir("C:\\NEWDIR");
        break;
      case Op::kChangeDir:
        ChangeDir("C:\\dir");
        break;
      case Op::kRead:
        BlockRead(f, buffer, 4, nullptr);
        break;
      case Op::kWrite:
        BlockWrite(f, "abcd", 4, nullptr);
        break;
      case Op::kWriteCounted:
        BlockWrite(f, "abcd", 4, &moved);
        break;
      case Op::kSeek:
        Seek(f, 3);
        break;
      case Op::kClose:
        Close(f);
        break;
    }
    EXPECT_EQ(IoResult(), c.code);
    if (c.op == Op::kWriteCounted) {
      EXPECT_EQ(moved, 0) << "the first write failed: nothing was stored";
    }
    // With a skip of 3 the count must reach at least 4. Without this check a row that expects 0
    // could pass although its failure was not met.
    EXPECT_GT(host::CallCount(c.call), static_cast<std::uint64_t>(skip)) << "the failure was not reached";
    if (c.op < Op::kRead) {
      EXPECT_EQ(f.handle, -1);
    }
    if (f.handle >= 0) Close(f);
    EXPECT_EQ(f.handle, -1);  // a close that fails still closes
    // Takes away a code that the close may have left, since a pending one would stop the next
    // row's open before it reached the host.
    IoResult();
  }
  EXPECT_FALSE(fs::exists(disk_ / "NEWDIR"));
  // A Create refused with EROFS must not have emptied the file, and the failed writes stored
  // nothing, so the digits outlast the whole table.
  EXPECT_EQ(Read(disk_ / "data.bin"), "0123456789");
}

TEST_F(Files, PendingCodesStopEverythingButClose) {
  File f;
  OpenReadWrite(f, "C:\\DATA.BIN");
  ASSERT_EQ(IoResult(), 0);
  SetIoFailure(106);
  // One count for each kind of host call. It is not enough that the stopped services do nothing
  // visible: they must not reach the host at all.
  std::uint64_t before[static_cast<int>(host::Call::kCount)];
  for (int k = 0; k < static_cast<int>(host::Call::kCount); ++k)
    before[k] = host::CallCount(static_cast<host::Call>(k));
  File other;
  OpenRead(other, "C:\\DATA.BIN");
  Create(other, "C:\\NEW.BIN");
  MakeDir("C:\\NEWDIR");
  char buffer[4];
  std::uint16_t got = 9;
  BlockRead(f, buffer, 4, &got);
  // A stopped read still sets the count to 0, so a loop that runs until nothing more is read comes
  // to its end.
  EXPECT_EQ(got, 0);
  BlockWrite(f, "abcd", 4, &got);
  Seek(f, 5);
  for (int k = 0; k < static_cast<int>(host::Call::kCount); ++k) {
    EXPECT_EQ(host::CallCount(static_cast<host::Call>(k)), before[k]) << "call kind " << k;
  }
  EXPECT_EQ(other.handle, -1);
  Close(f);  // gives the descriptor back all the same
  EXPECT_EQ(f.handle, -1);
  // The first code stays: neither the stopped services nor the close that went through has
  // replaced it.
  EXPECT_EQ(IoResult(), 106);
  EXPECT_FALSE(fs::exists(disk_ / "NEW.BIN"));
  EXPECT_FALSE(fs::exists(disk_ / "NEWDIR"));
  // A file that is not open: 103, for every transfer and for close.
  BlockRead(f, buffer, 4, &got);
  EXPECT_EQ(IoResult(), 103);
  Close(f);
  EXPECT_EQ(IoResult(), 103);
}

// Two names are the same when they lead to one existing host file; letter case, detours and the
// drive letter do not matter. A missing file is not even the same as itself.
TEST_F(Files, SameFileComparesHostFiles) {
  AddDisk('d', "c");  // the same disk in a second drive
  Start();
  ASSERT_EQ(IoResult(), 0);
  EXPECT_TRUE(SameFile("C:\\DATA.BIN", "c:\\dir\\..\\data.bin"));
  EXPECT_TRUE(SameFile("C:\\DATA.BIN", "D:\\DATA.BIN"));
  EXPECT_FALSE(SameFile("C:\\DATA.BIN", "C:\\MIXED.TXT"));
  EXPECT_FALSE(SameFile("C:\\MISSING", "C:\\MISSING"));
  EXPECT_FALSE(SameFile("Q:\\DATA.BIN", "Q:\\DATA.BIN"));
  SetIoFailure(106);  // neither consulted nor changed
  EXPECT_TRUE(SameFile("C:\\DATA.BIN", "D:\\DATA.BIN"));
  EXPECT_EQ(IoResult(), 106);
  int code = -1;
  EXPECT_EQ(ContentsOf("D:\\MIXED.TXT", code), "old contents");
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace orlax::dos::testing
