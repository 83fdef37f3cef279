#include "packet/message_text.h"

#include "packet/layout.h"
#include "run_error.h"

namespace tolbrix {
namespace {

struct MessageText {
  std::string text;   // lines, each followed by LINE_END
  int lineCount = 0;  // lines since the last close-off, the continuation opening's two included
};

void appendLine(MessageText& message, std::string_view line, Location location) {
  if (message.text.size() + line.size() + 1 > TEXT_STORE_BYTES) {
    throw RunError{ErrorNumber::OUT_OF_TEXT_SPACE, location};
  }
  message.text += line;
  message.text += LINE_END;
}

// Appends the line and LINE_END; fails with error 14 when the text would outgrow its store.
void addLine(MessageText& message, std::string_view line) {
  appendLine(message, line, Location::MESSAGE_LINE);
  ++message.lineCount;
}

enum class CloseOff { CONTINUED, LAST };

// Closes the message off and hands it to the sink. A message that the next one continues gets
// the continuation note, and the next is opened with the continuation opening.
void flushMessage(MessageText& message, const MessageHeader& header, const MessageSink& sink,
                  CloseOff closeOff) {
  const bool continues = closeOff == CloseOff::CONTINUED;
  if (continues) appendLine(message, CONTINUATION_NOTE, Location::MESSAGE_CLOSING);
  appendLine(message, SEPARATOR, Location::MESSAGE_CLOSING);
  appendLine(message, TAGLINE, Location::MESSAGE_CLOSING);

  // The store is a whole number of blocks, so the fill always fits in it.
  const std::size_t remainder = message.text.size() % BLOCK_SIZE;
  if (remainder != 0) message.text.append(BLOCK_SIZE - remainder, ' ');
  const int blockCount = static_cast<int>(message.text.size() / BLOCK_SIZE) + 1;

  sink(headerBlock(header, blockCount), message.text);

  message.text.clear();
  if (continues) {
    message.lineCount = 0;
    addLine(message, CONTINUATION_OPENING);
    addLine(message, CONTINUATION_GAP);
  }
}

}  // namespace

void convertListFile(ListReader& reader, const MessageHeader& header, const MessageSink& sink) {
  MessageText message;
  message.text.reserve(TEXT_STORE_BYTES);
  while (!reader.atEnd()) {
    // A full message is closed off only once another line is known to follow: a text of 96
    // lines is one message, not one and a continuation that carries no line.
    if (message.lineCount > SPLIT_THRESHOLD) {
      flushMessage(message, header, sink, CloseOff::CONTINUED);
    }
    addLine(message, reader.readLine());
  }
  // The last close-off comes even when no line is left for it, an empty list file included.
  flushMessage(message, header, sink, CloseOff::LAST);
}

}  // namespace tolbrix
