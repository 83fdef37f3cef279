/*
 * Turns the CONTROL.DAT of a hub's QWK packet, or a plain file in the same layout, into a list of
 * numbered conferences, and shows messages against that list. HubPacket finds the message member
 * and reads CONTROL.DAT once, when it is made; walkMessages then streams the message member
 * through a visitor that writes as each message ends, so the messages are not collected in memory.
 * The same list can be written back as text that the parser reads again, merged with an older one,
 * or used to warn of messages whose conference the hub does not list.
 */
#include "check/hub_packet.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <vector>

#include "check/body_key.h"
#include "check/check_report.h"
#include "platform/cp437.h"
#include "tool/packet_reader.h"

namespace tolbrix::check {
namespace {

// Both line constants are indexes from 0 into what linesOf gives, hence one less than the line
// numbers named beside them.
constexpr std::size_t ID_LINE = 4;                // line 5: "<serial>,<BBSID>"
constexpr std::size_t COUNT_LINE = 10;            // line 11: the conferences less one
constexpr std::size_t MOST_CONFERENCES = 65'536;  // the numbers that a header's two bytes hold

// Takes off a CR as well as blanks, because linesOf cuts at the LF only and leaves the CR of a CR
// LF on the line. A line of nothing but these gives an empty view.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole trimmed text has to be the number: " 12\r" gives 12 and "-1" gives -1, while an empty
// line, "12 x", "+5" or a number too large for a long gives nothing.
std::optional<long> numberIn(std::string_view text) {
  text = trimmed(text);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each line of the bytes, CR LF or LF ended; the last without a line end too.
std::vector<std::string_view> linesOf(std::string_view bytes) {
  // These are views into the caller's bytes, which must outlive them.
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    // When no LF is left, end is npos and substr gives the whole rest. Bytes that end with an LF
    // leave nothing after it, so they add no empty last line.
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// Reads at most `most` bytes from the front of the member: a longer one is cut there, not refused.
// The second resize drops what the read did not fill.
std::string wholeMember(const tool::ZipArchive& archive, std::uint64_t index, std::uint64_t most) {
  tool::ZipMemberReader reader(archive, index);
  std::string bytes(static_cast<std::size_t>(std::min(reader.size(), most)), '\0');
  bytes.resize(tool::readFully(reader, bytes.data(), bytes.size()));
  return bytes;
}

// A listed conference gives its number and name, as in 3 "General"; one that is not in the list
// gives the number alone.
std::string conferenceText(const HubConferences& conferences, int number) {
  const HubConference* conference = conferences.find(number);
  std::string text = std::to_string(number);
  if (conference != nullptr) text += " \"" + cp437GlyphsToUtf8(conference->name) + "\"";
  return text;
}

// The messages as the listing gives them, as they end.
class ListingPass final : public PacketVisitor {
 public:
  ListingPass(const HubConferences& conferences, tool::TextSink& out, ListingFormat format)
      : conferences_(conferences), out_(out), format_(format) {}

  void packetId(std::string_view) override {}
  void finding(const Finding&) override {}
  void messageEnds(const CheckedMessage& m) override {
    // Counted before anything is written, since the JSON form puts a comma before each object
    // whose count is above 1.
    ++count_;
    if (format_ == ListingFormat::JSON) {
      // A conference that is not in the list gets a bare null as its name, which a reader can tell
      // from a listed one whose name is empty.
      const HubConference* conference = conferences_.find(m.conferenceNumber);
      out_.write(std::string(count_ > 1 ? "," : "") + "{\"number\":" + std::to_string(m.number) +
                 ",\"conference\":" + std::to_string(m.conferenceNumber) + ",\"conferenceName\":" +
                 (conference != nullptr ? jsonOfCp437(conference->name) : "null") +
                 ",\"date\":" + jsonOfCp437(m.date) + ",\"time\":" + jsonOfCp437(m.time) +
                 ",\"to\":" + jsonOfCp437(m.toName) + ",\"from\":" + jsonOfCp437(m.fromName) +
                 ",\"subject\":" + jsonOfCp437(m.subject) +
                 ",\"lines\":" + std::to_string(m.lineCount) + "}");
      return;
    }
    out_.write(std::to_string(m.number) + "  conference " +
               conferenceText(conferences_, m.conferenceNumber) + "  " + cp437GlyphsToUtf8(m.date) +
               " " + cp437GlyphsToUtf8(m.time) + "  to=\"" + cp437GlyphsToUtf8(m.toName) +
               "\"  from=\"" + cp437GlyphsToUtf8(m.fromName) + "\"  subject=\"" +
               cp437GlyphsToUtf8(m.subject) + "\"  lines=" + std::to_string(m.lineCount) + "\n");
  }
  std::uint64_t count() const { return count_; }

 private:
  const HubConferences& conferences_;
  tool::TextSink& out_;
  ListingFormat format_;
  std::uint64_t count_ = 0;
};

}  // namespace

// The pointer leads into list and holds only until the list is changed; it is null when no entry
// has the number.
const HubConference* HubConferences::find(int number) const {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [number](const HubConference& c) { return c.number == number; });
  return found == list.end() ? nullptr : &*found;
}

// Takes what the bytes give and throws nothing for a short or odd file: the hub id is kept even
// when no count line follows, and `listed` is set only once that line has been read as a number of
// -1 or more.
HubConferences conferencesOfControl(std::string_view bytes) {
  HubConferences conferences;
  const std::vector<std::string_view> lines = linesOf(bytes);
  if (lines.size() > ID_LINE) {
    const std::string_view line = trimmed(lines[ID_LINE]);
    const std::size_t comma = line.find(',');
    if (comma != std::string_view::npos) conferences.hubId = trimmed(line.substr(comma + 1));
  }
  if (lines.size() <= COUNT_LINE) return conferences;
  const std::optional<long> lessOne = numberIn(lines[COUNT_LINE]);
  // The line holds the count less one: "2" announces three pairs, and "-1" an empty list, which
  // still counts as listed.
  if (!lessOne || *lessOne < -1) return conferences;
  conferences.listed = true;
  const auto count =
      std::min<std::size_t>(static_cast<std::size_t>(*lessOne + 1), MOST_CONFERENCES);
  // Fewer pairs than the count says end where the lines do, or where a number line is none: the
  // lines after the list name files.
  for (std::size_t i = 0, at = COUNT_LINE + 1; i < count && at < lines.size(); ++i, at += 2) {
    const std::optional<long> number = numberIn(lines[at]);
    // The upper limit also keeps the casts to int below within range.
    if (!number || *number < 0 || *number >= static_cast<long>(MOST_CONFERENCES)) break;
    // The bytes may end after a number line; that conference then gets an empty name. Trimming
    // comes before the cut, so leading blanks take nothing from the length allowed.
    const std::string_view name = at + 1 < lines.size()
                                      ? trimmed(lines[at + 1]).substr(0, MAX_CONFERENCE_NAME_BYTES)
                                      : std::string_view();
    // The first of two entries with the same number wins, and the later one still uses up one of
    // the announced pairs.
    if (conferences.find(static_cast<int>(*number)) == nullptr) {
      conferences.list.push_back({static_cast<int>(*number), std::string(name)});
    }
  }
  return conferences;
}

std::string controlTextOf(const HubConferences& conferences) {
  std::string text =
      "tolbrix: the conferences of the last QWK packet of the hub\r\n\r\n\r\n\r\n0," +
      conferences.hubId + "\r\n\r\n\r\n\r\n\r\n\r\n" +
      std::to_string(static_cast<long>(conferences.list.size()) - 1) + "\r\n";
  for (const HubConference& conference : conferences.list)
    text += std::to_string(conference.number) + "\r\n" + conference.name + "\r\n";
  return text;
}

// What was read last wins: kept gives its id only when read has none, and its conferences only for
// numbers that read lacks. Kept 1 "A" and 3 "B" with read 3 "C" give 1 "A" and 3 "C", in the order
// of the numbers.
HubConferences mergedConferences(const HubConferences& kept, const HubConferences& read) {
  HubConferences merged = read;
  if (merged.hubId.empty()) merged.hubId = kept.hubId;
  merged.listed = kept.listed || read.listed;
  for (const HubConference& conference : kept.list) {
    if (merged.find(conference.number) == nullptr) merged.list.push_back(conference);
  }
  std::sort(merged.list.begin(), merged.list.end(),
            [](const HubConference& a, const HubConference& b) { return a.number < b.number; });
  return merged;
}

// The message member is looked up in archive_, so archive_ must stay declared before messages_. A
// packet without CONTROL.DAT is accepted: the hash then keeps its starting value and the
// conferences stay empty.
HubPacket::HubPacket(NamedFile file)
    : archive_(std::move(file), tool::MAX_QWK_MEMBERS, "the QWK packet of a hub"),
      messages_(archive_.memberLike(std::string(MESSAGES_ENTRY))),
      controlHash_(FNV_OFFSET_BASIS) {
  if (const std::optional<std::uint64_t> control =
          archive_.findMemberLike(std::string(CONTROL_ENTRY))) {
    hasControl_ = true;
    const std::string bytes = wholeMember(archive_, *control, MAX_CONTROL_BYTES);
    conferences_ = conferencesOfControl(bytes);
    controlHash_ = hashOf(bytes);
  }
}

// Gives a hash over CONTROL.DAT, as far as it was read, and then the bytes of the message member
// that the walk read. Each call opens a reader of its own, so the walk can be repeated with
// another visitor.
std::uint64_t HubPacket::walkMessages(PacketVisitor& visitor) const {
  // The bytes hashed as the walk reads them.
  class Hashed final : public tool::ByteReader {
   public:
    Hashed(tool::ByteReader& reader, std::uint64_t hash) : reader_(reader), hash_(hash) {}
    std::uint64_t size() const override { return reader_.size(); }
    std::size_t read(char* buffer, std::size_t count) override {
      const std::size_t got = reader_.read(buffer, count);
      // Each piece continues from the hash of the pieces before it. A rewind does not set the hash
      // back, so the value stands for the member only while its bytes are read once, front to
      // back.
      hash_ = hashOf({buffer, got}, hash_);
      return got;
    }
    void rewind() override { reader_.rewind(); }
    std::uint64_t hash() const { return hash_; }

   private:
    tool::ByteReader& reader_;
    std::uint64_t hash_;
  };
  tool::ZipMemberReader reader(archive_, messages_);
  // A member that inflates to more than a packet may hold is refused before it is read: a
  // member that gives more than its directory said fails the read.
  tool::refuseOversize(archive_.memberName(messages_) + " in " + archive_.name(), reader.size());
  Hashed hashed(reader, controlHash_);
  walkPacket(hashed, visitor);
  return hashed.hash();
}

// The last four bytes of the name decide, in either case: "hub.qwk" is opened as a packet, any
// other name is read as a bare list.
HubConferences hubConferencesOf(const std::string& file) {
  const std::string ending = file.size() >= 4 ? upperCaseCp437(file.substr(file.size() - 4)) : "";
  NamedFile opened = NamedFile::openToRead(file);
  // A packet that lists no conferences is returned as it is, while a bare file that lists none is
  // refused below.
  if (ending == ".QWK") return HubPacket(std::move(opened)).conferences();
  std::string bytes(static_cast<std::size_t>(std::min(opened.size(), MAX_CONTROL_BYTES)), '\0');
  bytes.resize(opened.readFully(0, bytes.data(), bytes.size()));
  HubConferences conferences = conferencesOfControl(bytes);
  if (!conferences.listed) {
    throw std::runtime_error(file +
                             " lists no conferences: name a hub's QWK packet or a list in "
                             "the layout of CONTROL.DAT");
  }
  return conferences;
}

// With the id OURHUB and number 7 the text opens "the hub OURHUB lists no conference 7"; without
// an id it opens "the hub lists no conference 7".
std::string unlistedConferenceText(const HubConferences& conferences, int number) {
  return "the hub " + (conferences.hubId.empty() ? std::string() : conferences.hubId + " ") +
         "lists no conference " + std::to_string(number) +
         ": a hub drops a message for a conference that it does not carry";
}

// Writes the warnings during the walk and the totals for each conference after it. The result
// counts messages, not conferences: three messages for one unlisted conference give 3 and three
// warning lines.
std::uint64_t writeHubConferences(tool::ByteReader& packet, const HubConferences& conferences,
                                  tool::TextSink& out) {
  class Pass final : public PacketVisitor {
   public:
    Pass(const HubConferences& conferences, tool::TextSink& out)
        : conferences_(conferences), out_(out) {}
    void packetId(std::string_view) override {}
    void finding(const Finding&) override {}
    void messageEnds(const CheckedMessage& m) override {
      // Counted before the list is asked, so that unlisted conferences appear among the totals
      // too.
      ++used_[m.conferenceNumber];
      if (conferences_.find(m.conferenceNumber) != nullptr) return;
      ++unlisted;
      out_.write(findingLine({Severity::WARNING, m.offset, m.number,
                              unlistedConferenceText(conferences_, m.conferenceNumber),
                              WarningKind::UNLISTED_CONFERENCE}));
    }
    void writeUsed() const {
      // The map keeps its keys in order, so the totals come by conference number, whatever the
      // order of the messages.
      for (const auto& [number, count] : used_) {
        out_.write("conference " + conferenceText(conferences_, number) + ": " +
                   tool::counted(count, "message", "messages") + "\n");
      }
    }
    std::uint64_t unlisted = 0;

   private:
    const HubConferences& conferences_;
    tool::TextSink& out_;
    std::map<int, std::uint64_t> used_;
  } pass(conferences, out);
  packet.rewind();
  walkPacket(packet, pass);
  // The walk leaves the reader further on; this gives it back to the caller at its start.
  packet.rewind();
  pass.writeUsed();
  return pass.unlisted;
}

void writeMembers(const tool::ZipArchive& archive, tool::TextSink& out) {
  for (std::uint64_t index = 0; index < archive.memberCount(); ++index) {
    out.write("member " + archive.memberName(index) + "  " +
              tool::counted(archive.memberSize(index), "byte", "bytes") + "\n");
  }
}

// Gives the number of messages written. Output goes out as the walk proceeds, so a walk that
// throws leaves the listing, or the JSON object, unfinished in out.
std::uint64_t writeHubListing(const HubPacket& packet, tool::TextSink& out, ListingFormat format) {
  const HubConferences& conferences = packet.conferences();
  ListingPass pass(conferences, out, format);
  if (format == ListingFormat::JSON) {
    // conferencesListed tells a hub that lists an empty set from one whose packet gives no list,
    // as the array is empty for both.
    out.write("{\"hubId\":" + jsonOfCp437(conferences.hubId) + ",\"conferencesListed\":" +
              (conferences.listed ? "true" : "false") + ",\"conferences\":[");
    for (std::size_t i = 0; i < conferences.list.size(); ++i) {
      out.write(std::string(i > 0 ? "," : "") +
                "{\"number\":" + std::to_string(conferences.list[i].number) +
                ",\"name\":" + jsonOfCp437(conferences.list[i].name) + "}");
    }
    out.write("],\"messages\":[");
    // The pass writes the elements of the open array with the commas between them; the bracket is
    // closed only after the walk.
    packet.walkMessages(pass);
    out.write("]}\n");
    return pass.count();
  }
  out.write("hub " + cp437GlyphsToUtf8(conferences.hubId.empty() ? "(no id)" : conferences.hubId) +
            ": " + tool::counted(conferences.list.size(), "conference", "conferences") +
            " listed\n");
  // Tells apart the two reasons for a missing list. A CONTROL.DAT that announces an empty one gets
  // neither line, only the 0 above.
  if (!packet.hasControl()) {
    out.write("the packet holds no CONTROL.DAT: it lists no conferences\n");
  } else if (!conferences.listed) {
    out.write("CONTROL.DAT lists no conferences\n");
  }
  for (const HubConference& conference : conferences.list) {
    out.write("conference " + std::to_string(conference.number) + " \"" +
              cp437GlyphsToUtf8(conference.name) + "\"\n");
  }
  packet.walkMessages(pass);
  // The total stands last because it is known only once the walk is over.
  out.write(tool::counted(pass.count(), "message", "messages") + "\n");
  return pass.count();
}

}  // namespace tolbrix::check
