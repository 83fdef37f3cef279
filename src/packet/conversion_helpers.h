// Helper processes that check and convert a large regular list file's UTF-8 beside the run: one
// process converts at about 1.5 GB/s, a fraction of the speed at which the run does all the rest.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/file_handle.h"

namespace tolbrix {

struct HelperSettings {
  std::size_t helpers;      // processes; 0 leaves all to the run
  std::size_t pieceBytes;   // of the file, each piece about so many (at least 4)
  std::uint64_t fromBytes;  // helpers are started only for this much of the file, at least
};

// Three helpers take the check and the conversion past the speed of all that the run does
// besides, each with two pieces of 32 KiB in the memory that they share with the run: a fourth
// took a run's memory near 2 MB. Below 4 MiB starting them costs more than they save.
inline constexpr HelperSettings CONVERSION_HELPERS{3, std::size_t{32} * 1024,
                                                   std::uint64_t{4} << 20};

// What the helpers found in the bytes that they checked, as Utf8Check would find it in them
// taken whole, up to the first Ctrl-Z.
struct CheckedText {
  bool whole;      // UTF-8, ending with a whole character
  bool multiByte;  // with a character of more than one byte
};

// A piece of the text that a helper converted.
struct ConvertedPiece {
  std::string_view bytes;       // code page 437, with TEXT_END last when a Ctrl-Z ended the text
  UnmappedCharacters unmapped;  // of the piece, its first's offset counted in the piece
  bool last;                    // no piece follows: the text ended in it, or the file did
};

// Helper k of n takes pieces k, k + n, k + 2n and so on of the bytes given, and the run takes
// what they found in the pieces' order. The pieces are cut at character starts: each begins
// behind the continuation bytes (10xxxxxx), three at the most, at its place, and the first
// behind those at the place where they begin, which the run takes itself. So no character is
// cut, and a byte that is not UTF-8 becomes the "?" that it would in one conversion of the whole.
// The helpers may first check the pieces, all of them at once, and convert them once the run
// says so, two pieces ahead of it at the most. They keep no file of the run open but the list
// file, which they read where they work; a helper ends once it is done or the run is gone.
class ConversionHelpers {
 public:
  enum class Work { CHECK_FIRST, CONVERT };

  // The room that the conversion of a piece of `pieceBytes` takes at the most: a piece may end
  // behind the continuations of its last character, and a Ctrl-Z comes last.
  static constexpr std::size_t roomFor(std::size_t pieceBytes) {
    return Utf8Converter::roomFor(pieceBytes + 3) + 1;
  }
  // The first bytes that the run takes itself: the continuations, up to three, that `bytes`
  // (the first bytes given) begins with.
  static std::size_t leadingContinuations(std::string_view bytes);

  // Starts the helpers on the bytes of `file` from `from` up to `to`; none when a process, a
  // pipe or the memory cannot be had, and the run does the work alone.
  static std::unique_ptr<ConversionHelpers> start(const FileHandle& file, std::uint64_t from,
                                                  std::uint64_t to, const HelperSettings& settings,
                                                  Work work);
  // Lets the helpers end and waits for them.
  ~ConversionHelpers();
  ConversionHelpers(const ConversionHelpers&) = delete;
  ConversionHelpers& operator=(const ConversionHelpers&) = delete;

  // What the check of CHECK_FIRST found in the pieces; none when a helper is gone (only a
  // SIGKILL of its own does that), and the run checks them itself. Fails with the RunError of a
  // read of the list file where a helper could not read a piece that the check needed.
  std::optional<CheckedText> check();
  // Lets the helpers of CHECK_FIRST convert, once the check has decided for UTF-8.
  void convert();
  // The next converted piece, valid until the next call; none when its helper is gone, and the
  // run converts the rest itself, from nextOffset(). Fails as check does.
  std::optional<ConvertedPiece> next();
  // Where in the file the next piece begins.
  std::uint64_t nextOffset() const { return nextOffset_; }

 private:
  struct Helper {
    pid_t pid = -1;
    int toHelper = -1;    // a byte to begin converting, and a byte for each slot that is free
    int fromHelper = -1;  // a byte when the check is done, and for each piece in a slot
  };

  ConversionHelpers(std::uint64_t from, std::uint64_t to, const HelperSettings& settings);
  bool startHelper(int fd, std::size_t index, Work work);
  [[noreturn]] void runHelper(int fd, std::size_t index, Work work, int commands, int reports);
  void end();

  std::size_t count_;
  std::uint64_t from_;
  std::uint64_t to_;
  std::size_t pieceBytes_;
  std::uint64_t pieces_;  // of the bytes given
  std::size_t slotBytes_;
  std::size_t mappedBytes_ = 0;
  char* shared_ = nullptr;             // the reports of the check, then the slots of each helper
  std::unique_ptr<char[]> raw_;        // where a helper reads a piece
  std::unique_ptr<char[]> converted_;  // and converts it
  std::vector<Helper> helpers_;
  std::uint64_t taken_ = 0;  // pieces the run has taken
  std::uint64_t nextOffset_;
  bool done_ = false;
};

}  // namespace tolbrix
