#pragma once
// The decoded view of a script's text: what a writer hid in literals that the script decodes
// before it runs them, decoded here statically (nothing is run). Matched as one more text of
// the file, so the entries for what a shell does find it behind its wrapping.
//   - calls on literals, nested in each other and in string joins ("." "&" "+"): base64_decode,
//     gzinflate, gzuncompress, gzdecode, str_rot13, strrev, hex2bin, pack('H*', ...), urldecode,
//     rawurldecode, chr(N) (Chr, ChrW, ChrB), StrReverse, Convert.FromBase64String, atob,
//     decode / decodeBuffer (the Java decoders), String.fromCharCode;
//   - \x, \u and octal escapes.
// Each outermost expression that decodes is put in its place: the view holds the values with up
// to kDecodedContext bytes of the text around them, so "eval(gzinflate(base64_decode('...')))"
// reads "eval(<the code>)". A call's value is taken only when it is text (a picture or packed
// data that a site decodes stays as written). The view is decoded again, up to kDecodedLayers
// times, and holds at most kMaxDecodedBytes in all. Linear in the text: a text with no such call
// or escape is looked through for '(' and '\' only, and its view is empty.
#include <cstddef>
#include <string>

constexpr size_t kMaxDecodedBytes = size_t{1} << 20;
constexpr int kDecodedLayers = 4;
constexpr size_t kDecodedContext = 512;

// The decoded view of text ("" when nothing in it decodes).
std::string DecodedView(const char* text, size_t size);
inline std::string DecodedView(const std::string& text) { return DecodedView(text.data(), text.size()); }

// The single decoders, as PHP applies them to a string (false: not decodable).
bool DecodeBase64(const std::string& text, std::string* out);
bool DecodeHex(const std::string& text, std::string* out);
std::string DecodeRot13(const std::string& text);
std::string DecodeUrl(const std::string& text, bool plusIsBlank);
