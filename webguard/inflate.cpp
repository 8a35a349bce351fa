#include "webguard/inflate.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxBits = 15;

// Bits from the least significant of each byte on (RFC 1951, 3.1.1).
class CBitReader {
 public:
  CBitReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
  // false when the stream ends first.
  bool Bits(int count, uint32_t* value) {
    while (m_count < count) {
      if (m_at >= m_size) return false;
      m_buffer |= static_cast<uint32_t>(m_data[m_at++]) << m_count;
      m_count += 8;
    }
    *value = m_buffer & ((1u << count) - 1);
    m_buffer >>= count;
    m_count -= count;
    return true;
  }
  void ToByte() {
    m_buffer = 0;
    m_count = 0;
  }
  size_t At() const { return m_at; }
  void Skip(size_t count) { m_at += count; }
  size_t Left() const { return m_size - m_at; }
  const unsigned char* Here() const { return m_data + m_at; }

 private:
  const unsigned char* m_data;
  size_t m_size;
  size_t m_at = 0;
  uint32_t m_buffer = 0;
  int m_count = 0;
};

// A canonical Huffman code by the lengths of its symbols, decoded bit by bit (RFC 1951, 3.2.2).
class CHuffman {
 public:
  // false when the lengths over-subscribe the code.
  bool Build(const unsigned char* lengths, int count) {
    std::memset(m_counts, 0, sizeof m_counts);
    for (int i = 0; i < count; ++i) ++m_counts[lengths[i]];
    m_counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - m_counts[len];
      if (left < 0) return false;
    }
    int offsets[kMaxBits + 2];
    offsets[1] = 0;
    for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = offsets[len] + m_counts[len];
    for (int i = 0; i < count; ++i) {
      if (lengths[i]) m_symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    return true;
  }
  // The next symbol; -1 when the stream ends or the bits are no code.
  int Decode(CBitReader& bits) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      uint32_t bit;
      if (!bits.Bits(1, &bit)) return -1;
      code |= static_cast<int>(bit);
      const int count = m_counts[len];
      if (code - count < first) return m_symbols[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  int m_counts[kMaxBits + 1] = {};
  uint16_t m_symbols[288] = {};
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class CInflater {
 public:
  CInflater(const unsigned char* data, size_t size, size_t limit, std::string* out)
      : m_bits(data, size), m_limit(out->size() + limit), m_out(*out), m_start(out->size()) {}

  InflateResult Run() {
    for (uint32_t last = 0; !last;) {
      uint32_t type;
      if (!m_bits.Bits(1, &last) || !m_bits.Bits(2, &type)) return InflateResult::kBad;
      InflateResult result = InflateResult::kBad;
      if (type == 0) {
        result = Stored();
      } else if (type == 1) {
        result = Fixed();
      } else if (type == 2) {
        result = Dynamic();
      }
      if (result != InflateResult::kOk) return result;
    }
    return InflateResult::kOk;
  }
  // Bytes of the input used (after the last block, to its byte's end).
  size_t Used() const { return m_bits.At(); }

 private:
  InflateResult Stored() {
    m_bits.ToByte();
    if (m_bits.Left() < 4) return InflateResult::kBad;
    const unsigned char* h = m_bits.Here();
    const unsigned length = h[0] | (h[1] << 8u);
    if ((length ^ (h[2] | (h[3] << 8u))) != 0xFFFFu) return InflateResult::kBad;
    m_bits.Skip(4);
    if (m_bits.Left() < length) return InflateResult::kBad;
    if (m_out.size() + length > m_limit) return InflateResult::kTooLarge;
    m_out.append(reinterpret_cast<const char*>(m_bits.Here()), length);
    m_bits.Skip(length);
    return InflateResult::kOk;
  }

  InflateResult Fixed() {
    unsigned char lengths[288 + 30];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 30);
    m_literals.Build(lengths, 288);
    m_distances.Build(lengths + 288, 30);
    return Codes();
  }

  InflateResult Dynamic() {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit, hdist, hclen;
    if (!m_bits.Bits(5, &hlit) || !m_bits.Bits(5, &hdist) || !m_bits.Bits(4, &hclen)) return InflateResult::kBad;
    const int literals = static_cast<int>(hlit) + 257, distances = static_cast<int>(hdist) + 1;
    if (literals > 286 || distances > 30) return InflateResult::kBad;
    unsigned char lengths[320] = {};
    for (uint32_t i = 0; i < hclen + 4; ++i) {
      uint32_t len;
      if (!m_bits.Bits(3, &len)) return InflateResult::kBad;
      lengths[kOrder[i]] = static_cast<unsigned char>(len);
    }
    CHuffman lengthCode;
    if (!lengthCode.Build(lengths, 19)) return InflateResult::kBad;
    std::memset(lengths, 0, sizeof lengths);
    for (int at = 0; at < literals + distances;) {
      const int symbol = lengthCode.Decode(m_bits);
      if (symbol < 0) return InflateResult::kBad;
      if (symbol < 16) {
        lengths[at++] = static_cast<unsigned char>(symbol);
        continue;
      }
      uint32_t repeat;
      unsigned char value = 0;
      if (symbol == 16) {
        if (at == 0 || !m_bits.Bits(2, &repeat)) return InflateResult::kBad;
        value = lengths[at - 1];
        repeat += 3;
      } else if (symbol == 17) {
        if (!m_bits.Bits(3, &repeat)) return InflateResult::kBad;
        repeat += 3;
      } else {
        if (!m_bits.Bits(7, &repeat)) return InflateResult::kBad;
        repeat += 11;
      }
      if (at + static_cast<int>(repeat) > literals + distances) return InflateResult::kBad;
      while (repeat--) lengths[at++] = value;
    }
    if (lengths[256] == 0) return InflateResult::kBad;  // no end of block
    if (!m_literals.Build(lengths, literals) || !m_distances.Build(lengths + literals, distances)) {
      return InflateResult::kBad;
    }
    return Codes();
  }

  InflateResult Codes() {
    for (;;) {
      const int symbol = m_literals.Decode(m_bits);
      if (symbol < 0) return InflateResult::kBad;
      if (symbol < 256) {
        if (m_out.size() >= m_limit) return InflateResult::kTooLarge;
        m_out.push_back(static_cast<char>(symbol));
        continue;
      }
      if (symbol == 256) return InflateResult::kOk;
      const int index = symbol - 257;
      if (index >= 29) return InflateResult::kBad;
      uint32_t extra;
      if (!m_bits.Bits(kLengthExtra[index], &extra)) return InflateResult::kBad;
      const size_t length = kLengthBase[index] + extra;
      const int code = m_distances.Decode(m_bits);
      if (code < 0 || code >= 30) return InflateResult::kBad;
      if (!m_bits.Bits(kDistanceExtra[code], &extra)) return InflateResult::kBad;
      const size_t distance = kDistanceBase[code] + extra;
      if (distance > m_out.size() - m_start) return InflateResult::kBad;
      if (m_out.size() + length > m_limit) return InflateResult::kTooLarge;
      // Byte by byte: a copy may overlap what it writes (a distance shorter than the length).
      size_t from = m_out.size() - distance;
      for (size_t i = 0; i < length; ++i) m_out.push_back(m_out[from++]);
    }
  }

  CBitReader m_bits;
  size_t m_limit;
  std::string& m_out;
  size_t m_start;
  CHuffman m_literals, m_distances;
};

uint32_t Adler32(const unsigned char* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

uint32_t Crc32(const unsigned char* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t Big32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Little32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

InflateResult InflateRaw(const char* data, size_t size, size_t limit, std::string* out) {
  CInflater inflater(reinterpret_cast<const unsigned char*>(data), size, limit, out);
  return inflater.Run();
}

InflateResult InflateZlib(const char* data, size_t size, size_t limit, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // Deflate method, a header that checks, no preset dictionary (RFC 1950, 2.2).
  if (size < 6 || (p[0] & 0x0F) != 8 || (p[0] >> 4) > 7 || ((p[0] << 8) | p[1]) % 31 != 0 || (p[1] & 0x20)) {
    return InflateResult::kBad;
  }
  const size_t start = out->size();
  CInflater inflater(p + 2, size - 2, limit, out);
  const InflateResult result = inflater.Run();
  if (result != InflateResult::kOk) return result;
  const size_t end = 2 + inflater.Used();
  if (size - end < 4) return InflateResult::kBad;
  const auto* produced = reinterpret_cast<const unsigned char*>(out->data() + start);
  return Big32(p + end) == Adler32(produced, out->size() - start) ? InflateResult::kOk : InflateResult::kBad;
}

InflateResult InflateGzip(const char* data, size_t size, size_t limit, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (size < 18 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & 0xE0)) return InflateResult::kBad;
  const unsigned flags = p[3];
  size_t at = 10;
  if (flags & 4) {  // FEXTRA
    if (size - at < 2) return InflateResult::kBad;
    const size_t extra = p[at] | (p[at + 1] << 8u);
    at += 2;
    if (size - at < extra) return InflateResult::kBad;
    at += extra;
  }
  for (unsigned flag : {8u, 16u}) {  // FNAME, FCOMMENT: zero-terminated
    if (!(flags & flag)) continue;
    const void* zero = std::memchr(p + at, 0, size - at);
    if (!zero) return InflateResult::kBad;
    at = static_cast<size_t>(static_cast<const unsigned char*>(zero) - p) + 1;
  }
  if (flags & 2) at += 2;  // FHCRC
  if (at >= size) return InflateResult::kBad;
  const size_t start = out->size();
  CInflater inflater(p + at, size - at, limit, out);
  const InflateResult result = inflater.Run();
  if (result != InflateResult::kOk) return result;
  const size_t end = at + inflater.Used();
  if (size - end < 8) return InflateResult::kBad;
  const auto* produced = reinterpret_cast<const unsigned char*>(out->data() + start);
  const size_t produced_size = out->size() - start;
  if (Little32(p + end) != Crc32(produced, produced_size) ||
      Little32(p + end + 4) != static_cast<uint32_t>(produced_size)) {
    return InflateResult::kBad;
  }
  return InflateResult::kOk;
}
