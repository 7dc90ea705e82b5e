// Compression ratio and speed of our methods 1 to 4 next to zlib, on one corpus in one run.
//
//   codec_bench [--mb N] [--rounds R] [--methods DIGITS] [--build plain] [--save DIR]
//
// --methods 14 measures only our methods 1 and 4 (and libdeflate -12), for quick comparisons.
// --build plain times our decoders' plain loops, the ones a processor without BMI2 and AVX2
// runs, instead of the fastest this processor can run.
// --save writes the two parts to DIR/text.bin and DIR/binary.bin (and measures nothing), so
// that the programs themselves (KEZ.EXE t, libdeflate-gzip -t) can be timed on the same bytes.
//
// The corpus is gathered from the host in a fixed order, so that two runs on one machine see
// the same bytes: a text part (licence texts, C headers, a sorted list of file names) and a
// binary part (executables), each N MB (default 8). Decoding speed includes the CRC-32 of
// the decoded data, as extracting a member computes it; zlib inflates the zlib format, which
// checks its own Adler-32; libdeflate works in the gzip format, so that it checks a CRC-32
// as we do. Speeds are MB of original data per second, the median of R rounds; "vs -12" is
// each decode time as a ratio to libdeflate's decoding of its level-12 stream of the same
// data (below 1.00 is faster), the median of the rounds' ratios, each round running both
// decoders one right after the other.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/decoder_io.h"
#include "codec/huffman_decoder.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_decoder.h"
#include "codec/method4_encoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Files below the roots whose names pass the filter, sorted by path.
std::vector<fs::path> SortedFiles(const std::vector<std::string>& roots,
                                  const std::function<bool(const fs::path&)>& keep) {
  std::vector<fs::path> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::end(it); it.increment(ec)) {
      std::error_code sec;
      if (it->is_regular_file(sec) && !it->is_symlink(sec) && keep(it->path()))
        files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void AppendFile(const fs::path& path, Bytes* out, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t take = std::min(data.size(), limit - out->size());
  out->insert(out->end(), data.begin(), data.begin() + take);
}

Bytes TextCorpus(size_t limit) {
  Bytes out;
  for (const fs::path& p :
       SortedFiles({"/usr/share/common-licenses"}, [](const fs::path&) { return true; }))
    if (out.size() < limit) AppendFile(p, &out, limit);
  // A sorted list of names, as directory listings and manifests look.
  std::vector<fs::path> headers =
      SortedFiles({"/usr/include"}, [](const fs::path& p) { return p.extension() == ".h"; });
  std::string list;
  for (const fs::path& p : headers) list += p.string() + "\n";
  size_t list_take = std::min(list.size(), (limit - out.size()) / 8);
  out.insert(out.end(), list.begin(), list.begin() + list_take);
  for (const fs::path& p : headers) {
    if (out.size() >= limit) break;
    AppendFile(p, &out, limit);
  }
  return out;
}

Bytes BinaryCorpus(size_t limit) {
  Bytes out;
  std::vector<fs::path> bins = SortedFiles({"/usr/bin"}, [](const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    return !ec && size >= 16384 && size <= 4u << 20;  // real programs, none dominating
  });
  for (const fs::path& p : bins) {
    if (out.size() >= limit) break;
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    if (std::memcmp(magic,
                    "\x7f"
                    "ELF",
                    4) == 0)
      AppendFile(p, &out, limit);
  }
  return out;
}

// Feeds a compressed stream in refill-sized pieces and runs the CRC-32 over each flushed
// piece, as extraction in test mode does.
class MemoryIo : public kez::DecoderIo {
 public:
  explicit MemoryIo(const Bytes& packed) : packed_(packed) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    size_t n = std::min(cap, packed_.size() - pos_);
    std::memcpy(buf, packed_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int Flush(const uint8_t* data, size_t n) override {
    crc_ = kez::Crc32Update(crc_, data, n);
    produced_ += n;
    return 0;
  }
  uint32_t crc() const { return ~crc_; }

 private:
  const Bytes& packed_;
  size_t pos_ = 0;
  uint32_t crc_ = kez::kCrc32Preset;
  size_t produced_ = 0;
};

const std::string kAllMethods = "1234";

using Work = std::function<void()>;

// The decoding that every other is compared with (libdeflate -12), once it is known.
Work reference_decode;

// The median time of the rounds. When ratio is given, each round also runs the reference
// decoding right after the work, and *ratio is the median of the rounds' time ratios: on a
// shared machine, two runs side by side see the same load, two runs seconds apart may not.
double Seconds(const Work& work, int rounds, double* ratio = nullptr) {
  std::vector<double> times, ratios;
  auto time = [](const Work& w) {
    auto t0 = std::chrono::steady_clock::now();
    w();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
  };
  for (int i = 0; i < rounds; ++i) {
    times.push_back(time(work));
    if (ratio != nullptr) ratios.push_back(times.back() / time(reference_decode));
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (ratio != nullptr) *ratio = median(ratios);
  return median(times);
}

struct Row {
  std::string name;
  size_t packed = 0;
  double pack_s = 0, unpack_s = 0;
  double vs_reference = 1;  // decode time / the reference's, measured side by side
  bool ok = false;
};

kez::DecoderBuild g_build = kez::DecoderBuild::kFastest;

Row OurMethod(const Bytes& data, int method, int rounds) {
  Row row;
  row.name = "KEZ method " + std::to_string(method);
  Bytes packed;
  row.pack_s = Seconds(
      [&] { packed = method == 4 ? kez::Method4Encode(data) : kez::HuffmanEncode(data, method); },
      1);  // the encoders are slow enough that one round is a fair measure
  row.packed = packed.size();
  std::vector<uint8_t> dictionary(kez::kDecoderWorkSize);
  uint32_t crc = 0;
  int result = 0;
  row.unpack_s = Seconds(
      [&] {
        MemoryIo io(packed);
        result = method == 4
                     ? kez::Method4Decode(io, uint32_t(data.size()), dictionary.data(), g_build)
                     : kez::HuffmanDecode(io, uint32_t(data.size()), dictionary.data(), g_build);
        crc = io.crc();
      },
      rounds, &row.vs_reference);
  row.ok = result == 0 && crc == kez::Crc32(data.data(), data.size());
  return row;
}

Row Zlib(const Bytes& data, int level, int rounds) {
  Row row;
  row.name = "zlib -" + std::to_string(level);
  Bytes packed(compressBound(uLong(data.size())));
  uLongf packed_size = 0;
  row.pack_s = Seconds(
      [&] {
        packed_size = uLongf(packed.size());
        compress2(packed.data(), &packed_size, data.data(), uLong(data.size()), level);
      },
      1);
  row.packed = packed_size;
  Bytes out(data.size());
  int result = Z_OK;
  row.unpack_s = Seconds(
      [&] {
        uLongf out_size = uLongf(out.size());
        result = uncompress(out.data(), &out_size, packed.data(), packed_size);
      },
      rounds, &row.vs_reference);
  row.ok = result == Z_OK && out == data;
  return row;
}

// Level 12 becomes the reference decoding; its state lives as long as that does.
Row Libdeflate(const Bytes& data, int level, int rounds) {
  Row row;
  row.name = "libdeflate -" + std::to_string(level);
  struct State {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes packed, out;
    size_t packed_size = 0;
    libdeflate_result result = LIBDEFLATE_SUCCESS;
    ~State() { libdeflate_free_decompressor(d); }
  };
  auto st = std::make_shared<State>();
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  st->packed.resize(libdeflate_gzip_compress_bound(c, data.size()));
  row.pack_s = Seconds(
      [&] { st->packed_size = libdeflate_gzip_compress(c, data.data(), data.size(),
                                                       st->packed.data(), st->packed.size()); },
      1);
  libdeflate_free_compressor(c);
  row.packed = st->packed_size;
  st->out.resize(data.size());
  Work decode = [st] {
    size_t out_size = 0;
    st->result = libdeflate_gzip_decompress(st->d, st->packed.data(), st->packed_size,
                                            st->out.data(), st->out.size(), &out_size);
  };
  const bool is_reference = level == 12;
  row.unpack_s = Seconds(decode, rounds, is_reference ? nullptr : &row.vs_reference);
  if (is_reference) reference_decode = decode;
  row.ok = st->packed_size != 0 && st->result == LIBDEFLATE_SUCCESS && st->out == data;
  return row;
}

void Report(const char* part, const Bytes& data, int rounds, const std::string& methods) {
  double mb = double(data.size()) / 1e6;
  std::printf("\n%s part: %zu bytes\n", part, data.size());
  std::printf("  %-15s %12s %8s %12s %12s %7s  %s\n", "codec", "packed", "ratio", "pack MB/s",
              "unpack MB/s", "vs -12", "check");
  // libdeflate -12 first: every decode time is given as a ratio to it.
  std::vector<Row> rows;
  rows.push_back(Libdeflate(data, 12, rounds));
  auto print = [&](const Row& r) {
    std::printf("  %-15s %12zu %7.2f%% %12.1f %12.1f %7.2f  %s\n", r.name.c_str(), r.packed,
                100.0 * double(r.packed) / double(data.size()), mb / r.pack_s, mb / r.unpack_s,
                r.vs_reference, r.ok ? "ok" : "MISMATCH");
    std::fflush(stdout);
  };
  for (int m = 1; m <= 4; ++m)
    if (methods.find(char('0' + m)) != std::string::npos) print(OurMethod(data, m, rounds));
  if (methods == kAllMethods) {
    print(Zlib(data, 6, rounds));
    print(Zlib(data, 9, rounds));
    print(Libdeflate(data, 6, rounds));
  }
  print(rows[0]);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 8;
  int rounds = 5;
  std::string save_dir;
  std::string methods = kAllMethods;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--save") == 0) save_dir = argv[i + 1];
    if (std::strcmp(argv[i], "--mb") == 0) mb = size_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--methods") == 0) methods = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--build") == 0 && std::strcmp(argv[i + 1], "plain") == 0)
      g_build = kez::DecoderBuild::kPlain;
  }
  Bytes text = TextCorpus(mb << 20);
  Bytes binary = BinaryCorpus(mb << 20);
  if (!save_dir.empty()) {
    for (auto [name, part] : {std::pair{"text.bin", &text}, std::pair{"binary.bin", &binary}}) {
      std::ofstream out(fs::path(save_dir) / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(part->data()), std::streamsize(part->size()));
      if (!out) {
        std::fprintf(stderr, "codec_bench: cannot write %s in %s\n", name, save_dir.c_str());
        return 1;
      }
    }
    return 0;
  }
  std::printf(
      "codec_bench: ratio = packed / original; speeds in MB (10^6 bytes) of original\n"
      "data per second, median of %d rounds. KEZ decoding includes the CRC-32 of the output;\n"
      "zlib inflates the zlib format and checks its Adler-32; libdeflate decodes gzip and\n"
      "checks its CRC-32. \"vs -12\": decode time / libdeflate -12's decode time.\n",
      rounds);
  if (text.empty() || binary.empty()) {
    std::fprintf(stderr, "codec_bench: could not gather the corpus from /usr\n");
    return 1;
  }
  Report("Text", text, rounds, methods);
  Report("Binary", binary, rounds, methods);
  return 0;
}
