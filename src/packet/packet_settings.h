// What the packet writer takes from the command line: the header fields of the run's messages
// and the name of the packet.
#pragma once

#include <string>

#include "packet/layout.h"

namespace tolbrix {

struct PacketSettings {
  char status = header::STATUS_PUBLIC;  // or header::STATUS_PRIVATE
  std::string conference;               // the conference number, as text
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string packetId;    // as given with /R:, a folder in front of the id included
  std::string packetFile;  // the packet id followed by ".MSG"
};

}  // namespace tolbrix
