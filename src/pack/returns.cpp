/*
 * Matches the messages of a hub's packet against the ledger of packed messages and reports which
 * came back. confirmReturns gathers the records still awaited in Wanted, walks the packet once
 * with ReturnsPass, which marks records in place, then goes over the ledger again to give what is
 * left a state, print the report and write the ledger back. recordSent works on the same ledger
 * for a REP and notes when its messages were sent. Both lock the folder before they read the
 * ledger, and the lookups point into the Ledger object, so it must outlive the walk.
 */
#include "pack/returns.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/check_report.h"
#include "check/hub_packet.h"
#include "check/return_key.h"
#include "pack/ledger.h"
#include "pack/pack_names.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "tool/zip_archive.h"

namespace tolbrix::pack {
namespace {

using check::HubConferences;
using check::MessageKey;
using check::ReturnKeyValue;

// A returned text is looked at, at each of its first line ends, for the end of one of ours:
// past these many, a signature would be longer than any text tolbrix writes.
constexpr std::size_t MOST_LINE_ENDS = 4096;

// The names of the packet whose hub packet `qwkFile` is: <ID>.MSG beside it.
PackNames namesBeside(const std::string& file, std::string_view ending) {
  const std::string_view entry = entryOf(file);
  // The ending is cut as four characters, whatever they are: "mail/VERT.QWK" gives the folder
  // "mail/" and the stem "VERT". A shorter entry gives an empty stem and is turned down below.
  const std::string stem(entry.substr(0, entry.size() >= 4 ? entry.size() - 4 : 0));
  std::string folder = file.substr(0, file.size() - entry.size());
  const std::optional<PackNames> names = packNamesFor(folder + stem + ".MSG");
  // The file's ending is raised to upper case and `ending` is not, so a caller must pass it in
  // capitals; "vert.qwk" then passes for ".QWK".
  if (!names || entry.size() < 4 ||
      upperCaseCp437(std::string(entry.substr(entry.size() - 4))) != ending) {
    throw std::runtime_error(file + " is not named <ID>" + std::string(ending) +
                             ", after the packet whose ledger it goes with");
  }
  return *names;
}

// confirmReturns writes this file and keptHubConferences reads it; both take the name from here so
// that they cannot drift apart.
std::string keptConferencesFile(const PackNames& names) {
  return inFolder(names, "." + names.hiddenId + ".conferences");
}

// Local time to the minute, as "2024-06-07 09:05": two instants within one minute look the same in
// a report.
std::string shownInstant(std::int64_t seconds) {
  const LocalDateTime local = localDateTime(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day,
                local.hour, local.minute);
  return text;
}

// Compares without letter case and without blanks at either end, since packet fields are padded
// with blanks. Two names of nothing but blanks are equal.
bool sameName(std::string_view a, std::string_view b) {
  const auto trim = [](std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    return upperCaseCp437(std::string(text.substr(first, text.find_last_not_of(' ') - first + 1)));
  };
  return trim(a) == trim(b);
}

// The messages of the ledger that have left and are not back, by what they are found by: all by
// their text, and those with a stamp by it too. The parts of a text that tolbrix split share
// the stamp of their run.
class Wanted {
 public:
  // Keeps a pointer to the record, so the ledger must not move or drop records while this is in
  // use. Nothing is ever taken out: the lookups pass over a record once its backAt is set.
  void add(const MessageKey& key, LedgerRecord& record) {
    if (!record.stamp.empty())
      byStamp_.emplace(std::make_pair(key.conference, record.stamp), &record);
    byText_.emplace(textKey(key.conference, record.returnKey), &record);
  }
  // The records of the stamp in the conference that are not back.
  std::vector<LedgerRecord*> byStamp(int conference, const std::string& stamp) {
    std::vector<LedgerRecord*> found;
    const auto [first, last] = byStamp_.equal_range({conference, stamp});
    for (auto at = first; at != last; ++at) {
      if (at->second->backAt == 0) found.push_back(at->second);
    }
    return found;
  }
  // With two records of the same text in a conference, the first copy in the packet takes one and
  // sets its backAt, so the second copy finds the other.
  LedgerRecord* byText(int conference, const ReturnKeyValue& value) {
    const auto [first, last] = byText_.equal_range(textKey(conference, value));
    for (auto at = first; at != last; ++at) {
      if (at->second->backAt == 0) return at->second;
    }
    return nullptr;
  }

