#pragma once
// Result codes of the automation layer. Members report failure through these codes,
// never through exceptions. Negative values are failures; 0 and 1 are successes.

#include <cstdint>

namespace r41::automation {

using HResult = std::int32_t;

constexpr HResult makeResult(std::uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;  // success, "no" (for example: a library cannot be unloaded)

inline constexpr HResult kNotImplemented = makeResult(0x80004001);
inline constexpr HResult kPointer = makeResult(0x80004003);            // a required out pointer was null
inline constexpr HResult kFail = makeResult(0x80004005);
inline constexpr HResult kInvalidArgument = makeResult(0x80070057);

// Invoking members
inline constexpr HResult kMemberNotFound = makeResult(0x80020003);     // no member with that id and kind
inline constexpr HResult kTypeMismatch = makeResult(0x80020005);       // an argument of the wrong type
inline constexpr HResult kUnknownName = makeResult(0x80020006);        // idOfName: no such name
inline constexpr HResult kException = makeResult(0x80020009);          // the member threw (caught at the boundary)
inline constexpr HResult kOverflow = makeResult(0x8002000A);           // a number does not fit the parameter
inline constexpr HResult kBadParamCount = makeResult(0x8002000E);      // wrong number of arguments
inline constexpr HResult kWrongThread = makeResult(0x8001010E);        // called or fired off the host thread

// Events (the same number as kSelfRegTypeLibrary: the two never meet in one call)
inline constexpr HResult kNoConnection = makeResult(0x80040200);       // disconnect: unknown cookie

// Classes and libraries
inline constexpr HResult kClassNotAvailable = makeResult(0x80040111);  // the library has no such class
inline constexpr HResult kClassNotRegistered = makeResult(0x80040154); // the registry has no such class
inline constexpr HResult kBadClassString = makeResult(0x800401F3);     // not a class id nor a known programmatic id
inline constexpr HResult kLibraryNotFound = makeResult(0x800401F8);    // the registered library cannot be loaded
inline constexpr HResult kErrorInLibrary = makeResult(0x800401F9);     // the library lacks an entry point

// Self-registration entry points
inline constexpr HResult kSelfRegTypeLibrary = makeResult(0x80040200); // registering the type library failed
inline constexpr HResult kSelfRegClass = makeResult(0x80040201);       // registering a class failed

constexpr bool succeeded(HResult hr) { return hr >= 0; }
constexpr bool failed(HResult hr) { return hr < 0; }

}  // namespace r41::automation
