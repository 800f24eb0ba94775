// `containers scp` through the real platform client against the fake's
// container file trees, with local trees in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/fake_client.h"

namespace vurn {
namespace {

namespace fs = std::filesystem;
constexpr char kIp[] = "10.8.0.21";
// Container paths are appended to this as they are, since they begin with a slash.
constexpr char kFiles[] = "/v3/containers/10.8.0.21/webdav/files";

// A file that cannot be opened reads as "", so comparing with non-empty text also catches a
// missing file.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Creates missing parent directories and replaces the content of an existing file.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// Every path under `root`, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator does not descend into linked directories, but fs::relative resolves links, so a
  // link would be listed under its target's path. Use this on trees of plain files and
  // directories.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets its own fake platform with one service, orchard/press, that has a single
// container, plus an empty local directory that TearDown removes.
class CmdContainersScpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-scp-XXXXXX";
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with an empty
    // dir_, whose paths would land in the working directory.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fake::FakeService press{.name = "press", .container_ips = {kIp}};
    // Relative container paths start here: logs/a.txt means /srv/logs/a.txt.
    press.spec = {{"workDir", "/srv"}};
    fake_.model().PutStack({.name = "orchard", .services = {press}});
    fake_.model().files().PutFile(kIp, "/srv/logs/a.txt", "log A");
    fake_.model().files().PutFile(kIp, "/drop/a.txt", "remote a");
    ASSERT_EQ(fake_.Start(), nullptr);
    h_.fakes.Velk = vurnsdk::FakeClient(fake_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  cmdkit::Outcome Run(std::vector<std::string> words) {
    // Clearing first means that Writes() and Requests() show the latest run alone.
    fake_.ClearRequests();
    // The arguments go in as separate words, so paths with blanks need no quoting.
    return h_.Run(CmdContainersScp, words);
  }
  // The requests that change the container, in the order they arrived and with the target still
  // percent-encoded. An empty result means the container was left alone.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) {
      if (r.method == "PUT" || r.method == "MKCOL") out.push_back(r.method + " " + r.target);
    }
    return out;
  }

  // Declared before h_, and so destroyed after it, because the harness holds a client of this
  // platform.
  fake::FakePlatform fake_;
  cmdkit::Harness h_;
  fs::path dir_;
};

TEST_F(CmdContainersScpTest, DownloadsRelativeToTheWorkDirectory) {
  // The target is an existing directory, so the file keeps its own base name inside it.
  auto got = Run({"10.8.0.21:logs/a.txt", dir_.string()});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Slurp(dir_ / "a.txt"), "log A");
  // By service name, an absolute path, onto a new file name.
  got = Run({"orchard/press:/drop/a.txt", (dir_ / "b.txt").string()});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Slurp(dir_ / "b.txt"), "remote a");
  EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CmdContainersScpTest, UploadsATreeParentsFirstAndBackAgain) {
  Write(dir_ / "tree/a b.txt", "blank");
  Write(dir_ / "tree/h#x", "hash");
  Write(dir_ / "tree/sub/caf\xc3\xa9", "accent");
  // /drop exists, so the source lands below it as /drop/tree and does not become /drop itself.
  fake_.model().files().PutDir(kIp, "/drop");
  auto got = Run({"-r", (dir_ / "tree").string(), "10.8.0.21:/drop"});
  ASSERT_EQ(got.status, 0) << got.err;
  const std::string f = kFiles;
  // A directory has to be made before anything is put into it, so each MKCOL comes ahead of the
  // PUTs below it. A blank becomes %20, and # becomes %23, as a bare # would start a fragment and
  // cut the name short. The accented letter is two UTF-8 bytes and becomes %C3%A9, while slashes
  // stay as separators.
  EXPECT_EQ(Writes(), (std::vector<std::string>{
                          "MKCOL " + f + "/drop/tree", "PUT " + f + "/drop/tree/a%20b.txt",
                          "PUT " + f + "/drop/tree/h%23x", "MKCOL " + f + "/drop/tree/sub",
                          "PUT " + f + "/drop/tree/sub/caf%C3%A9"}));
  for (const auto& r : fake_.Requests()) {
    if (r.method == "PUT") {
      // Uploads are streamed in chunks and do not announce a length.
      EXPECT_TRUE(r.chunked) << r.target;
    }
  }
  // The fake stores the file under the decoded name, so the escaping survives the round trip.
  EXPECT_EQ(fake_.model().files().File(kIp, "/drop/tree/h#x"), "hash");

  // copy does not exist yet, so it becomes the copied directory itself and there is no copy/tree
  // level. That is why the two trees can be compared directly.
  auto back = Run({"-r", "10.8.0.21:/drop/tree", (dir_ / "copy").string()});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(Tree(dir_ / "copy"), Tree(dir_ / "tree"));
  EXPECT_EQ(Slurp(dir_ / "copy/sub/caf\xc3\xa9"), "accent");
  EXPECT_EQ(Slurp(dir_ / "copy/a b.txt"), "blank");
}

