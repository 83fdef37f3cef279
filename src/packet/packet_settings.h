// What the packet writer takes from the command line: the header fields of the run's messages
// and the name of the packet.
#pragma once

#include <string>

namespace tolbrix {

struct PacketSettings {
  std::string status;      // "-" public, "*" private
  std::string conference;  // the conference number, as text
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string packetId;    // as given with /R:, a folder in front of the id included
  std::string packetFile;  // the packet id followed by ".MSG"
};

}  // namespace tolbrix
