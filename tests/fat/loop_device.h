// A loop device over an image file, for the tests of disks that are block
// devices: attached read only with losetup, detached when the test ends.
// Machines without loop devices (a container without /dev/loop-control, a
// user who is not root) cannot attach one; the tests skip then, and the
// failure seam covers what they would have shown.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fat/made_images.h"

namespace orlax::fat::made {

class LoopDevice {
 public:
  explicit LoopDevice(std::string log) : log_(std::move(log)) {}
  ~LoopDevice() { Detach(); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Attaches image to a free loop device: true, or false with why it could
  // not be done.
  bool Attach(const std::string& image, std::string& why) {
    Detach();
    const std::string out = log_ + ".losetup";
    std::remove(out.c_str());
    if (FindTool("losetup").empty()) {
      why = "losetup is not installed";
      return false;
    }
    if (!RunTool({"losetup", "--find", "--show", "--read-only", image}, out)) {
      why = "losetup could not attach a loop device: " + Text(out);
      return false;
    }
    std::string device = Text(out);
    device = device.substr(0, device.find('\n'));
    if (device.rfind("/dev/", 0) != 0) {
      why = "losetup named no device: " + device;
      return false;
    }
    device_ = device;
    return true;
  }

  // Puts another image into the same device, as a new floppy in the drive.
  bool Change(const std::string& image) {
    if (device_.empty()) return false;
    RunTool({"losetup", "--detach", device_}, log_);
    return RunTool({"losetup", "--read-only", device_, image}, log_);
  }

  // Takes the image out: the device stays, with no medium in it.
  void Eject() {
    if (!device_.empty()) RunTool({"losetup", "--detach", device_}, log_);
  }

  void Detach() {
    Eject();
    device_.clear();
  }

  const std::string& path() const { return device_; }

 private:
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string log_;
  std::string device_;
};

}  // namespace orlax::fat::made
