// List files of UTF-8, Windows-1252 and Latin-1, and UTF-8 names, by the built program: brought
// into code page 437, or refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "packet/message_text.h"
#include "support/list_conversion.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

using Lines = std::vector<std::string>;

// The lines of the run's one message, without its closing lines.
Lines postedLines(const TempFolder& folder, const std::string& packet = "OURBBS.MSG") {
  const std::vector<WrittenMessage> messages = messagesOf(folder.readFile(packet));
  // A wrong number of messages comes back as a line of text, so that the caller's comparison fails
  // and prints the number.
  if (messages.size() != 1) return {"not one message but " + std::to_string(messages.size())};
  Lines lines = messages[0].lines;
  // The last two lines are the "---" and the tagline. A message with fewer than two lines would
  // make this unsigned subtraction wrap.
  lines.resize(lines.size() - 2);
  return lines;
}

// U+2603, which code page 437 has no form for, not even a spelled-out one, so it must become "?".
const std::string SNOWMAN = "\xE2\x98\x83";

TEST(Utf8ListFile, IsBroughtIntoCodePage437AndTheSysopIsTold) {
  TempFolder folder;
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the C of "Caf" would join \x9C.
  std::string list =
      "\xEF\xBB\xBF\xE2\x80\x9C"
      "Caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x93 20 \xC2\xB0"
      "C\r\n";
  list += numberedLines(10, {.lineEnd = "\n"});
  list += "Snow " + SNOWMAN + ", \xE2\x95\x90\xE2\x95\x90 \xC2\xBD " + SNOWMAN + "\n";
  folder.writeFile("NOTICE.TXT", list);
  const ProgramResult result = runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"});
  EXPECT_EQ(result.status, 0);
  // Both snowmen are counted, but only the first one is named by its place. The quotes and the
  // dash were replaced by plain ones and are not counted.
  EXPECT_EQ(result.console,
            "2 characters have no code page 437 form and became \"?\" (the "
            "first: line 12, U+2603)\n");
  // The byte-order mark is gone, the curly quotes and the dash are ASCII, and the accented e and
  // the degree sign are the bytes 0x82 and 0xF8.
  Lines expected = {
      "\"Caf\x82\" - 20 \xF8"
      "C"};
  for (int i = 1; i <= 10; ++i)
    expected.push_back(numberedLine(i));
  expected.push_back("Snow ?, \xCD\xCD \xAB ?");
  EXPECT_EQ(postedLines(folder), expected);
  EXPECT_EQ(folder.readFile("NOTICE.TXT"), list);

  // The checker reads it back as UTF-8: as the source, but for what was replaced.
  const ProgramResult text =
      runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"--text", "1", "OURBBS.MSG"});
  EXPECT_EQ(text.status, 0);
  // What was replaced stays "?", while the double lines and the half come back as the UTF-8 they
  // were. The tagline goes through the same conversion before it is compared.
  EXPECT_EQ(text.output.substr(text.output.find("Snow")),
            "Snow ?, \xE2\x95\x90\xE2\x95\x90 \xC2\xBD ?\n---\n" + cp437ToUtf8(TAGLINE) + "\n");
}

