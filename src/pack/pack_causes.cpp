/*
 * Maps each cause of a stop to one of two exit statuses, refused or failed.
 */
#include "pack/pack_causes.h"

namespace tolbrix::pack {

int exitStatusOf(PackCause cause) {
  // Without a default label, a compiler can warn when a new cause is given no status here.
  switch (cause) {
    case PackCause::PACKET_HAS_PROBLEMS:
    case PackCause::PACKET_OF_ANOTHER_ID:
    case PackCause::REP_UNUSABLE:
    case PackCause::REP_NAMED_BUT_FOR_CASE:
    case PackCause::REP_TOO_MANY_MEMBERS:
    case PackCause::STAGING_ORDER_UNKNOWN:
    case PackCause::SAME_FILE_TWICE:
    case PackCause::HEADERS_UNSOUND:
      return EXIT_REFUSED;
    case PackCause::NOT_A_PACKET_NAME:
    case PackCause::MESSAGE_FILE_KIND:
    case PackCause::REPLACED_TOO_OFTEN:
      return EXIT_FAILED;
  }
  return EXIT_FAILED;
}

}  // namespace tolbrix::pack
