// Real FTP servers on 127.0.0.1 for tolbrix-send's tests, each on a free port, stopped when the
// object goes: the scripted hub on pyftpdlib (e2e/ftp_server/scripted-hub.py), and vsftpd with
// explicit TLS and a certificate made for the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tolbrix::test {

// Why the scripted hub cannot run here, or "".
std::string scriptedHubMissing();
// Why vsftpd or openssl cannot run here, or "".
std::string vsftpdMissing();

class FtpHub {
 public:
  // The scripted hub serving `root` to "node" with the password "secret"; `options` as the
  // script takes them (--stor REPLY, --retr REPLY, --greet REPLY, --drop-after-stor,
  // --sessions N).
  static FtpHub scripted(const std::filesystem::path& root,
                         const std::vector<std::string>& options);
  // vsftpd with explicit TLS required, serving `root` to anonymous logins, which may upload into
  // `root`/in; the certificate of 127.0.0.1 is `certificate()`.
  static FtpHub vsftpd(const std::filesystem::path& root);

  FtpHub(FtpHub&& other) noexcept;
  FtpHub& operator=(FtpHub&&) = delete;
  FtpHub(const FtpHub&) = delete;
  ~FtpHub();

  int port() const { return port_; }
  std::string url(std::string_view scheme = "ftp", std::string_view folder = "/") const;
  // The STOR and RETR lines that the scripted hub logged, and STORED with the bytes.
  std::string log() const;
  std::filesystem::path certificate() const { return work_->path() / "hub.pem"; }
  const std::filesystem::path& root() const { return root_; }

 private:
  FtpHub(std::filesystem::path root) : root_(std::move(root)), work_(new TempFolder) {}

  std::filesystem::path root_;
  TempFolder* work_;
  pid_t server_ = -1;
  int port_ = 0;
};

// A netrc in `folder` named "netrc", private, with the login for 127.0.0.1.
std::string writeNetrc(const TempFolder& folder, std::string_view login, std::string_view password);

}  // namespace tolbrix::test
