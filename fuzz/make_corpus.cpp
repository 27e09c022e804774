// Writes the fuzzer's seed corpus into the directory given: well-formed files
// of several layouts, the edge cases of the walk and the extraction, and
// each fault the harness can inject, every one as a file of its own.

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/wav.h"

using namespace tamberlo::test;
using tamberlo::fuzz::Earlier;
using tamberlo::fuzz::FuzzSetting;
using tamberlo::fuzz::encodeFuzzInput;
namespace control = tamberlo::fuzz::control;

namespace {

// The data chunk's header last: its data is the extension the harness
// appends, so sizes of several blocks cost the corpus nothing.
std::string bigData(std::uint32_t size) { return riff(fmtChunk() + header("data", size), 36 + size); }

}  // namespace

// Builds the whole table of seeds in memory, then writes it out entry by entry. Each seed joins a
// FuzzSetting and the bytes of a file into one string through encodeFuzzInput, and runOne takes
// that string apart again with decodeFuzzInput, so the two must agree on the encoding. The exit
// status is 2 for a wrong call, 1 at the first seed that fails the check after its write, and 0
// otherwise.
int main(int argc, char** argv) {
  // argc counts the program's own name, so 2 means exactly one directory.
  if (argc != 2) {
    std::fputs("usage: make_corpus DIRECTORY\n", stderr);
    return 2;
  }
  // Every field at its default, so a seed built with it differs from the others only in its file.
  // A const object without an initializer compiles only while the fields of FuzzSetting have
  // defaults of their own.
  const FuzzSetting plain;
  // The sizes written out by hand depend on this chunk's length: a form size of 36 is 4 bytes for
  // WAVE, 24 for this chunk and 8 for an empty data chunk's header. If its length changes, bigData
  // and the seeds with 35, 36 and 37 must follow.
  const std::string fmt = fmtChunk();
  // Carries its 100 bytes of data itself, so it needs no extensions, unlike the files from
  // bigData.
  const std::string small = riff(fmt + chunk("data", pattern(100)));
  // The first string becomes the file's name, so it must be unique: a second entry of the same
  // name would overwrite the first without a word. With bigData, extensions is the data size
  // divided by 16384 and rounded up: 70000 takes 5, since 4 give only 65536. With too few, the
  // chunk would run past the end of the file and the run would stop before the extraction. Form
  // sizes are judged from byte 8: in a file of 44 bytes, 37 reaches 45 and is refused, while 35
  // reaches 43 and passes. Literals holding a zero byte need their explicit length, or they would
  // end at that byte.
  std::vector<std::pair<std::string, std::string>> seeds = {
      // Well-formed layouts.
      {"layout-fmt-data", encodeFuzzInput(plain, small)},
      {"layout-fmt-list-data", encodeFuzzInput(plain, riff(fmt + chunk("LIST", "INFO" + chunk("INAM", "tone")) +
                                                           chunk("data", pattern(64))))},
      {"layout-data-first", encodeFuzzInput(plain, riff(chunk("data", "abcd") + fmt))},
      {"layout-odd-pad", encodeFuzzInput(plain, riff(chunk("odd ", "abc") + chunk("data", "12345") +
                                                     chunk("next", "xy")))},
      {"layout-empty-data", encodeFuzzInput(plain, riff(fmt + chunk("data", "")))},
      {"layout-no-fmt", encodeFuzzInput(plain, riff(chunk("fact", "1234") + chunk("data", "z")))},
      // Sizes at the block edges, the data taken from the extension.
      {"size-32768", encodeFuzzInput({.extensions = 2}, bigData(32768))},
      {"size-32769", encodeFuzzInput({.extensions = 3}, bigData(32769))},
      {"size-65536", encodeFuzzInput({.extensions = 4}, bigData(65536))},
      {"size-several-blocks", encodeFuzzInput({.extensions = 15}, bigData(15 * 16384 - 7))},
      // The walk's edge cases.
      {"edge-empty", encodeFuzzInput(plain, "")},
      {"edge-riff-alone", encodeFuzzInput(plain, "RIFF")},
      {"edge-rifx", encodeFuzzInput(plain, "RIFX" + le32(4) + "WAVE")},
      {"edge-form-size-above", encodeFuzzInput(plain, riff(fmt + chunk("data", ""), 37))},
      {"edge-form-size-below", encodeFuzzInput(plain, riff(fmt + chunk("data", ""), 35))},
      {"edge-form-size-max", encodeFuzzInput(plain, "RIFF" + le32(0xFFFFFFFF) + "WAVE")},
      {"edge-chunk-7fffffff", encodeFuzzInput(plain, riff(header("LIST", 0x7FFFFFFF) + "abc"))},
      {"edge-chunk-80000000", encodeFuzzInput(plain, riff(header("LIST", 0x80000000) + "abc"))},
      {"edge-chunk-ffffffff", encodeFuzzInput(plain, riff(header("data", 0xFFFFFFFF) + "abc"))},
      {"edge-chunk-one-over", encodeFuzzInput(plain, riff(header("LIST", 5) + "abcd"))},
      {"edge-odd-at-end", encodeFuzzInput(plain, riff(chunk("odd ", "abc", false)))},
      {"edge-trailing-3", encodeFuzzInput(plain, riff(fmt + "xyz"))},
      {"edge-data-at-end", encodeFuzzInput(plain, riff(fmt + "data"))},
      {"edge-trailing-6", encodeFuzzInput(plain, riff(fmt + "LIST" + std::string("\x00\x01", 2)))},
      {"edge-data-capitals", encodeFuzzInput(plain, riff(chunk("DATA", "abcd") + chunk("data", "")))},
      {"edge-raw-ids", encodeFuzzInput(plain, riff(chunk(std::string("\0\n\r\x1b", 4), "") +
                                                   chunk("\x07\x08\x09\xff", "") + chunk("data", "")))},
      {"edge-no-data", encodeFuzzInput(plain, riff(fmt))},
      // As a writer to a pipe leaves it: sizes of 0 and the audio behind.
      {"edge-streamed-empty-data", encodeFuzzInput(plain, riff(fmt + chunk("data", ""), 36) + pattern(100))},
      {"edge-streamed-form-size-0", encodeFuzzInput(plain, riff(fmt + chunk("data", ""), 0) + pattern(3))},
      {"edge-empty-data-then-list", encodeFuzzInput(plain, riff(fmt + chunk("data", "") + chunk("LIST", "abcd")))},
      // Each fault, on a run of several blocks.
      {"fault-open", encodeFuzzInput({.flags = control::failOpen, .extensions = 5}, bigData(70000))},
      {"fault-create", encodeFuzzInput({.flags = control::failCreate, .extensions = 5}, bigData(70000))},
      {"fault-close", encodeFuzzInput({.flags = control::failClose, .extensions = 5}, bigData(70000))},
      {"fault-read", encodeFuzzInput({.flags = control::limitReads, .readFraction = 128, .extensions = 5},
                                     bigData(70000))},
      {"fault-read-in-header", encodeFuzzInput({.flags = control::limitReads, .readFraction = 40}, small)},
      // Cut after the first byte of a data size of 256: read as 0, it would
      // pass for an empty data chunk.
      {"fault-read-in-data-size",
       encodeFuzzInput({.flags = control::limitReads, .readFraction = 35}, riff(fmt + chunk("data", pattern(256))))},
      {"fault-write", encodeFuzzInput({.flags = control::limitWrites, .writeFraction = 128, .extensions = 5},
                                      bigData(70000))},
      {"fault-write-remove", encodeFuzzInput({.flags = control::limitWrites | control::failRemove,
                                              .writeFraction = 200, .extensions = 5},
                                             bigData(70000))},
      {"fault-publish", encodeFuzzInput({.extensions = 5, .failPublish = true}, bigData(70000))},
      {"fault-console", encodeFuzzInput({.flags = control::consoleMode, .extensions = 5}, bigData(70000))},
      {"fault-failing-output", encodeFuzzInput({.flags = control::failingOutput}, small)},
      {"earlier-file", encodeFuzzInput({.earlier = Earlier::file}, small)},
      {"earlier-file-broken-input", encodeFuzzInput({.earlier = Earlier::file}, "RIFX" + le32(4) + "WAVE")},
      {"earlier-file-create-fails", encodeFuzzInput({.flags = control::failCreate, .earlier = Earlier::file}, small)},
      {"earlier-file-unremovable", encodeFuzzInput({.flags = control::failRemove, .earlier = Earlier::file}, small)},
      {"earlier-directory", encodeFuzzInput({.earlier = Earlier::directory}, small)},
      {"earlier-special", encodeFuzzInput({.earlier = Earlier::special}, small)},
      {"earlier-special-unremovable", encodeFuzzInput({.flags = control::failRemove, .earlier = Earlier::special},
                                                      small)},
      {"earlier-input-itself", encodeFuzzInput({.earlier = Earlier::inputItself}, small)},
  };
  for (const auto& [name, bytes] : seeds) {
    // Binary mode keeps a byte 10, as in edge-raw-ids, from being widened to two on Windows. A
    // repeated run replaces the seeds of the same names but deletes nothing else, so a seed taken
    // out of the table stays in the directory, and the replay program still runs it, until it is
    // removed by hand.
    std::ofstream file(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
    // The length is passed explicitly because seeds contain zero bytes.
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ofstream creates no directory, so a missing one shows here: the failed open leaves the
    // stream in error and the write does nothing. Seeds written before the failure stay.
    if (!file) return 1;
  }
  return 0;
}
