#include "send/confirm.h"

namespace tolbrix::send {

int confirmReturns(const ConfirmRequest&) {
  return 0;
}

}  // namespace tolbrix::send