// All sources and the target are checked before the first transfer. Several rows pair a good
// source with a bad one, or two good ones with a bad target, so a command that checked as it went
// would leave traces.
TEST_F(CmdContainersScpTest, RefusedBeforeAnythingIsCopied) {
  Write(dir_ / "one.txt", "1");
  Write(dir_ / "two.txt", "2");
  Write(dir_ / "tree/x", "x");
  fake_.model().files().PutDir(kIp, "/drop");
  const std::string d = dir_.string();
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // Several sources need a directory as target: /drop/a.txt is a file, and a name that does not
  // exist yet, such as new, is treated as one too. Same-file checks compare cleaned paths, so
  // /drop/./a.txt equals /drop/a.txt, while the message quotes both as typed.
  const Case cases[] = {
      {{d + "/one.txt"}, "ERROR fail to copy files: too few arguments\n"},
      {{d + "/tree", "10.8.0.21:/drop"},
       "ERROR '" + d + "/tree' is a directory. Please use -r to copy recursively.\n"},
      {{d + "/missing", d + "/one.txt", "10.8.0.21:/drop"},
       "ERROR '" + d + "/missing' is not found\n"},
      {{d + "/one.txt", d + "/two.txt", "10.8.0.21:/drop/a.txt"},
       "ERROR copy mutiple target to file '/drop/a.txt'\n"},
      {{d + "/one.txt", d + "/two.txt", d + "/new"},
       "ERROR copy mutiple target to file '" + d + "/new'\n"},
      {{"-r", d + "/tree", d + "/one.txt"},
       "ERROR cannot copy directory '" + d + "/tree' to file '" + d + "/one.txt'\n"},
      {{"::1:/x", d}, "ERROR ::1 is not container ipv4 ip: bad arguments\n"},
      {{d + "/one.txt", d + "/one.txt"},
       "ERROR '" + d + "/one.txt' and '" + d + "/one.txt' are the same file\n"},
      {{"10.8.0.21:/drop/a.txt", "10.8.0.21:/drop/./a.txt"},
       "ERROR '/drop/a.txt' and '/drop/./a.txt' are the same file\n"},
  };
  for (const Case& c : cases) {
    auto got = Run(c.words);
    EXPECT_EQ(got.status, 255) << c.err;
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(Writes(), std::vector<std::string>{}) << c.err;
  }
  // The local side is unchanged too: no new file, and one.txt has not been truncated by being
  // copied onto itself.
  EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"one.txt", "tree", "tree/x", "two.txt"}));
  EXPECT_EQ(Slurp(dir_ / "one.txt"), "1");
  EXPECT_EQ(fake_.model().files().File(kIp, "/drop/a.txt"), "remote a");
}

// Listings naming places outside the copied directory end the command, and
// nothing lands outside the target.
TEST_F(CmdContainersScpTest, ListedNamesOutsideTheSourceAreRefused) {
  // Four ways to point outside /drop or to spoil a name: a plain "..", a full URL of another
  // directory, an escaped "..", and an escaped NUL.
  for (const char* href : {"/drop/../outside.txt", "http://127.0.0.1:1/opt/x.txt",
                           "/drop/%2e%2e/x.txt", "/drop/a%00b"}) {
    SCOPED_TRACE(href);
    fake::Reply listing;
    listing.status = 207;
    // The first entry is the listed directory itself and the second is the odd name, given as a
    // plain file.
    listing.body = std::string(R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)") +
                   "<D:response><D:href>/drop/</D:href><D:propstat><D:prop><D:resourcetype>"
                   "<D:collection/></D:resourcetype></D:prop></D:propstat></D:response>"
                   "<D:response><D:href>" +
                   href +
                   "</D:href><D:propstat><D:prop>"
                   "<D:resourcetype/></D:prop></D:propstat></D:response></D:multistatus>";
    fake_.Script("PROPFIND", "/v3/containers/{ip}/webdav/files/{path...}", listing);
    fs::create_directories(dir_ / "target");
    auto got = Run({"-r", "10.8.0.21:/drop", (dir_ / "target").string()});
    EXPECT_EQ(got.status, 255);
    EXPECT_NE(got.err, "");
    // The whole temporary directory is searched, so a file written next to target would be seen.
    // target/drop may exist, since it is the copy of the source directory itself.
    for (const std::string& p : Tree(dir_)) {
      EXPECT_TRUE(p == "target" || p == "target/drop") << p << ": " << got.err;
    }
    // Starts the next name without a target/drop from this one.
    fs::remove_all(dir_ / "target");
  }
}

