// The container file operations against the fake's WebDAV tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/body.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/fake_client.h"

namespace vurn::vurnsdk {
namespace {

constexpr char kIp[] = "10.8.0.21";
// Spells kIp out again, so the two must change together. Tests append the encoded path, which
// starts with a slash, or is empty for the root.
constexpr char kFiles[] = "/v3/containers/10.8.0.21/webdav/files";

class ContainerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two tests lean on this seed: the listing test counts it among its entries, and the upload
    // test downloads it for its "hello".
    fake_.model().files().PutFile(kIp, "/drop/a b.txt", "hello");
    ASSERT_EQ(fake_.Start(), nullptr);
    client_ = FakeClient(fake_);
  }
  fake::Request Last() { return LastRequest(fake_); }
  Result<std::string> Download(const std::string& path) {
    auto body = client_->DownloadFromContainer(nullptr, kIp, path);
    if (!body) return Fail(body.error());
    std::string text;
    Err e = http::ReadAll(**body, &text);
    (*body)->Close();
    // Checked only after the Close above, so the body is closed whether or not the read failed.
    if (e) return Fail(e);
    return text;
  }

  fake::FakePlatform fake_;
  std::shared_ptr<VelkClient> client_;
};

TEST_F(ContainerFilesTest, PathsAreCleanedAndEncoded) {
  struct Case {
    std::string path, target;
  };
  // Cleaning comes down to dropping empty and "." segments, letting ".." take away the one before
  // it, and never climbing above the root: "//a//./b/" gives "/a/b" and "../x" gives "/x". The
  // root itself adds nothing to the target, not even a slash. Escapes are per byte in upper-case
  // hex, so the two bytes of the accented letter become %C3%A9.
  const Case cases[] = {
      {"a/../b", "/b"},
      {"/a/../b", "/b"},
      {"../x", "/x"},
      {"dir/", "/dir"},
      {"//a//./b/", "/a/b"},
      {"/", ""},
      {"", ""},
      {"a#b", "/a%23b"},
      {"100%", "/100%25"},
      {"q?x y", "/q%3Fx%20y"},
      {"keep-_.~$&+,:;=@", "/keep-_.~$&+,:;=@"},
      {"caf\xc3\xa9", "/caf%C3%A9"},
  };
  // MKCOL serves as the probe because it carries nothing but the path. Its result is dropped: the
  // request the fake recorded is what counts.
  for (const Case& c : cases) {
    (void)client_->MkdirInContainer(nullptr, kIp, c.path);
    fake::Request r = Last();
    EXPECT_EQ(r.target, kFiles + c.target) << c.path;
    EXPECT_EQ(r.method, "MKCOL") << c.path;
    EXPECT_FALSE(r.Header("Authorization").empty()) << c.path;
    EXPECT_EQ(r.Header("Content-Type"), "") << c.path;
  }
}

TEST_F(ContainerFilesTest, StatDepthsAndListing) {
  // Adds two entries, the collection /drop/sub/ and the file in it. With /drop/ itself and the
  // seeded file, a full listing has four.
  fake_.model().files().PutFile(kIp, "/drop/sub/c.txt", "c");
  struct Case {
    int64_t depth;
    std::string header;
    size_t entries;
  };
  // A negative depth is sent as "infinity". Depth 0 yields the collection alone, and 3 reaches
  // deeper than this tree goes, so it finds the same four entries as no limit.
  for (const Case& c : {Case{-1, "infinity", 4}, Case{0, "0", 1}, Case{3, "3", 4}}) {
    auto body = client_->StatContainerFile(nullptr, kIp, "/drop", {c.depth});
    ASSERT_TRUE(body) << c.depth << ": " << ErrText(body.error());
    auto stat = ReadResourceStat(**body);
    (*body)->Close();
    EXPECT_EQ(Last().Header("Depth"), c.header);
    ASSERT_TRUE(stat) << ErrText(stat.error());
    ASSERT_EQ(stat->Resources.size(), c.entries) << c.depth;
    // The collection asked for comes first, and its path ends in a slash although the request had
    // none.
    EXPECT_EQ(stat->Resources[0].Path, "/drop/");
    EXPECT_TRUE(stat->Resources[0].IsCollection);
    if (c.entries == 4) {
      // Path keeps the escapes of the href while Name is decoded, so a Path must not be passed
      // back as a plain path: its "%" would be escaped again.
      EXPECT_EQ(stat->Resources[1].Path, "/drop/a%20b.txt");
      EXPECT_EQ(stat->Resources[1].Name, "a b.txt");
      EXPECT_FALSE(stat->Resources[1].IsCollection);
      EXPECT_EQ(stat->Resources[2].Path, "/drop/sub/");
      EXPECT_EQ(stat->Resources[3].Path, "/drop/sub/c.txt");
    }
  }
}

