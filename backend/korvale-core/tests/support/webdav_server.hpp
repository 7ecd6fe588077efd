// A real WebDAV drive for tests: Apache httpd with mod_dav and Basic authentication, on a free
// loopback port above 1024, with its own configuration, data and logs in a private folder. It is
// started with `apache2 -f CONF -k start` and stopped through its pid file when the object dies.
// Requests go through a small HTTP/1.0 client of our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hpp"

namespace korvale::testing {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<uint8_t> body;
  std::string text() const { return {body.begin(), body.end()}; }
};

class WebDavServer {
 public:
  // Starts the server; an empty answer (with the reason in `error`) when it cannot.
  static std::unique_ptr<WebDavServer> start(std::string* error);
  ~WebDavServer();
  WebDavServer(const WebDavServer&) = delete;
  WebDavServer& operator=(const WebDavServer&) = delete;

  uint16_t port() const { return port_; }
  // Where the drive keeps its files: everything a client ever stored is under it.
  const std::filesystem::path& data_folder() const { return data_; }
  // Configuration, pid file, lock database and logs.
  const std::filesystem::path& server_folder() const { return folder_.path(); }

  HttpResponse request(std::string_view method, std::string_view path,
                       const std::vector<uint8_t>& body = {},
                       const std::map<std::string, std::string>& headers = {},
                       bool authenticated = true) const;
  HttpResponse put(std::string_view path, const std::vector<uint8_t>& body,
                   bool only_if_absent = true) const;
  HttpResponse get(std::string_view path) const;
  HttpResponse mkcol(std::string_view path) const;
  // Creates every collection on the way to `path`'s folder.
  void make_collections(std::string_view path) const;
  // The hrefs of a PROPFIND with depth 1 that are not collections, with their sizes.
  std::map<std::string, uint64_t> list_files(std::string_view folder) const;

 private:
  WebDavServer() = default;
  bool stop();

  TempDir folder_;
  std::filesystem::path data_;
  std::filesystem::path config_;
  uint16_t port_ = 0;
  std::string authorization_;
};

}  // namespace korvale::testing
