// KEZ.EXE packs a member in chunks encoded one by one and joined bit to bit into one stream
// (small chunks through the test setting KEZ_PACK_CHUNK): such members come back byte for
// byte through t and x and through the viewer's decoding, for every method, across volumes
// that end inside a chunk, garbled and as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/current_header.h"
#include "archive/decoding.h"
#include "outside/tests/kez_fixture.h"
#include "platform/dos_files.h"
#include "platform/dos_stream.h"
#include "platform/machine.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/reference_huffman_decoder.h"

namespace kez::testing {
namespace {

constexpr const char* kSmallChunks = "KEZ_PACK_CHUNK=5000";

// Prose with stretches of noise: it packs, but not to nothing.
Bytes Mixed(size_t n, uint32_t seed) {
  Bytes out = Prose(n, seed);
  Bytes noise = Random(n, seed + 1);
  for (size_t at = 0; at + 300 <= n; at += 3000)
    std::copy(noise.begin() + long(at), noise.begin() + long(at + 300), out.begin() + long(at));
  return out;
}

class KezChunkedTest : public KezArchiverTest {
 protected:
  void Remove(const std::string& name) { std::remove(dir.Host(name).c_str()); }
  // The volumes of a set whose first is stem + ".KEZ".
  std::vector<std::string> Volumes(const std::string& stem) {
    std::vector<std::string> names = {stem + ".KEZ"};
    for (int k = 1; k < 100; ++k) {
      std::string next = stem + ".K" + (k < 10 ? "0" : "") + std::to_string(k);
      if (!dir.Exists(next)) break;
      names.push_back(next);
    }
    return names;
  }
  // KEZ.EXE with the given packing chunk (a setting; empty for the default) and threads (0:
  // as many as the setting's absence gives).
  ProgramRun KezChunked(const std::string& chunk_setting, std::vector<std::string> args,
                        int threads = 0) {
    std::vector<std::string> env = {"KEZ_DRIVES=C=" + dir.path()};
    if (!chunk_setting.empty()) env.push_back(chunk_setting);
    if (threads > 0) env.push_back("KEZ_THREADS=" + std::to_string(threads));
    return RunProgram(BuiltProgram("KEZ.EXE"), args, dir.path(), {}, env);
  }

  // The member part's bytes as the viewer's decoding gives them: melted into a file
  // through DecodeMember, its CRC-32 checked.
  Bytes ViewerDecoded(const std::string& archive, const Record& r,
                      const std::string& password = "") {
    platform::TestMachine machine;
    machine.drives = {{'C', dir.path()}};
    machine.current_drive = 'C';
    platform::InitTest(machine);
    DecodingContext c;
    EXPECT_EQ(dos::OpenFile("C:\\" + archive, dos::Access::kRead, &c.archive), dos::kOk);
    uint32_t at = 0;
    dos::SeekFile(c.archive, r.data, dos::SeekFrom::kStart, &at);
    g_current_header.fields = r.fields;
    RecordingDialogs dialogs;
    c.dialogs = &dialogs;
    c.mode = ExtractMode::kMelt;
    dos::Stream out;
    EXPECT_EQ(dos::StreamOpen(&out, "C:\\VIEWED.BIN", dos::StreamMode::kWriteBinary), dos::kOk);
    c.output = &out;
    c.output_path = "C:\\VIEWED.BIN";
    if (r.fields.flags & kFlagGarbled) {
      c.garbled = true;
      for (size_t i = 0; i < password.size(); ++i)
        c.key[i] = uint8_t(uint8_t(password[i]) + r.fields.password_modifier);
      c.key_length = uint8_t(password.size());
    }
    EXPECT_EQ(DecodeMember(c), 0);
    if (c.output) dos::StreamClose(c.output);
    dos::CloseFile(c.archive);
    EXPECT_EQ(~c.crc, r.fields.file_crc) << r.name;
    Bytes decoded = Read("VIEWED.BIN");
    Remove("VIEWED.BIN");
    return decoded;
  }

