// The page's files as the server sends them: gzipped to a browser that takes
// it, with ETags, revalidation and caching headers.
#include <zlib.h>

#include <gtest/gtest.h>

#include "classroom/encoding.h"
#include "classroom_client.h"

namespace {
// gzip's format undone; empty when it is not valid gzip data.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept a gzip wrapper only, so a bare zlib
  // stream fails.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  std::string out;
  int status = Z_OK;
  // Z_OK means there may be more to do. The loop ends on Z_STREAM_END or on an error, including
  // the Z_BUF_ERROR that truncated data gives once no progress is possible.
  while (status == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is the number of bytes written in
    // this round.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  // Input left over after the stream's end also counts as invalid, so trailing bytes cannot go
  // unnoticed.
  return status == Z_STREAM_END && z.avail_in == 0 ? out : std::string();
}

const char* const page_targets[] = {"/?token=test-token", "/xterm.js", "/classroom.js", "/xterm.css",
                                    "/addon-image.js"};
}  // namespace

// The cases fix the less obvious rules: names and the q parameter ignore case, any weight above
// zero accepts, an explicit gzip;q=0 wins over a wildcard, and a longer word such as "gzipped" is
// not a match.
TEST(ClassroomAssets, AcceptEncodingIsReadWithItsQValues) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"GZip;Q=0.5", true},
      {"br;q=1.0, gzip;q=0.001", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"deflate, br", false},
      {"identity", false},
      {"gzipped", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_takes_gzip(c.header), c.gzip) << c.header;
}

TEST(ClassroomAssets, AGzipRequestGetsTheSameBytesGzippedAndOthersGetThemPlain) {
  classroom_server server;
  for (const char* target : page_targets) {
    http_answer plain = http_get(server.port, target);
    ASSERT_EQ(plain.status, 200) << target;
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u) << target;
    http_answer gzipped = http_get(server.port, target, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(gzipped.status, 200) << target;
    EXPECT_EQ(gzipped.headers["content-encoding"], "gzip") << target;
    EXPECT_LT(gzipped.body.size(), plain.body.size()) << target;
    EXPECT_EQ(gunzip(gzipped.body), plain.body) << target;
    // Both forms need Vary, since a cache may store either one first and must not hand it to a
    // client that asked for the other.
    for (const http_answer* a : {&plain, &gzipped}) EXPECT_EQ(a->headers.at("vary"), "Accept-Encoding") << target;
    // The two bodies differ in their bytes, so a shared ETag would let one be confirmed as the
    // other.
    EXPECT_NE(gzipped.headers["etag"], plain.headers["etag"]) << target;
    const http_answer refused = http_get(server.port, target, {{"Accept-Encoding", "gzip;q=0, *"}});
    EXPECT_EQ(refused.body, plain.body) << target;
    EXPECT_EQ(refused.headers.count("content-encoding"), 0u) << target;
  }
}

TEST(ClassroomAssets, ACurrentETagGetsA304AndTheCachingHeadersSayRevalidate) {
  classroom_server server;
  for (const char* target : page_targets) {
    // Only the first target starts with "/?"; it is the page reached with a token, and so the one
    // expected to be marked private.
    const bool page = std::string(target).rfind("/?", 0) == 0;
    for (const char* encoding : {"gzip", "identity"}) {
      http_answer full = http_get(server.port, target, {{"Accept-Encoding", encoding}});
      const std::string etag = full.headers["etag"];
      // A leading quote means a strong ETag; a weak one would start with W/.
      ASSERT_EQ(etag.front(), '"') << target;
      EXPECT_EQ(full.headers["cache-control"], page ? "private, no-cache" : "no-cache") << target;
      // If-None-Match compares weakly, so the W/ form matches too, as do a list holding the tag
      // and the star.
      for (const std::string& asked : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
        http_answer again = http_get(server.port, target, {{"Accept-Encoding", encoding}, {"If-None-Match", asked}});
        EXPECT_EQ(again.status, 304) << target << " " << asked;
        EXPECT_EQ(again.body, "") << target;
        EXPECT_EQ(again.headers["etag"], etag) << target;
      }
      // A tag that does not match must bring the full body again, in the same encoding as before.
      const http_answer changed = http_get(server.port, target, {{"Accept-Encoding", encoding}, {"If-None-Match", "\"other\""}});
      EXPECT_EQ(changed.status, 200) << target;
      EXPECT_EQ(changed.body, full.body) << target;
    }
  }
  // The plain copy's ETag does not stand for the gzipped one.
  const std::string plain_tag = http_get(server.port, "/xterm.js").headers["etag"];
  // A 304 here would tell the browser to reuse plain bytes for a gzip answer, so the request must
  // get a full 200.
  EXPECT_EQ(http_get(server.port, "/xterm.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", plain_tag}}).status, 200);
  // Without the token the page is still refused, whatever the ETag.
  EXPECT_EQ(http_get(server.port, "/", {{"If-None-Match", "*"}}).status, 403);
}
