#include "send/send.h"

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "pack/ledger.h"
#include "pack/pack_names.h"
#include "pack/returns.h"
#include "platform/clock.h"
#include "platform/named_file.h"
#include "send/confirm.h"
#include "send/credentials.h"
#include "send/send_names.h"

namespace tolbrix::send {
namespace {

// How many packets may wait beside one that the board has not read yet.
constexpr unsigned WAITING_PACKETS_LIMIT = 999;

class Send {
 public:
  Send(const SendRequest& request, tool::TextSink& notes, SendNames names)
      : request_(request), notes_(notes), names_(std::move(names)) {}

  int run() {
    const std::string credentialsFile =
        request_.credentialsFile.empty() ? defaultCredentialsFile() : request_.credentialsFile;
    HubSession session({request_.address, credentialsIn(credentialsFile), request_.caFile,
                        request_.timeout, request_.terminal});
    if (request_.halves != Halves::FETCH_ONLY) {
      const Verdict sent = sendRep(session);
      if (sent != Verdict::DONE) return static_cast<int>(sent);
      // Here, where the send no longer holds the folder's lock that the recording takes.
      if (sentRep_) recordSend();
    }
    if (request_.halves == Halves::SEND_ONLY) return 0;
    return fetchPacket(session);
  }

 private:
  void say(const std::string& line) { notes_.write("tolbrix-send: " + line + "\n"); }
  void tell(const std::string& line) {
    if (request_.terminal) say(line);
  }

  // A missing file is told with what to put in it: the first run of a new set-up meets it.
  Credentials credentialsIn(const std::string& file) const {
    try {
      return readCredentials(file, request_.address.host);
    } catch (const std::system_error& failure) {
      if (failure.code().value() != ENOENT) throw;
      throw std::runtime_error(file + " is not there: put the line 'machine " +
                               request_.address.host +
                               " login NAME password SECRET' into it and make it private with "
                               "chmod 600, or name another file with --netrc");
    }
  }

  // Whether the folder holds the ledger of our packet, which records the send and is read
  // against the hub's packet. Without one (the REP was packed by another program, or the ledger
  // was deleted to forget) there is nothing to record or to look for.
  bool hasLedger() const {
    const std::optional<pack::PackNames> names =
        pack::packNamesFor(inFolder(names_, names_.id + ".MSG"));
    return names && kindOfEntry(pack::ledgerFile(*names)) != EntryKind::MISSING;
  }

  void recordSend() {
    if (!hasLedger()) return;
    try {
      pack::recordSent(inFolder(names_, names_.uploadName), sentAt_, notes_, *sentRep_);
    } catch (const std::exception& failure) {
      say("warning: the send was not recorded in the ledger (" + std::string(failure.what()) +
          "): the packing stands for it");
    }
  }

  std::string remoteFolder() const { return request_.address.folder; }

  Verdict sendRep(HubSession& session) {
    // The folder's lock is the one that tolbrix-pack takes: no pack extends or replaces the REP
    // while it goes up, and none begins a new one before this one is marked sent.
    const Folder folder = Folder::open(names_.folder);
    folder.lock([&] { say("waiting for " + names_.folder + ": a pack holds its lock"); });
    switch (kindOfEntry(names_.repFile)) {
      case EntryKind::MISSING:
        tell("no " + names_.repFile + " to send");
        return Verdict::DONE;
      case EntryKind::REGULAR:
        break;
      case EntryKind::FOLDER:
      case EntryKind::LINK:
      case EntryKind::OTHER:
        // A link would be marked sent and the file it leads to sent again the next night.
        throw std::runtime_error(names_.repFile +
                                 " is not a regular file: put the REP itself there");
    }
    const NamedFile rep = NamedFile::openToRead(names_.repFile);
    const StepResult result = session.upload(rep, remoteFolder() + names_.uploadName);
    if (result.outcome.verdict != Verdict::DONE) {
      say(result.outcome.message);
      return result.outcome.verdict;
    }
    sentAt_ = readClock().seconds;
    if (!names_.markedSent) {
      sentRep_ = markSent(folder);
    } else {
      sentRep_ = names_.repFile;
    }
    tell("sent " + names_.repFile + " (" + tool::counted(result.bytes, "byte", "bytes") +
         "), now " + *sentRep_);
    if (const std::optional<ImportCounts> counts = readImportCounts(result.reply)) {
      const std::string line = "the hub imported " +
                               tool::counted(counts->imported, "message", "messages") +
                               " and skipped " + std::to_string(counts->skipped);
      if (counts->skipped > 0) {
        say("warning: " + line);
      } else {
        tell(line);
      }
    }
    return Verdict::DONE;
  }

