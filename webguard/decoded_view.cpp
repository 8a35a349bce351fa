#include "webguard/decoded_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "webguard/inflate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Calls nested deeper than this are not followed (a hostile text could nest them without end).
constexpr int kMaxNesting = 8;
constexpr size_t kMaxName = 16;

enum class Call {
  kBase64,
  kGzinflate,
  kGzuncompress,
  kGzdecode,
  kRot13,
  kStrrev,
  kHex2bin,
  kPack,
  kUrldecode,
  kRawurldecode,
  kChr,
  kFromCharCode,
};

struct CName {
  const char* name;
  Call call;
  size_t length;
};

// Lower case, as the languages (PHP, VBScript) let the names be written in any case.
constexpr CName kNames[] = {
    {"base64_decode", Call::kBase64, 13},
    {"frombase64string", Call::kBase64, 16},
    {"atob", Call::kBase64, 4},
    {"decode", Call::kBase64, 6},
    {"decodebuffer", Call::kBase64, 12},
    {"gzinflate", Call::kGzinflate, 9},
    {"gzuncompress", Call::kGzuncompress, 12},
    {"gzdecode", Call::kGzdecode, 8},
    {"str_rot13", Call::kRot13, 9},
    {"strrev", Call::kStrrev, 6},
    {"strreverse", Call::kStrrev, 10},
    {"hex2bin", Call::kHex2bin, 7},
    {"pack", Call::kPack, 4},
    {"urldecode", Call::kUrldecode, 9},
    {"rawurldecode", Call::kRawurldecode, 12},
    {"chr", Call::kChr, 3},
    {"chrw", Call::kChr, 4},
    {"chrb", Call::kChr, 4},
    {"fromcharcode", Call::kFromCharCode, 12},
};

bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Per last letter of a name, the lengths (bits) of the names ending in it: most words before a
// '(' are ruled out by two lookups.
struct CNameEnds {
  uint32_t lengths[256] = {};
  bool before[256] = {};                // may come right before the '(' of a call of ours: a last letter or a blank
  uint64_t pairs[256 * 256 / 64] = {};  // the last two letters of a name, in small letters
  CNameEnds() {
    for (const CName& name : kNames) {
      const unsigned char last = static_cast<unsigned char>(name.name[name.length - 1]);
      const unsigned pair = static_cast<unsigned char>(name.name[name.length - 2]) * 256u + last;
      pairs[pair / 64] |= uint64_t{1} << (pair % 64);
      lengths[last] |= 1u << name.length;
      before[last] = true;
      if (last >= 'a' && last <= 'z') before[last - 32] = true;
    }
    for (unsigned char blank : {' ', '\t', '\r', '\n'}) before[blank] = true;
  }
};
const CNameEnds kNameEnds;

// Whether a name of ours may end with the letters a, b.
bool MayEndName(char a, char b) {
  const unsigned pair = static_cast<unsigned char>(Lower(a)) * 256u + static_cast<unsigned char>(Lower(b));
  return (kNameEnds.pairs[pair / 64] >> (pair % 64)) & 1;
}

// The call named by the word text[begin, end), if it is one of ours.
bool CallNamed(const char* text, size_t begin, size_t end, Call* call) {
  const size_t length = end - begin;
  if (length < 3 || length > kMaxName) return false;
  if (!((kNameEnds.lengths[static_cast<unsigned char>(Lower(text[end - 1]))] >> length) & 1)) return false;
  char lower[kMaxName];
  for (size_t i = 0; i < length; ++i) lower[i] = Lower(text[begin + i]);
  for (const CName& name : kNames) {
    if (name.length == length && std::memcmp(name.name, lower, length) == 0) {
      *call = name.call;
      return true;
    }
  }
  return false;
}

