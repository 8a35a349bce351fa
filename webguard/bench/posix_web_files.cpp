#include "posix_web_files.h"

#include <iconv.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>

bool CPosixWebFiles::ReadPieces(const CWebFile& file, const std::function<bool(const char*, size_t)>& sink) {
  std::ifstream in(file.strPath, std::ios::binary);
  if (!in) return false;
  std::unique_ptr<char[]> buffer(new char[kReadPieceSize]);
  while (in) {
    in.read(buffer.get(), static_cast<std::streamsize>(kReadPieceSize));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got == 0 || !sink(buffer.get(), got)) break;
  }
  return !in.bad();
}

namespace {

// GBK bytes of every UTF-16 unit outside the surrogates (0 where GBK has none), taken from iconv
// once: iconv opened and run per piece was a quarter of a whole scan's time.
class CGbkTable {
 public:
  CGbkTable() : m_bytes(size_t{0x10000} * 2, '\0') {
    const iconv_t convert = iconv_open("GBK", "UTF-16LE");
    if (convert == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
      char out[8];
      char* from = in;
      char* to = out;
      size_t inLeft = 2, outLeft = sizeof out;
      if (iconv(convert, &from, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) continue;
      const size_t got = sizeof out - outLeft;
      if (got == 1 || got == 2) std::memcpy(&m_bytes[unit * 2], out, got);
    }
    iconv_close(convert);
  }
  // Writes the unit's bytes at out (room for two); how many, 0 when GBK cannot hold it.
  size_t Put(char16_t unit, char* out) const {
    if (unit < 0x80) {
      *out = static_cast<char>(unit);
      return 1;
    }
    const char* bytes = &m_bytes[static_cast<size_t>(unit) * 2];
    if (bytes[0] == '\0') return 0;
    out[0] = bytes[0];
    out[1] = bytes[1];
    return bytes[1] != '\0' ? 2 : 1;
  }

 private:
  std::string m_bytes;
};

bool HighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool LowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void CPosixWebFiles::AppendGbk(const char16_t* units, size_t count, std::string* out) {
  static const CGbkTable table;
  const size_t start = out->size();
  out->resize(start + count * 2);
  char* const begin = &(*out)[start];
  char* at = begin;
  for (size_t i = 0; i < count; ++i) {
    const size_t put = table.Put(units[i], at);
    if (put != 0) {
      at += put;
      continue;
    }
    // A character GBK cannot hold: one "?", for a surrogate pair too; a surrogate without its
    // other half is one character of its own, as the system's conversion reads it.
    *at++ = '?';
    if (HighSurrogate(units[i]) && i + 1 < count && LowSurrogate(units[i + 1])) ++i;
  }
  out->resize(start + static_cast<size_t>(at - begin));
}

std::vector<std::string> FilesBelow(const std::string& path) {
  std::vector<std::string> files;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return {path};
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path().string());
  }
  return files;
}
