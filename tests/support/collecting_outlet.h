// Takes each message that the conversion builds, whole, as a string of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packet/message_text.h"

namespace tolbrix::test {

// Gives a room that holds other bytes every time, so that no byte of a message is left to what
// was there before.
class CollectingOutlet final : public MessageOutlet {
 public:
  char* messageRoom() override {
    room_.assign(MESSAGE_ROOM_BYTES, '\x55');
    return room_.data();
  }
  void messageBuilt(std::size_t size) override { messages.emplace_back(room_.data(), size); }

  std::vector<std::string> messages;

 private:
  std::string room_;
};

}  // namespace tolbrix::test
