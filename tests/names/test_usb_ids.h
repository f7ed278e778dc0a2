// A small USB ID database that a test program writes at its start and names in
// DEVICESIEVE_USB_IDS, so that the program's database (read once, on first
// use) is the test's own, whatever order the tests run in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "names/usb_ids_file.h"
#include "tests/temporary_directory.h"

namespace devicesieve {

// Names with the characters that must show as they are: '&', '<', '>', and
// letters that code page 936 lacks ("ő", "ก").
inline constexpr char kTestUsbIds[] =
    "0403  AT&T\n"
    "\t6001  USB->COM <bridge>\n"
    "046d  Logitech \xC5\x91 \xE0\xB8\x81\n"
    "\t0825  Webcam C270\n"
    "C 00  (Defined at Interface level)\n";

class TestUsbIdsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    directory_ = std::make_unique<TemporaryDirectory>("devicesieve-usb-ids");
    ::setenv(kUsbIdsVariable, directory_->Write("usb.ids", kTestUsbIds).string().c_str(), 1);
  }
  void TearDown() override { directory_.reset(); }

 private:
  std::unique_ptr<TemporaryDirectory> directory_;
};

// Registers the environment once for the test program that includes this.
inline testing::Environment* const kTestUsbIdsEnvironment =
    testing::AddGlobalTestEnvironment(new TestUsbIdsEnvironment);

}  // namespace devicesieve
