// doc/batch.md's recipe, as written there, that turns tamberlo-batch's JSON
// lines into ffmpeg and aplay command lines: run on files that sox, ffmpeg
// and libsndfile write at run time in each PCM, float, A-law and mu-law
// format they write (and the coded ones, which must name no raw format),
// on the corpus and on fixtures of odd layouts. ffmpeg must decode each
// stripped file to the same samples as it decodes from the WAVE file, and
// aplay must be set up as it is for the WAVE file and be given the same
// bytes.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/batch_tool.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

ToolRun shell(const std::string& script, const std::string& dir) {
  ToolOptions options = in(dir);
  options.command = {"sh", "-c", script};
  return runTool({}, options);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands of the first sh block of the section, the tamberlo-batch
// line, which the test runs its own way, left out.
std::string recipe() {
  const std::string doc = readFile(std::string(TAMBERLO_SOURCE_DIR) + "/doc/batch.md");
  std::size_t section = doc.find("## What a script needs to play the output back");
  std::size_t start = doc.find("```sh\n", section);
  std::size_t end = doc.find("```\n", start + 6);
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
  std::string block = doc.substr(start + 6, end - start - 6);
  std::size_t firstLine = block.find('\n');
  EXPECT_TRUE(block.starts_with("tamberlo-batch -q --json *.wav > strip.jsonl")) << block;
  return block.substr(firstLine + 1);
}

// A fixture of the project's own: its WAVE bytes, and a plain WAVE of the
// same data in the form every player reads, for those that ffmpeg or aplay
// read otherwise (or not at all) from the odd one.
struct OwnFixture {
  std::string name;
  std::string wave;
  std::string twin;  // empty: the WAVE file itself is the reference
};

std::string fields(std::uint16_t tag, std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits) {
  return le16(tag) + le16(channels) + le32(8000) + le32(8000U * blockAlign) + le16(blockAlign) + le16(bits);
}

std::string extensible(std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits, std::uint16_t valid,
                       std::uint32_t subTag) {
  return fields(0xFFFE, channels, blockAlign, bits) + le16(22) + le16(valid) + le32(channels == 1 ? 4 : 3) +
         le32(subTag) + std::string("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
}

std::vector<OwnFixture> ownFixtures() {
  const std::string data = pattern(960, 7);
  // Samples whose low bits are 0 below the valid ones, as a writer leaves them.
  std::string high24 = data, high20 = data.substr(0, 960), high12 = data;
  for (std::size_t i = 0; i < high24.size(); i += 4) high24[i] = 0;
  for (std::size_t i = 0; i < high20.size(); i += 3) high20[i] = static_cast<char>(high20[i] & 0xF0);
  for (std::size_t i = 0; i < high12.size(); i += 2) high12[i] = static_cast<char>(high12[i] & 0xF0);
  auto wave = [](const std::string& format, const std::string& bytes) {
    return riff(chunk("fmt ", format) + chunk("data", bytes));
  };
  return {
      {"own-ibm-mulaw", wave(fields(0x101, 1, 1, 8), data), wave(fields(7, 1, 1, 8), data)},
      {"own-ibm-alaw", wave(fields(0x102, 2, 2, 8), data), wave(fields(6, 2, 2, 8), data)},
      {"own-ext-alaw", wave(extensible(1, 1, 8, 8, 6), data), wave(fields(6, 1, 1, 8), data)},
      {"own-ext-mulaw", wave(extensible(1, 1, 8, 8, 7), data), wave(fields(7, 1, 1, 8), data)},
      {"own-ext-ibm-mulaw", wave(extensible(1, 1, 8, 8, 0x101), data), wave(fields(7, 1, 1, 8), data)},
      {"own-ext-float64", wave(extensible(1, 8, 64, 64, 3), pattern(960, 8)), ""},
      {"own-ext-24-in-32", wave(extensible(2, 8, 32, 24, 1), high24), wave(fields(1, 2, 8, 32), high24)},
      {"own-pcm-24-in-4", wave(fields(1, 2, 8, 24), high24), wave(fields(1, 2, 8, 32), high24)},
      {"own-ext-0-bits-32-valid", wave(extensible(2, 8, 0, 32, 1), data), wave(fields(1, 2, 8, 32), data)},
      {"own-ext-20-in-24", wave(extensible(2, 6, 24, 20, 1), high20), ""},
      {"own-ext-12-in-16", wave(extensible(1, 2, 16, 12, 1), high12), ""},
      {"own-pcm-5-in-8", wave(fields(1, 1, 1, 5), data), wave(fields(1, 1, 1, 8), data)},
      {"own-waveformat-14", wave(fields(1, 2, 4, 16).substr(0, 14), data), wave(fields(1, 2, 4, 16), data)},
      {"own-format-after-data",
       riff(chunk("data", data) + chunk("LIST", "INFOx") + chunk("fmt ", fields(1, 2, 4, 16))),
       wave(fields(1, 2, 4, 16), data)},
      {"own-14-then-16", riff(chunk("fmt ", fields(1, 1, 2, 16).substr(0, 14)) + chunk("fmt ", fields(1, 1, 1, 8)) +
                              chunk("data", data)),
       wave(fields(1, 1, 2, 16), data)},
  };
}

struct Made {
  std::string producer, format, name;
  bool coded = false;  // a coded form, which must name no raw format
};

TEST(Playback, TheRecipesCommandsReadEachStrippedFileAsTheWaveFile) {
  ToolRun missing = shell("for p in ffmpeg sox sndfile-convert jq aplay; do command -v $p >/dev/null || printf '%s ' $p; done", ".");
  if (!missing.out.empty()) {
    const std::string why = "missing " + missing.out + "(Debian packages ffmpeg, sox, sndfile-programs, jq, alsa-utils)";
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
    GTEST_SKIP() << why;
  }
  TempDir dir;
  const std::string src = "-f lavfi -i 'aevalsrc=0.9*sin(440*2*PI*t)|0.6*sin(660*2*PI*t)+0.3*sin(99*t):s=8000:d=0.06'";
  const std::string six = "-f lavfi -i 'aevalsrc=sin(100*t)|sin(200*t)|sin(300*t)|sin(400*t)|sin(500*t)|sin(600*t):"
                          "s=8000:d=0.03'";
  ASSERT_EQ(shell("ffmpeg -nostdin -v error " + src + " -c:a pcm_f64le src.wav && ffmpeg -nostdin -v error " + six +
                      " -c:a pcm_f64le src6.wav && ffmpeg -nostdin -v error -i src.wav -ac 1 -c:a pcm_f64le src1.wav",
                  dir.path())
                .status,
            0);
  std::vector<Made> made;
  std::string script;
  auto make = [&](const std::string& producer, const std::string& format, const std::string& command, bool coded) {
    const std::string name = producer + "-" + format + ".wav";
    std::string line = command;
    for (std::size_t at; (at = line.find("OUT")) != std::string::npos;) line.replace(at, 3, name);
    script += line + " || echo " + name + " >> failed\n";
    made.push_back({producer, format, name, coded});
  };
  const struct {
    const char *format, *sox, *ffmpeg, *sndfile;
    bool coded;
  } formats[] = {
      {"u8", "-e unsigned -b 8", "pcm_u8", "-pcmu8", false},
      {"s16", "-e signed -b 16", "pcm_s16le", "-pcm16", false},
      {"s24", "-e signed -b 24", "pcm_s24le", "-pcm24", false},
      {"s32", "-e signed -b 32", "pcm_s32le", "-pcm32", false},
      {"s64", nullptr, "pcm_s64le", nullptr, false},
      {"f32", "-e floating-point -b 32", "pcm_f32le", "-float32", false},
      {"f64", "-e floating-point -b 64", "pcm_f64le", "-float64", false},
      {"alaw", "-e a-law", "pcm_alaw", "-alaw", false},
      {"mulaw", "-e u-law", "pcm_mulaw", "-ulaw", false},
      {"ima-adpcm", "-e ima-adpcm", "adpcm_ima_wav", "-ima-adpcm", true},
      {"ms-adpcm", "-e ms-adpcm", "adpcm_ms", "-ms-adpcm", true},
      {"gsm", "-e gsm-full-rate", nullptr, "-gsm610", true},
  };
  for (const auto& f : formats) {
    if (f.sox) make("sox", f.format, std::string("sox -V1 src.wav ") + f.sox + " OUT", f.coded);
    if (f.ffmpeg) make("ffmpeg", f.format, std::string("ffmpeg -nostdin -v error -i src.wav -c:a ") + f.ffmpeg + " OUT", f.coded);
    // libsndfile writes GSM 6.10 in one channel only.
    if (f.sndfile) {
      make("libsndfile", f.format,
           std::string("sndfile-convert ") + f.sndfile + (f.format == std::string("gsm") ? " src1.wav OUT" : " src.wav OUT"),
           f.coded);
    }
  }
  // The extensible form, with a channel mask: six channels, and libsndfile's WAVEX.
  make("sox", "s24-6ch", "sox -V1 src6.wav -e signed -b 24 OUT", false);
  make("ffmpeg", "s16-6ch", "ffmpeg -nostdin -v error -i src6.wav -c:a pcm_s16le OUT", false);
  make("ffmpeg", "f32-6ch", "ffmpeg -nostdin -v error -i src6.wav -c:a pcm_f32le OUT", false);
  for (const char* f : {"-pcmu8", "-pcm16", "-pcm24", "-pcm32", "-float32", "-float64", "-ulaw", "-alaw"}) {
    const std::string format = std::string("wavex") + f;
    made.push_back({"libsndfile", format, "libsndfile-" + format + ".wav"});
    script += std::string("sndfile-convert ") + f + " src.wav x.wavex && mv x.wavex " + made.back().name +
              " || echo " + made.back().name + " >> failed\n";
  }
  ToolRun producing = shell(script, dir.path());
  ASSERT_EQ(producing.status, 0) << producing.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "failed")) << readFile(dir / "failed");

  // The corpus's files and the sample, and the fixtures of odd layouts.
  std::map<std::string, std::string> twins;
  for (const std::string& entry : entriesOf(std::string(TAMBERLO_SOURCE_DIR) + "/tests/corpus")) {
    if (!entry.ends_with(".wav")) continue;
    writeFile(dir / ("corpus-" + entry), readFile(std::string(TAMBERLO_SOURCE_DIR) + "/tests/corpus/" + entry));
    made.push_back({"corpus", entry, "corpus-" + entry});
  }
  writeFile(dir / "example-sample.wav", readFile(std::string(TAMBERLO_SOURCE_DIR) + "/examples/sample.wav"));
  made.push_back({"examples", "sample.wav", "example-sample.wav"});
  for (const OwnFixture& own : ownFixtures()) {
    writeFile(dir / (own.name + ".wav"), own.wave);
    if (!own.twin.empty()) {
      writeFile(dir / (own.name + ".twin"), own.twin);
      twins[own.name + ".wav"] = own.name + ".twin";
    }
    made.push_back({"own", own.name.substr(4), own.name + ".wav"});
  }

  std::vector<std::string> args = {"-q", "-j1", "--json"};
  for (const Made& m : made) args.push_back(m.name);
  ToolOptions options = in(dir.path());
  options.stdoutPath = dir / "strip.jsonl";
  runBatch(args, options);
  const std::string commands = recipe();
  ASSERT_FALSE(commands.empty()) << "doc/batch.md has no recipe to run";
  ToolRun recipeRun = shell(commands, dir.path());
  ASSERT_EQ(recipeRun.status, 0) << recipeRun.err;
  std::map<std::string, std::string> ffmpegLines, aplayLines;
  for (const std::string& line : linesOf(recipeRun.out)) {
    std::size_t quote = line.rfind(" '");
    ASSERT_NE(quote, std::string::npos) << line;
    std::string output = line.substr(quote + 2, line.size() - quote - 3);
    (line.starts_with("ffmpeg ") ? ffmpegLines : aplayLines)[output] = line;
  }

  std::ostringstream table;
  table << "producer | format | ffmpeg -f | aplay -f | match\n";
  for (const Made& m : made) {
    const std::string output = m.name + ".stripped";
    if (!std::filesystem::exists(dir / output)) {
      EXPECT_TRUE(m.producer == "corpus") << m.name << " was not stripped";
      continue;
    }
    const std::string reference = twins.count(m.name) ? twins[m.name] : m.name;
    std::string ffmpegFormat = "-", aplayFormat = "-", match = "no raw format";
    if (!ffmpegLines.count(output)) {
      ToolRun reason = shell("jq -r 'select(.output == \"" + output + "\") | .format.raw_reason' strip.jsonl", dir.path());
      EXPECT_TRUE(m.coded || m.format == "s64") << m.name << " names no raw format: " << reason.out;
      match += " (" + reason.out.substr(0, reason.out.size() - 1) + ")";
    } else {
      const std::string& line = ffmpegLines[output];
      ffmpegFormat = line.substr(10, line.find(' ', 10) - 10);
      ToolRun decoded = shell("rm -f stripped.f64 wave.f64; ffmpeg() { command ffmpeg -nostdin -v error \"$@\"; }; " + line + " -f f64le stripped.f64"
                              " -y && ffmpeg -i '" + reference + "' -f f64le wave.f64 -y",
                              dir.path());
      EXPECT_EQ(decoded.status, 0) << m.name << ": " << decoded.err;
      const std::string fromStripped = readFile(dir / "stripped.f64"), fromWave = readFile(dir / "wave.f64");
      // Only an empty data chunk decodes to nothing.
      const bool empty = readFile(dir / output).empty();
      EXPECT_EQ(fromWave.empty(), empty) << m.name;
      EXPECT_TRUE(fromStripped == fromWave) << m.name << ": " << line << " decodes " << fromStripped.size()
                                            << " bytes, the WAVE file " << fromWave.size();
      match = fromStripped == fromWave && fromWave.empty() == empty ? "yes" : "NO";
      if (empty) match += " (no data)";
      if (reference != m.name) match += " (against the plain twin)";
    }
    if (aplayLines.count(output)) {
      const std::string& line = aplayLines[output];
      aplayFormat = line.substr(16, line.find(' ', 16) - 16);
      // aplay's setup for the raw file and for the WAVE file, and the bytes it
      // hands on, through ALSA's file plugin in front of the null device.
      ToolRun played = shell("rm -f raw.out wave.out; aplay() { command aplay -v -D file:raw.out,raw \"$@\" 2>&1 | grep -E '^  (format|channels|rate) ' | sort -u; }; " +
                                 line + " > raw.setup && command aplay -v -D file:wave.out,raw '" + reference +
                                 "' 2>&1 | grep -E '^  (format|channels|rate) ' | sort -u > wave.setup",
                             dir.path());
      EXPECT_EQ(played.status, 0) << m.name << ": " << played.err;
      const std::string rawSetup = readFile(dir / "raw.setup"), waveSetup = readFile(dir / "wave.setup");
      EXPECT_NE(rawSetup.find("  format       : " + aplayFormat + "\n"), std::string::npos) << m.name << ": " << line;
      if (waveSetup.empty()) {
        // aplay plays no WAVE file of A-law, mu-law or 64-bit samples: the
        // raw file's bytes reach the device as they are, the last period
        // filled out.
        EXPECT_TRUE(aplayFormat == "FLOAT64_LE" || aplayFormat == "A_LAW" || aplayFormat == "MU_LAW")
            << m.name << ": aplay cannot play the WAVE file";
        EXPECT_TRUE(readFile(dir / "raw.out").starts_with(readFile(dir / output))) << m.name << ": " << line;
        aplayFormat += " (aplay plays no such WAVE file)";
      } else {
        EXPECT_EQ(rawSetup, waveSetup) << m.name << ": " << line;
        // Given no data at all, aplay plays a period of silence of a raw
        // file and nothing of a WAVE file.
        if (!readFile(dir / output).empty()) {
          EXPECT_TRUE(readFile(dir / "raw.out") == readFile(dir / "wave.out")) << m.name << ": " << line;
        }
      }
    }
    table << m.producer << " | " << m.format << " | " << ffmpegFormat << " | " << aplayFormat << " | " << match << "\n";
  }
  std::cout << table.str();
}

}  // namespace
}  // namespace tamberlo::test
