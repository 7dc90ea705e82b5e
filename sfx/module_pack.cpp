// Build step of the self-extracting family. It packs a linked program behind the stub into
// one self-decompressing image (filling in the facts record that the stub carries about
// itself and what it unpacks), and packs the five module images into the module block with
// the SfxModuleTable that describes it. Every size, offset and CRC comes
// from the bytes at hand; the build fails when a module passes the size the viewer can look
// behind, or holds bytes that a header search would take for a header.
//
//   module_pack image  OUT PROGRAM BANNER STUB     a module image (or ZU's image)
//   module_pack block  OUT_BLOCK OUT_HEADER NIB MOTE SPECK ELFIN MIDGE
//   module_pack append OUT FIRST SECOND            FIRST followed by SECOND, executable
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/layout.h"
#include "codec/crc32.h"
#include "codec/huffman_decoder.h"
#include "codec/huffman_encoder.h"
#include "sfx/image_facts.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Written under a temporary name and renamed when complete, with the user's execute
// permission: the outputs are programs.
bool WriteFile(const std::string& path, const Bytes& bytes, bool executable) {
  std::string work = path + ".part";
  {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) return false;
  }
  if (executable) chmod(work.c_str(), 0755);
  return std::rename(work.c_str(), path.c_str()) == 0;
}

using kez::Get16;
using kez::Get32;
uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t(Get32(p + 4)) << 32; }
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The loader needs only the program headers and what they map; the section headers and
// everything behind the last mapped byte go.
bool TrimElf(Bytes& elf) {
  if (elf.size() < 64 || std::memcmp(elf.data(), "\x7F" "ELF\x02\x01", 6) != 0) return false;
  uint64_t phoff = Get64(&elf[32]);
  uint16_t phentsize = Get16(&elf[54]);
  uint16_t phnum = Get16(&elf[56]);
  uint64_t end = phoff + uint64_t(phentsize) * phnum;
  for (uint16_t i = 0; i < phnum; ++i) {
    const uint8_t* ph = &elf[phoff + size_t(i) * phentsize];
    end = std::max<uint64_t>(end, Get64(ph + 8) + Get64(ph + 32));
  }
  if (end > elf.size()) return false;
  Put64(&elf[40], 0);                 // e_shoff
  elf[58] = elf[59] = 0;              // e_shentsize
  elf[60] = elf[61] = elf[62] = elf[63] = 0;  // e_shnum, e_shstrndx
  elf.resize(size_t(end));
  return true;
}

// The one facts record of an image.
long FindFacts(const Bytes& image) {
  long found = -1;
  for (size_t i = 0; i + sizeof(sfx::ImageFacts) <= image.size(); ++i) {
    if (std::memcmp(&image[i], sfx::kImageMarker, sizeof sfx::kImageMarker) != 0) continue;
    if (found >= 0) return -2;
    found = long(i);
  }
  return found;
}

// A byte run that a first-header search would take for a header record: the id, a size of
// at most 2600, and the CRC-32 of that many bytes behind it.
long FindHeaderLikeRun(const Bytes& b) {
  for (size_t i = 0; i + 8 <= b.size(); ++i) {
    if (b[i] != kez::kHeaderIdLow || b[i + 1] != kez::kHeaderIdHigh) continue;
    size_t n = Get16(&b[i + 2]);
    if (n > kez::kMaxBasicHeaderSize || i + 8 + n > b.size()) continue;
    if (kez::Crc32(&b[i + 4], n) == Get32(&b[i + 4 + n])) return long(i);
  }
  return -1;
}

bool Fail(const std::string& text) {
  std::fprintf(stderr, "module_pack: %s\n", text.c_str());
  return false;
}

Bytes Pack(const Bytes& data) { return kez::HuffmanEncode(data, 1); }

// Decodes a packed stream again, so that no image leaves the build that does not unpack.
class CheckIo final : public kez::DecoderIo {
 public:
  explicit CheckIo(const Bytes& packed) : packed_(packed) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    size_t n = std::min(cap, packed_.size() - at_);
    std::memcpy(buf, packed_.data() + at_, n);
    at_ += n;
    return n;
  }
  int Flush(const uint8_t* data, size_t n) override {
    out.insert(out.end(), data, data + n);
    return 0;
  }
  Bytes out;

 private:
  const Bytes& packed_;
  size_t at_ = 0;
};

bool Unpacks(const Bytes& packed, const Bytes& original) {
  CheckIo io(packed);
  std::vector<uint8_t> work(kez::kDecoderWorkSize);
  return kez::HuffmanDecode(io, uint32_t(original.size()), work.data()) == 0 &&
         io.out == original;
}

