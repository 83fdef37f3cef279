/*
 * Runs the upload and the fetch over one libcurl handle, so that the second transfer can use the
 * connection of the first. The constructor sets what both share (login, time-outs, TLS, reply and
 * progress callbacks); upload and fetch then set the file, offset, URL and direction and call
 * perform. While perform runs, libcurl calls back into State: takeReply keeps the server's last
 * reply, and readPiece or writePiece moves the bytes. Afterwards perform puts libcurl's result and
 * that reply together and has interpretReply judge them.
 */
#include "send/hub_session.h"

#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace tolbrix::send {

// libcurl holds raw pointers to this object and to its error buffer, so it must stay at one
// address as long as the handle lives; the session keeps it on the heap.
struct HubSession::State {
  SessionSettings settings;
  CURL* curl = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  // The transfer under way.
  const NamedFile* file = nullptr;
  // Both the place in the file and the count of bytes moved. upload and fetch set it to 0; perform
  // does not.
  std::uint64_t offset = 0;
  std::exception_ptr failure;  // of a callback, which may not throw through libcurl
  int lastCode = 0;
  std::string lastReply;
  std::string progressLabel;
  bool progressShown = false;
};

namespace {

// A reply line holds no more than this of what the hub says.
constexpr std::size_t REPLY_LIMIT = 400;
constexpr int FIRST_CODE = 100;
constexpr int LAST_CODE = 599;

using State = HubSession::State;

// curl_easy_setopt is variadic and converts nothing, so the value must already have the type that
// the option expects: hence the 1L and the casts to long and curl_off_t at the calls.
void setOption(CURL* curl, CURLoption option, auto value) {
  const CURLcode result = curl_easy_setopt(curl, option, value);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the transfer: ") +
                             curl_easy_strerror(result));
  }
}

