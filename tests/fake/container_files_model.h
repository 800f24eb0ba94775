// The fake's in-memory file trees, one per container IP, as the WebDAV
// gateway serves them. Paths are rooted and clean ("/", "/drop/a.txt").
//
// Not copyable; every method may be called from several threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vurn::fake {

class ContainerFilesModel {
 public:
  // How the listing writes its hrefs: escaped container paths
  // ("/drop/a%20b.txt", collections ending in "/"), or absolute URIs.
  enum class Href { kEscapedPath, kAbsoluteUri };

  ContainerFilesModel() = default;
  ContainerFilesModel(const ContainerFilesModel&) = delete;
  ContainerFilesModel& operator=(const ContainerFilesModel&) = delete;

  void SetHref(Href form);
  // Creates the missing parents as directories.
  void PutFile(const std::string& ip, const std::string& path, std::string content);
  void PutDir(const std::string& ip, const std::string& path);
  // The file's bytes; nullopt for a directory or nothing.
  std::optional<std::string> File(const std::string& ip, const std::string& path) const;
  bool IsDir(const std::string& ip, const std::string& path) const;
  // Every path of the container's tree, directories ending in "/".
  std::vector<std::string> Paths(const std::string& ip) const;

  // The multistatus document of the path and, with `infinity`, everything
  // below it, parents before children, names in byte order; nullopt when
  // the path does not exist.
  std::optional<std::string> Propfind(const std::string& ip, const std::string& path,
                                      bool infinity) const;
  // 201 new, 204 replaced, 409 no parent directory, 405 a directory.
  int Put(const std::string& ip, const std::string& path, std::string content);
  // 201 made, 405 already there, 409 no parent directory.
  int Mkcol(const std::string& ip, const std::string& path);

 private:
  struct Node {
    bool dir = false;
    std::string content;
  };
  using Tree = std::map<std::string, Node>;
  Tree& TreeOf(const std::string& ip);  // mu_ held; the root made on first use

  mutable std::mutex mu_;
  Href href_ = Href::kEscapedPath;
  std::map<std::string, Tree> trees_;
};

}  // namespace vurn::fake