bool MakeImage(const std::string& out, const std::string& program, const std::string& banner,
               const std::string& stub_path) {
  Bytes inner, image;
  if (!ReadFile(program, &inner) || !TrimElf(inner)) return Fail("cannot read " + program);
  sfx::ImageFacts facts;
  std::memset(&facts, 0, sizeof facts);
  std::memcpy(facts.marker, sfx::kImageMarker, sizeof facts.marker);
  if (banner.size() >= sfx::kBannerSize) return Fail("banner too long");
  std::memcpy(facts.banner, banner.data(), banner.size());
  if (!ReadFile(stub_path, &image) || !TrimElf(image)) return Fail("cannot read " + stub_path);
  Bytes packed = Pack(inner);
  if (!Unpacks(packed, inner)) return Fail("the packed inner program does not unpack");
  facts.packed_offset = uint32_t(image.size());
  facts.packed_size = uint32_t(packed.size());
  facts.unpacked_size = uint32_t(inner.size());
  facts.inner_crc = kez::Crc32(inner.data(), inner.size());
  std::string sizes = "stub " + std::to_string(image.size()) + " + inner program " +
                      std::to_string(inner.size()) + " packed to " + std::to_string(packed.size());
  image.insert(image.end(), packed.begin(), packed.end());
  facts.archive_offset = uint32_t(image.size());
  long at = FindFacts(image);
  if (at < 0) return Fail(program + ": no single facts record");
  facts.install_facts_offset = uint32_t(at + offsetof(sfx::ImageFacts, install_facts));
  std::memcpy(&image[size_t(at)], &facts, sizeof facts);
  std::printf("%s: %zu bytes (%s)\n", out.c_str(), image.size(), sizes.c_str());
  if (!WriteFile(out, image, true)) return Fail("cannot write " + out);
  return true;
}

// Checks a module image: small enough, and nothing in it that looks like a header.
bool CheckModule(const std::string& path, const Bytes& image) {
  if (image.size() >= sfx::kModuleSizeLimit)
    return Fail(path + " is " + std::to_string(image.size()) + " bytes; a module must stay below " +
                std::to_string(sfx::kModuleSizeLimit));
  long run = FindHeaderLikeRun(image);
  if (run >= 0)
    return Fail(path + " holds a byte run at offset " + std::to_string(run) +
                " that a header search would take for a header");
  return true;
}

bool MakeBlock(const std::string& block_out, const std::string& header_out,
               const std::vector<std::string>& modules) {
  static const char* const kNames[5] = {"Nib", "Mote", "Speck", "Elfin", "Midge"};
  Bytes block;
  std::string rows, packed_crcs;
  for (size_t i = 0; i < modules.size(); ++i) {
    Bytes image;
    if (!ReadFile(modules[i], &image)) return Fail("cannot read " + modules[i]);
    if (!CheckModule(modules[i], image)) return false;
    Bytes packed = Pack(image);
    if (!Unpacks(packed, image)) return Fail(modules[i] + ": packed module does not unpack");
    long facts = FindFacts(image);
    uint32_t facts_offset =
        facts >= 0 ? uint32_t(facts + offsetof(sfx::ImageFacts, install_facts)) : 0;
    char row[200];
    std::snprintf(row, sizeof row, "    {%zu, %zu, %zu, 0x%08Xu, %u},  // %s\n", block.size(),
                  packed.size(), image.size(), kez::Crc32(image.data(), image.size()),
                  facts_offset, kNames[i]);
    rows += row;
    std::snprintf(row, sizeof row, "    0x%08Xu,  // %s\n",
                  kez::Crc32(packed.data(), packed.size()), kNames[i]);
    packed_crcs += row;
    std::printf("module %d %-5s %6zu bytes, packed %6zu, at %6zu of the block\n", int(i + 1),
                kNames[i], image.size(), packed.size(), block.size());
    block.insert(block.end(), packed.begin(), packed.end());
  }
  std::printf("module block: %zu bytes\n", block.size());
  std::string header =
      "// Made by the build from the module images (module_pack): do not edit.\n"
      "#pragma once\n\n#include \"sfx/sfx_module_table.h\"\n\nnamespace sfx {\n\n"
      "inline constexpr SfxModuleRow kSfxModuleTable[kModuleCount] = {\n" + rows +
      "};\ninline constexpr uint32_t kSfxBlockSize = " + std::to_string(block.size()) +
      ";\n// The CRC-32 of each packed stream as it stands in the block: a changed byte that the\n"
      "// decoder would never look at (a padding bit of the last byte) shows here too.\n"
      "inline constexpr uint32_t kSfxPackedCrc[kModuleCount] = {\n" + packed_crcs +
      "};\n\n}  // namespace sfx\n";
  Bytes header_bytes(header.begin(), header.end());
  Bytes old;
  // Left alone when unchanged, so that what includes it is not built again.
  if (!(ReadFile(header_out, &old) && old == header_bytes) &&
      !WriteFile(header_out, header_bytes, false))
    return Fail("cannot write " + header_out);
  if (!WriteFile(block_out, block, false)) return Fail("cannot write " + block_out);
  return true;
}

bool Append(const std::string& out, const std::string& first, const std::string& second) {
  Bytes a, b;
  if (!ReadFile(first, &a) || !ReadFile(second, &b)) return Fail("cannot read the parts of " + out);
  a.insert(a.end(), b.begin(), b.end());
  std::printf("%s: %zu bytes\n", out.c_str(), a.size());
  return WriteFile(out, a, true) || Fail("cannot write " + out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  bool ok = false;
  if (a.size() == 5 && a[0] == "image") {
    ok = MakeImage(a[1], a[2], a[3], a[4]);
  } else if (a.size() == 8 && a[0] == "block") {
    ok = MakeBlock(a[1], a[2], {a.begin() + 3, a.end()});
  } else if (a.size() == 4 && a[0] == "append") {
    ok = Append(a[1], a[2], a[3]);
  } else {
    std::fprintf(stderr, "usage: module_pack image|block|append ...\n");
  }
  return ok ? 0 : 1;
}
