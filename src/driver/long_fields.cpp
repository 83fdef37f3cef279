#include "driver/long_fields.h"

#include <string>
#include <string_view>

#include "packet/layout.h"

namespace tolbrix {
namespace {

// The value when the header's field cannot hold it, cut to the longest value of a QWKE line.
std::string longValue(std::string_view value, Field field, std::string_view name,
                      Console& console) {
  if (value.size() <= field.width) return {};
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
  lines.toName = longValue(settings.toName, header::TO_NAME, "addressee", console);
  lines.subject = longValue(settings.subject, header::SUBJECT, "subject", console);
  return lines;
}

}  // namespace tolbrix