TEST_F(CmdContainersScpTest, ADroppedDownloadKeepsTheOldFile) {
  Write(dir_ / "a.txt", "old content");
  ::chmod((dir_ / "a.txt").c_str(), 0640);
  // The body breaks off after "half", so the copy receives some bytes and then an error.
  fake::Reply cut;
  cut.body = "half";
  cut.framing = fake::Reply::Framing::kCutShort;
  fake_.Script("GET", "/v3/containers/{ip}/webdav/files/{path...}", cut);
  auto got = Run({"10.8.0.21:/drop/a.txt", dir_.string()});
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err.rfind("ERROR fail to copy file: ", 0), 0u) << got.err;
  // The old content survives only if the bytes go to another file first, and the listing below
  // shows that this file is removed again after the failure.
  EXPECT_EQ(Slurp(dir_ / "a.txt"), "old content");
  EXPECT_EQ(Tree(dir_), std::vector<std::string>{"a.txt"});

  // A whole body replaces the file and keeps its mode.
  fake::Reply whole;
  whole.body = "new";
  fake_.Script("GET", "/v3/containers/{ip}/webdav/files/{path...}", whole);
  got = Run({"10.8.0.21:/drop/a.txt", dir_.string()});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Slurp(dir_ / "a.txt"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "a.txt").c_str(), &st), 0);
  // The mask drops the file type bits. The mode 0640 was set on the old file, so the replacement
  // has to take it over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CmdContainersScpTest, UploadStatuses) {
  Write(dir_ / "a.txt", "up");
  struct Case {
    int status;
    std::string err;
  };
  // 201 and 204 count as a finished upload. A plain 200 is an error just like 409, although it is
  // a success status in HTTP.
  for (const Case& c :
       {Case{201, ""}, Case{204, ""}, Case{200, "ERROR fail to copy file: result error\n"},
        Case{409, "ERROR fail to copy file: result error\n"}}) {
    fake::Reply answer;
    answer.status = c.status;
    fake_.Script("PUT", "/v3/containers/{ip}/webdav/files/{path...}", answer);
    auto got = Run({(dir_ / "a.txt").string(), "10.8.0.21:/drop/a.txt"});
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255) << c.status;
    EXPECT_EQ(got.err, c.err) << c.status;
  }
}

