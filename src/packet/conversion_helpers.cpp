#include "packet/conversion_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "packet/layout.h"
#include "platform/file_system.h"
#include "platform/stream_copy.h"
#include "platform/system_calls.h"
#include "platform/utf8.h"
#include "run_error.h"

namespace tolbrix {
namespace {

// Each helper converts into two slots in turn, so that it goes on with the next of its pieces
// while the run takes the one before.
constexpr std::size_t SLOTS = 2;
// A piece begins behind this many continuation bytes at the most: a character has no more.
constexpr std::size_t MOST_CONTINUATIONS = 3;
constexpr std::uint64_t NO_PIECE = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t LINE = 64;

bool continues(unsigned char byte) {
  return (byte & 0xC0) == CONTINUATION_LOW;
}

enum class Stop { NONE, NOT_WHOLE, TEXT_END, READ_FAILED };

// What a helper's check found in its pieces: the first of them after which the text needs no
// more looking at, and why; and the first that holds a character of more than one byte.
struct CheckReport {
  std::uint64_t stopPiece = NO_PIECE;
  Stop stop = Stop::NONE;
  bool stopWhole = false;  // for TEXT_END: the text before the end
  bool stopMultiByte = false;
  int error = 0;
  std::uint64_t firstMultiByte = NO_PIECE;
};

// What the helpers share with the run besides the slots: the first piece after which none need
// be checked, which each helper lowers where it finds one, and each helper's report.
struct CheckShared {
  std::atomic<std::uint64_t> stop;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "processes share the atomic");

// What a helper tells of the piece in a slot; put there before the byte that tells the run. The
// bytes follow on a cache line of their own.
struct alignas(LINE) SlotHeader {
  std::uint64_t rawEnd;  // where in the file the next piece begins
  std::size_t size;
  int error;  // the errno of a read that failed, or 0
  bool last;
  UnmappedCharacters unmapped;
};

// The bytes of a piece, cut at character starts.
struct PieceText {
  std::string_view text;  // up to a Ctrl-Z, which is left out
  std::uint64_t rawEnd;   // where the next piece begins
  bool textEnded;         // at a Ctrl-Z in the piece
  bool last;              // no piece follows: the text ended, or the file did
  int error;
};

// The pieces of the bytes from `from` to `to`.
struct Pieces {
  std::uint64_t from;
  std::uint64_t to;
  std::size_t bytes;
  std::uint64_t count;

