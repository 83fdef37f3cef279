#include "platform/processor.h"

// The C library tells what it found since 2.33; an older one leaves the fast paths beyond SSE2
// off.
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header's inline functions return C's _Bool, which clang does not take in C++.
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define TOLBRIX_ASKS_THE_C_LIBRARY
#endif

namespace tolbrix {
namespace {

// The fast paths use vectors on x86-64 alone; elsewhere the plain paths are the only ones.
#if defined(__x86_64__)
constexpr bool SSE2_EVERYWHERE = true;
#else
constexpr bool SSE2_EVERYWHERE = false;
#endif

#if defined(TOLBRIX_ASKS_THE_C_LIBRARY)
bool hasSsse3() {
  return CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(POPCNT);
}
#else
bool hasSsse3() {
  return false;
}
#endif

}  // namespace

bool processorHas(Instructions instructions) {
  switch (instructions) {
    case Instructions::NONE:
      return true;
    case Instructions::SSE2:
      return SSE2_EVERYWHERE;
    case Instructions::SSSE3:
      return hasSsse3();
  }
  return false;
}

}  // namespace tolbrix
