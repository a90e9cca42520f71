#pragma once
// The I/O control codes of the Sarnic driver and its device names, as user mode
// sees them. Every code is CTL_CODE(0x8000, function, METHOD_BUFFERED, FILE_ANY_ACCESS).

#include <cstdint>

namespace sarnic {

constexpr std::uint32_t QuillonCode(std::uint32_t function) { return (0x8000u << 16) | (function << 2); }

constexpr std::uint32_t IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR = QuillonCode(0x800);  // 0x80002000
constexpr std::uint32_t IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR = QuillonCode(0x801);  // 0x80002004
constexpr std::uint32_t IOCTL_QUILLON_SELECT_PIPES = QuillonCode(0x802);           // 0x80002008
constexpr std::uint32_t IOCTL_QUILLON_RESET_PIPE = QuillonCode(0x803);             // 0x8000200C
constexpr std::uint32_t IOCTL_QUILLON_VENDOR_REQUEST = QuillonCode(0x804);         // 0x80002010
constexpr std::uint32_t IOCTL_QUILLON_GET_STRING_DESCRIPTOR = QuillonCode(0x805);  // 0x80002014

constexpr int MAX_PIPES = 30;

// Per-pipe transfers: pipe index 0 to 29.
constexpr std::uint32_t IOCTL_QUILLON_READ_PIPE(int pipe) { return QuillonCode(0x806 + static_cast<std::uint32_t>(pipe)); }
constexpr std::uint32_t IOCTL_QUILLON_WRITE_PIPE(int pipe) { return QuillonCode(0x824 + static_cast<std::uint32_t>(pipe)); }

static_assert(IOCTL_QUILLON_READ_PIPE(0) == 0x80002018u && IOCTL_QUILLON_READ_PIPE(29) == 0x8000208Cu);
static_assert(IOCTL_QUILLON_WRITE_PIPE(0) == 0x80002090u && IOCTL_QUILLON_WRITE_PIPE(29) == 0x80002104u);

// Names: instance n is "\Device\Quillon<n>", its link "\DosDevices\Quillon<n>",
// opened from user mode as "\\.\Quillon<n>".
constexpr const char16_t* kLinkName = u"Quillon";
constexpr int kMaxInstances = 128;

}  // namespace sarnic
