// The invoke key: a per-process secret that the page scripts attach to every
// bridge request, so that the shell can tell its own scripts' requests from
// anything else that reaches the `ipc` scheme or message handler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/expected.h"

namespace brelq::bridge {

// Number of random bytes behind a key, and the length of its Z85 text.
inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;

// Fills the whole span with cryptographically random bytes, or says why it
// could not.
using RandomSource = std::function<Status<>(std::span<std::uint8_t>)>;

// The operating system's random source: the getrandom system call, or, on a
// kernel without it, /dev/urandom once /dev/random has become readable (the
// pool is then initialised).
Status<> system_random(std::span<std::uint8_t> out);

// The key text for the given bytes (20 Z85 characters).
std::string invoke_key_from_bytes(std::span<const std::uint8_t, kInvokeKeyBytes> bytes);

// Draws a fresh key. Every call draws again: use process_invoke_key() for the
// key that the shell's pages carry.
Expected<std::string> draw_invoke_key(const RandomSource& random = system_random);

// The key of this process, drawn on the first call (thread-safe) and the same
// for every later call and every web view. A failure is kept too: start-up
// checks the result before any window exists and ends the process with a
// fault report when it holds an error. The reference stays valid until exit.
const Expected<std::string>& process_invoke_key();

}  // namespace brelq::bridge
