// The key by which a message that tolbrix packed is known again when a hub sends it back in a QWK
// packet, whatever the boards add to a post or change in it on the way. It is not the hub's
// duplicate key (BodyKey): that one decides what a hub drops, this one what came back.
//
// What the boards do to a returned post, and so what the key leaves out:
// - lines at the top that a board adds or takes for headers: "@MSGID:", "@TZ:" and other "@"
//   lines, the QWKE lines ("To:", "From:", "Subject:"), and blank lines among them;
// - every blank, tab, NUL, CR and LF, so that trimmed blanks at both ends, blanks dropped at the
//   end of a 128-byte block, lines split at 79 columns and CR LF in place of 0xE3 all read alike;
// - a Ctrl-A and the byte after it, the colour codes that a board may put in;
// - all from the first tear line ("---", "--- ..." or "-- ") or origin line (" * Origin:") on,
//   which a board adds in an echo area.
// A signature that a board puts below the text is not known by its looks: the key is taken at
// every line end as well, so that a returned text whose start is the whole of ours can be told.
//
// The key also finds the line that tolbrix /U puts into a message, "Posted 2026-12-24 22:05:09
// +0100", where it stands as a line of its own above the tear line: quoted in a reply it begins
// with "> " or the initials of a quote, and is no line of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::check {

// The kept bytes of a text, counted, and their 64-bit FNV-1a hash.
struct ReturnKeyValue {
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  bool operator==(const ReturnKeyValue&) const = default;
};

// The bytes of a /U stamp line: "Posted YYYY-MM-DD HH:MM:SS +HHMM".
inline constexpr std::size_t STAMP_LINE_BYTES = 32;

// True for a line that is a /U stamp as it stands, blanks behind it aside.
bool isStampLine(std::string_view line);

class ReturnKey {
 public:
  // `eachLineEnd`, when given, is told the key at every line end until the key has ended.
  explicit ReturnKey(std::function<void(const ReturnKeyValue&)> eachLineEnd = {})
      : eachLineEnd_(std::move(eachLineEnd)) {}

  // The next bytes of the text; 0xE3, CR and LF end a line.
  void add(std::string_view bytes);
  // The line ends; and so does the text after its last line.
  void endLine();

  ReturnKeyValue value() const { return {length_, hash_}; }
  // The key up to the last line end, for a look at each: true once the tear line is passed, so
  // that nothing further can change it.
  bool ended() const { return ended_; }
  // The last stamp line above the tear line, trailing blanks trimmed.
  const std::optional<std::string>& stamp() const { return stamp_; }

 private:
  // Enough to tell a line at the top, a tear line, an origin line or a stamp line; a longer
  // line is text.
  static constexpr std::size_t HELD_BYTES = 96;

  void settleLine(bool whole);
  void hash(std::string_view bytes);

  std::string line_;          // the first bytes of the line, up to HELD_BYTES + 1
  bool lineDecided_ = false;  // the line is text, and its bytes go straight in
  bool lineDropped_ = false;  // the line is a long header line at the top
  bool atTop_ = true;         // only header lines and blank lines came so far
  bool ended_ = false;
  bool dropNext_ = false;  // the byte after a Ctrl-A
  std::uint64_t length_ = 0;
  std::uint64_t hash_ = 0xCBF29CE484222325;
  std::optional<std::string> stamp_;
  std::function<void(const ReturnKeyValue&)> eachLineEnd_;
};

}  // namespace tolbrix::check