 private:
  // The colons keep the numbers apart: without them conference 1 with length 23 and conference 12
  // with length 3 would begin alike.
  static std::string textKey(int conference, const ReturnKeyValue& value) {
    return std::to_string(conference) + ":" + std::to_string(value.length) + ":" +
           std::to_string(value.hash);
  }
  std::multimap<std::pair<int, std::string>, LedgerRecord*> byStamp_;
  std::unordered_multimap<std::string, LedgerRecord*> byText_;
};

// Looks at each message of the hub's packet for one of ours as the walk ends it.
class ReturnsPass final : public check::PacketVisitor {
 public:
  // Holds references to `wanted` and `account`; both must live as long as the pass does.
  ReturnsPass(Wanted& wanted, const std::optional<std::string>& account, std::int64_t now)
      : wanted_(wanted), account_(account), now_(now) {}

  void packetId(std::string_view) override {}
  void finding(const check::Finding&) override {}
  check::TextWanted messageBegins(std::uint64_t) override {
    lineEnds_.clear();
    // The key reports its value at each line end, which stands for the text up to there. Those
    // values are what byText compares with the ledger, so a signature added below our text does
    // not hide it.
    key_.emplace([this](const ReturnKeyValue& value) {
      if (lineEnds_.size() < MOST_LINE_ENDS) lineEnds_.push_back(value);
    });
    return check::TextWanted::YES;
  }
  void textPiece(std::string_view piece) override { key_->add(piece); }
  void lineEnds() override { key_->endLine(); }
  void messageEnds(const check::CheckedMessage& message) override {
    // Closes the last line, which may have no line end behind it, before the value and the stamp
    // are read.
    key_->endLine();
    LedgerRecord* found = byText(message);
    if (key_->stamp()) {
      // Only records not yet back are given here. With none, the match by text stands; with
      // several, that match stands if it is one of them, and otherwise the subject decides.
      const std::vector<LedgerRecord*> stamped =
          wanted_.byStamp(message.conferenceNumber, *key_->stamp());
      // One of the run's messages, whatever its text became; of several, the one whose text
      // or subject it has.
      if (stamped.size() == 1) {
        found = stamped.front();
      } else if (std::find(stamped.begin(), stamped.end(), found) == stamped.end()) {
        const auto bySubject = std::find_if(stamped.begin(), stamped.end(), [&](LedgerRecord* r) {
          // The ledger's subject is cut to the length of the message's, because a packet may carry
          // it shortened: a subject of 40 characters is compared by its first 25 when only 25 came
          // back.
          return sameName(r->subject.substr(0, message.subject.size()), message.subject);
        });
        if (bySubject != stamped.end()) found = *bySubject;
      }
    }
    if (found == nullptr) return;
    // Besides recording the return, this takes the record out of the later lookups of the same
    // walk.
    found->backAt = now_;
    found->backDate = message.date + " " + message.time;
    ++cameBack_;
    foundHere_.insert(found);
  }

  std::uint32_t cameBack() const { return cameBack_; }
  // Whether this packet held the record: two readings within a second share their `now`.
  bool held(const LedgerRecord& record) const { return foundHere_.contains(&record); }

 private:
  // The record whose whole text the message's is, or starts with under the account's name.
  LedgerRecord* byText(const check::CheckedMessage& message) {
    // Without an account given, each sender may match by the start of the text.
    const bool byAccount = !account_ || sameName(message.fromName, *account_);
    // Longest first, so that a record of more lines wins over one that is only its beginning. With
    // our two lines and one line of signature, the value after line three is tried first, then the
    // one after line two, which counts only under the account's name: others may quote or repeat
    // the same opening lines.
    for (std::size_t i = lineEnds_.size(); i-- > 0;) {
      const bool whole = lineEnds_[i] == key_->value();
      if (!whole && !byAccount) continue;
      if (LedgerRecord* found = wanted_.byText(message.conferenceNumber, lineEnds_[i]))
        return found;
    }
    return nullptr;
  }