  // Every part of the member named, in the volumes from first on, as the viewer decodes them.
  Bytes ViewerDecodedParts(std::vector<std::string> volumes, const std::string& password = "") {
    Bytes all;
    for (const std::string& v : volumes) {
      std::vector<Record> records = Records(Read(v));
      for (size_t i = 1; i < records.size(); ++i) {
        Bytes part = ViewerDecoded(v, records[i], password);
        all.insert(all.end(), part.begin(), part.end());
      }
    }
    return all;
  }
};

TEST_F(KezChunkedTest, AMemberOfManyChunksComesBackForEveryMethod) {
  const Bytes data = Mixed(60000, 3);
  dir.Write("DATA.BIN", data);
  for (int method = 1; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const std::string m = "/m" + std::to_string(method);
    ASSERT_EQ(KezChunked(kSmallChunks, {"a", m, "C.KEZ", "DATA.BIN"}).exit_code, 0);
    ASSERT_EQ(KezChunked("", {"a", m, "W.KEZ", "DATA.BIN"}).exit_code, 0);
    const Bytes chunked = Read("C.KEZ"), whole = Read("W.KEZ");
    std::vector<Record> records = Records(chunked);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields.method, method);
    EXPECT_EQ(records[1].fields.original_size, data.size());
    EXPECT_LT(records[1].fields.compressed_size, data.size() * 3 / 4);
    // Twelve chunks make another stream than one chunk of the whole input.
    EXPECT_NE(Records(whole)[1].fields.compressed_size, records[1].fields.compressed_size);

    ProgramRun t = Kez({"t", "C.KEZ"});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    ASSERT_EQ(Kez({"x", "/y", "C.KEZ", "OUT/"}).exit_code, 0);
    EXPECT_EQ(Read("OUT/DATA.BIN"), data);
    EXPECT_EQ(ViewerDecoded("C.KEZ", records[1]), data);
    Remove("C.KEZ");
    Remove("W.KEZ");
  }
}

// Chunks and small members are packed on as many threads as asked for; the archive is the
// same bytes whatever their number (its main header's date aside), and an independent
// decoder of methods 1 to 3 gives every member back.
TEST_F(KezChunkedTest, TheArchiveIsTheSameBytesWhateverTheNumberOfThreads) {
  std::vector<std::pair<std::string, Bytes>> files = {{"BIG.BIN", Mixed(40000, 7)}};
  for (int i = 0; i < 30; ++i)
    files.emplace_back("S/F" + std::to_string(i) + ".TXT",
                       Prose(100 + size_t(i) * 60, uint32_t(i)));
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  for (int method : {1, 3, 4}) {
    SCOPED_TRACE(method);
    const std::string m = "/m" + std::to_string(method);
    Bytes first;
    for (int threads : {1, 2, 15}) {
      SCOPED_TRACE(threads);
      const std::string name = "T" + std::to_string(threads) + ".KEZ";
      ProgramRun a = KezChunked(kSmallChunks, {"a", "/r", m, name, "BIG.BIN", "S"}, threads);
      ASSERT_EQ(a.exit_code, 0) << a.err;
      ProgramRun t = Kez({"t", name});
      EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
      const Bytes archive = Read(name);
      const std::vector<Record> records = Records(archive);
      ASSERT_EQ(records.size(), files.size() + 2);  // the main header and the directory S
      // From the first member's header on; the main header's name and date differ.
      const Bytes body(archive.begin() + long(records[1].header), archive.end());
      if (threads == 1) first = body;
      else EXPECT_TRUE(body == first) << "differs from the archive of one thread";
      if (method == 4) continue;
      for (const Record& r : records) {
        if (&r == &records[0] || r.fields.file_type == kTypeDirectory) continue;
        ASSERT_EQ(r.fields.method, method) << r.name;
        ReferenceHuffmanDecoder decoder(archive.data() + r.data, r.fields.compressed_size);
        std::string decoded;
        size_t flushes = 0;
        ASSERT_EQ(decoder.Decode(r.fields.original_size, &decoded, &flushes), 0) << r.name;
        EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()),
                  r.fields.file_crc) << r.name;
      }
    }
  }
}

// Chunks read ahead on other threads are packed as they would be on one: a part that
// begins inside a chunk gives its matches no history from the part before, also where the
// chunks are shorter than the history (KEZ_PACK_CHUNK=5000).
TEST_F(KezChunkedTest, VolumesThatEndInsideAChunkSplitTheMemberThere) {
  const Bytes data = Mixed(90000, 5);
  dir.Write("DATA.BIN", data);
  const std::pair<uint32_t, int> cases[] = {{20000, 1}, {20000, 3}, {20000, 4}, {5000, 1}, {5000, 4}};
  for (const auto& [chunk_size, method] : cases) {
    const std::string chunk = "KEZ_PACK_CHUNK=" + std::to_string(chunk_size);
    SCOPED_TRACE(chunk);
    SCOPED_TRACE(method);
    const std::string m = "/m" + std::to_string(method);
    std::vector<Bytes> one_thread;  // each volume from its first member's header on
    for (int threads : {1, 2, 15}) {
      SCOPED_TRACE(threads);
      for (const std::string& v : Volumes("V")) Remove(v);
      ProgramRun a = KezChunked(chunk, {"a", m, "/v12000", "V.KEZ", "DATA.BIN"}, threads);
      ASSERT_EQ(a.exit_code, 0) << a.err;
      std::vector<Bytes> bodies;
      for (const std::string& v : Volumes("V")) {
        const Bytes volume = Read(v);
        bodies.emplace_back(volume.begin() + long(Records(volume)[1].header), volume.end());
      }
      if (threads == 1) one_thread = bodies;
      else EXPECT_TRUE(bodies == one_thread) << "differs from the volumes of one thread";
    }
    std::vector<std::string> volumes = Volumes("V");
    ASSERT_GE(volumes.size(), 3u);
    uint32_t offset = 0;
    bool inside_a_chunk = false;
    for (const std::string& v : volumes) {
      std::vector<Record> records = Records(Read(v));
      ASSERT_EQ(records.size(), 2u) << v;
      const HeaderFields& f = records[1].fields;
      EXPECT_EQ(f.method, method) << v;
      EXPECT_EQ(f.start_position, offset) << v;
      inside_a_chunk |= f.original_size % chunk_size != 0 && v != volumes.back();
      offset += f.original_size;
    }
    EXPECT_TRUE(inside_a_chunk);
    EXPECT_EQ(offset, data.size());
    EXPECT_EQ(Kez({"t", "V.KEZ"}).exit_code, 0);
    ASSERT_EQ(Kez({"x", "/y", "V.KEZ", "OUT/"}).exit_code, 0);
    EXPECT_EQ(Read("OUT/DATA.BIN"), data);
    EXPECT_EQ(ViewerDecodedParts(volumes), data);
    for (const std::string& v : volumes) Remove(v);
  }
}

