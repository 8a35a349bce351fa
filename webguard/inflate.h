#pragma once
// Deflate streams as PHP's gzinflate, gzuncompress and gzdecode read them: raw deflate blocks
// (RFC 1951), the same in a zlib wrapper (RFC 1950) and in a gzip member (RFC 1952). Used on
// literals found in a script, which may be hostile: the output is bounded and a stream whose
// output would pass the bound is refused, so a small literal that unpacks to gigabytes costs
// only the bound. The work is linear in the input and the output.
#include <cstddef>
#include <string>

enum class InflateResult {
  kOk,
  kBad,       // not a well-formed stream, or it ends before its last block
  kTooLarge,  // the output would pass the limit
};

// Appends the output to *out; on failure *out holds what was produced before it.
InflateResult InflateRaw(const char* data, size_t size, size_t limit, std::string* out);
InflateResult InflateZlib(const char* data, size_t size, size_t limit, std::string* out);
InflateResult InflateGzip(const char* data, size_t size, size_t limit, std::string* out);
