// Shared pieces of the tests that run ZU, the modules and MIDGESFX: a scratch folder with
// archives in it, ZU runs there, and checks of extracted files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "codec/huffman_encoder.h"
#include "tests/support/archive_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez::sfx_e2e {

using testing::ArchiveBuilder;
using testing::ArchiveImage;
using testing::ProgramRun;
using testing::ScratchDir;

inline constexpr uint32_t kDate = (uint32_t(2021 - 1980) << 25) | (5u << 21) | (17u << 16) |
                                  (13u << 11) | (45u << 5) | (30u / 2);

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<uint8_t> Pseudo(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t((seed >> 16) % 7 == 0 ? seed >> 24 : 'a' + (i / 13) % 26);
  }
  return v;
}

inline time_t HostTime(uint32_t dos) {
  tm t = {};
  t.tm_year = int(dos >> 25) + 80;
  t.tm_mon = int((dos >> 21) & 15) - 1;
  t.tm_mday = int((dos >> 16) & 31);
  t.tm_hour = int((dos >> 11) & 31);
  t.tm_min = int((dos >> 5) & 63);
  t.tm_sec = int(dos & 31) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The members every module must extract: stored, packed in a folder, read-only text.
struct Member {
  std::string name;
  std::vector<uint8_t> data;
  uint16_t attributes;
};

inline std::vector<Member> SampleMembers() {
  return {{"PLAIN.TXT", Text("stored as it is\r\n"), 0x20},
          {"DOCS\\PACKED.BIN", Pseudo(70000, 7), 0x20},
          {"DOCS\\DEEP\\RO.TXT", Pseudo(3000, 9), 0x21}};
}

inline ArchiveBuilder SampleArchive(const std::vector<Member>& members) {
  ArchiveBuilder b;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (i == 0) {
      b.Stored(m.name, m.data);
    } else {
      b.Encoded(m.name, uint8_t(i), HuffmanEncode(m.data, int(i)), m.data);
    }
    b.Date(kDate).Attributes(m.attributes);
    if (m.attributes & 1) b.Comment("only the owner may change it");
  }
  return b;
}

// A volume set whose names come round: every part of one member continues on the next
// volume, the last too. The parts behind the first are written as stem.K01 to stem.K99 and
// stem.K00 (after K00 the names start again at K01); each part holds part_size bytes. The
// first volume is returned for the caller to write (as stem.KEZ, or behind a module).
inline ArchiveImage CircularSet(const ScratchDir& dir, const std::string& stem, size_t part_size) {
  std::vector<uint8_t> data = Pseudo(101 * part_size, 5);
  std::vector<ArchiveBuilder> set =
      testing::VolumeSet("ROUND.BIN", data, std::vector<size_t>(101, part_size));
  set.back().With([](HeaderFields& f) { f.flags |= 0x04; });
  for (int i = 1; i <= 100; ++i) {
    char name[16];
    snprintf(name, sizeof name, ".K%02d", i % 100);
    dir.Write(stem + name, set[size_t(i)].Build().span());
  }
  return set[0].Build();
}

// Runs a program over a circular set of parts of 1 byte and of 0 bytes (written as stem.KEZ
// or behind a module by write_first) with /l, /t and /x: each run ends with the error, soon,
// and leaves nothing extracted.
inline void ExpectCircularSetsEnd(const ScratchDir& dir, const std::string& stem,
                                  const std::function<void(const ArchiveImage&)>& write_first,
                                  const std::function<ProgramRun(const char* command)>& run) {
  const struct {
    size_t part;
    const char* message;
  } sets[] = {{1, "stands twice in the volume set"}, {0, "continued parts without data"}};
  for (const auto& set : sets) {
    write_first(CircularSet(dir, stem, set.part));
    for (const char* command : {"-l", "-t", "-x"}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(set.part));
      ProgramRun r = run(command);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.err.find(set.message), std::string::npos) << r.err;
      EXPECT_LT(r.out.size(), 50000u);
      EXPECT_FALSE(dir.Exists("OUT/ROUND.BIN"));
    }
  }
}

class SfxTest : public ::testing::Test {
 protected:
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = "", const std::vector<std::string>& env = {}) {
    return testing::RunProgram(program, args, dir.path(), {}, env, input);
  }
  ProgramRun Zu(const std::vector<std::string>& args, const std::string& input = "") {
    return Run(testing::BuiltProgram("ZU.EXE"), args, input);
  }
  // Writes the archive as MY.KEZ and makes MY.EXE of it with the module letter.
  std::string MakeSfx(const std::string& letter, const ArchiveImage& archive,
                      const std::string& extra = "") {
    dir.Write("MY.KEZ", archive.span());
    ProgramRun r = Zu({"-s" + letter + extra, "-y", "MY.KEZ"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return dir.Host("MY.EXE");
  }
  // The archive made into MY.EXE, then damaged by edit as if the damage had been in the
  // archive: offsets behind the main header count from the end, which a module and an
  // installation routine in front do not move.
  std::string Damaged(const std::string& made, const ArchiveImage& archive,
                      const std::function<void(ArchiveImage&)>& edit) {
    std::vector<uint8_t> exe = dir.Read("MY.EXE");
    ArchiveImage changed = archive;
    edit(changed);
    size_t keep = exe.size() - archive.bytes.size();  // bytes in front of the first member
    size_t first = archive.members.empty() ? archive.end_marker : archive.members[0].header;
    keep += first;
    std::vector<uint8_t> out(exe.begin(), exe.begin() + long(keep));
    out.insert(out.end(), changed.bytes.begin() + long(first), changed.bytes.end());
    dir.Write("MY.EXE", out);
    chmod(made.c_str(), 0755);
    return made;
  }
  // Each member in folder (relative to the scratch folder), with its date and attributes.
  void ExpectExtracted(const std::vector<Member>& members, const std::string& folder,
                       bool with_paths = true) {
    for (const Member& m : members) {
      std::string name = m.name;
      for (char& c : name)
        if (c == '\\') c = '/';
      if (!with_paths) name = name.substr(name.rfind('/') + 1);
      std::string path = folder.empty() ? name : folder + "/" + name;
      EXPECT_EQ(dir.Read(path), m.data) << path;
      struct stat st;
      ASSERT_EQ(stat(dir.Host(path).c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mtime, HostTime(kDate)) << path;
      EXPECT_EQ((st.st_mode & 0222) == 0, (m.attributes & 1) != 0) << path;
    }
  }
  // No temporary file of an output was left anywhere in the scratch folder.
  void ExpectNoLeftovers() {
    for (const std::string& name : dir.List())
      EXPECT_EQ(name.find(".~kez"), std::string::npos) << name;
  }

  ScratchDir dir;
};

}  // namespace kez::sfx_e2e