TEST(Utf8ListFile, ACleanConversionAndACodePage437FileSayNothing) {
  struct Row {
    const char* name;
    std::string list;
    Lines lines;
  };
  // The ellipsis is spelled out as three periods, which counts as a form and is not reported. In
  // the bulletin, 0xC9 could open a two-byte UTF-8 character, but 0xCD cannot continue it, so the
  // bytes are kept as they are. Its final 0x1A, the DOS end-of-file mark, is not posted.
  const Row rows[] = {
      {"utf-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x80\xA6\r\n",
       {"Gr\x81\xE1"
        "e ..."}},
      {"a dos bulletin",
       "\xC9\xCD\xCD\xBB\r\n\xBA Caf\x82 \xBA\r\n\xC8\xCD\xCD\xBC\r\n\x1A",
       {"\xC9\xCD\xCD\xBB", "\xBA Caf\x82 \xBA", "\xC8\xCD\xCD\xBC"}},
      {"ascii", "plain\r\n", {"plain"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("LIST.TXT", row.list);
    const ProgramResult result = runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(postedLines(folder), row.lines);
  }
}

TEST(EncodingSwitch, OverridesTheDecisionOrEndsTheRunWithError5) {
  struct Row {
    const char* name;
    std::string list;
    std::string encoding;
    Lines lines;
    std::string note;
  };
  // A byte that stands for no character is reported as a byte, and a character without a form by
  // its code point: in Windows-1252, 0x9D is undefined and reads "byte 0x9D", while 0x8A reads
  // U+0160. The same byte changes with the encoding: 0x80 is the euro sign in Windows-1252 and
  // becomes "EUR", but in Latin-1 it is the control character U+0080 and becomes "?". A single
  // loss is told without the words "the first".
  const Row rows[] = {
      {"utf-8 taken as code page 437", "Caf\xC3\xA9\r\n", "/E:437", {"Caf\xC3\xA9"}, ""},
      {"utf-8 taken as cp437", "Caf\xC3\xA9\r\n", "/e:cp437", {"Caf\xC3\xA9"}, ""},
      {"code page 437 taken as utf-8",
       "ok\r\nCaf\x82\r\n",
       "/e:utf-8",
       {"ok", "Caf?"},
       "1 character has no code page 437 form and became \"?\" (line 2, byte 0x82, not UTF-8)\n"},
      {"ascii taken as utf8", "ok\r\n", "/E:UTF8", {"ok"}, ""},
      {"windows-1252",
       "caf\xE9 \x93\x80"
       "5\x94\r\n",
       "/E:1252",
       {"caf\x82 \"EUR5\""},
       ""},
      {"windows-1252 with what has no form",
       "ok\r\n\x8A\x81 caf\xE9\r\n",
       "/e:windows-1252",
       {"ok", "?? caf\x82"},
       "2 characters have no code page 437 form and became \"?\" (the first: line 2, U+0160)\n"},
      {"an undefined byte of windows-1252 first",
       "\x9D\x8A\r\n",
       "/E:CP1252",
       {"??"},
       "2 characters have no code page 437 form and became \"?\" (the first: line 1, byte 0x9D, "
       "undefined in Windows-1252)\n"},
      {"latin-1",
       "Caf\xE9\xA0\xA9\r\n\x80\r\n",
       "/E:8859-1",
       {"Caf\x82\xFF(C)", "?"},
       "1 character has no code page 437 form and became \"?\" (line 2, U+0080)\n"},
      {"latin-1 by its name", "caf\xE9\r\n", "/e:latin1", {"caf\x82"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("LIST.TXT", row.list);
    const ProgramResult result =
        runTolbrix(folder.path(), {"/L:LIST.TXT", row.encoding, "/R:OURBBS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, row.note);
    // The posted lines are compared as well as the note, since a wrong decision can be silent:
    // UTF-8 taken as code page 437 loses no character and reports nothing.
    EXPECT_EQ(postedLines(folder), row.lines);
  }

  TempFolder folder;
  folder.writeFile("LIST.TXT", "text\r\n");
  // The encoding is refused before the packet is opened, so not even an identification block may
  // be left behind.
  for (const char* bad : {"/E:UTF-16", "/E:", "/E:LATIN-2"}) {
    SCOPED_TRACE(bad);
    const ProgramResult result = runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS", bad});
    EXPECT_EQ(result.status, 5);
    expectLogReport(result.console, 5, 20);
    EXPECT_FALSE(folder.exists("OURBBS.MSG"));
  }
}

// A text saved by a Windows editor posts what the same text saved as UTF-8 posts, and is told
// of in the same words.
TEST(EncodingSwitch, AWindows1252FilePostsWhatItsUtf8FormPosts) {
  // The second line ends in 0x8A and 0x9C, the S with caron and the oe ligature, which have no
  // form. They are the 2 characters reported below.
  const std::string windows1252 =
      "Caf\xE9 \x93ouvert\x94 \xE0 l'\xE9t\xE9 \x96 5 \x80\xA0la tasse\x85\r\n"
      "\xA9 \x99 \x95 \x83 \xFC\xDF \x8A\x9C\r\n";
  const std::string utf8 =
      "Caf\xC3\xA9 \xE2\x80\x9Couvert\xE2\x80\x9D \xC3\xA0 l'\xC3\xA9t\xC3\xA9 \xE2\x80\x93 5 "
      "\xE2\x82\xAC\xC2\xA0la tasse\xE2\x80\xA6\r\n"
      "\xC2\xA9 \xE2\x84\xA2 \xE2\x80\xA2 \xC6\x92 \xC3\xBC\xC3\x9F \xC5\xA0\xC5\x93\r\n";
  TempFolder folder;
  folder.writeFile("W1252.TXT", windows1252);
  folder.writeFile("UTF8.TXT", utf8);
  const ProgramResult fromWindows =
      runTolbrix(folder.path(), {"/L:W1252.TXT", "/R:WINDOWS", "/E:1252"});
  const ProgramResult fromUtf8 = runTolbrix(folder.path(), {"/L:UTF8.TXT", "/R:UTF8"});
  EXPECT_EQ(fromWindows.status, 0);
  EXPECT_EQ(fromUtf8.status, 0);
  EXPECT_EQ(fromWindows.console,
            "2 characters have no code page 437 form and became \"?\" (the first: line 2, "
            "U+0160)\n");
  // Equal words are possible because the loss is named by its code point, U+0160, and not by the
  // byte 0x8A, which the UTF-8 file does not contain.
  EXPECT_EQ(fromWindows.console, fromUtf8.console);
  EXPECT_EQ(postedLines(folder, "WINDOWS.MSG"), postedLines(folder, "UTF8.MSG"));
  EXPECT_EQ(postedLines(folder, "WINDOWS.MSG"),
            (Lines{"Caf\x82 \"ouvert\" \x85 l'\x82t\x82 - 5 EUR\xFFla tasse...",
                   "(C) TM \xF9 \x9F \x81\xE1 ??"}));
}

TEST(FileNames, ACharacterThatIsNotItsOwnCodePage437ByteIsNoName) {
  TempFolder folder;
  // This is the name that the two Chinese characters would turn into if each became "?". With the
  // file in place, a program that converted the name would post the wrong text and report success.
  folder.writeFile("??.txt", "question marks\r\n");
  folder.writeFile("\xE4\xB8\xAD\xE6\x96\x87.txt", "chinese\r\n");  // 中文.txt
  folder.writeFile("don\xE2\x80\x99t.txt", "apostrophe\r\n");       // don’t.txt
  // The files that the names would read in their code page 437 form.
  for (const char* name : {"EUR.txt", "cafe.txt", "a....txt", "don't.txt", "OURBBS.txt"})
    folder.writeFile(name, "another file\r\n");
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int location;
  };
  // Location 18 stands for the list file and 19 for the packet file. When neither name has a form,
  // the list file is reported, even if /R comes first on the command line. The byte-order mark
  // that is dropped from a text is not dropped from a name.
  const Row rows[] = {
      {"list file without a form", {"/L:\xE4\xB8\xAD\xE6\x96\x87.txt", "/R:OURBBS"}, 18},
      {"packet file without a form", {"/L:??.txt", "/R:\xE6\x97\xA5\xE6\x9C\xAC"}, 19},  // 日本
      {"both without a form", {"/R:\xE6\x97\xA5", "/L:\xE6\x97\xA5"}, 18},
      {"a euro sign", {"/L:\xE2\x82\xAC.txt", "/R:OURBBS"}, 18},
      {"a combining accent, as macOS writes it", {"/L:cafe\xCC\x81.txt", "/R:OURBBS"}, 18},
      {"an ellipsis", {"/L:a\xE2\x80\xA6.txt", "/R:OURBBS"}, 18},
      {"a typographic apostrophe", {"/L:don\xE2\x80\x99t.txt", "/R:OURBBS"}, 18},
      {"a byte-order mark", {"/L:\xEF\xBB\xBFOURBBS.txt", "/R:OURBBS"}, 18},
      {"a spelled-out packet id", {"/L:cafe.txt", "/R:\xE2\x82\xAC"}, 19},
      {"both spelled out, the list file first", {"/R:\xE2\x82\xAC", "/L:\xE2\x82\xAC.txt"}, 18},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runTolbrix(folder.path(), row.arguments);
    EXPECT_EQ(result.status, 64);
    expectLogReport(result.console, 64, row.location);
    EXPECT_FALSE(folder.exists("OURBBS.MSG"));
    EXPECT_FALSE(folder.exists("??.MSG"));
    EXPECT_FALSE(folder.exists("EUR.MSG"));
  }

  // The subject keeps the spelled-out form, as every text does.
  ASSERT_EQ(
      runTolbrix(folder.path(), {"/L:cafe.txt", "/R:OURBBS", "/S:5 \xE2\x82\xAC \xE2\x80\xA6"})
          .status,
      0);
  // This run creates OURBBS.MSG, so it has to come after the rows above, each of which expects
  // that file to be absent.
  const std::vector<WrittenMessage> messages = messagesOf(folder.readFile("OURBBS.MSG"));
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(fieldOf(messages[0].header, header::SUBJECT).substr(0, 9), "5 EUR ...");
}

// Writes the bytes into a FIFO once a reader has opened it, or gives up when told to stop.
class FifoWriter {
 public:
  // The thread starts at once and keeps its own copies of the path and the bytes, so the caller's
  // may go away while it writes.
  FifoWriter(const std::filesystem::path& fifo, std::string bytes)
      : thread_([this, fifo, bytes = std::move(bytes)] {
          int fd = -1;
          // Opened for writing without blocking, a FIFO gives an error as long as nobody reads it.
          // That lets the loop look at stop_ between tries. A blocking open would wait forever if
          // the program never opened the list file, and the join in the destructor with it.
          while (!stop_ && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // No descriptor means that the writer was stopped before a reader came. Otherwise the
          // non-blocking flag is cleared next, because a write into a full pipe has to wait for
          // the reader and not fail.
          if (fd < 0) return;
          ::fcntl(fd, F_SETFL, 0);
          // A write may take only part of the bytes, so the loop goes on from where the last one
          // ended and gives up on an error.
          for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
          }
          ::close(fd);
        }) {}
  // The stop flag ends only the wait for a reader. Once writing has begun, the join waits until
  // the bytes are written or a write fails.
  ~FifoWriter() {
    stop_ = true;
    thread_.join();
  }
  // The thread holds a pointer to this object, so a copy could not take it over.
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  // Must stay declared before thread_: members are initialised in this order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(Utf8ListFile, AFifoIsDecidedOnItsStart) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "LIST.FIFO").c_str(), 0600), 0);
  // The byte 0xFF occurs in no UTF-8 text. It stands so far behind the start that the encoding is
  // settled before it is read, and it must then cost one "?" and not change the decision.
  const std::string text = numberedLines(2000) + "Caf\xC3\xA9 \xFF\r\n";  // 122 KB
  const std::string list = "\xE2\x80\x9CNews\xE2\x80\x9D\r\n" + text;
  ProgramResult result;
  {
    // The writer must exist before the run, which reads what it writes, and the block joins its
    // thread before the results are looked at.
    const FifoWriter writer(folder / "LIST.FIFO", list);
    result = runTolbrix(folder.path(), {"/L:LIST.FIFO", "/R:OURBBS"});
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            "1 character has no code page 437 form and became \"?\" (line "
            "2002, byte 0xFF, not UTF-8)\n");
  const std::vector<WrittenMessage> messages = messagesOf(folder.readFile("OURBBS.MSG"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().lines.front(), "\"News\"");
  const Lines& last = messages.back().lines;
  ASSERT_GE(last.size(), 3U);
  // The third line from the end is the last of the list file, as the two closing lines follow it.
  EXPECT_EQ(last[last.size() - 3], "Caf\x82 ?");
}

// Far behind its start, a pipe's first byte beyond ASCII decides it as it decides a file.
TEST(Utf8ListFile, APipeIsDecidedAsAFileIs) {
  // A thousand lines of 70 bytes make 70,000 bytes of pure ASCII, which say nothing about the
  // encoding. The first byte that does is the 0xC3 at offset 70,003.
  std::string list;
  while (list.size() < 70'000)
    list += std::string(68, 'a') + "\r\n";
  list += "caf\xC3\xA9\r\n";
  for (const Source source : {Source::REGULAR_FILE, Source::PIPE}) {
    SCOPED_TRACE(source == Source::PIPE ? "through a pipe" : "from a file");
    const TempFolder folder;
    const Conversion conversion = convertIn(folder, list, source, {});
    ASSERT_FALSE(conversion.messages.empty());
    const Lines& last = conversion.messages.back().lines;
    ASSERT_GE(last.size(), 3U);
    // Taken as code page 437, the two bytes 0xC3 0xA9 would have been posted as they are. The
    // single 0x82 shows that the text was read as UTF-8.
    EXPECT_EQ(last[last.size() - 3], "caf\x82");
  }
}

// Two-, three- and four-byte characters, with and without a code page 437 form, in lines of
// changing length, so that the read pieces begin inside characters and inside lines: `bytes` of
// them, and a little more.
std::string mixedUtf8(std::size_t bytes) {
  // Grüße, при, 日本, an emoji, €5, “ok”, plain, πr².
  const std::string words[] = {std::string("Gr\xC3\xBC\xC3\x9F") + "e",
                               "\xD0\xBF\xD1\x80\xD0\xB8",
                               "\xE6\x97\xA5\xE6\x9C\xAC",
                               "\xF0\x9F\x98\x80",
                               std::string("\xE2\x82\xAC") + "5",
                               std::string("\xE2\x80\x9C") + "ok\xE2\x80\x9D",
                               "plain",
                               "\xCF\x80r\xC2\xB2"};
  // Nothing here is random, so equal sizes give equal lists. The size is looked at only between
  // lines, and the list therefore ends with a whole line.
  std::string list;
  for (std::size_t line = 0; list.size() < bytes; ++line) {
    for (std::size_t word = 0; word < 3 + line % 11; ++word)
      list += words[(line * 7 + word * 3) % std::size(words)] + " ";
    list += "\r\n";
  }
  return list;
}

// A regular UTF-8 file of several read pieces, decided on its whole text, gives the very messages
// and report that the same bytes give through a FIFO, decided on its window.
TEST(Utf8ListFile, ALargeFileGivesWhatItsBytesGiveThroughAFifo) {
  TempFolder folder;
  // 6 MiB, the same bytes for both runs, so that a difference can only come from the way they are
  // read.
  const std::string list = mixedUtf8(std::size_t{6} << 20);
  folder.writeFile("BIG.TXT", list);
  ASSERT_EQ(::mkfifo((folder / "BIG.FIFO").c_str(), 0600), 0);
  const ProgramResult regular = runTolbrix(folder.path(), {"/L:BIG.TXT", "/R:FILE"});
  ProgramResult piped;
  {
    const FifoWriter writer(folder / "BIG.FIFO", list);
    piped = runTolbrix(folder.path(), {"/L:BIG.FIFO", "/R:PIPE"});
  }
  EXPECT_EQ(regular.status, 0);
  EXPECT_EQ(piped.status, 0);
  // The reports hold the number of lost characters and the place of the first, so a character
  // split between two read pieces and miscounted would show here.
  EXPECT_EQ(regular.console, piped.console);
  const std::vector<WrittenMessage> fromFile = messagesOf(folder.readFile("FILE.MSG"));
  const std::vector<WrittenMessage> fromFifo = messagesOf(folder.readFile("PIPE.MSG"));
  ASSERT_EQ(fromFile.size(), fromFifo.size());
  for (std::size_t message = 0; message < fromFile.size(); ++message) {
    // The assertion stops at the first message that differs, so one shift does not print all those
    // behind it. Headers are not compared, as they hold the time of the run.
    ASSERT_EQ(fromFile[message].text, fromFifo[message].text) << "message " << message + 1;
  }
}

// A run of a large UTF-8 file needs no process beyond the one that writes its batches: under a
// limit of one process to spare, or of three, it posts what it posts without one.
TEST(Utf8ListFile, ALargeFileIsPostedUnderALowProcessLimit) {
  if (underEmulator()) {
    GTEST_SKIP() << "qemu-user runs a thread of its own, which the process limit counts: one "
                    "process to spare is too few there";
  }
  if (!runningAsRoot()) {
    GTEST_SKIP() << "the limit counts every process of the user: it needs a user of its own";
  }
  for (const char* tool : {"setpriv", "prlimit"}) {
    // Asking for the version is a cheap way to learn whether the tool can be run at all.
    if (runProgramIn(tool, std::filesystem::temp_directory_path(), {"--version"}, asTool())
            .status != 0) {
      GTEST_SKIP() << tool << " (util-linux) is missing";
    }
  }
  TempFolder folder;
  folder.writeFile("BIG.TXT", mixedUtf8(std::size_t{5} << 20));
  // The run without a limit supplies both the messages and the report that the limited runs are
  // measured against.
  const ProgramResult free = runTolbrix(folder.path(), {"/L:BIG.TXT", "/R:FREE"});
  ASSERT_EQ(free.status, 0);
  const std::vector<WrittenMessage> expected = messagesOf(folder.readFile("FREE.MSG"));
  // A user that runs no other process, apart from the tests of another run of the suite.
  const auto id = static_cast<uid_t>(3'000'000 + getpid());
  const std::string user = std::to_string(id);
  // The build may lie in a folder that only root reaches.
  const std::optional<std::filesystem::path> program =
      programReachableBy(id, id, TOLBRIX_PROGRAM, folder.path());
  if (!program) GTEST_SKIP() << "user " << user << " can reach no copy of " << TOLBRIX_PROGRAM;
  // One packet for each limit, SPARE1 and SPARE3, so that the second run does not append to the
  // first.
  for (const int spare : {1, 3}) {
    SCOPED_TRACE(testing::Message() << spare << " to spare");
    const std::string packet = "SPARE" + std::to_string(spare);
    RunOptions options;
    // The user is changed first, since the limit does not bind root. Both tools then replace
    // themselves with the next command and take up no process of their own, so the limit is the
    // program itself plus the spare ones: 2 and 4.
    options.launcher = {"setpriv",         "--reuid=" + user,
                        "--regid=" + user, "--clear-groups",
                        "prlimit",         "--nproc=" + std::to_string(1 + spare)};
    const ProgramResult limited =
        runProgramIn(*program, folder.path(), {"/L:BIG.TXT", "/R:" + packet}, options);
    EXPECT_EQ(limited.status, 0) << limited.console;
    // Beside the status, the report has to match too: a run that fell back to another way of
    // reading under the limit must still count the same lost characters.
    EXPECT_EQ(limited.console, free.console);
    const std::vector<WrittenMessage> posted = messagesOf(folder.readFile(packet + ".MSG"));
    ASSERT_EQ(posted.size(), expected.size());
    for (std::size_t message = 0; message < posted.size(); ++message) {
      ASSERT_EQ(posted[message].text, expected[message].text) << "message " << message + 1;
    }
  }
}

}  // namespace
}  // namespace tolbrix::test
