// tolbrix-check on packets that tolbrix wrote, on damaged ones, and on what is no packet.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "support/numbered_lines.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// 1073741824 bytes, the largest file that is still read. The size test uses this value and one
// byte more.
constexpr std::uint64_t MAX_PACKET_BYTES = std::uint64_t{1} << 30;

ProgramResult runCheck(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), arguments);
}

// Where a started tolbrix-check writes its standard output: a file of the folder or a device.
struct CheckSetup {
  // A name that begins with a slash is taken as a device and used as it stands; any other is a
  // file in the folder.
  std::string output = "OUTPUT.TXT";
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, in bytes
};

// Starts tolbrix-check in the folder; its standard error goes to CONSOLE.TXT there.
pid_t startCheck(const TempFolder& folder, const std::vector<std::string>& arguments,
                 const CheckSetup& setup) {
  // Made before the fork, and kept in a variable because argv holds pointers to characters and the
  // words have to live until the exec.
  std::vector<std::string> words = commandWords(TOLBRIX_CHECK_PROGRAM, arguments);
  const std::vector<char*> argv = argvOf(words);
  const std::string output =
      setup.output.starts_with('/') ? setup.output : (folder / setup.output).string();
  const std::string console = folder / "CONSOLE.TXT";
  const pid_t child = fork();
  // The parent returns at once, while the program runs on. Whoever called has to wait for the
  // child, through finishCheck or with waitpid.
  if (child != 0) return child;
  setsid();
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The log files are opened before the change of folder, so a relative path still means the same
  // place. After dup2 the program finds them as descriptors 0, 1 and 2.
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
      chdir(folder.path().c_str()) != 0) {
    // _exit and not exit: the child has a copy of the test program's buffers and exit handlers,
    // and exit would flush and run them a second time. The status 125 marks a child that never
    // reached the program.
    _exit(125);
  }
  // A limit survives the exec, so it binds the program. It is set for the whole process and thus
  // covers CONSOLE.TXT as well as the output.
  if (setup.fileSizeLimit) {
    const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  // Returns only when it fails, so the next line needs no condition.
  execvp(argv[0], argv.data());
  _exit(125);
}

// Takes the same setup that startCheck got, since it names the file to read back. The wait comes
// first because the files are complete only when the program has ended. A device is not read:
// /dev/full, for one, would deliver bytes without end.
ProgramResult finishCheck(const TempFolder& folder, pid_t check, const CheckSetup& setup = {}) {
  ProgramResult result;
  result.status = waitForProgram(check);
  result.console = folder.readFile("CONSOLE.TXT");
  if (!setup.output.starts_with('/')) result.output = folder.readFile(setup.output);
  return result;
}

ProgramResult runCheckWith(const TempFolder& folder, const std::vector<std::string>& arguments,
                           const CheckSetup& setup) {
  return finishCheck(folder, startCheck(folder, arguments, setup), setup);
}