  // Reads piece `piece` of the file into `raw`, which has room for it and the continuations
  // behind it, and cuts it at character starts.
  PieceText read(int fd, std::uint64_t piece, char* raw) const {
    const std::uint64_t start = from + piece * bytes;
    const std::uint64_t end = std::min<std::uint64_t>(start + bytes, to);
    // The bytes behind the end tell where the next piece begins.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(end + MOST_CONTINUATIONS, to) - start);
    const posix::Result<std::size_t> read = posix::readAllAt(fd, start, raw, wanted);
    if (read.failed()) return {{}, start, false, true, read.error};
    const std::size_t got = read.value;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(raw);
    std::size_t first = ConversionHelpers::leadingContinuations({raw, got});
    // A file cut short meanwhile ends where its bytes end, as its end would.
    const auto size = static_cast<std::size_t>(end - start);
    const bool last = got < size || end == to;
    std::size_t stop = std::min(got, size);
    if (!last) {
      while (stop - size < MOST_CONTINUATIONS && stop < got && continues(bytes[stop]))
        ++stop;
    }
    first = std::min(first, stop);
    std::string_view text(raw + first, stop - first);
    const std::size_t textEnd = text.find(TEXT_END);
    if (textEnd != std::string_view::npos) text = text.substr(0, textEnd);
    return {text, start + stop, textEnd != std::string_view::npos,
            last || textEnd != std::string_view::npos, 0};
  }
};

// Lowers the shared stop to `piece`, unless another helper lowered it further.
void lowerStop(std::atomic<std::uint64_t>& stop, std::uint64_t piece) {
  std::uint64_t now = stop.load();
  while (piece < now && !stop.compare_exchange_weak(now, piece)) {
  }
}

}  // namespace

std::size_t ConversionHelpers::leadingContinuations(std::string_view bytes) {
  std::size_t count = 0;
  while (count < MOST_CONTINUATIONS && count < bytes.size() &&
         continues(static_cast<unsigned char>(bytes[count])))
    ++count;
  return count;
}

ConversionHelpers::ConversionHelpers(std::uint64_t from, std::uint64_t to,
                                     const HelperSettings& settings)
    : count_(settings.helpers),
      from_(from),
      to_(to),
      pieceBytes_(std::max<std::size_t>(settings.pieceBytes, MOST_CONTINUATIONS + 1)),
      pieces_((to - from + pieceBytes_ - 1) / pieceBytes_),
      slotBytes_((sizeof(SlotHeader) + roomFor(pieceBytes_) + LINE - 1) / LINE * LINE),
      // Each helper reads and converts its pieces here, into its own copy of the pages; the run
      // touches none.
      raw_(new char[pieceBytes_ + MOST_CONTINUATIONS]),
      converted_(new char[roomFor(pieceBytes_)]),
      nextOffset_(from) {}

std::unique_ptr<ConversionHelpers> ConversionHelpers::start(const FileHandle& file,
                                                            std::uint64_t from, std::uint64_t to,
                                                            const HelperSettings& settings,
                                                            Work work) {
  if (settings.helpers == 0 || to <= from) return nullptr;
  std::unique_ptr<ConversionHelpers> helpers(new ConversionHelpers(from, to, settings));
  const std::size_t checkBytes =
      (sizeof(CheckShared) + settings.helpers * sizeof(CheckReport) + LINE - 1) / LINE * LINE;
  helpers->mappedBytes_ = checkBytes + settings.helpers * SLOTS * helpers->slotBytes_;
  void* const memory = posix::mapShared(helpers->mappedBytes_);
  if (memory == nullptr) return nullptr;
  helpers->shared_ = static_cast<char*>(memory);
  new (memory) CheckShared{NO_PIECE};
  for (std::size_t index = 0; index < settings.helpers; ++index) {
    new (helpers->shared_ + sizeof(CheckShared) + index * sizeof(CheckReport)) CheckReport{};
    if (!helpers->startHelper(file.fd(), index, work)) return nullptr;
  }
  return helpers;
}

bool ConversionHelpers::startHelper(int fd, std::size_t index, Work work) {
  int toHelper[2];
  int fromHelper[2];
  if (posix::makePipes(toHelper, fromHelper) != 0) return false;
  const pid_t pid = systemCalls().fork();
  if (pid == 0) runHelper(fd, index, work, toHelper[0], fromHelper[1]);
  posix::close(toHelper[0]);
  posix::close(fromHelper[1]);
  helpers_.push_back({pid, toHelper[1], fromHelper[0]});
  if (pid < 0) {
    end();
    return false;
  }
  return true;
}

void ConversionHelpers::runHelper(int fd, std::size_t index, Work work, int commands, int reports) {
  // It keeps nothing of the run's open but the list file and its own pipes: not the packet
  // file, whose lock it would hold, nor the pipes of the writer and the other helpers.
  posix::keepOnly({fd, commands, reports});
  const Pieces pieces{from_, to_, pieceBytes_, pieces_};
  char token = 0;
  if (work == Work::CHECK_FIRST) {
    auto& shared = *reinterpret_cast<CheckShared*>(shared_);
    auto& report = *reinterpret_cast<CheckReport*>(shared_ + sizeof(CheckShared) +
                                                   index * sizeof(CheckReport));
    for (std::uint64_t piece = index; piece < pieces.count && piece < shared.stop.load();
         piece += count_) {
      const PieceText read = pieces.read(fd, piece, raw_.get());
      Utf8Check check;
      const bool whole = read.error == 0 && check.feed(read.text) && check.whole();
      if (read.error != 0 || read.last || !whole) {
        const Stop stop = read.error != 0 ? Stop::READ_FAILED
                          : read.last     ? Stop::TEXT_END
                                          : Stop::NOT_WHOLE;
        report.stopPiece = piece;
        report.stop = stop;
        report.stopWhole = whole;
        report.stopMultiByte = check.sawMultiByte();
        report.error = read.error;
        lowerStop(shared.stop, piece);
        break;
      }
      if (check.sawMultiByte() && report.firstMultiByte == NO_PIECE) report.firstMultiByte = piece;
    }
    // The run tells it to convert once the check has decided for UTF-8; it ends when the run
    // decides otherwise, or is gone.
    if (posix::writeAll(reports, {&token, 1}).failed()) _exit(0);
    if (posix::read(commands, &token, 1).value != 1) _exit(0);
  }
  for (std::uint64_t piece = index, turn = 0; piece < pieces.count; piece += count_, ++turn) {
    if (turn >= SLOTS && posix::read(commands, &token, 1).value != 1) _exit(0);
    char* const slot = shared_ + (mappedBytes_ - count_ * SLOTS * slotBytes_) +
                       (index * SLOTS + turn % SLOTS) * slotBytes_;
    auto* const header = reinterpret_cast<SlotHeader*>(slot);
    const PieceText read = pieces.read(fd, piece, raw_.get());
    Utf8Converter converter;
    std::size_t size = converter.convert(read.text, converted_.get(), TextEnd::REACHED);
    if (read.textEnded) converted_[size++] = TEXT_END;
    // Converted where the helper's own caches keep it, and put into the slot around them: the
    // run reads the slot on another processor, from memory, and does not take it back from the
    // helper's caches, nor the helper each line from the run's when it next writes there.
    streamCopy(converted_.get(), slot + sizeof(SlotHeader), size);
    *header = {read.rawEnd, size, read.error, read.last, converter.unmapped()};
    if (posix::writeAll(reports, {&token, 1}).failed() || read.last) _exit(0);
  }
  _exit(0);
}

ConversionHelpers::~ConversionHelpers() {
  end();
  if (shared_ != nullptr) posix::unmapShared(shared_, mappedBytes_);
}

void ConversionHelpers::end() {
  // A helper finds its pipes closed and ends.
  for (Helper& helper : helpers_) {
    if (helper.toHelper >= 0) posix::close(helper.toHelper);
    if (helper.fromHelper >= 0) posix::close(helper.fromHelper);
    helper.toHelper = helper.fromHelper = -1;
  }
  for (Helper& helper : helpers_) {
    if (helper.pid > 0) posix::waitForChild(helper.pid);
    helper.pid = -1;
  }
}

std::optional<CheckedText> ConversionHelpers::check() {
  CheckReport first;
  std::uint64_t firstMultiByte = NO_PIECE;
  for (std::size_t index = 0; index < count_; ++index) {
    char token = 0;
    if (posix::read(helpers_[index].fromHelper, &token, 1).value != 1) return std::nullopt;
    const auto& report = *reinterpret_cast<const CheckReport*>(shared_ + sizeof(CheckShared) +
                                                               index * sizeof(CheckReport));
    if (report.stopPiece < first.stopPiece) first = report;
    firstMultiByte = std::min(firstMultiByte, report.firstMultiByte);
  }
  switch (first.stop) {
    case Stop::NONE:
      return CheckedText{true, firstMultiByte != NO_PIECE};
    case Stop::NOT_WHOLE:
      return CheckedText{false, false};
    case Stop::TEXT_END:
      return CheckedText{first.stopWhole, firstMultiByte < first.stopPiece || first.stopMultiByte};
    case Stop::READ_FAILED:
      throw RunError{errorFor(first.error, FileUse::READ), Location::LIST_READ};
  }
  return std::nullopt;
}

void ConversionHelpers::convert() {
  const char token = 0;
  for (const Helper& helper : helpers_)
    posix::writeAll(helper.toHelper, {&token, 1});
}

std::optional<ConvertedPiece> ConversionHelpers::next() {
  // The slot of the piece before is free again for the helper's piece after next, if it has
  // one; a helper that is gone shows at its next piece.
  char token = 0;
  if (taken_ > 0 && taken_ - 1 + SLOTS * count_ < pieces_) {
    posix::writeAll(helpers_[(taken_ - 1) % count_].toHelper, {&token, 1});
  }
  const std::size_t index = taken_ % count_;
  if (posix::read(helpers_[index].fromHelper, &token, 1).value != 1) return std::nullopt;
  const char* const slot = shared_ + (mappedBytes_ - count_ * SLOTS * slotBytes_) +
                           (index * SLOTS + (taken_ / count_) % SLOTS) * slotBytes_;
  const auto& header = *reinterpret_cast<const SlotHeader*>(slot);
  if (header.error != 0) {
    throw RunError{errorFor(header.error, FileUse::READ), Location::LIST_READ};
  }
  ++taken_;
  nextOffset_ = header.rawEnd;
  done_ = header.last || taken_ == pieces_;
  return ConvertedPiece{{slot + sizeof(SlotHeader), header.size}, header.unmapped, done_};
}

}  // namespace tolbrix
