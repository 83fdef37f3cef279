#include "platform/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace tolbrix {
namespace {

// Room for an exception, a few small texts and the report, with some to spare.
constexpr std::size_t RESERVE_BYTES = std::size_t{64} * 1024;

void* reserve = nullptr;

void giveBackReserve() {
  if (reserve == nullptr) {
    // Nothing left to give: operator new throws std::bad_alloc.
    std::set_new_handler(nullptr);
    return;
  }
  std::free(reserve);
  reserve = nullptr;
}

}  // namespace

bool reserveMemory() {
  reserve = std::malloc(RESERVE_BYTES);
  if (reserve == nullptr) return false;
  std::set_new_handler(giveBackReserve);
  return true;
}

}  // namespace tolbrix
