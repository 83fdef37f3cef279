#include "support/ftp_hub.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/program_runner.h"

namespace tolbrix::test {
namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* VSFTPD = "/usr/sbin/vsftpd";
// How often the port file is looked for while a server starts: ten seconds' worth at most.
constexpr int START_POLLS = 1000;

bool runs(const std::vector<std::string>& words) {
  TempFolder folder;
  RunOptions options = asTool();
  return runProgramIn(words.front(), folder.path(), {words.begin() + 1, words.end()}, options)
             .status == 0;
}

// A port that nothing listens on now, from the kernel.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

std::string scriptedHubMissing() {
  if (!runs({PYTHON, "-c", "import pyftpdlib"})) return "python3-pyftpdlib is not installed";
  return "";
}

std::string vsftpdMissing() {
  if (access(VSFTPD, X_OK) != 0) return "vsftpd is not installed";
  if (!runs({"openssl", "version"})) return "openssl is not installed";
  if (geteuid() != 0) return "vsftpd runs as root only";
  return "";
}

FtpHub FtpHub::scripted(const std::filesystem::path& root,
                        const std::vector<std::string>& options) {
  FtpHub hub(root);
  const std::filesystem::path portFile = hub.work_->path() / "port";
  std::vector<std::string> arguments{FTP_SERVER_SCRIPT, root.string(), portFile.string(),
                                     (hub.work_->path() / "log").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  hub.server_ = startProgramIn(PYTHON, hub.work_->path(), arguments, asTool());
  for (int poll = 0; poll < START_POLLS && !std::filesystem::exists(portFile); ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(portFile))
    throw std::runtime_error("the scripted hub did not start");
  hub.port_ = std::stoi(readWholeFile(portFile));
  hub.work_->writeFile("log", "");
  return hub;
}

FtpHub FtpHub::vsftpd(const std::filesystem::path& root) {
  FtpHub hub(root);
  const std::filesystem::path& work = hub.work_->path();
  const std::string pem = (work / "hub.pem").string();
  if (!runs({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", pem, "-out",
             pem})) {
    throw std::runtime_error("openssl made no certificate");
  }
  // vsftpd takes no anonymous root that the ftp user may write; uploads go into a folder in it.
  std::filesystem::create_directories(root / "in");
  chmod(root.c_str(), 0755);
  chmod((root / "in").c_str(), 0777);
  std::filesystem::create_directories("/var/run/vsftpd/empty");
  hub.port_ = freePort();
  const std::string config =
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
      std::to_string(hub.port_) +
      "\nbackground=NO\nrun_as_launching_user=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
      "write_enable=YES\nanon_upload_enable=YES\nanon_umask=022\nanon_root=" +
      root.string() +
      "\nno_anon_password=YES\nseccomp_sandbox=NO\nssl_enable=YES\nallow_anon_ssl=YES\n"
      "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrequire_ssl_reuse=NO\n"
      "rsa_cert_file=" +
      pem + "\nrsa_private_key_file=" + pem +
      "\npasv_enable=YES\npasv_address=127.0.0.1\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
      "xferlog_enable=NO\nsyslog_enable=NO\nvsftpd_log_file=/dev/null\n";
  hub.work_->writeFile("vsftpd.conf", config);
  chmod((work / "vsftpd.conf").c_str(), 0600);
  hub.server_ = startProgramIn(VSFTPD, work, {(work / "vsftpd.conf").string()}, asTool());
  for (int poll = 0; poll < START_POLLS && !listening(hub.port_); ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!listening(hub.port_)) throw std::runtime_error("vsftpd did not start");
  return hub;
}

FtpHub::FtpHub(FtpHub&& other) noexcept
    : root_(std::move(other.root_)),
      work_(other.work_),
      server_(other.server_),
      port_(other.port_) {
  other.work_ = nullptr;
  other.server_ = -1;
}

FtpHub::~FtpHub() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitForProgram(server_);
  }
  delete work_;
}

std::string FtpHub::url(std::string_view scheme, std::string_view folder) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(folder);
}

std::string FtpHub::log() const {
  return work_->readFile("log");
}

std::string writeNetrc(const TempFolder& folder, std::string_view login,
                       std::string_view password) {
  folder.writeFile("netrc", "machine 127.0.0.1 login " + std::string(login) + " password " +
                                std::string(password) + "\n");
  const std::filesystem::path file = folder / "netrc";
  chmod(file.c_str(), 0600);
  return file.string();
}

}  // namespace tolbrix::test