TEST_F(ContainerFilesTest, MultistatusInAnyNamespace) {
  // The same namespace is bound once to the prefix m and once as the default, so elements must be
  // matched by namespace and not by prefix. The second response also has a second propstat without
  // the known properties, which must not wipe the name and type read from the first.
  const std::string doc =
      R"(<?xml version="1.0"?><m:multistatus xmlns:m="DAV:" xmlns:x="urn:x">)"
      R"(<m:response><m:href>/d/</m:href><m:propstat><m:prop><m:resourcetype><m:collection/>)"
      R"(</m:resourcetype></m:prop></m:propstat></m:response>)"
      R"(<response xmlns="DAV:"><href>/d/f</href><propstat><prop><displayname>f</displayname>)"
      R"(<resourcetype/></prop></propstat><propstat><prop><x:other/></prop></propstat></response>)"
      R"(</m:multistatus>)";
  http::BytesBody body(doc);
  auto stat = ReadResourceStat(body);
  ASSERT_TRUE(stat) << ErrText(stat.error());
  ASSERT_EQ(stat->Resources.size(), 2u);
  EXPECT_TRUE(stat->Resources[0].IsCollection);
  EXPECT_EQ(stat->Resources[1].Path, "/d/f");
  EXPECT_EQ(stat->Resources[1].Name, "f");
  EXPECT_FALSE(stat->Resources[1].IsCollection);

  // Badly nested tags, a well-formed document with another root, and an empty body each have to
  // give an error, not an empty listing.
  for (const char* bad : {"<a><b></a>", "<html/>", ""}) {
    http::BytesBody b(bad);
    EXPECT_FALSE(ReadResourceStat(b)) << bad;
  }
}

// Its tags and attributes are counted before the tree is built, which costs
// many times their bytes.
TEST_F(ContainerFilesTest, AListingOfTooManyNodesIsRefusedBeforeItsTree) {
  // The closing tag counts as well: the opening multistatus, tags - 3 times "<a/>", one "<b/>" and
  // the closing tag add up to `tags`. For 5 that is 1 + 2 + 1 + 1. The attributes are numbered
  // because XML forbids the same name twice on one element.
  auto listing = [](size_t tags, size_t attributes) {
    std::string doc = "<multistatus>";
    for (size_t i = 3; i < tags; ++i) doc += "<a/>";
    doc += "<b";
    for (size_t i = 0; i < attributes; ++i) doc += " c" + std::to_string(i) + "=''";
    return doc + "/></multistatus>";
  };
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  // In the last case neither count passes the bound alone. With the 2097152 of the message,
  // 1048576 tags and 1048577 attributes make 2097153, one too many.
  const Case cases[] = {
      {"tags at the bound", listing(kMaxListingEntries, 0), true},
      {"a tag more", listing(kMaxListingEntries + 1, 0), false},
      {"tags and attributes past it", listing(kMaxListingEntries / 2, kMaxListingEntries / 2 + 1),
       false},
  };
  for (const Case& c : cases) {
    http::BytesBody body(c.text);
    auto stat = ReadResourceStat(body);
    if (c.fits) {
      EXPECT_TRUE(stat) << c.name << ": " << ErrText(stat.error());
      continue;
    }
    ASSERT_FALSE(stat) << c.name;
    EXPECT_EQ(ErrText(stat.error()), "the listing has more than 2097152 tags and attributes")
        << c.name;
  }
}

