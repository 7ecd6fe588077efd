#include "webdav_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvale::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "korvale";
constexpr const char* kPassword = "drive-password";
constexpr const char* kModules = "/usr/lib/apache2/modules";

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

// Apache's "{SHA}" password form: base64 of the SHA-1 of the password.
std::string sha1_password(std::string_view password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha1(), nullptr);
  return "{SHA}" + base64(std::string_view(reinterpret_cast<const char*>(digest), length));
}

uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<pid_t> read_pid(const fs::path& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  if (in >> pid && pid > 0) return pid;
  return std::nullopt;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::unique_ptr<WebDavServer> WebDavServer::start(std::string* error) {
  if (!fs::exists("/usr/sbin/apache2") || !fs::exists(fs::path(kModules) / "mod_dav_fs.so")) {
    *error = "apache2 with mod_dav is not installed (scripts/bootstrap installs apache2-bin)";
    return nullptr;
  }
  std::unique_ptr<WebDavServer> server(new WebDavServer());
  const fs::path root = server->folder_.path();
  server->data_ = root / "dav";
  fs::create_directories(server->data_);
  fs::create_directories(root / "lock");
  server->config_ = root / "httpd.conf";
  std::ofstream(root / "htpasswd") << kUser << ":" << sha1_password(kPassword) << "\n";
  // Started as root, the server's workers run as an unprivileged user, which must reach the data.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ::chmod(root.c_str(), 0755);
    for (const auto& folder : {server->data_, root / "lock"}) {
      if (::chown(folder.c_str(), 65534, 65534) != 0) {
        *error = "cannot hand the data folder to the server's user";
        return nullptr;
      }
    }
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    server->port_ = free_port();
    std::ofstream config(server->config_);
    config << "ServerName 127.0.0.1\n"
           << "Listen 127.0.0.1:" << server->port_ << "\n"
           << "PidFile " << (root / "httpd.pid").string() << "\n"
           << "ErrorLog " << (root / "error.log").string() << "\n"
           << "LogLevel warn\n";
    for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user",
                               "auth_basic", "dav", "dav_fs"}) {
      config << "LoadModule " << module << "_module " << kModules << "/mod_" << module << ".so\n";
    }
    if (as_root) config << "User #65534\nGroup #65534\n";
    config << "DocumentRoot " << server->data_.string() << "\n"
           << "DavLockDB " << (root / "lock" / "DavLock").string() << "\n"
           << "LimitRequestBody 0\n"
           << "<Directory " << server->data_.string() << ">\n"
           << "  Dav On\n"
           << "  AuthType Basic\n"
           << "  AuthName \"korvale\"\n"
           << "  AuthBasicProvider file\n"
           << "  AuthUserFile " << (root / "htpasswd").string() << "\n"
           << "  Require valid-user\n"
           << "</Directory>\n";
    config.close();
    if (run("/usr/sbin/apache2 -f " + server->config_.string() + " -k start") != 0) continue;
    for (int wait = 0; wait < 200; ++wait) {
      const int fd = connect_to(server->port_);
      if (fd >= 0 && read_pid(root / "httpd.pid")) {
        ::close(fd);
        server->authorization_ = "Basic " + base64(std::string(kUser) + ":" + kPassword);
        return server;
      }
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server->stop();
  }
  std::ifstream log(root / "error.log");
  std::stringstream text;
  text << log.rdbuf();
  *error = "the WebDAV server did not start: " + text.str();
  return nullptr;
}

bool WebDavServer::stop() {
  const auto pid = read_pid(folder_.path() / "httpd.pid");
  if (!pid) return false;
  ::kill(*pid, SIGTERM);
  for (int wait = 0; wait < 500 && ::kill(*pid, 0) == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

WebDavServer::~WebDavServer() {
  stop();
}

HttpResponse WebDavServer::request(std::string_view method, std::string_view path,
                                   const std::vector<uint8_t>& body,
                                   const std::map<std::string, std::string>& headers,
                                   bool authenticated) const {
  HttpResponse response;
  const int fd = connect_to(port_);
  if (fd < 0) return response;
  std::string head = std::string(method) + " " + std::string(path) + " HTTP/1.0\r\n" +
                     "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (authenticated) head += "Authorization: " + authorization_ + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  std::string outgoing = head + std::string(body.begin(), body.end());
  for (size_t sent = 0; sent < outgoing.size();) {
    const ssize_t n = ::send(fd, outgoing.data() + sent, outgoing.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string incoming;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    incoming.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const auto end_of_head = incoming.find("\r\n\r\n");
  if (end_of_head == std::string::npos) return response;
  std::istringstream lines(incoming.substr(0, end_of_head));
  std::string line;
  std::getline(lines, line);
  if (line.size() >= 12) response.status = std::atoi(line.c_str() + 9);
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    response.headers[lower(line.substr(0, colon))] = value;
  }
  response.body.assign(incoming.begin() + static_cast<std::ptrdiff_t>(end_of_head + 4),
                       incoming.end());
  return response;
}

HttpResponse WebDavServer::put(std::string_view path, const std::vector<uint8_t>& body,
                               bool only_if_absent) const {
  static const std::map<std::string, std::string> kOnlyIfAbsent = {{"If-None-Match", "*"}};
  return request("PUT", path, body, only_if_absent ? kOnlyIfAbsent : decltype(kOnlyIfAbsent){});
}

HttpResponse WebDavServer::get(std::string_view path) const {
  return request("GET", path);
}

HttpResponse WebDavServer::mkcol(std::string_view path) const {
  return request("MKCOL", path);
}

void WebDavServer::make_collections(std::string_view path) const {
  for (size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    mkcol(path.substr(0, slash + 1));  // 405 when it exists already
  }
}

std::map<std::string, uint64_t> WebDavServer::list_files(std::string_view folder) const {
  const std::string query =
      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/>"
      "<D:resourcetype/></D:prop></D:propfind>";
  const auto response =
      request("PROPFIND", folder, std::vector<uint8_t>(query.begin(), query.end()),
              {{"Depth", "1"}, {"Content-Type", "application/xml"}});
  std::map<std::string, uint64_t> files;
  const std::string text = response.text();
  // The text between `open` and `close` after `from`, or none.
  const auto between = [](std::string_view in, std::string_view open, std::string_view close,
                          size_t from = 0) -> std::optional<std::string_view> {
    const auto start = in.find(open, from);
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = in.find(close, start + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    return in.substr(start + open.size(), end - start - open.size());
  };
  for (size_t at = 0;;) {
    const auto entry = between(text, "<D:response", "</D:response>", at);
    if (!entry) break;
    at = static_cast<size_t>(entry->data() - text.data()) + entry->size();
    if (entry->find("<D:collection/>") != std::string_view::npos) continue;
    const auto href = between(*entry, "<D:href>", "</D:href>");
    const auto length = between(*entry, "getcontentlength>", "</");
    if (href && length) files[std::string(*href)] = std::stoull(std::string(*length));
  }
  return files;
}

}  // namespace korvale::testing