  Wanted& wanted_;
  const std::optional<std::string>& account_;
  std::int64_t now_;
  std::optional<check::ReturnKey> key_;
  std::vector<ReturnKeyValue> lineEnds_;
  std::uint32_t cameBack_ = 0;
  std::unordered_set<const LedgerRecord*> foundHere_;
};

// writeWords uses these values as indexes into its counts, so their order must match its last
// line.
enum class State { CAME_BACK, NOT_YET, MISSING, UNCONFIRMED };

// The words go into the JSON unescaped as well as into the text report, so they must hold no
// quotes or backslashes.
std::string_view stateName(State state) {
  switch (state) {
    case State::CAME_BACK:
      return "came back";
    case State::NOT_YET:
      return "not yet";
    case State::MISSING:
      return "missing";
    case State::UNCONFIRMED:
      return "unconfirmed";
  }
  return "not yet";
}

// Holds a copy of the record as it stood when it was listed, after absentIn was raised for this
// packet.
struct Listed {
  State state;
  int conference;
  LedgerRecord record;
};

// Written as it is in the text report but through jsonOfCp437 in the JSON, so it must stay plain
// ASCII to read the same in both.
constexpr std::string_view ADVICE =
    "no message of ours has ever come back in the hub's packets: the account may not receive "
    "its own posts. On Synchronet, switch on the user setting \"Include messages from you\" for "
    "the account; a QWKnet node of Synchronet never gets its own posts back";

// Gives the number alone when the conference is not listed, else the number and the name, as 5
// "General".
std::string conferenceShown(const HubConferences& conferences, int number) {
  const check::HubConference* conference = conferences.find(number);
  return std::to_string(number) +
         (conference != nullptr ? " \"" + cp437GlyphsToUtf8(conference->name) + "\"" : "");
}

void writeWords(const std::vector<Listed>& listed, const HubConferences& conferences, bool advice,
                tool::TextSink& out) {
  std::uint64_t counts[4] = {};
  for (const Listed& l : listed) {
    ++counts[static_cast<int>(l.state)];
    // For a message that came back, the date is the text the hub's packet gave it, not the instant
    // of this run; for the others it is our own local time.
    const std::string when =
        l.state == State::CAME_BACK
            ? cp437GlyphsToUtf8(l.record.backDate)
            : (l.record.sentAt != 0 ? "sent " : "packed ") + shownInstant(l.record.leftAt());
    out.write(std::string(stateName(l.state)) + "  conference " +
              conferenceShown(conferences, l.conference) + "  " + when + "  subject=\"" +
              cp437GlyphsToUtf8(l.record.subject) + "\"\n");
  }
  if (advice) out.write(std::string(ADVICE) + "\n");
  // Missing and unconfirmed never both appear in one run, since the advice turns all overdue
  // messages into unconfirmed ones.
  out.write(std::to_string(counts[0]) + " came back, " + std::to_string(counts[1]) + " not yet, " +
            std::to_string(counts[2]) + " missing" +
            (counts[3] > 0 ? ", " + std::to_string(counts[3]) + " unconfirmed" : "") + "\n");
}

void writeJson(const std::vector<Listed>& listed, const HubConferences& conferences, bool advice,
               tool::TextSink& out) {
  out.write("{\"messages\":[");
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Listed& l = listed[i];
    const check::HubConference* conference = conferences.find(l.conference);
    // A value that is not known is written as null rather than left out, so each message has the
    // same keys.
    out.write(std::string(i > 0 ? "," : "") + "{\"state\":\"" + std::string(stateName(l.state)) +
              "\",\"conference\":" + std::to_string(l.conference) + ",\"conferenceName\":" +
              (conference != nullptr ? check::jsonOfCp437(conference->name) : "null") +
              ",\"subject\":" + check::jsonOfCp437(l.record.subject) + ",\"packed\":\"" +
              shownInstant(l.record.packedAt) + "\",\"sent\":" +
              (l.record.sentAt != 0 ? "\"" + shownInstant(l.record.sentAt) + "\"" : "null") +
              ",\"cameBack\":" +
              (l.state == State::CAME_BACK ? check::jsonOfCp437(l.record.backDate) : "null") +
              ",\"stamp\":" +
              (l.record.stamp.empty() ? "null" : check::jsonOfCp437(l.record.stamp)) + "}");
  }
  out.write(std::string("],\"advice\":") +
            (advice ? check::jsonOfCp437(std::string(ADVICE)) : "null") + "}\n");
}

}  // namespace

// Gives nothing when no regular file of that name is there, as before the first packet that lists
// its conferences.
std::optional<HubConferences> keptHubConferences(const PackNames& names) {
  const std::string name = keptConferencesFile(names);
  if (kindOfEntry(name) != EntryKind::REGULAR) return std::nullopt;
  const NamedFile file = NamedFile::openToRead(name);
  std::string bytes(static_cast<std::size_t>(std::min(file.size(), check::MAX_CONTROL_BYTES)),
                    '\0');
  // Cuts the buffer to what was really read, so that no zero bytes reach the parser if the file
  // gave less than its size.
  bytes.resize(file.readFully(0, bytes.data(), bytes.size()));
  return check::conferencesOfControl(bytes);
}