  // The REP moved aside under the name that marks it sent, and that move on the disk.
  std::string markSent(const Folder& folder) {
    const std::string base = sentName(names_.repFile, localDateTime(sentAt_));
    for (unsigned number = 1;; ++number) {
      std::string name = number == 1 ? base : base + "." + std::to_string(number);
      try {
        renameWithoutReplacing(names_.repFile, name);
        folder.sync();
        return name;
      } catch (const std::system_error& failure) {
        if (failure.code().value() != EEXIST || number == WAITING_PACKETS_LIMIT) throw;
      }
    }
  }

  int fetchPacket(HubSession& session) {
    const std::string remote =
        request_.fetchPath.empty() ? remoteFolder() + names_.id + ".QWK" : request_.fetchPath;
    const Folder folder = Folder::open(names_.folder);
    const std::string part = inFolder(names_, partName(names_.id));
    // What a killed fetch left.
    if (kindOfEntry(part) != EntryKind::MISSING) removeEntry(part);
    StepResult result;
    {
      const NamedFile file = NamedFile::createNew(part);
      try {
        result = session.fetch(remote, file);
        if (result.outcome.verdict == Verdict::DONE && !result.outcome.nothingNew) file.sync();
      } catch (...) {
        removeQuietly(part);
        throw;
      }
    }
    if (result.outcome.verdict != Verdict::DONE || result.outcome.nothingNew) {
      removeEntry(part);
      if (result.outcome.nothingNew) {
        tell("the hub has no new packet (" + (result.reply.empty() ? "550" : result.reply) + ")");
      } else {
        say(result.outcome.message);
      }
      return static_cast<int>(result.outcome.verdict);
    }
    const std::string packet = placePacket(folder, part);
    tell("fetched " + packet + " (" + tool::counted(result.bytes, "byte", "bytes") + ")");
    if (!hasLedger()) return 0;
    return confirmReturns({packet, request_.returns, request_.reportAlways}, notes_);
  }

  // The packet under <ID>.QWK, or beside one that is there still.
  std::string placePacket(const Folder& folder, const std::string& part) {
    for (unsigned number = 0;; ++number) {
      std::string name = inFolder(names_, packetName(names_.id, number));
      try {
        renameWithoutReplacing(part, name);
        folder.sync();
        return name;
      } catch (const std::system_error& failure) {
        if (failure.code().value() != EEXIST || number == WAITING_PACKETS_LIMIT) throw;
      }
    }
  }

  static void removeQuietly(const std::string& name) {
    try {
      removeEntry(name);
    } catch (const std::system_error&) {
      // The next fetch removes it.
    }
  }

  const SendRequest& request_;
  tool::TextSink& notes_;
  SendNames names_;
  std::optional<std::string> sentRep_;
  std::int64_t sentAt_ = 0;
};

}  // namespace

int sendAndFetch(const SendRequest& request, tool::TextSink& notes) {
  std::optional<SendNames> names = sendNamesFor(request.repFile);
  if (!names) {
    throw std::runtime_error(request.repFile + " is not named <ID>.REP, so it is no REP to send");
  }
  if (names->markedSent && !request.resend && request.halves != Halves::FETCH_ONLY) {
    throw std::runtime_error(request.repFile +
                             " was sent already, as its name says: give --resend to send it again");
  }
  return Send(request, notes, std::move(*names)).run();
}

}  // namespace tolbrix::send
