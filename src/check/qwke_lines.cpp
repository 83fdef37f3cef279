/*
 * Recognises the lines at the top of a text that carry a longer addressee or subject, by comparing
 * each value with the header's field. qwkeLinesOf takes lines as long as they match and stops at
 * the first that does not, which leaves an ordinary text opening with "To: " alone.
 */
#include "check/qwke_lines.h"

#include "platform/cp437.h"

namespace tolbrix::check {
namespace {

bool sameButForCase(std::string_view a, std::string_view b) {
  return upperCaseCp437(a) == upperCaseCp437(b);
}

// The value holds the field whole, or begins with all that the field holds.
bool beginsWithField(std::string_view value, std::string_view field, std::size_t width) {
  // With a width of 5, the value "General" matches the field "GENER" but not "GEN", which has room
  // for more and so was not cut.
  return sameButForCase(fixedWidth(value, width), fixedWidth(field, width));
}

// " (n)" or " (n/m)" at the end of a subject's value, as the number of a part; nothing else.
std::string_view partSuffixOf(std::string_view value) {
  if (!value.ends_with(')')) return {};
  const std::size_t open = value.rfind(" (");
  if (open == std::string_view::npos) return {};
  // The 3 takes off the blank and both brackets: "Report (2/3)" has 12 bytes and its blank at 6,
  // which leaves the 3 bytes "2/3".
  const std::string_view inside = value.substr(open + 2, value.size() - open - 3);
  const std::size_t slash = inside.find('/');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A second slash fails, since what follows the first must be digits alone.
  const bool number = slash == std::string_view::npos
                          ? digits(inside)
                          : digits(inside.substr(0, slash)) && digits(inside.substr(slash + 1));
  return number ? value.substr(open) : std::string_view();
}

bool subjectMatches(std::string_view value, std::string_view field) {
  // The plain comparison comes first, so a subject that merely ends in a number needs no special
  // treatment.
  if (beginsWithField(value, field, header::SUBJECT.width)) return true;
  const std::string_view suffix = partSuffixOf(value);
  if (suffix.empty()) return false;
  const std::string numbered =
      numberedSubject(value.substr(0, value.size() - suffix.size()), suffix);
  return sameButForCase(numbered, fixedWidth(field, header::SUBJECT.width));
}

}  // namespace

QwkeFields qwkeLinesOf(std::string_view head, std::string_view toName, std::string_view subject) {
  head = head.substr(0, QWKE_HEAD_BYTES);
  QwkeFields fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = head.find(LINE_END, start);
    // A line whose end is not within the head is not taken, so a value is never cut short.
    if (end == std::string_view::npos || end - start > qwke::LONGEST_LINE) break;
    const std::string_view line = head.substr(start, end - start);
    // A second "To: " line fails this test and the next, and so ends the loop; the two kinds may
    // come in either order.
    if (!fields.toName && line.starts_with(qwke::TO) &&
        beginsWithField(line.substr(qwke::TO.size()), toName, header::TO_NAME.width)) {
      fields.toName = line.substr(qwke::TO.size());
    } else if (!fields.subject && line.starts_with(qwke::SUBJECT) &&
               subjectMatches(line.substr(qwke::SUBJECT.size()), subject)) {
      fields.subject = line.substr(qwke::SUBJECT.size());
    } else {
      break;
    }
    ++fields.lines;
    start = end + 1;
  }
  // The empty line that ends them belongs to them.
  if (fields.lines > 0 && head.substr(start).starts_with(LINE_END)) ++fields.lines;
  // A To line, a Subject line and the empty line give 3; a text that opens with an empty line
  // gives 0.
  return fields;
}

}  // namespace tolbrix::check