// A decoded value is taken when it reads as text: control bytes other than blanks are rare.
bool IsText(const std::string& value) {
  size_t controls = 0;
  for (unsigned char c : value) controls += (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
  return controls * 32 <= value.size();
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ((code >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// An escape \xHH, \uHHHH, \u{H...} or \NNN (octal) at text[at]: its length, 0 when none.
size_t Escape(const char* text, size_t at, size_t size, bool octal, std::string* out) {
  if (at + 1 >= size || text[at] != '\\') return 0;
  const unsigned char kind = static_cast<unsigned char>(text[at + 1]);
  if ((kind == 'x' || kind == 'X') && at + 2 < size && HexValue(text[at + 2]) >= 0) {
    int value = HexValue(text[at + 2]);
    size_t length = 3;
    if (at + 3 < size && HexValue(text[at + 3]) >= 0) value = value * 16 + HexValue(text[at + length++]);
    out->push_back(static_cast<char>(value));
    return length;
  }
  if (kind == 'u' && at + 2 < size) {
    uint32_t code = 0;
    if (text[at + 2] == '{') {
      size_t j = at + 3;
      for (; j < size && j < at + 10 && HexValue(text[j]) >= 0; ++j) code = code * 16 + HexValue(text[j]);
      if (j == at + 3 || j >= size || text[j] != '}' || code > 0x10FFFF) return 0;
      AppendUtf8(code, out);
      return j + 1 - at;
    }
    if (at + 6 > size) return 0;
    for (size_t j = at + 2; j < at + 6; ++j) {
      if (HexValue(text[j]) < 0) return 0;
      code = code * 16 + HexValue(text[j]);
    }
    AppendUtf8(code, out);
    return 6;
  }
  if (octal && kind >= '0' && kind <= '7') {
    int value = 0;
    size_t j = at + 1;
    for (; j < size && j < at + 4 && text[j] >= '0' && text[j] <= '7'; ++j) value = value * 8 + (text[j] - '0');
    out->push_back(static_cast<char>(value & 0xFF));
    return j - at;
  }
  return 0;
}

// A call's value is put in the view when it is text, and a lone chr(13) or chr(13).chr(10) of
// ordinary code is left as written.
bool Worth(Call call, const std::string& value) {
  const size_t least = call == Call::kChr || call == Call::kFromCharCode ? 3 : 2;
  return value.size() >= least && IsText(value);
}

// One layer: the text's decodable expressions in their place, with the text around them.
class CLayer {
 public:
  // *values receives the values alone (what the next layer looks through), within the budget too.
  CLayer(const char* text, size_t size, size_t budget, std::string* out, std::string* values)
      : m_text(text), m_size(size), m_budget(budget), m_out(*out), m_values(*values) {}

  // false when nothing decoded.
  bool Run() {
    const size_t start = m_out.size();
    for (size_t at = NextMark(0); at < m_size && !Full();) {
      if (m_text[at] == '(') {
        const size_t paren = at;
        if (paren == 0 || !kNameEnds.before[static_cast<unsigned char>(m_text[paren - 1])]) {
          at = NextMark(paren + 1);
          continue;
        }
        // "base64_decode (" too: a few blanks may come between the name and its parenthesis.
        size_t wordEnd = paren;
        while (wordEnd > m_last && paren - wordEnd < 4 && IsBlank(m_text[wordEnd - 1])) --wordEnd;
        at = NextMark(paren + 1);
        if (wordEnd < 2 || !MayEndName(m_text[wordEnd - 2], m_text[wordEnd - 1])) continue;
        size_t begin = wordEnd;
        while (begin > m_last && wordEnd - begin < kMaxName && IsWordByte(m_text[begin - 1])) --begin;
        Call call;
        size_t end;
        std::string value;
        if (CallNamed(m_text, begin, wordEnd, &call) && (begin == 0 || !IsWordByte(m_text[begin - 1])) &&
            Expression(begin, 0, &value, &end) && m_decoded && Worth(call, value)) {
          Put(begin, end, value);
          at = NextMark(end);
        }
        continue;
      }
      std::string value;
      const size_t slash = at;
      size_t count = 0;
      for (size_t length; (length = Escape(m_text, at, m_size, true, &value)) > 0; at += length) ++count;
      // One \x or \u in a word ("\x65val") is enough; octal needs a run ("\1" is a back reference).
      const bool octal = slash + 1 < m_size && m_text[slash + 1] >= '0' && m_text[slash + 1] <= '7';
      if (count >= (octal ? 3u : 1u)) {
        Put(slash, at, value);
        at = NextMark(at);
      } else {
        at = NextMark(at > slash ? at : slash + 2);
      }
    }
    if (m_out.size() == start) return false;
    Append(m_last, std::min(m_size, m_last + kDecodedContext));
    return true;
  }

 private:
  // The next '(' or '\\' from from on (the size when none): sixty-four bytes at a time where the
  // processor has SSE2, so that a text with few costs little more than reading it.
  size_t NextMark(size_t from) {
#if defined(__SSE2__)
    // The marks of the last sixty-four bytes read are kept: most marks are passed over at once.
    if (from >= m_maskBase && from < m_maskBase + 64) {
      const uint64_t marks = m_mask & (~uint64_t{0} << (from - m_maskBase));
      if (marks) return m_maskBase + static_cast<size_t>(__builtin_ctzll(marks));
      from = m_maskBase + 64;
    }
    const __m128i paren = _mm_set1_epi8('('), slash = _mm_set1_epi8('\\');
    auto marksOf = [&](size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + at));
      return static_cast<uint64_t>(static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, paren), _mm_cmpeq_epi8(block, slash)))));
    };
    for (; from + 64 <= m_size; from += 64) {
      const uint64_t marks =
          marksOf(from) | (marksOf(from + 16) << 16) | (marksOf(from + 32) << 32) | (marksOf(from + 48) << 48);
      if (marks) {
        m_maskBase = from;
        m_mask = marks;
        return from + static_cast<size_t>(__builtin_ctzll(marks));
      }
    }
