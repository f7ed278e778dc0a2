/*
 * Tries the two readers of Windows USB id texts on tables of accepted and refused strings.
 * ReadUsbHardwareId gives an optional holding the ids and a flag for interface nodes, while
 * IsVideoClassCompatibleId only answers yes or no. Each one is also given the other's kind of text
 * and must refuse it, so beginning with USB is not enough.
 */
#include "devices/usb_hardware_id.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

TEST(ReadUsbHardwareId, ReadsIdsLowerCased) {
  const struct {
    const char* name;
    const char* text;
    const char* vid;
    const char* pid;
    // True only for a part made of MI_ and exactly two hex digits, such as MI_02 or mi_0a. MI_0
    // and MI_001 leave it false, but the ids are still read.
    bool interfaceNode;
  } kCases[] = {
      {"device with revision", "USB\\VID_046D&PID_0825&REV_0012", "046d", "0825", false},
      {"ids alone", "USB\\VID_1A2B&PID_3C4D", "1a2b", "3c4d", false},
      {"lower-case prefix and digits", "usb\\vid_abcd&pid_ef01", "abcd", "ef01", false},
      {"interface of a composite device", "USB\\VID_046D&PID_0825&REV_0012&MI_02", "046d", "0825",
       true},
      {"interface part without revision", "USB\\VID_046D&PID_0825&MI_00", "046d", "0825", true},
      {"interface in lower case", "USB\\VID_046D&PID_0825&mi_0a", "046d", "0825", true},
      {"MI_ that is not an interface number", "USB\\VID_046D&PID_0825&MI_0", "046d", "0825", false},
      {"MI_ with more digits", "USB\\VID_046D&PID_0825&MI_001", "046d", "0825", false},
      {"empty parts after the ids", "USB\\VID_046D&PID_0825&&", "046d", "0825", false},
  };
  for (const auto& c : kCases) {
    const std::optional<UsbHardwareId> read = ReadUsbHardwareId(c.text);
    // The lines below dereference the optional, so an empty one has to end the test first.
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(read->vid, c.vid) << c.name;
    EXPECT_EQ(read->pid, c.pid) << c.name;
    EXPECT_EQ(read->interfaceNode, c.interfaceNode) << c.name;
  }
}

TEST(ReadUsbHardwareId, RefusesOtherTexts) {
  // Ids are exactly four hex digits: 46D is too short, 08250 is refused rather than cut to 0825,
  // and +46D has the right width but holds a sign. Texts that stop early, such as "USB\\VI", must
  // be refused without reading past their end.
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"empty", ""},
      {"other enumerator", "HID\\VID_046D&PID_0825"},
      {"composite compatible id", "USB\\COMPOSITE"},
      {"class id", "USB\\Class_0E&SubClass_01"},
      {"three-digit vid", "USB\\VID_46D&PID_0825"},
      {"non-hex vid", "USB\\VID_04GD&PID_0825"},
      {"non-hex pid", "USB\\VID_046D&PID_08Z5"},
      {"five-digit pid", "USB\\VID_046D&PID_08250"},
      {"pid cut short", "USB\\VID_046D&PID_08"},
      {"no pid", "USB\\VID_046D"},
      {"separator other than &", "USB\\VID_046D_PID_0825"},
      {"prefix cut short", "USB\\VI"},
      {"space inside", "USB\\VID_046D &PID_0825"},
      {"signed digits", "USB\\VID_+46D&PID_0825"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(ReadUsbHardwareId(c.text).has_value()) << c.name;
  }
}

TEST(IsVideoClassCompatibleId, AcceptsTheVideoClass) {
  // The class number may end the text or be followed by further parts after an ampersand; their
  // values do not matter here.
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"class with subclass and protocol", "USB\\Class_0E&SubClass_01&Prot_00"},
      {"class alone", "USB\\Class_0E"},
      {"other letter case", "usb\\CLASS_0e&SubClass_02"},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(IsVideoClassCompatibleId(c.text)) << c.name;
  }
}

TEST(IsVideoClassCompatibleId, RefusesOtherClasses) {
  // "USB\\Class_0E1" begins with an accepted text, so comparing the prefix alone would wrongly let
  // it through.
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"empty", ""},
      {"mass storage", "USB\\Class_08&SubClass_06&Prot_50"},
      {"composite", "USB\\COMPOSITE"},
      {"a longer class number", "USB\\Class_0E1"},
      {"class cut short", "USB\\Class_0"},
      {"other enumerator", "HID\\Class_0E"},
      {"hardware id", "USB\\VID_046D&PID_0825"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(IsVideoClassCompatibleId(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