// A listing without end, counting what is taken from it.
class EndlessBody : public http::Body {
 public:
  // Fills the whole buffer each time and never returns 0, so a reader without a cap of its own
  // would not come to an end.
  Result<size_t> Read(char* buf, size_t n) override {
    std::memset(buf, ' ', n);
    read_ += n;
    return n;
  }
  size_t read_ = 0;
};

TEST_F(ContainerFilesTest, AListingBeyondTheCapIsRefused) {
  EndlessBody body;
  auto stat = ReadResourceStat(body);
  ASSERT_FALSE(stat);
  EXPECT_EQ(ErrText(stat.error()), "the listing is larger than 64 MiB");
  // Leaves 1 MiB of slack for a reader that takes its input in blocks and notices the cap only
  // after the last one.
  EXPECT_LE(body.read_, kMaxListingBytes + (1 << 20));
}

TEST_F(ContainerFilesTest, StatusTable) {
  struct Case {
    const char* name;
    const char* method;
    int status;
    Err want;  // null: success
  };
  // The meaning of a status depends on the method: 405 is a missing entry for PROPFIND but a plain
  // failure for MKCOL, and 200 is success for MKCOL but a failure for PUT.
  const Case cases[] = {
      {"upload 201", "PUT", 201, nullptr},           {"upload 204 replaced", "PUT", 204, nullptr},
      {"upload 200", "PUT", 200, ErrResultError},    {"upload 404", "PUT", 404, ErrNoSuchEntry},
      {"stat 405", "PROPFIND", 405, ErrNoSuchEntry}, {"stat 500", "PROPFIND", 500, ErrResultError},
      {"mkdir 405", "MKCOL", 405, ErrResultError},   {"mkdir 200", "MKCOL", 200, nullptr},
      {"download 404", "GET", 404, ErrNoSuchEntry},  {"download 403", "GET", 403, ErrResultError},
  };
  for (const Case& c : cases) {
    fake::Reply reply;
    reply.status = c.status;
    fake_.Script(c.method, "/v3/containers/{ip}/webdav/files/{path...}", reply);
    Err got;
    // A std::string, because == between two char pointers would compare addresses.
    std::string method = c.method;
    if (method == "PUT") {
      got = client_->UploadToContainer(nullptr, kIp, "/x", std::make_shared<http::BytesBody>("x"));
    } else if (method == "PROPFIND") {
      auto r = client_->StatContainerFile(nullptr, kIp, "/x", {0});
      got = r ? nullptr : r.error();
    } else if (method == "MKCOL") {
      got = client_->MkdirInContainer(nullptr, kIp, "/x");
    } else {
      auto r = client_->DownloadFromContainer(nullptr, kIp, "/x");
      got = r ? nullptr : r.error();
    }
    EXPECT_EQ(got, c.want) << c.name << ": " << ErrText(got);
  }
}

TEST_F(ContainerFilesTest, UploadStreamsChunkedAndComesBack) {
  const std::string big(20 << 20, 'z');  // over the signer's 16 MiB: it must not read it
  ASSERT_EQ(
      client_->UploadToContainer(nullptr, kIp, "/drop/big", std::make_shared<http::BytesBody>(big)),
      nullptr);
  fake::Request r = Last();
  // The length is not announced up front: the body goes out in chunks, hence no Content-Length
  // below.
  EXPECT_TRUE(r.chunked);
  EXPECT_EQ(r.Header("Content-Type"), "");
  EXPECT_EQ(r.Header("Content-Length"), "");
  EXPECT_EQ(fake_.model().files().File(kIp, "/drop/big"), big);
  auto back = Download("/drop/a b.txt");
  ASSERT_TRUE(back) << ErrText(back.error());
  EXPECT_EQ(*back, "hello");
  EXPECT_EQ(Last().target, std::string(kFiles) + "/drop/a%20b.txt");
}

}  // namespace
}  // namespace vurn::vurnsdk
