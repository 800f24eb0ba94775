/*
 * Keeps a small file system per container IP and answers WebDAV-style requests on it with status
 * codes or an XML listing. Each tree is a flat map from full path to node, so parents and children
 * are found by comparing path text; TreeOf puts the root in on first use. PutFile and PutDir make
 * missing parents, while Put and Mkcol refuse without one. One mutex guards the trees and the href
 * form.
 */
#include "fake/container_files_model.h"

#include <cstdio>
#include <vector>

namespace vurn::fake {

namespace {

// "/drop/a.txt" gives "/drop", "/drop" gives "/" and "/" gives itself. The path must hold a slash;
// without one it comes back unchanged, and PutDir's walk to the root would not end.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string EscapePath(const std::string& path) {
  std::string out;
  // Unsigned, as std::isalnum must not get a negative value and a byte above 127 must print as two
  // hex digits.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string XmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The slash test keeps "/a-x" from counting as below "/a"; a path is not below itself.
bool Below(const std::string& path, const std::string& top) {
  if (top == "/") return path != "/";
  return path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
         path[top.size()] == '/';
}

}  // namespace

ContainerFilesModel::Tree& ContainerFilesModel::TreeOf(const std::string& ip) {
  Tree& t = trees_[ip];
  if (t.empty()) t["/"] = Node{true, ""};
  return t;
}

void ContainerFilesModel::SetHref(Href form) {
  std::lock_guard<std::mutex> lock(mu_);
  href_ = form;
}

void ContainerFilesModel::PutDir(const std::string& ip, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  Tree& t = TreeOf(ip);
  for (std::string p = path; p != "/"; p = Parent(p)) t[p].dir = true;
}

void ContainerFilesModel::PutFile(const std::string& ip, const std::string& path,
                                  std::string content) {
  // Called before locking, since PutDir takes mu_ itself and a std::mutex cannot be locked twice
  // by one thread.
  PutDir(ip, Parent(path));
  std::lock_guard<std::mutex> lock(mu_);
  TreeOf(ip)[path] = Node{false, std::move(content)};
}

std::optional<std::string> ContainerFilesModel::File(const std::string& ip,
                                                     const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto t = trees_.find(ip);
  if (t == trees_.end()) return std::nullopt;
  auto n = t->second.find(path);
  if (n == t->second.end() || n->second.dir) return std::nullopt;
  return n->second.content;
}

bool ContainerFilesModel::IsDir(const std::string& ip, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto t = trees_.find(ip);
  // An untouched container still has its root, as in Propfind.
  if (t == trees_.end()) return path == "/";
  auto n = t->second.find(path);
  return n != t->second.end() && n->second.dir;
}

std::vector<std::string> ContainerFilesModel::Paths(const std::string& ip) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  auto t = trees_.find(ip);
  if (t == trees_.end()) return out;
  for (const auto& [path, node] : t->second)
    out.push_back(path + (node.dir && path != "/" ? "/" : ""));
  return out;
}

std::optional<std::string> ContainerFilesModel::Propfind(const std::string& ip,
                                                         const std::string& path,
                                                         bool infinity) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto t = trees_.find(ip);
  if (t == trees_.end() && path != "/") return std::nullopt;
  static const Tree kRootOnly = {{"/", Node{true, ""}}};
  const Tree& tree = t == trees_.end() ? kRootOnly : t->second;
  if (tree.find(path) == tree.end()) return std::nullopt;
  // Byte order of whole paths puts "/a/b" after "/a-x"; walk it depth first
  // instead, so every parent comes before its children.
  std::vector<std::string> order;
  std::vector<std::string> stack = {path};
  while (!stack.empty()) {
    std::string p = stack.back();
    stack.pop_back();
    order.push_back(p);
    // Without `infinity` the document holds just the path itself, not its children.
    if (!infinity || !tree.at(p).dir) continue;
    std::vector<std::string> kids;
    for (const auto& [q, node] : tree) {
      // Below keeps the root out of its own children: Parent("/") is "/", so the walk would
      // otherwise not end.
      if (Below(q, p) && Parent(q) == p) kids.push_back(q);
    }
    // Pushed in reverse, so that "/a" is popped before "/b" and its whole subtree is listed first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
  for (const std::string& p : order) {
    const Node& n = tree.at(p);
    std::string href = EscapePath(p) + (n.dir && p != "/" ? "/" : "");
    if (href_ == Href::kAbsoluteUri) href = "http://127.0.0.1:1" + href;
    std::string name = p == "/" ? "" : p.substr(p.rfind('/') + 1);
    doc += "<D:response><D:href>" + XmlText(href) + "</D:href><D:propstat><D:prop><D:displayname>" +
           XmlText(name) + "</D:displayname><D:resourcetype>" + (n.dir ? "<D:collection/>" : "") +
           "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
           "</D:response>";
  }
  return doc + "</D:multistatus>\n";
}

int ContainerFilesModel::Put(const std::string& ip, const std::string& path, std::string content) {
  std::lock_guard<std::mutex> lock(mu_);
  Tree& t = TreeOf(ip);
  auto parent = t.find(Parent(path));
  // The parent is checked before the path itself, and a file as parent answers 409 too. TreeOf has
  // made the root, so "/a.txt" works in a new container.
  if (parent == t.end() || !parent->second.dir) return 409;
  auto it = t.find(path);
  if (it != t.end() && it->second.dir) return 405;
  const int code = it == t.end() ? 201 : 204;
  t[path] = Node{false, std::move(content)};
  return code;
}

int ContainerFilesModel::Mkcol(const std::string& ip, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  Tree& t = TreeOf(ip);
  // Tested before the parent, so making "/" answers 405, and so does a path that holds a file.
  if (t.count(path) != 0) return 405;
  auto parent = t.find(Parent(path));
  if (parent == t.end() || !parent->second.dir) return 409;
  t[path] = Node{true, ""};
  return 201;
}

}  // namespace vurn::fake