int confirmReturns(const ReturnsRequest& request, tool::TextSink& out, tool::TextSink& errors) {
  // The ledger may belong to another name than the packet read: ledgerOf decides the ledger and
  // its folder, qwkFile only what is walked.
  const PackNames names = namesBeside(request.ledgerOf.value_or(request.qwkFile), ".QWK");
  const std::int64_t now = request.now.value_or(readClock().seconds);
  const Folder folder = Folder::open(names.folder);
  // A pack that writes the ledger meanwhile would lose what this run records, or this its keys.
  folder.lock({});
  Ledger ledger = Ledger::read(names, errors, Ledger::Reader::RETURNS);
  const check::HubPacket packet(NamedFile::openToRead(request.qwkFile));

  Wanted wanted;
  ledger.forEachRecord([&](const MessageKey& key, LedgerRecord& record) {
    // A message that left after `now` cannot be in this packet, and `now` may be given by the
    // request; the loop after the walk passes over the same records.
    if (!record.carried && record.backAt == 0 && record.leftAt() <= now) wanted.add(key, record);
  });
  ReturnsPass pass(wanted, request.account, now);
  const std::uint64_t packetHash = packet.walkMessages(pass);
  // A packet read once more (a second --confirm of one file) finds nothing new, and counts as
  // no second packet without the messages.
  const bool readBefore = packetHash == ledger.lastPacket();
  if (!readBefore) ledger.notePacketRead(pass.cameBack(), packetHash);

  // Asked after notePacketRead has been given this packet's returns, so a first return in this
  // very packet counts.
  const bool advice =
      ledger.returnsEver() == 0 && ledger.packetsRead() >= request.packetsBeforeAdvice;
  std::vector<Listed> listed;
  bool missing = false;
  ledger.forEachRecord([&](const MessageKey& key, LedgerRecord& record) {
    if (record.carried || record.leftAt() > now) return;
    if (record.backAt != 0) {
      // Listed once: in the report of the packet that held it.
      if (pass.held(record)) listed.push_back({State::CAME_BACK, key.conference, record});
      return;
    }
    // Stops at the top of its 16 bits: wrapping to 0 would turn a missing message back into one
    // not yet due.
    if (!readBefore && record.absentIn < UINT16_MAX) ++record.absentIn;
    // Both limits must be passed. With 3 packets and 172800 seconds, a message absent from a third
    // packet after one day is still not yet due, and so is one at exactly 172800 seconds.
    const bool overdue = record.absentIn >= request.missingAfterPackets &&
                         now - record.leftAt() > request.missingAfterSeconds;
    // While nothing has ever come back, an overdue message proves little, so it is unconfirmed and
    // does not change the exit status.
    const State state = !overdue ? State::NOT_YET : advice ? State::UNCONFIRMED : State::MISSING;
    missing = missing || state == State::MISSING;
    listed.push_back({state, key.conference, record});
  });

  // Conferences kept from earlier packets give names to messages whose conference this packet does
  // not list.
  const HubConferences conferences = check::mergedConferences(
      keptHubConferences(names).value_or(HubConferences{}), packet.conferences());
  if (request.json) {
    writeJson(listed, conferences, advice, out);
  } else {
    writeWords(listed, conferences, advice, out);
  }
  // Until here the marks and counts are only in memory: if an exception cuts the report short, the
  // ledger on disk is unchanged and the packet can be read again in full.
  ledger.write(names, folder);
  // A packet without a list of conferences leaves the kept file as it is.
  if (packet.conferences().listed) {
    const std::string text = check::controlTextOf(conferences);
    replaceFile(folder, keptConferencesFile(names), keptConferencesFile(names) + ".new",
                [&text](const NamedFile& file) { file.writeAt(0, text); });
  }
  return missing ? EXIT_MESSAGE_MISSING : EXIT_RETURNS_SOUND;
}

// The name of repFile decides the ledger and the member to read, while the bytes come from
// readFile when it is given. Returns how many messages of the REP have a record, those marked as
// sent before included.
std::uint64_t recordSent(const std::string& repFile, std::int64_t sentAt, tool::TextSink& errors,
                         const std::optional<std::string>& readFile) {
  const PackNames names = namesBeside(repFile, ".REP");
  const Folder folder = Folder::open(names.folder);
  folder.lock({});
  Ledger ledger = Ledger::read(names, errors, Ledger::Reader::RETURNS);
  const tool::ZipArchive archive(NamedFile::openToRead(readFile.value_or(repFile)));
  tool::ZipMemberReader member(archive, archive.memberLike(names.packetId + ".MSG"));

  class SentPass final : public check::PacketVisitor {
   public:
    SentPass(Ledger& ledger, std::int64_t sentAt) : ledger_(ledger), sentAt_(sentAt) {}
    void packetId(std::string_view) override {}
    void finding(const check::Finding&) override {}
    void messageEnds(const check::CheckedMessage& message) override {
      LedgerRecord* record = ledger_.find({message.conferenceNumber, message.bodyKey});
      if (record == nullptr) return;
      ++known;
      // Only the first sending is kept, so recording the same REP twice does not move it. Packets
      // read before that could not hold the message, so their absences are cleared.
      if (record->sentAt == 0) {
        record->sentAt = sentAt_;
        record->absentIn = 0;
      }
    }
    std::uint64_t known = 0;

   private:
    Ledger& ledger_;
    std::int64_t sentAt_;
  } pass(ledger, sentAt);
  check::walkPacket(member, pass);
  ledger.forEachRecord([](const MessageKey&, LedgerRecord&) {});
  ledger.write(names, folder);
  return pass.known;
}

}  // namespace tolbrix::pack
