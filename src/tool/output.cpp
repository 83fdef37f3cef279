/*
 * Writes report text through the C streams, checking both the write and the flush on standard
 * output.
 */
#include "tool/output.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tolbrix::tool {
namespace {

[[noreturn]] void failToWrite() {
  // errno is that of the failed call only while no other call comes between.
  throw std::system_error(errno, std::generic_category(), "cannot write the standard output");
}

}  // namespace

void StandardOutput::write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failToWrite();
}

void StandardOutput::finish() {
  // fwrite may merely fill the buffer, so a full disk can first show here.
  if (std::fflush(stdout) != 0) failToWrite();
}

void writeOut(std::string_view text) {
  StandardOutput out;
  out.write(text);
  out.finish();
}

void StandardError::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace tolbrix::tool
