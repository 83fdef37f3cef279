#include "driver/long_fields.h"

#include <string>
#include <string_view>

#include "packet/layout.h"

namespace tolbrix {
namespace {

// The value cut to the longest value of a QWKE line.
std::string longValue(std::string_view value, std::string_view name, Console& console) {
  if (value.size() > qwke::LONGEST_VALUE) {
    console.write("The " + std::string(name) + " has " + std::to_string(value.size()) +
                  " characters: only the first " + std::to_string(qwke::LONGEST_VALUE) +
                  " are kept");
    console.newLine();
  }
  return std::string(value.substr(0, qwke::LONGEST_VALUE));
}

}  // namespace

QwkeLines qwkeLinesFor(const ReplySettings& settings, Console& console) {
  if (settings.longFields != LongFields::QWKE_LINES) return {};
  QwkeLines lines;
  if (settings.toName.size() > header::TO_NAME.width) {
    lines.toName = longValue(settings.toName, "addressee", console);
  }
  // Whether the header cuts the subject depends on the part's number too.
  lines.subject = longValue(settings.subject, "subject", console);
  return lines;
}

}  // namespace tolbrix