TEST_F(KezChunkedTest, GarbledChunkedMembersNeedThePasswordInEveryVolume) {
  const Bytes data = Mixed(50000, 9);
  dir.Write("DATA.BIN", data);
  ProgramRun a =
      KezChunked(kSmallChunks, {"a", "/m2", "/gSECRET", "/v6000", "G.KEZ", "DATA.BIN"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  const std::vector<std::string> volumes = Volumes("G");
  ASSERT_GE(volumes.size(), 3u);
  EXPECT_EQ(Kez({"t", "/gWRONG", "G.KEZ"}).exit_code, 2);
  ASSERT_EQ(Kez({"x", "/gSECRET", "G.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Read("OUT/DATA.BIN"), data);
  EXPECT_EQ(ViewerDecodedParts(volumes, "SECRET"), data);
}

TEST_F(KezChunkedTest, TextMembersArePackedAsTheirLinesInChunks) {
  // CR LF lines, a lone CR, a CR at the end.
  std::string text;
  while (text.size() < 40000) text += "a line of the text member\r\n";
  text += "lone\rcr\r";
  dir.Write("LINES.TXT", text);
  for (const char* volumes : {"/v100000", "/v6000"}) {
    SCOPED_TRACE(volumes);
    ProgramRun a = KezChunked(kSmallChunks, {"a", "/t", "/m1", volumes, "T.KEZ", "LINES.TXT"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    std::vector<Record> records = Records(Read("T.KEZ"));
    EXPECT_EQ(records[1].fields.file_type, kTypeText);
    EXPECT_EQ(records[1].fields.method, 1);
    ASSERT_EQ(Kez({"x", "/y", "T.KEZ", "OUT/"}).exit_code, 0);
    EXPECT_EQ(Text("OUT/LINES.TXT"), text);
    for (const std::string& v : Volumes("T")) Remove(v);
  }
  // The viewer's decoding gives the lines as stored: LF only.
  ASSERT_EQ(KezChunked(kSmallChunks, {"a", "/t", "/m3", "T.KEZ", "LINES.TXT"}).exit_code, 0);
  std::string lines = text;
  for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
  EXPECT_EQ(ViewerDecoded("T.KEZ", Records(Read("T.KEZ"))[1]), Bytes(lines.begin(), lines.end()));
}

TEST_F(KezChunkedTest, APartThatPackingDoesNotShrinkIsStoredAgain) {
  // Noise after prose: packed, the first volume's part pays and the noise parts do not.
  Bytes data = Prose(30000, 2);
  Bytes noise = Random(30000, 4);
  data.insert(data.end(), noise.begin(), noise.end());
  dir.Write("DATA.BIN", data);
  dir.Write("NOISE.BIN", noise);
  ASSERT_EQ(KezChunked(kSmallChunks, {"a", "N.KEZ", "NOISE.BIN"}).exit_code, 0);
  EXPECT_EQ(Records(Read("N.KEZ"))[1].fields.method, kMethodStored);
  ASSERT_EQ(KezChunked(kSmallChunks, {"a", "/v20000", "D.KEZ", "DATA.BIN"}).exit_code, 0);
  std::vector<uint8_t> methods;
  for (const std::string& v : Volumes("D")) methods.push_back(Records(Read(v))[1].fields.method);
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods.front(), 1);
  EXPECT_EQ(methods.back(), kMethodStored);
  ASSERT_EQ(Kez({"x", "D.KEZ", "OUT/"}).exit_code, 0);
  ASSERT_EQ(Kez({"x", "N.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Read("OUT/DATA.BIN"), data);
  EXPECT_EQ(Read("OUT/NOISE.BIN"), noise);
  // A method named with /m stores what does not pay as well; /jm packs it whatever it costs.
  ASSERT_EQ(KezChunked(kSmallChunks, {"a", "/m4", "M.KEZ", "NOISE.BIN"}).exit_code, 0);
  EXPECT_EQ(Records(Read("M.KEZ"))[1].fields.method, kMethodStored);
  ASSERT_EQ(KezChunked(kSmallChunks, {"a", "/jm", "J.KEZ", "NOISE.BIN"}).exit_code, 0);
  EXPECT_EQ(Records(Read("J.KEZ"))[1].fields.method, 1);
}

}  // namespace
}  // namespace kez::testing
