#pragma once
// The stand-in library's list as it ships, for the tests that match against it.
#include <cstddef>

#include "webguard/signature_set.h"

// Its entries in list order.
const char* const* ShippedSignatures(size_t* count);
// The set built from them once.
const CSignatureSet& ShippedSet();
