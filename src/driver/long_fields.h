// The QWKE lines of /Q: the addressee and the subject that the header holds only the start of.
#pragma once

#include "cmdline/reply_settings.h"
#include "packet/message_text.h"
#include "platform/console.h"

namespace tolbrix {

// Without /Q none. With it the addressee when it is longer than its header field, and the
// subject, whose line the parts that cut it get (see QwkeLines); one longer than
// qwke::LONGEST_VALUE is cut there, and a line on the console says so.
QwkeLines qwkeLinesFor(const ReplySettings& settings, Console& console);

}  // namespace tolbrix
