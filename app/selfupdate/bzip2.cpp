#include "app/selfupdate/bzip2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace velmo::selfupdate {
namespace {

constexpr int kMaxGroups = 6;
constexpr int kMaxAlphabet = 258;  // 256 byte values, two run symbols, less the smallest MTF value, plus the end
constexpr int kMaxCodeLength = 20;
constexpr int kGroupSize = 50;  // symbols coded with one table before the next selector applies
// Enough selectors for a full block of 900,000 symbols; a compressor may write a few more, which mean nothing and
// are read and dropped.
constexpr int kMaxSelectors = 18002;

constexpr uint32_t kBlockMagicHigh = 0x314159, kBlockMagicLow = 0x265359;
constexpr uint32_t kEndMagicHigh = 0x177245, kEndMagicLow = 0x385090;

// The CRC-32 of bzip2: polynomial 0x04c11db7, most significant bit first.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

class BitReader {
 public:
  explicit BitReader(std::string_view data)
      : data_(reinterpret_cast<const unsigned char*>(data.data())), size_(data.size()) {}

  // The next `n` bits (at most 24), most significant first; false when the data ends first.
  bool Bits(int n, uint32_t& out) {
    while (count_ < n) {
      if (pos_ == size_)
        return false;
      buf_ = (buf_ << 8) | data_[pos_++];
      count_ += 8;
    }
    out = static_cast<uint32_t>(buf_ >> (count_ - n)) & ((1u << n) - 1);
    count_ -= n;
    return true;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t buf_ = 0;
  int count_ = 0;
};

// The decoding tables of one canonical Huffman code: codes of each length are consecutive, ordered by symbol.
struct HuffmanTable {
  std::array<int32_t, kMaxCodeLength + 3> limit{};  // the largest code of each length, -1 where there is none
  std::array<int32_t, kMaxCodeLength + 3> base{};   // what to subtract from a code of each length to index `perm`
  std::array<uint16_t, kMaxAlphabet> perm{};        // symbols in code order
  int min_length = 0;

  void Build(const uint8_t* lengths, int alphabet) {
    int min_len = kMaxCodeLength, max_len = 0;
    for (int i = 0; i < alphabet; ++i) {
      min_len = std::min<int>(min_len, lengths[i]);
      max_len = std::max<int>(max_len, lengths[i]);
    }
    int p = 0;
    for (int len = min_len; len <= max_len; ++len) {
      for (int s = 0; s < alphabet; ++s) {
        if (lengths[s] == len)
          perm[static_cast<size_t>(p++)] = static_cast<uint16_t>(s);
      }
    }
    base.fill(0);
    limit.fill(0);
    for (int i = 0; i < alphabet; ++i)
      ++base[static_cast<size_t>(lengths[i]) + 1];
    for (size_t i = 1; i < base.size(); ++i)
      base[i] += base[i - 1];
    int32_t code = 0;
    for (int len = min_len; len <= max_len; ++len) {
      code += base[static_cast<size_t>(len) + 1] - base[static_cast<size_t>(len)];
      limit[static_cast<size_t>(len)] = code - 1;
      code <<= 1;
    }
    for (int len = min_len + 1; len <= max_len; ++len) {
      base[static_cast<size_t>(len)] =
          ((limit[static_cast<size_t>(len) - 1] + 1) << 1) - base[static_cast<size_t>(len)];
    }
    min_length = min_len;
  }
};

}  // namespace

struct Bzip2Decoder::State {
  explicit State(std::string_view data) : in(data) {}

  BitReader in;
  std::string error;  // the first failure; every later call repeats it
  bool started = false;
  bool ended = false;
  uint32_t level = 0;  // block size in units of 100,000 bytes
  uint32_t combined_crc = 0;

  // The block being handed out: `tt` holds each byte of the sorted block in its low 8 bits and the position of
  // the byte that follows it in the rest.
  bool in_block = false;
  std::vector<uint32_t> tt;
  uint32_t nblock = 0;
  uint32_t used = 0;  // entries of `tt` walked so far
  uint32_t tpos = 0;
  uint32_t want_crc = 0;
  uint32_t crc = 0;
  // The final run-length step: four equal bytes are followed by a count of further copies.
  int last = -1;
  int run = 0;
  uint32_t pending = 0;  // copies of `pending_byte` still to hand out
  unsigned char pending_byte = 0;

  bool Fail(const char* text) {
    if (error.empty())
      error = text;
    return false;
  }
  bool Corrupt() { return Fail("bzip2: data is corrupt"); }
  bool Bits(int n, uint32_t& out) { return in.Bits(n, out) || Fail("bzip2: unexpected end of data"); }

  bool ReadHeader() {
    uint32_t b = 0, z = 0, h = 0, digit = 0;
    if (!Bits(8, b) || !Bits(8, z) || !Bits(8, h) || !Bits(8, digit))
      return false;
    if (b != 'B' || z != 'Z' || h != 'h' || digit < '1' || digit > '9')
      return Fail("bzip2: bad stream header");
    level = digit - '0';
    return true;
  }