// Every reply of the server comes here a line at a time; the last complete one is kept.
std::size_t takeReply(char* bytes, std::size_t size, std::size_t count, void* state) {
  State& s = *static_cast<State*>(state);
  std::string_view line(bytes, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  // Takes only the last line of a reply, three digits and then a blank or nothing: "226-Storing"
  // is passed over, "226 Stored" gives the code 226 and the text "Stored".
  if (line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
      line[2] >= '0' && line[2] <= '9' && (line.size() == 3 || line[3] == ' ')) {
    s.lastCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view();
    s.lastReply.clear();
    // Only printable bytes: the text goes to a terminal.
    for (const char c : text.substr(0, REPLY_LIMIT))
      s.lastReply += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  }
  // Fewer bytes than were given would make libcurl abort the transfer, so lines that are passed
  // over count as taken too.
  return size * count;
}

std::size_t readPiece(char* buffer, std::size_t size, std::size_t count, void* state) {
  State& s = *static_cast<State*>(state);
  try {
    const std::size_t got = s.file->readAt(s.offset, buffer, size * count);
    s.offset += got;
    // A return of 0 tells libcurl that the file has ended.
    return got;
  } catch (...) {
    s.failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

std::size_t writePiece(char* bytes, std::size_t size, std::size_t count, void* state) {
  State& s = *static_cast<State*>(state);
  try {
    s.file->writeAt(s.offset, std::string_view(bytes, size * count));
    s.offset += size * count;
    return size * count;
  } catch (...) {
    // The exception waits here until perform throws it again; the 0, less than the bytes given,
    // makes libcurl stop.
    s.failure = std::current_exception();
    return 0;
  }
}

int showProgress(void* state, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                 curl_off_t upNow) {
  State& s = *static_cast<State*>(state);
  // An upload with a known size has a positive upTotal; otherwise the download's numbers are
  // shown.
  const curl_off_t now = upTotal > 0 ? upNow : downNow;
  const curl_off_t total = upTotal > 0 ? upTotal : downTotal;
  std::string line = "\r" + s.progressLabel + ": ";
  if (now == 0 && total == 0) {
    line += "waiting for the hub";
  } else {
    line += std::to_string(now) + (total > 0 ? " of " + std::to_string(total) : "") + " bytes";
  }
  // Clears the rest of the line, so that a shorter text leaves no tail of a longer one.
  line += "\033[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  s.progressShown = true;
  // Any value but 0 has libcurl abort the transfer, CURL_PROGRESSFUNC_CONTINUE aside.
  return 0;
}

Trouble troubleOf(CURLcode result, int code) {
  switch (result) {
    case CURLE_OK:
      return Trouble::NONE;
    case CURLE_OPERATION_TIMEDOUT:
      return Trouble::TIMED_OUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Trouble::TLS_UNVERIFIED;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
      return Trouble::TLS_REFUSED;
    default:
      // For other failures the reply code decides: with a 550 the server refused, while with 0 or
      // a 2xx the line itself failed.
      return code >= 400 && code <= LAST_CODE ? Trouble::REPLY : Trouble::NO_CONNECTION;
  }
}

// The URL of a path on the hub, each name escaped: a path at the root of the login goes as it
// is, one deeper from the root of the server ("%2F" is how a URL says so to libcurl).
std::string urlOf(CURL* curl, const HubAddress& address, const std::string& remotePath) {
  std::string url = "ftp://" + urlHost(address) + ":" + std::to_string(address.port) + "/";
  std::string_view rest = remotePath;
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  if (rest.find('/') != std::string_view::npos) url += "%2F";
  bool first = true;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    // Names are escaped one by one, since escaping the whole path would turn its slashes into %2F.
    char* escaped = curl_easy_escape(curl, name.data(), static_cast<int>(name.size()));
    if (escaped == nullptr) throw std::bad_alloc();
    if (!first) url += '/';
    url += escaped;
    curl_free(escaped);
    first = false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return url;
}

StepResult perform(State& s, Step step) {
  s.lastCode = 0;
  s.lastReply.clear();
  s.errors[0] = '\0';
  s.failure = nullptr;
  s.progressShown = false;
  const CURLcode result = curl_easy_perform(s.curl);
  if (s.progressShown) std::fputc('\n', stderr);
  // Must come before the result is judged: a transfer stopped by a callback would otherwise be
  // reported as the hub's or the network's failure.
  if (s.failure) std::rethrow_exception(s.failure);
  long code = 0;
  curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= FIRST_CODE && code <= LAST_CODE) s.lastCode = static_cast<int>(code);
  const Trouble trouble = troubleOf(result, s.lastCode);
  // What the server said of its refusal, else what libcurl tells of the failure below it.
  std::string said = s.lastReply;
  // Below 400 the last reply is no refusal (perhaps only the greeting), so libcurl's own text
  // explains the failure better.
  if (trouble != Trouble::NONE && trouble != Trouble::REPLY && s.lastCode < 400) {
    said = s.errors[0] != '\0' ? s.errors : curl_easy_strerror(result);
  }
  StepResult done;
  done.outcome = interpretReply(step, trouble, s.lastCode, said);
  done.reply = s.lastReply;
  done.bytes = s.offset;
  return done;
}

}  // namespace

HubSession::HubSession(SessionSettings settings) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.settings = std::move(settings);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("cannot set up libcurl");
  }
  s.curl = curl_easy_init();
  if (s.curl == nullptr) throw std::bad_alloc();
  CURL* curl = s.curl;
  setOption(curl, CURLOPT_ERRORBUFFER, s.errors);
  setOption(curl, CURLOPT_NOSIGNAL, 1L);
  setOption(curl, CURLOPT_USERNAME, s.settings.credentials.login.c_str());
  setOption(curl, CURLOPT_PASSWORD, s.settings.credentials.password.c_str());
  // Gives the whole path to the transfer command instead of changing folder first.
  setOption(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  setOption(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(CONNECT_TIMEOUT.count()));
  setOption(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(s.settings.timeout.count()));
  // A transfer that stalls for as long is given up too.
  setOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  setOption(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.settings.timeout.count()));
  setOption(curl, CURLOPT_HEADERFUNCTION, takeReply);
  setOption(curl, CURLOPT_HEADERDATA, &s);
  if (s.settings.address.security == Security::EXPLICIT_TLS) {
    // CURLUSESSL_ALL makes the transfer fail when the server has no TLS, rather than go on in the
    // clear with the password.
    setOption(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    setOption(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    setOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names this host.
    setOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.settings.caFile.empty()) setOption(curl, CURLOPT_CAINFO, s.settings.caFile.c_str());
  }
  if (s.settings.progress) {
    setOption(curl, CURLOPT_NOPROGRESS, 0L);
    setOption(curl, CURLOPT_XFERINFOFUNCTION, showProgress);
    setOption(curl, CURLOPT_XFERINFODATA, &s);
  }
}

HubSession::~HubSession() {
  // The handle goes before the global cleanup, which must not run while a handle is in use.
  if (state_ && state_->curl != nullptr) curl_easy_cleanup(state_->curl);
  curl_global_cleanup();
}

StepResult HubSession::upload(const NamedFile& file, const std::string& remotePath) {
  State& s = *state_;
  s.file = &file;
  s.offset = 0;
  s.progressLabel = "sending " + remotePath;
  // The temporary string may die after this line, as libcurl copies string options.
  setOption(s.curl, CURLOPT_URL, urlOf(s.curl, s.settings.address, remotePath).c_str());
  setOption(s.curl, CURLOPT_UPLOAD, 1L);
  setOption(s.curl, CURLOPT_READFUNCTION, readPiece);
  setOption(s.curl, CURLOPT_READDATA, &s);
  setOption(s.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
  return perform(s, Step::UPLOAD);
}

StepResult HubSession::fetch(const std::string& remotePath, const NamedFile& file) {
  State& s = *state_;
  s.file = &file;
  s.offset = 0;
  s.progressLabel = "fetching " + remotePath;
  setOption(s.curl, CURLOPT_URL, urlOf(s.curl, s.settings.address, remotePath).c_str());
  // The handle keeps its options from one transfer to the next, so after an upload this must be
  // switched off or the fetch would send.
  setOption(s.curl, CURLOPT_UPLOAD, 0L);
  setOption(s.curl, CURLOPT_WRITEFUNCTION, writePiece);
  setOption(s.curl, CURLOPT_WRITEDATA, &s);
  return perform(s, Step::FETCH);
}

}  // namespace tolbrix::send