// A link to a file is followed and its bytes are copied. A link to a directory or to nothing is
// skipped with a message; the rest is still copied, but the command ends with an error so that the
// gap is noticed.
TEST_F(CmdContainersScpTest, LinksInALocalTree) {
  Write(dir_ / "tree/real.txt", "real bytes");
  fs::create_directories(dir_ / "elsewhere");
  Write(dir_ / "elsewhere/inner.txt", "not copied");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "tree/to-dir");
  fs::create_symlink(dir_ / "nothing", dir_ / "tree/dangling");
  fs::create_symlink(dir_ / "tree/real.txt", dir_ / "tree/to-file");
  // /up does not exist, so the contents of tree land directly in it.
  auto got = Run({"-r", (dir_ / "tree").string(), "10.8.0.21:/up"});
  EXPECT_EQ(got.status, 255);
  // Skipped links are reported in name order, dangling before to-dir, with the count at the end.
  EXPECT_EQ(got.err, "skipping symbolic link " + (dir_ / "tree/dangling").string() +
                         "\nskipping symbolic link " + (dir_ / "tree/to-dir").string() +
                         "\nERROR skipped 2 symbolic links\n");
  EXPECT_EQ(fake_.model().files().File(kIp, "/up/to-file"), "real bytes");
  EXPECT_EQ(fake_.model().files().File(kIp, "/up/real.txt"), "real bytes");
  EXPECT_FALSE(fake_.model().files().File(kIp, "/up/dangling"));
  // The linked directory is neither created nor entered, so its inner file must not appear either.
  EXPECT_FALSE(fake_.model().files().IsDir(kIp, "/up/to-dir"));
  EXPECT_FALSE(fake_.model().files().File(kIp, "/up/to-dir/inner.txt"));

  // A single link left out fails the copy all the same.
  Write(dir_ / "one/real.txt", "real bytes");
  fs::create_symlink(dir_ / "nothing", dir_ / "one/dangling");
  got = Run({"-r", (dir_ / "one").string(), "10.8.0.21:/one"});
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err, "skipping symbolic link " + (dir_ / "one/dangling").string() +
                         "\nERROR skipped 1 symbolic link\n");
  EXPECT_EQ(fake_.model().files().File(kIp, "/one/real.txt"), "real bytes");

  // Locally too; a link already where a listed name lands is not followed.
  fs::create_directories(dir_ / "copy");
  // The 255 comes from the two skipped links; the files themselves are copied, as the next check
  // shows.
  got = Run({"-r", (dir_ / "tree").string() + "/", (dir_ / "copy").string() + "/new"});
  EXPECT_EQ(got.status, 255) << got.err;
  EXPECT_EQ(Slurp(dir_ / "copy/new/to-file"), "real bytes");
  // copy exists by now, so the download goes to copy/up.
  got = Run({"-r", "10.8.0.21:/up", (dir_ / "copy").string()});
  EXPECT_EQ(Slurp(dir_ / "copy/up/real.txt"), "real bytes");
  // create_symlink fails if the name is taken, so the link is made under another name and renamed
  // over the downloaded file. The next copy then finds a link where to-file should go.
  fs::create_symlink(dir_ / "elsewhere/inner.txt", dir_ / "copy/up/to-file.tmp");
  fs::rename(dir_ / "copy/up/to-file.tmp", dir_ / "copy/up/to-file");
  got = Run({"-r", "10.8.0.21:/up", (dir_ / "copy").string()});
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.err.find("fail to copy file"), std::string::npos) << got.err;
  // Had the copy followed the link, this file would now hold "real bytes".
  EXPECT_EQ(Slurp(dir_ / "elsewhere/inner.txt"), "not copied");
}

// A listing that names a file below a directory of the target tree that is a
// link elsewhere, with or without naming that directory, writes nothing
// through the link and says which link it refused.
TEST_F(CmdContainersScpTest, NoWriteThroughALinkInTheTargetTree) {
  // The file really exists in the container, so a download of it would succeed, and only the
  // refusal keeps it from being written.
  fake_.model().files().PutFile(kIp, "/src/ssh/authorized_keys", "attacker key");
  // Builds one listing entry; the collection element is what marks it as a directory.
  auto entry = [](const std::string& href, bool dir) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (dir ? "<D:collection/>" : "") + "</D:resourcetype></D:prop></D:propstat></D:response>";
  };
  // With the parent listed, making the directory ssh runs into the link. With the parent omitted
  // that step is not reached, so writing the file has to check the directories above it by itself.
  struct Case {
    const char* name;
    std::string entries;
    std::string err;
  } cases[] = {
      {"parent omitted", entry("/src/", true) + entry("/src/ssh/authorized_keys", false),
       "ERROR fail to copy file: refusing to write through symbolic link "},
      {"parent listed",
       entry("/src/", true) + entry("/src/ssh/", true) + entry("/src/ssh/authorized_keys", false),
       "ERROR fail to make directory '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reply listing;
    listing.status = 207;
    listing.body =
        R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)" + c.entries + "</D:multistatus>";
    fake_.Script("PROPFIND", "/v3/containers/{ip}/webdav/files/{path...}", listing);
    // Copying /src into out lands in the existing out/src, where ssh is a link. A write that
    // followed it would hit home/.ssh/authorized_keys.
    fs::create_directories(dir_ / "out/src");
    Write(dir_ / "home/.ssh/authorized_keys", "my key");
    fs::create_symlink(dir_ / "home/.ssh", dir_ / "out/src/ssh");
    auto got = Run({"-r", "10.8.0.21:/src", (dir_ / "out").string()});
    EXPECT_EQ(got.status, 255);
    // The start of the message tells which step refused, and the search below finds the link's
    // full path in it.
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
    EXPECT_NE(got.err.find("refusing to write through symbolic link " +
                           (dir_ / "out/src/ssh").string() + "\n"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(Slurp(dir_ / "home/.ssh/authorized_keys"), "my key");
    // The unchanged listing shows that no temporary file was left behind the link either.
    EXPECT_EQ(Tree(dir_ / "home"), (std::vector<std::string>{".ssh", ".ssh/authorized_keys"}));
    // remove_all deletes the link and not what it points to, so home is removed separately.
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "home");
  }
}

}  // namespace
}  // namespace vurn
