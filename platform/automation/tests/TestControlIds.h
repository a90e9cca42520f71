#pragma once
// Identity and member ids of the tests' own control library.

#include "automation/Guid.h"

namespace test_control {

using r41::automation::Guid;

inline constexpr Guid kTypeLibraryId = Guid::literal("{7D4B2A10-3C5E-4F61-9A7B-1C2D3E4F5A61}");
inline constexpr Guid kClassId = Guid::literal("{7D4B2A11-3C5E-4F61-9A7B-1C2D3E4F5A61}");
inline constexpr Guid kPageClassId = Guid::literal("{7D4B2A12-3C5E-4F61-9A7B-1C2D3E4F5A61}");
inline constexpr const char* kProgId = "R41TEST.TestCtrl.1";
inline constexpr const char* kPageProgId = "R41TEST.TestPage.1";

enum Member : int {
    kShortValue = 1,     // property Int16
    kLongValue = 2,      // property Int32
    kDoubleValue = 3,    // property Double
    kFlag = 4,           // property Bool
    kText = 5,           // property String
    kVersion = 6,        // read-only property String
    kEcho16 = 7,         // (Int16) -> Int16
    kAdd32 = 8,          // (Int32, Int32) -> Int32
    kScale = 9,          // (Double, Double) -> Double
    kNegate = 10,        // (Bool) -> Bool
    kConcat = 11,        // (String, String) -> String
    kReadInto = 12,      // (StringRef, Int32) -> Int32: copies "payload" in place
    kReplace = 13,       // (StringRef): replaces the caller's string by "replaced"
    kFire = 14,          // (Int16 count): fires Ping count times, then Report
    kThrow = 15,         // (): throws
    kFireFromWorker = 16,  // () -> Int32: result of firing Ping from another thread
    kIsModified = 17,    // () -> Bool
    kBump = 18,          // (Int16Ref, Int32Ref, DoubleRef): adds 1 to each
    kAboutBox = -552,    // ()
};

enum Event : int {
    kPing = 1,    // no arguments
    kReport = 2,  // (Int32 value, StringRef text): the control returns what the sink wrote
};

}  // namespace test_control
