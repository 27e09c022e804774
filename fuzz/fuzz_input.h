#pragma once

// How the fuzzer's bytes become one run: four leading bytes choose the
// faults, the rest is the input file. The seed corpus is written with
// encodeFuzzInput, so that both sides read the bytes the same way.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"
#include "platform/memory/file_system.h"

namespace tamberlo::fuzz {

// What stands at the output name before the run.
enum class Earlier : std::uint8_t { none, file, directory, special, inputItself };

// The file may be lengthened by whole pieces of this size, so that a chunk
// size of a few blocks can fit without the fuzzer having to grow the input.
inline constexpr std::size_t extensionPiece = 16384;

struct FuzzInput {
  Bytes file;
  MemoryFaults faults;
  Earlier earlier = Earlier::none;
  bool consoleMode = false;
  bool failingOutput = false;
};

// Control byte 0, bit by bit; byte 3 holds the earlier entry in its bits 0
// to 2, failPublish in bit 3 and the extensions in its high half.
namespace control {
inline constexpr std::uint8_t failOpen = 1, failCreate = 2, failClose = 4, failRemove = 8,
                              consoleMode = 16, failingOutput = 32, limitReads = 64, limitWrites = 128;
inline constexpr std::uint8_t failPublish = 8;
}

struct FuzzSetting {
  std::uint8_t flags = 0;
  std::uint8_t readFraction = 0;   // of the file's length, in 256ths
  std::uint8_t writeFraction = 0;  // of the file's length, in 256ths
  Earlier earlier = Earlier::none;
  std::uint8_t extensions = 0;  // 0 to 15 pieces appended to the file
  bool failPublish = false;
};

inline Bytes encodeFuzzInput(const FuzzSetting& s, BytesView file) {
  Bytes bytes;
  bytes.push_back(static_cast<char>(s.flags));
  bytes.push_back(static_cast<char>(s.readFraction));
  bytes.push_back(static_cast<char>(s.writeFraction));
  bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(s.earlier) | (s.failPublish ? control::failPublish : 0) |
                                    (s.extensions << 4)));
  bytes.append(file);
  return bytes;
}

inline FuzzInput decodeFuzzInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t c[4] = {};
  std::size_t taken = size < 4 ? size : 4;
  for (std::size_t i = 0; i < taken; ++i) c[i] = data[i];
  FuzzInput in;
  in.file.assign(reinterpret_cast<const char*>(data) + taken, size - taken);
  // Bytes that differ from place to place, so that a misplaced copy shows.
  static const Bytes extension = [] {
    Bytes bytes(15 * extensionPiece, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31) ^ (i >> 9));
    return bytes;
  }();
  in.file.append(extension, 0, (c[3] >> 4) * extensionPiece);
  const std::uint64_t length = in.file.size();
  // Each fault with an error number a real system gives at that call.
  in.faults.failOpenForReading = (c[0] & control::failOpen) ? EACCES : 0;
  in.faults.failCreate = (c[0] & control::failCreate) ? EMFILE : 0;
  in.faults.failClose = (c[0] & control::failClose) ? EIO : 0;
  in.faults.failRemove = (c[0] & control::failRemove) ? EPERM : 0;
  in.faults.failPublish = (c[3] & control::failPublish) ? EACCES : 0;
  in.consoleMode = c[0] & control::consoleMode;
  in.failingOutput = c[0] & control::failingOutput;
  if (c[0] & control::limitReads) in.faults.readableUpTo = length * c[1] / 256;
  if (c[0] & control::limitWrites) in.faults.writableUpTo = length * c[2] / 256;
  std::uint8_t earlier = c[3] & 7;
  in.earlier = earlier <= 4 ? static_cast<Earlier>(earlier) : Earlier::none;
  return in;
}

}  // namespace tamberlo::fuzz
