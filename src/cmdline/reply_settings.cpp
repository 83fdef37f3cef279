#include "cmdline/reply_settings.h"

#include <algorithm>
#include <array>
#include <span>

#include "packet/layout.h"
#include "packet/parse_number.h"
#include "platform/cp437.h"
#include "run_error.h"

namespace tolbrix {
namespace {

constexpr std::string_view PACKET_FILE_SUFFIX = ".MSG";

enum class Switch { TEXT, PRIVATE, LIST_FILE, PACKET_ID, ENCODING, UNIQUE, QWKE };

struct SwitchPrefix {
  std::string_view prefix;
  Switch which;
  std::string PacketSettings::*text = nullptr;  // the field that a TEXT switch sets
};

// Compared in this order; the first prefix that matches decides.
constexpr std::array<SwitchPrefix, 10> SWITCH_PREFIXES = {{
    {"/C:", Switch::TEXT, &PacketSettings::conference},
    {"/F:", Switch::TEXT, &PacketSettings::fromName},
    {"/T:", Switch::TEXT, &PacketSettings::toName},
    {"/P", Switch::PRIVATE},
    {"/L:", Switch::LIST_FILE},
    {"/S:", Switch::TEXT, &PacketSettings::subject},
    {"/R:", Switch::PACKET_ID},
    {"/E:", Switch::ENCODING},
    {"/U", Switch::UNIQUE},
    {"/Q", Switch::QWKE},
}};

// A value of a switch, and the text that names it.
template <typename Value>
struct Named {
  std::string_view name;
  Value value;
};

// The names that a sysop would type for each encoding, upper-cased as the tail is.
constexpr std::array<Named<ListEncoding>, 13> ENCODING_NAMES = {{
    {"UTF-8", ListEncoding::UTF8},
    {"UTF8", ListEncoding::UTF8},
    {"437", ListEncoding::CP437},
    {"CP437", ListEncoding::CP437},
    {"1252", ListEncoding::WINDOWS_1252},
    {"CP1252", ListEncoding::WINDOWS_1252},
    {"WINDOWS-1252", ListEncoding::WINDOWS_1252},
    {"WINDOWS1252", ListEncoding::WINDOWS_1252},
    {"8859-1", ListEncoding::LATIN_1},
    {"ISO-8859-1", ListEncoding::LATIN_1},
    {"ISO8859-1", ListEncoding::LATIN_1},
    {"LATIN1", ListEncoding::LATIN_1},
    {"LATIN-1", ListEncoding::LATIN_1},
}};

ListEncoding encodingNamed(std::string_view value) {
  for (const Named<ListEncoding>& entry : ENCODING_NAMES) {
    if (value == entry.name) return entry.value;
  }
  throw RunError{ErrorNumber::ILLEGAL_FUNCTION_CALL, Location::ENCODING_SWITCH};
}

// A text as it is shown: "?" for each character that had no code page 437 form.
std::string shown(std::string_view value) {
  std::string text(value);
  std::replace(text.begin(), text.end(), NO_FORM_MARK, '?');
  return text;
}

// The value with each 0xE3 spelled out as "pi": a QWKE line carries it, which 0xE3 would end,
// and the header holds the same text as the line.
std::string spelledOutPi(std::string value) {
  const std::size_t count = value.size();
  value.resize(2 * count);
  value.resize(spellOutPi(value.data(), count));
  return value;
}

// Whether the last value of each file name holds only characters that are their own bytes.
struct NamesAsTyped {
  bool listFile = true;
  bool packetFile = true;
};

bool exact(std::span<const ByteOrigin> origins) {
  return std::all_of(origins.begin(), origins.end(),
                     [](const ByteOrigin& origin) { return origin.exact; });
}

// The switch that the token is, if any: the first prefix that it begins with.
const SwitchPrefix* switchOf(const SwitchToken& token) {
  for (const SwitchPrefix& entry : SWITCH_PREFIXES) {
    if (token.text.starts_with(entry.prefix)) return &entry;
  }
  return nullptr;
}

void applySwitch(const SwitchPrefix& entry, const SwitchToken& token, ReplySettings& settings,
                 NamesAsTyped& names) {
  const std::string_view value = std::string_view(token.text).substr(entry.prefix.size());
  const std::span<const ByteOrigin> origins =
      std::span<const ByteOrigin>(token.origins).subspan(entry.prefix.size());
  switch (entry.which) {
    case Switch::TEXT:
      if (settings.longFields == LongFields::HEADER_ONLY) {
        settings.*entry.text = shown(value);
        return;
      }
      // Upper-casing keeps every byte in its place, so the value as typed is at the same place.
      settings.*entry.text = shown(std::string_view(token.caseKept).substr(entry.prefix.size()));
      if (entry.text == &PacketSettings::toName || entry.text == &PacketSettings::subject) {
        settings.*entry.text = spelledOutPi(settings.*entry.text);
      }
      return;
    case Switch::PRIVATE:
      settings.status = header::STATUS_PRIVATE;
      return;  // whatever follows "/P" is ignored
    case Switch::LIST_FILE:
      settings.listFile = value;
      names.listFile = exact(origins);
      return;
    case Switch::PACKET_ID:
      settings.packetId = value;
      settings.packetFile = std::string(value) + std::string(PACKET_FILE_SUFFIX);
      names.packetFile = exact(origins);
      return;
    case Switch::ENCODING:
      settings.listEncoding = encodingNamed(value);
      return;
    case Switch::UNIQUE:
      settings.uniqueness = Uniqueness::UNIQUE;
      return;  // like "/P", it takes no value
    case Switch::QWKE:
      return;  // taken before any other token, since it changes the values of those before it
  }
}

}  // namespace

std::string_view switchPrefixOf(const SwitchToken& token) {
  const SwitchPrefix* entry = switchOf(token);
  return entry == nullptr ? std::string_view{} : entry->prefix;
}

ReplySettings defaultSettings() {
  ReplySettings settings;
  settings.status = header::STATUS_PUBLIC;
  settings.conference = "0";
  settings.toName = "ALL";
  settings.fromName = "Sysop";
  settings.subject = "Message from Sysop";
  return settings;
}

SwitchTokens cutSwitchTokens(const CommandTail& tail) {
  const std::string_view text = tail.text;
  SwitchTokens tokens;
  const auto token = [&tail, &tokens](std::size_t start, std::size_t end) {
    const auto from = tail.origins.begin() + static_cast<std::ptrdiff_t>(start);
    return SwitchToken{
        tail.text.substr(start, end - start), tail.caseKept.substr(start, end - start),
        std::vector<ByteOrigin>(from, from + static_cast<std::ptrdiff_t>(end - start)),
        !tokens.empty() && tail.text[start - 1] != ' ' ? SwitchStart::INSIDE_VALUE
                                                       : SwitchStart::AFTER_BLANK};
  };
  std::size_t start = text.find('/');
  while (start != std::string_view::npos) {
    const std::size_t next = text.find('/', start + 1);
    if (next == std::string_view::npos) {
      // The last token keeps its trailing blanks.
      tokens.push_back(token(start, text.size()));
      break;
    }
    std::size_t end = next;
    if (text[next - 1] == ' ') --end;
    tokens.push_back(token(start, end));
    start = next;
  }
  return tokens;
}

void applySwitches(const SwitchTokens& tokens, ReplySettings& settings) {
  if (std::any_of(tokens.begin(), tokens.end(), [](const SwitchToken& token) {
        const SwitchPrefix* entry = switchOf(token);
        return entry != nullptr && entry->which == Switch::QWKE;
      })) {
    settings.longFields = LongFields::QWKE_LINES;
  }
  NamesAsTyped names;
  for (const SwitchToken& token : tokens) {
    if (const SwitchPrefix* entry = switchOf(token)) applySwitch(*entry, token, settings, names);
  }
  // Only the last name of each file counts, so they are checked once every switch is in.
  if (!names.listFile) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::LIST_NAME};
  if (!names.packetFile) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::PACKET_NAME};
  // A conference read as 0 posts into the e-mail area of most boards: a value with no number in
  // it is a typing mistake, found before any file is opened. An empty one is the default.
  const std::string_view conference = settings.conference;
  if (conference.find_first_not_of(' ') != std::string_view::npos &&
      !holdsNumber(conference.substr(0, header::CONFERENCE_TEXT.width)))
    throw RunError{ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_VALUE};
}

}  // namespace tolbrix