#endif
    for (; from < m_size; ++from) {
      if (m_text[from] == '(' || m_text[from] == '\\') return from;
    }
    return m_size;
  }
  bool Full() const { return m_out.size() >= m_budget; }
  void Append(size_t begin, size_t end) { AppendValue(m_text + begin, end - begin); }
  void AppendValue(const char* data, size_t size) {
    const size_t room = m_budget > m_out.size() ? m_budget - m_out.size() : 0;
    m_out.append(data, std::min(size, room));
  }
  // Replaces text[begin, end) with value in the view, after the text before it.
  void Put(size_t begin, size_t end, const std::string& value) {
    size_t from = m_last;
    if (begin - m_last > kDecodedContext) {
      from = begin - kDecodedContext;
      AppendValue("\n", 1);
    }
    Append(from, begin);
    AppendValue(value.data(), value.size());
    if (m_values.size() + value.size() < m_budget) {
      m_values += value;
      m_values.push_back('\n');
    }
    m_last = end;
  }

  size_t SkipBlanks(size_t at) const {
    while (at < m_size && IsBlank(m_text[at])) ++at;
    return at;
  }

  // A join of terms from at; its value and end. Stops before a join whose term is none of ours.
  bool Expression(size_t at, int depth, std::string* value, size_t* end) {
    if (depth == 0) m_decoded = false;
    if (!Term(at, depth, value, end)) return false;
    for (;;) {
      size_t j = SkipBlanks(*end);
      if (j >= m_size || (m_text[j] != '.' && m_text[j] != '&' && m_text[j] != '+')) return true;
      std::string more;
      size_t moreEnd;
      if (!Term(SkipBlanks(j + 1), depth, &more, &moreEnd)) return true;
      if (value->size() + more.size() > m_budget) return false;
      *value += more;
      *end = moreEnd;
    }
  }

  bool Term(size_t at, int depth, std::string* value, size_t* end) {
    if (at >= m_size) return false;
    const char c = m_text[at];
    if (c == '\'' || c == '"') return Literal(at, value, end);
    size_t word = at;
    while (word < m_size && word - at <= kMaxName && IsWordByte(m_text[word])) ++word;
    // Methods: Convert.FromBase64String, Base64.getDecoder().decode, String.fromCharCode.
    size_t name = word;
    while (name < m_size && m_text[name] == '.' && name + 1 < m_size && IsWordByte(m_text[name + 1])) {
      size_t next = name + 1;
      while (next < m_size && next - name <= kMaxName && IsWordByte(m_text[next])) ++next;
      at = name + 1;
      name = word = next;
    }
    Call call;
    if (!CallNamed(m_text, at, word, &call) || depth >= kMaxNesting) return false;
    size_t open = SkipBlanks(word);
    if (open >= m_size || m_text[open] != '(') return false;
    size_t j = SkipBlanks(open + 1);
    std::string argument;
    if (call == Call::kChr || call == Call::kFromCharCode) {
      for (;;) {
        uint32_t code;
        if (!Number(&j, &code)) return false;
        if (call == Call::kFromCharCode) {
          AppendUtf8(code, &argument);
        } else {
          argument.push_back(static_cast<char>(code & 0xFF));
        }
        j = SkipBlanks(j);
        if (call == Call::kChr || j >= m_size || m_text[j] != ',') break;
        j = SkipBlanks(j + 1);
      }
    } else {
      if (call == Call::kPack) {
        // pack('H*', ...) and pack("H*", ...): hex digits, high nibble first.
        if (j + 5 > m_size || (m_text[j] != '\'' && m_text[j] != '"') || m_text[j + 1] != 'H' || m_text[j + 2] != '*' ||
            m_text[j + 3] != m_text[j]) {
          return false;
        }
        j = SkipBlanks(j + 4);
        if (j >= m_size || m_text[j] != ',') return false;
        j = SkipBlanks(j + 1);
      }
      size_t argumentEnd;
      if (!Expression(j, depth + 1, &argument, &argumentEnd)) return false;
      j = SkipBlanks(argumentEnd);
      // A second argument of numbers only (gzinflate's length, base64_decode's strictness).
      if (j < m_size && m_text[j] == ',') {
        j = SkipBlanks(j + 1);
        while (j < m_size && (IsWordByte(m_text[j]) || IsBlank(m_text[j]))) ++j;
      }
    }
    if (j >= m_size || m_text[j] != ')') return false;
    *end = j + 1;
    value->clear();
    if (!Apply(call, argument, value)) return false;
    m_decoded = true;
    return true;
  }

  bool Apply(Call call, const std::string& argument, std::string* value) {
    const size_t limit = m_budget;
    switch (call) {
      case Call::kBase64:
        return DecodeBase64(argument, value);
      case Call::kGzinflate:
        return InflateRaw(argument.data(), argument.size(), limit, value) == InflateResult::kOk;
      case Call::kGzuncompress:
        return InflateZlib(argument.data(), argument.size(), limit, value) == InflateResult::kOk;
      case Call::kGzdecode:
        return InflateGzip(argument.data(), argument.size(), limit, value) == InflateResult::kOk;
      case Call::kRot13:
        *value = DecodeRot13(argument);
        return true;
      case Call::kStrrev:
        value->assign(argument.rbegin(), argument.rend());
        return true;
      case Call::kHex2bin:
      case Call::kPack:
        return DecodeHex(argument, value);
      case Call::kUrldecode:
      case Call::kRawurldecode:
        *value = DecodeUrl(argument, call == Call::kUrldecode);
        return true;
      case Call::kChr:
      case Call::kFromCharCode:
        *value = argument;
        return true;
    }
    return false;
  }

  // A decimal number, 0x hex or VBScript &H hex.
  bool Number(size_t* at, uint32_t* code) const {
    size_t j = *at;
    uint32_t n = 0;
    size_t digits = 0;
    if (j + 2 < m_size && ((m_text[j] == '0' && (m_text[j + 1] == 'x' || m_text[j + 1] == 'X')) ||
                           (m_text[j] == '&' && (m_text[j + 1] == 'h' || m_text[j + 1] == 'H')))) {
      for (j += 2; j < m_size && HexValue(m_text[j]) >= 0 && digits < 6; ++j, ++digits)
        n = n * 16 + HexValue(m_text[j]);
    } else {
      for (; j < m_size && m_text[j] >= '0' && m_text[j] <= '9' && digits < 7; ++j, ++digits)
        n = n * 10 + (m_text[j] - '0');
    }
    if (digits == 0 || n > 0x10FFFF) return false;
    *at = j;
    *code = n;
    return true;
  }

  // A quoted string: '...' with \' and \\; "..." with the escapes of PHP and the scripts of a
  // page, or, when it holds a doubled quote and no backslash, VBScript's "" for a quote.
  bool Literal(size_t at, std::string* value, size_t* end) const {
    const char quote = m_text[at];
    value->clear();
    size_t j = at + 1;
    if (quote == '\'') {
      for (; j < m_size && m_text[j] != '\''; ++j) {
        if (m_text[j] == '\\' && j + 1 < m_size && (m_text[j + 1] == '\'' || m_text[j + 1] == '\\')) ++j;
        value->push_back(m_text[j]);
      }
      if (j >= m_size) return false;
      *end = j + 1;
      return true;
    }
    const void* close = std::memchr(m_text + j, '"', m_size - j);
    if (!close) return false;
    size_t quoteAt = static_cast<size_t>(static_cast<const char*>(close) - m_text);
    const bool backslash = std::memchr(m_text + j, '\\', quoteAt - j) != nullptr;
    if (!backslash && quoteAt + 1 < m_size && m_text[quoteAt + 1] == '"') {
      for (; j < m_size; ++j) {
        if (m_text[j] == '"') {
          if (j + 1 < m_size && m_text[j + 1] == '"') {
            ++j;
          } else {
            break;
          }
        }
        value->push_back(m_text[j]);
      }
      if (j >= m_size) return false;
      *end = j + 1;
      return true;
    }
    while (j < m_size && m_text[j] != '"') {
      if (m_text[j] != '\\' || j + 1 >= m_size) {
        value->push_back(m_text[j++]);
        continue;
      }
      const size_t length = Escape(m_text, j, m_size, true, value);
      if (length) {
        j += length;
        continue;
      }
      const char e = m_text[j + 1];
      const char* simple = std::strchr("nrtvf\\\"$'", e);
      if (e && simple) {
        static const char kValues[] = "\n\r\t\v\f\\\"$'";
        value->push_back(kValues[simple - "nrtvf\\\"$'"]);
      } else {
        value->push_back('\\');
        value->push_back(e);
      }
      j += 2;
    }
    if (j >= m_size) return false;
    *end = j + 1;
    return true;
  }

  const char* m_text;
  size_t m_size;
  size_t m_budget;
  std::string& m_out;
  std::string& m_values;
  size_t m_maskBase = ~size_t{0} - 64;  // where the kept marks' sixty-four bytes begin
  uint64_t m_mask = 0;
  size_t m_last = 0;       // the text before this is in the view or left out
  bool m_decoded = false;  // the expression being read has decoded something
};

}  // namespace

bool DecodeBase64(const std::string& text, std::string* out) {
  uint32_t bits = 0;
  int count = 0;
  size_t used = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else if (c == '=') {
      break;
    } else {
      continue;  // PHP leaves out what is not of the alphabet
    }
    ++used;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return used >= 4;
}

bool DecodeHex(const std::string& text, std::string* out) {
  if (text.size() % 2 != 0 || text.empty()) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::string DecodeRot13(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
  }
  return out;
}

std::string DecodeUrl(const std::string& text, bool plusIsBlank) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(plusIsBlank && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

std::string DecodedView(const char* text, size_t size) {
  std::string view, layer, values, next;
  const char* input = text;
  size_t inputSize = size;
  // A layer after the first looks through the values of the one before: the text around them
  // was looked through already.
  for (int depth = 0; depth < kDecodedLayers && view.size() < kMaxDecodedBytes; ++depth) {
    layer.clear();
    values.clear();
    CLayer run(input, inputSize, kMaxDecodedBytes - view.size(), &layer, &values);
    if (!run.Run()) break;
    if (!view.empty()) view.push_back('\n');
    view += layer;
    next.swap(values);
    input = next.data();
    inputSize = next.size();
  }
  return view;
}
