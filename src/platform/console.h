// The console: the screen that the banner, the help and the error report are written to.
#pragma once

#include <string_view>

namespace tolbrix {

// Opens /dev/null on any of standard input, output and error that the program was started
// without, so that no file the run opens can take their place: the console would write the
// report into it.
void keepStandardFilesOpen();

// Who reads the console: a person at a terminal, who sees the screens, or a log (cron, a systemd
// timer, a pipe in the background), which mails or keeps whatever a run writes and so gets only
// the lines that say something.
enum class ConsoleReader { PERSON, LOG };

class Console {
 public:
  virtual ~Console() = default;
  virtual ConsoleReader reader() const = 0;
  // Writes code page 437 bytes at the cursor.
  virtual void write(std::string_view cp437) = 0;
  // Puts the cursor at the start of the next line.
  virtual void newLine() = 0;
  // Blanks the screen and puts the cursor at the top left.
  virtual void clear() = 0;
};

// The program's terminal, so that redirecting standard output captures none of the screens.
// Without a terminal (cron, a pipeline in the background) it is standard error, where the clear
// sequence is left out so that logs stay clean; so it is on a terminal whose TERM is unset or
// "dumb". Writing never fails the run: a console that cannot be written is passed over.
class TerminalConsole final : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // A person when the program has a terminal of its own, a log when it has none.
  ConsoleReader reader() const override;
  void write(std::string_view cp437) override;
  void newLine() override;
  void clear() override;

 private:
  void writeBytes(std::string_view bytes) const;

  int fd_;
  bool ownsFd_;
  bool clears_;  // the clear sequence is sent
};

}  // namespace tolbrix
