#include "shipped_signatures.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

const char* const kShippedSignatures[] = {
#include "signatures.inc"
};

}  // namespace

const char* const* ShippedSignatures(size_t* count) {
  *count = std::size(kShippedSignatures);
  return kShippedSignatures;
}

const CSignatureSet& ShippedSet() {
  static CSignatureSet set;
  static const bool built = set.Update(kShippedSignatures, static_cast<int>(std::size(kShippedSignatures)));
  EXPECT_TRUE(built);
  return set;
}
