/*
 * Turns the end of a transfer step into an Outcome, the exit status together with a line for the
 * user. interpretReply looks first at the kind of trouble; where the server itself has spoken, it
 * hands the code to refusal, which judges code and step together. readImportCounts stands apart
 * and picks two numbers out of an upload's reply text. Nothing here keeps state or touches the
 * network, so a result depends on the arguments alone.
 */
#include "send/hub_reply.h"

#include <charconv>

namespace tolbrix::send {
namespace {

constexpr int STORED = 226;
constexpr int CLOSING = 250;

// An empty reply adds no blank after the code: 451 without text is quoted as "451".
std::string quoted(int code, std::string_view reply) {
  return "the hub answered \"" + std::to_string(code) + (reply.empty() ? "" : " ") +
         std::string(reply) + "\"";
}

// Folds the ASCII letters only, so the result does not hang on the locale as that of std::tolower
// does.
char lowered(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsBlindToCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && lowered(text[at + i]) == lowered(part[i]))
      ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// Codes that mean the same at both steps return at once. The others break out of the first switch
// when the step does not fit and get the step's general refusal: a 451 to an upload ends as
// UPLOAD_REFUSED.
Outcome refusal(Step step, int code, std::string_view reply) {
  const std::string said = quoted(code, reply);
  switch (code) {
    case 530:
      return {Verdict::LOGIN_REFUSED, false,
              "the hub refused the login (" + said +
                  "): check the login and password in the "
                  "credentials file"};
    case 421:
      return {Verdict::BUSY, false,
              "the hub turned the session away (" + said +
                  "): the account may have another "
                  "session open; try again later"};
    case 451:
      if (step == Step::FETCH) {
        return {Verdict::HUB_TIMED_OUT, false,
                "the hub gave up building the packet (" + said +
                    "); fetch it later with "
                    "--fetch-only"};
      }
      break;
    case 550:
      // A 550 is also the answer to a real refusal, so the text decides: with these words the
      // fetch is DONE with nothingNew set, without them it is FETCH_REFUSED.
      if (step == Step::FETCH && containsBlindToCase(reply, "no qwk packet")) {
        return {Verdict::DONE, true, ""};
      }
      break;
    case 553:
      if (step == Step::UPLOAD) {
        return {Verdict::UPLOAD_REFUSED, false,
                "the hub refused the upload's path (" + said +
                    "): Synchronet takes a REP at "
                    "the root of the login only, so give the URL's folder as /"};
      }
      break;
    default:
      break;
  }
  switch (step) {
    case Step::UPLOAD:
      return {Verdict::UPLOAD_REFUSED, false,
              "the hub refused the REP (" + said + "); it stays to be sent again"};
    case Step::FETCH:
      return {Verdict::FETCH_REFUSED, false, "the hub refused the fetch (" + said + ")"};
  }
  return {};
}

}  // namespace

Outcome interpretReply(Step step, Trouble trouble, int code, std::string_view reply) {
  const std::string_view what = step == Step::UPLOAD ? "the upload" : "the fetch";
  // A 421 or 530 that closes the connection is the server's word, not a lost line: libcurl
  // tells a 421 as a time-out.
  if ((trouble == Trouble::NO_CONNECTION || trouble == Trouble::TIMED_OUT) &&
      (code == 421 || code == 530)) {
    return refusal(step, code, reply);
  }
  switch (trouble) {
    case Trouble::NONE:
      // Any other code is judged as a refusal, even 0: a fetch that ended without a reply code
      // gives FETCH_REFUSED.
      if (code == STORED || code == CLOSING) return {};
      // A transfer that ended without the server's word that it is whole is no transfer.
      return refusal(step, code, reply);
    case Trouble::REPLY:
      return refusal(step, code, reply);
    case Trouble::NO_CONNECTION:
      return {Verdict::NO_CONNECTION, false,
              std::string("the connection failed during ") + std::string(what) +
                  (reply.empty() ? "" : " (" + std::string(reply) + ")") + "; try again later"};
    case Trouble::TIMED_OUT:
      return {Verdict::NO_CONNECTION, false,
              std::string("the hub did not answer in time during ") + std::string(what) +
                  "; try again later, or wait longer with --timeout"};
    case Trouble::TLS_UNVERIFIED:
      return {Verdict::TLS_FAILED, false,
              "the hub's certificate could not be verified" +
                  (reply.empty() ? std::string() : " (" + std::string(reply) + ")") +
                  ": name the certificate of its authority with --ca-file"};
    case Trouble::TLS_REFUSED:
      return {Verdict::TLS_FAILED, false,
              "the hub does not take TLS" +
                  (reply.empty() ? std::string() : " (" + std::string(reply) + ")") +
                  "; the password is not sent without it"};
  }
  return {};
}

std::optional<ImportCounts> readImportCounts(std::string_view reply) {
  // The number must follow the word at once, and reading stops at the first character that is no
  // digit: "imported 12, skipped 3" gives 12 and 3. A number too large for 64 bits gives nothing.
  const auto numberAfter = [&](std::string_view word) -> std::optional<std::uint64_t> {
    const std::size_t at = reply.find(word);
    if (at == std::string_view::npos) return std::nullopt;
    const char* begin = reply.data() + at + word.size();
    const char* end = reply.data() + reply.size();
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{}) return std::nullopt;
    return value;
  };
  const std::optional<std::uint64_t> imported = numberAfter("imported ");
  const std::optional<std::uint64_t> skipped = numberAfter("skipped ");
  // Asks whether both numbers were found, not what they are: a count of 0 is a valid answer.
  if (!imported || !skipped) return std::nullopt;
  return ImportCounts{*imported, *skipped};
}

}  // namespace tolbrix::send