  // Reads the next block, or the end of the stream and its CRC.
  bool NextBlock() {
    uint32_t high = 0, low = 0;
    if (!Bits(24, high) || !Bits(24, low))
      return false;
    if (high == kEndMagicHigh && low == kEndMagicLow) {
      uint32_t a = 0, b = 0;
      if (!Bits(16, a) || !Bits(16, b))
        return false;
      if ((a << 16 | b) != combined_crc)
        return Fail("bzip2: stream CRC mismatch");
      ended = true;
      return true;
    }
    if (high != kBlockMagicHigh || low != kBlockMagicLow)
      return Corrupt();
    return DecodeBlock();
  }

  bool DecodeBlock() {
    uint32_t a = 0, b = 0, randomised = 0, orig_ptr = 0;
    if (!Bits(16, a) || !Bits(16, b) || !Bits(1, randomised) || !Bits(24, orig_ptr))
      return false;
    want_crc = a << 16 | b;
    if (randomised)
      return Fail("bzip2: randomised blocks are not supported");

    // The byte values the block uses, as sixteen ranges of sixteen.
    std::array<unsigned char, 256> seq_to_unseq{};
    int in_use = 0;
    uint32_t ranges = 0;
    if (!Bits(16, ranges))
      return false;
    for (int i = 0; i < 16; ++i) {
      if (!(ranges & (0x8000u >> i)))
        continue;
      uint32_t bits = 0;
      if (!Bits(16, bits))
        return false;
      for (int j = 0; j < 16; ++j) {
        if (bits & (0x8000u >> j))
          seq_to_unseq[static_cast<size_t>(in_use++)] = static_cast<unsigned char>(i * 16 + j);
      }
    }
    if (in_use == 0)
      return Corrupt();
    const int alphabet = in_use + 2;

    uint32_t groups = 0, selectors_count = 0;
    if (!Bits(3, groups) || !Bits(15, selectors_count))
      return false;
    if (groups < 2 || groups > kMaxGroups || selectors_count < 1)
      return Corrupt();

    // Which table codes each group of 50 symbols, move-to-front coded in unary.
    std::vector<uint8_t> selectors;
    selectors.reserve(std::min<uint32_t>(selectors_count, kMaxSelectors));
    std::array<uint8_t, kMaxGroups> order = {0, 1, 2, 3, 4, 5};
    for (uint32_t i = 0; i < selectors_count; ++i) {
      uint32_t j = 0;
      for (;;) {
        uint32_t bit = 0;
        if (!Bits(1, bit))
          return false;
        if (!bit)
          break;
        if (++j >= groups)
          return Corrupt();
      }
      if (i >= kMaxSelectors)
        continue;
      const uint8_t t = order[j];
      for (; j > 0; --j)
        order[j] = order[j - 1];
      order[0] = t;
      selectors.push_back(t);
    }

    // The code lengths of each table, each one a step up or down from the one before.
    std::array<HuffmanTable, kMaxGroups> tables;
    for (uint32_t t = 0; t < groups; ++t) {
      std::array<uint8_t, kMaxAlphabet> lengths{};
      uint32_t current = 0;
      if (!Bits(5, current))
        return false;
      for (int s = 0; s < alphabet; ++s) {
        for (;;) {
          if (current < 1 || current > kMaxCodeLength)
            return Corrupt();
          uint32_t more = 0, down = 0;
          if (!Bits(1, more))
            return false;
          if (!more)
            break;
          if (!Bits(1, down))
            return false;
          current = down ? current - 1 : current + 1;
        }
        lengths[static_cast<size_t>(s)] = static_cast<uint8_t>(current);
      }
      tables[t].Build(lengths.data(), alphabet);
    }

    // The symbols: move-to-front indexes, with runs of the front byte written in bijective base 2 (RUNA, RUNB).
    const uint32_t max_block = level * 100'000;
    // Grown as the symbols arrive, never past the block size: a short block costs what it holds.
    tt.clear();
    std::array<uint32_t, 256> counts{};
    std::array<unsigned char, 256> mtf{};
    for (int i = 0; i < 256; ++i)
      mtf[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    const int end_of_block = in_use + 1;
    nblock = 0;
    size_t group = 0;
    int left_in_group = 0;
    const HuffmanTable* table = nullptr;
    uint32_t run_length = 0, run_weight = 0;
    for (;;) {
      if (left_in_group == 0) {
        if (group >= selectors.size())
          return Corrupt();
        table = &tables[selectors[group++]];
        left_in_group = kGroupSize;
      }
      --left_in_group;

      int length = table->min_length;
      uint32_t code = 0;
      if (!Bits(length, code))
        return false;
      while (static_cast<int32_t>(code) > table->limit[static_cast<size_t>(length)]) {
        if (++length > kMaxCodeLength)
          return Corrupt();
        uint32_t bit = 0;
        if (!Bits(1, bit))
          return false;
        code = code << 1 | bit;
      }
      const int32_t index = static_cast<int32_t>(code) - table->base[static_cast<size_t>(length)];
      if (index < 0 || index >= alphabet)
        return Corrupt();
      const int symbol = table->perm[static_cast<size_t>(index)];

      if (symbol <= 1) {  // RUNA or RUNB
        if (run_weight == 0) {
          run_length = 0;
          run_weight = 1;
        }
        if (run_weight > max_block)
          return Corrupt();
        run_length += static_cast<uint32_t>(symbol + 1) * run_weight;
        run_weight <<= 1;
        if (run_length > max_block)
          return Corrupt();
        continue;
      }
      if (run_weight != 0) {
        run_weight = 0;
        if (run_length > max_block - nblock)
          return Corrupt();
        const unsigned char byte = seq_to_unseq[mtf[0]];
        counts[byte] += run_length;
        tt.insert(tt.end(), run_length, byte);
        nblock += run_length;
      }
      if (symbol == end_of_block)
        break;

      const int at = symbol - 1;
      if (at >= in_use)
        return Corrupt();
      const unsigned char v = mtf[static_cast<size_t>(at)];
      std::memmove(mtf.data() + 1, mtf.data(), static_cast<size_t>(at));
      mtf[0] = v;
      if (nblock >= max_block)
        return Corrupt();
      const unsigned char byte = seq_to_unseq[v];
      ++counts[byte];
      tt.push_back(byte);
      ++nblock;
    }
    if (orig_ptr >= nblock)
      return Corrupt();

    // The inverse Burrows-Wheeler transform: link each byte to the position of its successor.
    std::array<uint32_t, 256> start{};
    for (int i = 1; i < 256; ++i)
      start[static_cast<size_t>(i)] = start[static_cast<size_t>(i) - 1] + counts[static_cast<size_t>(i) - 1];
    for (uint32_t i = 0; i < nblock; ++i) {
      const unsigned char byte = tt[i] & 0xff;
      tt[start[byte]++] |= i << 8;
    }
    tpos = tt[orig_ptr] >> 8;
    used = 0;
    crc = 0xffffffffu;
    last = -1;
    run = 0;
    pending = 0;
    in_block = true;
    return true;
  }

  // Makes the next bytes of the block ready (`pending` > 0), or, when the block has none left, checks its CRC.
  bool Refill() {
    while (pending == 0) {
      if (used == nblock) {
        if (~crc != want_crc)
          return Fail("bzip2: block CRC mismatch");
        combined_crc = (combined_crc << 1 | combined_crc >> 31) ^ want_crc;
        in_block = false;
        return true;
      }
      tpos = tt[tpos];
      const unsigned char byte = tpos & 0xff;
      tpos >>= 8;
      ++used;
      if (run == 4) {
        pending = byte;
        pending_byte = static_cast<unsigned char>(last);
        run = 0;
        last = -1;
      } else {
        if (byte == last) {
          ++run;
        } else {
          last = byte;
          run = 1;
        }
        pending = 1;
        pending_byte = byte;
      }
    }
    return true;
  }
};

Bzip2Decoder::Bzip2Decoder(std::string_view compressed) : state_(std::make_unique<State>(compressed)) {}

Bzip2Decoder::~Bzip2Decoder() = default;

base::Result<size_t> Bzip2Decoder::Read(char* out, size_t size) {
  State& s = *state_;
  auto failed = [&] { return base::Fail(s.error); };
  if (!s.error.empty())
    return failed();
  if (!s.started) {
    if (!s.ReadHeader())
      return failed();
    s.started = true;
  }
  size_t done = 0;
  while (done < size) {
    if (s.pending > 0) {
      const size_t n = std::min<size_t>(s.pending, size - done);
      std::memset(out + done, s.pending_byte, n);
      for (size_t i = 0; i < n; ++i)
        s.crc = (s.crc << 8) ^ kCrcTable[(s.crc >> 24) ^ s.pending_byte];
      s.pending -= static_cast<uint32_t>(n);
      done += n;
    } else if (s.in_block) {
      if (!s.Refill())
        return failed();
    } else if (s.ended) {
      break;
    } else if (!s.NextBlock()) {
      return failed();
    }
  }
  // A block whose last byte was just handed out is checked now rather than at the next call, which may never come.
  if (s.in_block && s.pending == 0 && !s.Refill())
    return failed();
  return done;
}

base::Result<std::string> Bunzip2(std::string_view compressed, uint64_t max_size) {
  Bzip2Decoder decoder(compressed);
  std::string out;
  char buf[65536];
  for (;;) {
    const size_t n = TRY(decoder.Read(buf, sizeof buf));
    if (n == 0)
      return out;
    if (n > max_size - out.size())
      return base::Fail("bzip2: output exceeds " + std::to_string(max_size) + " bytes");
    out.append(buf, n);
  }
}

}  // namespace velmo::selfupdate