// A packet that tolbrix wrote from the list file with the switches.
std::string writtenPacket(const TempFolder& folder, const std::string& list,
                          std::vector<std::string> switches = {}) {
  folder.writeFile("LIST.TXT", list);
  // The two fixed switches go in front, so the switches of the caller keep their order behind
  // them.
  switches.insert(switches.begin(), {"/L:LIST.TXT", "/R:MADE"});
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(runTolbrix(folder.path(), switches).status, 0);
  std::string packet = folder.readFile("MADE.MSG");
  // tolbrix adds to a packet that exists. With the file gone, the next call in the same folder
  // starts a new packet, and its first message is again at offset 128.
  std::filesystem::remove(folder / "MADE.MSG");
  return packet;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CheckAfterConversion, AcceptsEveryPacketThatTolbrixWrites) {
  struct Row {
    const char* name;
    std::string list;
    std::vector<std::string> switches;
    std::string expected;  // a part of the listing
  };
  // A message takes 96 lines: 97 make a second message and 250 a third. The rows in conference 0
  // are private and addressed to John, because a public message there, or a private one to ALL,
  // draws a warning and every row must pass --strict without one. 95 lines of 255 bytes are the
  // most of that width that a message can store.
  const Row rows[] = {
      {"typical",
       numberedLines(40),
       {"/S:New", "files", "/P", "/T:John"},
       "private  conference=\"0\"/0"},
      {"three messages", numberedLines(250), {"/C:3"}, "3  offset="},
      {"one line in the last", numberedLines(97), {"/C:3"}, "2  offset="},
      {"conference in hex", "x\n", {"/C:&H10"}, "conference=\"16\"/16"},
      {"empty conference", "x\n", {"/C:", "/P", "/T:John"}, "conference=\"0\"/0"},
      {"negative conference", "x\n", {"/C:-3"}, "conference=\"-3\"/-3"},
      {"half rounds to even", "x\n", {"/C:2.5"}, "conference=\"2\"/2"},
      {"half rounds up to even", "x\n", {"/C:3.5"}, "conference=\"4\"/4"},
      {"leading blank", "x\n", {"/C: 7"}, "conference=\"7\"/7"},
      {"exponent without digits", "x\n", {"/C:5E", "/P", "/T:John"}, "conference=\"0\"/0"},
      {"subject in code page 437",
       "x\n",
       {"/S:\xC3\xA4rger", "/P", "/T:John"},
       "subject=\"\xC3\x84RGER\""},
      {"long lines",
       numberedLines(95, {.width = 255}),
       {"/F:A", "/T:B", "/P"},
       "to=\"B\"  from=\"A\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("LIST.TXT", row.list);
    std::vector<std::string> arguments = {"/L:LIST.TXT", "/R:OURBBS"};
    arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
    ASSERT_EQ(runTolbrix(folder.path(), arguments).status, 0);
    // --strict turns a warning into status 1, so status 0 already rules warnings out; the search
    // for the word below names the cause when that fails.
    const ProgramResult check = runCheck(folder, {"--strict", "OURBBS.MSG"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(contains(check.output, row.expected)) << check.output;
    EXPECT_TRUE(contains(check.output, "sound: ")) << check.output;
    EXPECT_FALSE(contains(check.output, "warning")) << check.output;
    EXPECT_EQ(check.console, "");
  }
}

TEST(CheckAfterConversion, ShowsTheTextOfAMessage) {
  TempFolder folder;
  // Two bytes are shown by their code page 437 forms: 0x1B is a left arrow, so the escape sequence
  // reaches no terminal, and 0x84 is an a with two dots. The empty line between the texts has to
  // stay.
  folder.writeFile("LIST.TXT", "Hello \x1B[31mred\r\n\r\n\x84rger\r\n");
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS"}).status, 0);
  const ProgramResult text = runCheck(folder, {"--text", "1", "OURBBS.MSG"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.output,
            "Hello \xE2\x86\x90[31mred\n\n\xC3\xA4rger\n---\n"
            " \xE2\x96\xA0 Tolbrix v1.1 \xE2\x96\xA0 Fennmoor Works Ltd\n");

  // 100 lines are 96 and 4, so the first message ends with the note that it goes on and the second
  // begins with its counterpart. --text all sets a heading line between them.
  folder.writeFile("LONG.TXT", numberedLines(100));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LONG.TXT", "/R:TWO"}).status, 0);
  const ProgramResult all = runCheck(folder, {"--text", "all", "TWO.MSG"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(contains(all.output, "Continued....\n---\n"));
  EXPECT_TRUE(
      contains(all.output, "\n-------- message 2\n(Continued from previous message).\n \n"));
}

TEST(CheckAfterConversion, WarnsOfWhatBoardsMishandleAndStrictHoldsItBack) {
  TempFolder folder;
  // The defaults make a public message in conference 0; /E:437 passes the UTF-8 on as it is.
  folder.writeFile("OURBBS.MSG",
                   writtenPacket(folder, "To: everyone\n---\n\xC3\xA4rger\nend\n", {"/E:437"}));
  const ProgramResult lenient = runCheck(folder, {"OURBBS.MSG"});
  EXPECT_EQ(lenient.status, 0) << lenient.output;
  EXPECT_TRUE(contains(lenient.output,
                       "warning at offset 251 (message 1): a public message in "
                       "conference 0"));
  EXPECT_TRUE(contains(lenient.output,
                       "warning at offset 256 (message 1): line 1 begins with "
                       "\"To:\", which many readers and boards take as a header "
                       "line"));
  EXPECT_TRUE(contains(lenient.output, "warning at offset 269 (message 1): line 2 is \"---\""));
  EXPECT_TRUE(contains(lenient.output, "warning at offset 273 (message 1): the text is UTF-8"));
  EXPECT_TRUE(lenient.output.ends_with("\nsound: 1 message, 4 warnings\n")) << lenient.output;

  const ProgramResult strict = runCheck(folder, {"--strict", "OURBBS.MSG"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(
      strict.output.ends_with("\nnot sound: 4 warnings, which --strict counts as problems\n"));
  // --strict changes the verdict but moves nothing: the warnings stay in their own list and the
  // list of problems stays empty.
  const ProgramResult json = runCheck(folder, {"--json", "--strict", "OURBBS.MSG"});
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(contains(json.output, "\"problems\":[],\"warnings\":[{\"offset\":251,"));
  EXPECT_TRUE(json.output.ends_with("}],\"sound\":false}\n"));
  EXPECT_EQ(runCheck(folder, {"--json", "OURBBS.MSG"}).status, 0);
  EXPECT_EQ(runCheck(folder, {"--strict", "--text", "1", "OURBBS.MSG"}).status, 1);
}

TEST(CheckAfterConversion, WarnsOfWhatHubsDropOrRefuse) {
  struct Row {
    const char* name;
    std::vector<std::string> lists;  // one run each, into one packet
    std::vector<std::string> switches;
    std::string warning;  // the start of its line
  };
  const Row rows[] = {
      {"the same report twice",
       {"Disk report\r\n", "Disk  report\r\n"},
       {},
       "warning at offset 384 (message 2): a duplicate of message 1: the same conference and "
       "the same text above the tear line, blanks aside, which Synchronet drops as a duplicate "
       "(and binkterm-php too when addressee, subject and the whole text are the same); tolbrix "
       "/U makes every message unique"},
      {"private to ALL",
       {"x\r\n"},
       {"/P"},
       "warning at offset 149 (message 1): a private message to \"ALL\", which Synchronet "
       "refuses"},
      {"private to no one",
       {"x\r\n"},
       {"/P", "/T:"},
       "warning at offset 149 (message 1): a private message to a blank addressee"},
      {"no echo",
       {"x\r\n"},
       {"/S:NE: news"},
       "warning at offset 199 (message 1): the subject begins with \"NE:\""},
      {"a header line after empty lines",
       {"Hello\r\n\r\n\r\n\r\n\r\nTo: Bob\r\n"},
       {},
       "warning at offset 266 (message 1): line 6 begins with \"To:\""},
      {"an origin line in the text",
       {"a\r\n * Origin: here\r\nb\r\n"},
       {},
       "warning at offset 258 (message 1): line 2 begins with \" * Origin:\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    for (const std::string& list : row.lists) {
      std::vector<std::string> switches = row.switches;
      // Conference 3 keeps the warning about public messages in conference 0 out of the count, so
      // that a row gives exactly the one warning it is about.
      switches.emplace_back("/C:3");
      // A packet has one identification block, so the second run adds its messages without the
      // first 128 bytes. The two are joined here by hand, because writtenPacket makes a packet of
      // its own with every call.
      folder.writeFile("OURBBS.MSG",
                       folder.exists("OURBBS.MSG")
                           ? folder.readFile("OURBBS.MSG") +
                                 writtenPacket(folder, list, switches).substr(BLOCK_SIZE)
                           : writtenPacket(folder, list, switches));
    }
    const ProgramResult lenient = runCheck(folder, {"OURBBS.MSG"});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_TRUE(contains(lenient.output, "\n" + row.warning)) << lenient.output;
    // The comma and the number 1 show that the case draws no second warning.
    EXPECT_TRUE(lenient.output.ends_with(", 1 warning\n")) << lenient.output;
    EXPECT_EQ(runCheck(folder, {"--strict", "OURBBS.MSG"}).status, 1);
    const ProgramResult json = runCheck(folder, {"--json", "OURBBS.MSG"});
    EXPECT_TRUE(contains(json.output, "\"warnings\":[{\"offset\":")) << json.output;
  }
  // tolbrix writes no CR into a text; another program may.
  TempFolder folder;
  std::string packet = writtenPacket(folder, "one two\r\n", {"/C:3"});
  // The text starts at 256, and its fourth byte, at 259, is the blank between the two words.
  packet[2 * BLOCK_SIZE + 3] = '\r';
  folder.writeFile("OURBBS.MSG", packet);
  const ProgramResult carriageReturn = runCheck(folder, {"OURBBS.MSG"});
  EXPECT_TRUE(contains(carriageReturn.output,
                       "\nwarning at offset 259 (message 1): line 1 holds a CR (0x0D), where "
                       "some importers end a line and Synchronet ends a header line\n"))
      << carriageReturn.output;
}

TEST(CheckDamaged, ExitStatusTellsSoundDamagedAndTrouble) {
  TempFolder folder;
  const std::string packet = writtenPacket(folder, numberedLines(100), {"/P"});
  folder.writeFile("OURBBS.MSG", packet);
  // The second message needs 512 bytes. Cutting 200 off the end of the file leaves it 312, while
  // the first message stays whole.
  folder.writeFile("CUT.MSG", packet.substr(0, packet.size() - 200));

  const ProgramResult cut = runCheck(folder, {"CUT.MSG"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(
      contains(cut.output, "(message 2): the message needs 512 bytes but only 312 are left"))
      << cut.output;
  const ProgramResult json = runCheck(folder, {"--json", "CUT.MSG"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.output.front(), '{');
  EXPECT_TRUE(contains(json.output, "\"sound\":false}"));
  // Checking leaves even a damaged file as it was.
  EXPECT_EQ(folder.readFile("CUT.MSG"), packet.substr(0, packet.size() - 200));
  // Message 1 can be shown in full, yet the status is still 1, as it speaks for the whole file.
  EXPECT_EQ(runCheck(folder, {"--text", "1", "CUT.MSG"}).status, 1);

  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string complaint;
  };
  // Status 2 stands apart from the verdicts 0 and 1, and nothing may appear in the output, so a
  // script cannot take an error for a listing. In the last row "--" ends the options, and --json
  // is therefore a file name.
  const Row trouble[] = {
      {"no file", {}, "give the packet message file to check"},
      {"missing file", {"NONE.MSG"}, "cannot read NONE.MSG: No such file or directory"},
      {"unknown option", {"--frobnicate", "OURBBS.MSG"}, "unknown option --frobnicate"},
      {"two files", {"OURBBS.MSG", "CUT.MSG"}, "give one file"},
      {"no such message",
       {"--text", "3", "OURBBS.MSG"},
       "there is no message 3 (the file holds 2)"},
      {"message zero", {"--text", "0", "OURBBS.MSG"}, "there is no message 0"},
      {"json with text",
       {"--json", "--text", "1", "OURBBS.MSG"},
       "--json and --text cannot be combined"},
      {"option after --", {"--", "--json"}, "cannot read --json: No such file or directory"},
  };
  for (const Row& row : trouble) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runCheck(folder, row.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    // rfind with position 0 looks at the start alone, so this compares the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(result.console.rfind("tolbrix-check: " + row.complaint, 0), 0U) << result.console;
  }
  const ProgramResult help = runCheck(folder, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: tolbrix-check", 0), 0U);
}

TEST(CheckDamaged, DoubleDashLetsAFileNameBeginWithADash) {
  TempFolder folder;
  folder.writeFile("-odd.MSG", writtenPacket(folder, "x\n", {"/P"}));
  const ProgramResult result = runCheck(folder, {"--json", "--", "-odd.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  // The id comes from the identification block, which still says MADE, and not from the name of
  // the file.
  EXPECT_TRUE(contains(result.output, "\"packetId\":\"MADE\""));
  EXPECT_EQ(runCheck(folder, {"-odd.MSG"}).status, 2);
}

TEST(CheckDamaged, AFileOfLineEndBytesIsOneProblem) {
  TempFolder folder;
  folder.writeFile("E3.MSG", std::string(8'000'000, '\xE3'));
  // Read as blocks, the file would have 62500 of them. The first header already lacks a usable
  // block count, and without one there is no telling where the next message starts, so a single
  // problem ends the check. Offset 244 is 128 plus the 116 bytes in front of that field.
  const ProgramResult result = runCheck(folder, {"E3.MSG"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.output.ends_with("problem at offset 244 (message 1): the block count "
                              "\"\\xE3\\xE3\\xE3\\xE3\\xE3\\xE3\" is not a "
                              "number\nnot sound: 1 problem\n"))
      << result.output.substr(0, 1000);
}

TEST(CheckDamaged, RefusesWhatIsNoRegularFileOrTooLarge) {
  TempFolder folder;
  // Opening a FIFO for reading normally waits until a writer comes, and none comes here. A check
  // that did so would hang instead of giving status 2.
  ASSERT_EQ(::mkfifo((folder / "PIPE.MSG").c_str(), 0600), 0);
  { std::ofstream large(folder / "LARGE.MSG"); }
  // Growing a file this way writes no data; on file systems with holes it takes next to no space.
  std::filesystem::resize_file(folder / "LARGE.MSG", MAX_PACKET_BYTES + 1);
  struct Row {
    const char* name;
    std::string file;
    std::string complaint;
  };
  const Row rows[] = {
      {"a folder", ".", ". is a folder, not a packet message file"},
      {"a FIFO without a writer", "PIPE.MSG", "PIPE.MSG is not a regular file"},
      {"a device that reads without end", "/dev/zero", "/dev/zero is not a regular file"},
      {"past the size a packet may have", "LARGE.MSG",
       "LARGE.MSG holds 1073741825 bytes, more than the 1073741824 that a packet message file "
       "may hold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runCheck(folder, {row.file});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.console.rfind("tolbrix-check: " + row.complaint, 0), 0U) << result.console;
  }
  // A file of the largest size that is taken is read: a hole of NUL bytes is no block count.
  std::filesystem::resize_file(folder / "LARGE.MSG", MAX_PACKET_BYTES);
  // Status 1 and not 2: the file was accepted and read, and the verdict is about its content.
  const ProgramResult largest = runCheck(folder, {"LARGE.MSG"});
  EXPECT_EQ(largest.status, 1);
  EXPECT_TRUE(contains(largest.output, "block count \"\\0\\0\\0\\0\\0\\0\" is not a number"));
}

TEST(CheckDamaged, AWriteErrorOnStandardOutputIsTroubleNotTheVerdict) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", writtenPacket(folder, "x\n", {"/P"}));
  folder.writeFile("CUT.MSG", folder.readFile("OURBBS.MSG") + "x");
  // One run for each kind of output. CUT.MSG has a stray byte at its end and would give status 1,
  // but a verdict that could not be written must not be reported as one.
  const std::vector<std::vector<std::string>> runs = {{"OURBBS.MSG"},
                                                      {"CUT.MSG"},
                                                      {"--json", "OURBBS.MSG"},
                                                      {"--text", "all", "OURBBS.MSG"},
                                                      {"--help"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments.front());
    // Every write to /dev/full fails for lack of space, whatever the disk has left.
    const ProgramResult result = runCheckWith(folder, arguments, {"/dev/full", std::nullopt});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.console,
              "tolbrix-check: cannot write the standard output: No space left on device\n");
  }
}

TEST(CheckDamaged, AFileSizeLimitOnTheOutputIsTroubleWithAReason) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", writtenPacket(folder, "x\n", {"/P"}));
  CheckSetup setup;
  // The report on the console is under the same limit and is exactly 64 bytes long with its line
  // end, so a smaller number would cut it short. Going past the limit also raises SIGXFSZ, which
  // ends a process by default; status 2 shows that the program outlives it.
  setup.fileSizeLimit = 64;  // the listing is longer
  const ProgramResult result = runCheckWith(folder, {"OURBBS.MSG"}, setup);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.console, "tolbrix-check: cannot write the standard output: File too large\n");
}

// Whether some process waits for a lock on the file, as /proc/locks shows it.
bool someoneWaitsToLock(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return false;
  std::ifstream locks("/proc/locks");
  // /proc/locks gives a file as major:minor:inode. The colon in front and the blank behind keep
  // inode 12 from matching 112 or 123.
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    // The arrow marks a process that waits; the holder of the lock has a line without it.
    if (contains(line, "->") && contains(line, inode)) return true;
  }
  return false;
}

TEST(CheckDamaged, WaitsForTheRunThatWritesThePacket) {
  TempFolder folder;
  const std::string packet = writtenPacket(folder, numberedLines(100), {"/P", "/T:John"});
  // Leaves out the last block, so message 2 claims more than the file holds. A check that did not
  // wait would call the packet damaged.
  const std::size_t cut = packet.size() - BLOCK_SIZE;
  folder.writeFile("OURBBS.MSG", packet.substr(0, cut));

  // This test stands in for a run of tolbrix that holds the lock halfway through a message.
  const int writer = ::open((folder / "OURBBS.MSG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const pid_t check = startCheck(folder, {"OURBBS.MSG"}, {});
  // Generous, for slow machines; the loop ends as soon as the waiting shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool waiting = false;
  while (!(waiting = someoneWaitsToLock(folder / "OURBBS.MSG")) &&
         std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Does not block. When it returns the child, the program has ended and its status is already
    // collected, so the test has to return without calling finishCheck.
    if (waitpid(check, &status, WNOHANG) == check) {
      ADD_FAILURE() << "tolbrix-check ended without waiting for the lock";
      ::close(writer);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waiting);
  // The missing block is appended while the lock is still held, so the packet is whole before the
  // close lets the check go on.
  ASSERT_EQ(::write(writer, packet.data() + cut, BLOCK_SIZE), static_cast<ssize_t>(BLOCK_SIZE));
  ::close(writer);

  const ProgramResult result = finishCheck(folder, check);
  // Two sound messages show that the content was read after the lock was granted, not before.
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.output.ends_with("\nsound: 2 messages\n")) << result.output;
}

// A program that could not even be loaded under the limit never reached its own code.
bool neverStarted(int status) {
  // 125 comes from a child that failed ahead of the exec, 127 is the usual status when a program
  // cannot be loaded, and 128 plus the signal number means that it was killed.
  return status == 125 || status == 127 || status == 128 + SIGSEGV;
}

TEST(CheckDamaged, OutOfMemoryIsTroubleNeverAnAbort) {
  if (!testWrapper().empty() || builtWithAddressSanitizer()) {
    GTEST_SKIP() << "a limit on the address space does not fit a wrapper or the sanitizers";
  }
  if (underEmulator()) GTEST_SKIP() << "under qemu-user, RLIMIT_AS falls on qemu itself";
  TempFolder folder;
  const std::string packet = writtenPacket(folder, numberedLines(300), {"/C:3"});
  // The extra byte makes the complete check end with 1, so a finished check cannot be mixed up
  // with a program that ended with 0 for another reason.
  folder.writeFile("OURBBS.MSG", packet + "x");
  const std::string expected = runCheck(folder, {"OURBBS.MSG"}).output;
  ASSERT_TRUE(expected.ends_with("\nnot sound: 1 problem\n")) << expected;

  // The loop raises the limit by 16 KiB at a time, from 256 KiB to 16 MiB at most, and stops after
  // three complete checks.
  constexpr rlim_t KIB = 1024;
  bool started = false;
  int reports = 0;
  int checks = 0;
  // From below what loading the program takes up to well above what a check needs.
  for (rlim_t limit = 256 * KIB; limit <= 16 * KIB * 1024 && checks < 3; limit += 16 * KIB) {
    SCOPED_TRACE("limit " + std::to_string(limit / KIB) + " KiB");
    RunOptions options;
    options.addressSpaceLimit = limit;
    const ProgramResult result =
        runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    // Failing to load is excused only until the first real start. After that, more memory must not
    // bring such a status back, and the ASSERT below would catch it.
    if (!started && neverStarted(result.status)) continue;
    started = true;
    if (result.status == 1) {
      // A check that finishes has to give the same listing as one without a limit; a listing cut
      // short for lack of memory must not pass as a verdict.
      EXPECT_EQ(result.output, expected);
      ++checks;
    } else {
      ASSERT_EQ(result.status, 2) << result.console;
      EXPECT_EQ(result.console, "tolbrix-check: out of memory\n");
      ++reports;
    }
  }
  // Both outcomes have to occur, otherwise the loop went past the interesting range and proved
  // nothing.
  EXPECT_GT(reports, 0) << "no limit fell inside the check";
  EXPECT_GT(checks, 0) << "no limit left room for the check";
}

// A packet of 128 MB whose first message claims the most blocks a count can hold, with a line
// of 8 MB, a million short lines and a line of 118 MB of NUL bytes (a hole in the file);
// checking it needs no more memory than a packet of one block.
TEST(CheckDamaged, MemoryStaysBoundedWhateverTheFile) {
  if (!testWrapper().empty() || builtWithAddressSanitizer()) {
    GTEST_SKIP() << "a limit on the address space does not fit a wrapper or the sanitizers";
  }
  TempFolder folder;
  // A real header, taken from the second block of a packet, so that just the block count has to be
  // changed.
  std::string header =
      writtenPacket(folder, "x\n", {"/P", "/T:John"}).substr(BLOCK_SIZE, BLOCK_SIZE);
  const std::string path = folder / "HUGE.MSG";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  // Writes at a given offset and leaves gaps unwritten, which read as NUL bytes. This is how a
  // line of 118 MB comes about without being held in memory.
  const auto put = [file](std::uint64_t offset, std::string_view bytes) {
    ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  };
  // The greatest number that fits the six digits of the field.
  constexpr std::uint64_t BIG_BLOCKS = 999'999;
  constexpr std::uint64_t LONG_LINE = 8 << 20;
  constexpr std::uint64_t SHORT_LINES = 1 << 20;
  put(0, "HUGE" + std::string(BLOCK_SIZE - 4, ' '));
  header.replace(header::BLOCK_COUNT.offset, 6, "999999");
  put(BLOCK_SIZE, header);
  put(2 * BLOCK_SIZE, std::string(LONG_LINE, 'a'));
  // The first "x" joins the long line, and its end byte closes it, so this string ends 1048576
  // lines. The byte in front of "y" ends an empty one, and "y", the hole and "z" make the last.
  // That gives the SHORT_LINES + 2 expected below.
  std::string shortLines;
  for (std::uint64_t i = 0; i < SHORT_LINES; ++i)
    shortLines += "x\xE3";
  put(2 * BLOCK_SIZE + LONG_LINE, shortLines);
  put(2 * BLOCK_SIZE + LONG_LINE + shortLines.size(), "\xE3y");  // then the hole
  // The block count includes the header itself, so the second message starts at 128 + 999999 * 128
  // = 128000000.
  const std::uint64_t second = BLOCK_SIZE + BIG_BLOCKS * BLOCK_SIZE;
  header.replace(header::BLOCK_COUNT.offset, 6, "2     ");
  // The last two bytes of the first message, which close the line that runs through the hole.
  put(second - 2, "z\xE3");
  put(second, header);
  put(second + BLOCK_SIZE, "last\xE3" + std::string(BLOCK_SIZE - 5, ' '));
  ::close(file);

  RunOptions limited;
  // 32 MiB for the whole address space: neither the file nor its longest line fits in, so the
  // check has to work piece by piece.
  limited.addressSpaceLimit = 32 << 20;
  const ProgramResult listing =
      runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"HUGE.MSG"}, limited);
  EXPECT_EQ(listing.console, "");
  EXPECT_EQ(listing.status, 0) << listing.output;
  EXPECT_TRUE(contains(listing.output, "blocks=999999  lines=" + std::to_string(SHORT_LINES + 2)))
      << listing.output;
  EXPECT_TRUE(listing.output.ends_with("\nsound: 2 messages\n")) << listing.output;
  // To reach message 2 the program has to get past the large one under the same limit. The 123
  // blanks that fill the last block are not part of the text shown.
  const ProgramResult text =
      runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"--text", "2", "HUGE.MSG"}, limited);
  EXPECT_EQ(text.status, 0) << text.console;
  EXPECT_EQ(text.output, "last\n");
}

}  // namespace
}  // namespace tolbrix::test
