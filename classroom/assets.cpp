/*
 * Reads a fixed list of files into a table keyed by server path, each with its type, a hash-based
 * tag and, where it saves bytes, a gzipped copy with a tag of its own. Loading stops at the first
 * file that fails to open, and entries made before it stay in the table.
 */
#include "classroom/assets.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace {
// Server path, file in the page's folder, Content-Type.
struct asset_file {
  const char* path;
  const char* file;
  const char* type;
};

const asset_file asset_files[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/classroom.js", "classroom.js", "text/javascript; charset=utf-8"},
    {"/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-image.js", "addon-image.js", "text/javascript; charset=utf-8"},
};

// A strong ETag: the first 128 bits of the bytes' SHA-256, in hex and quotes.
std::string etag_of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string tag = "\"";
  // Each byte gives two digits, high half first: 0xa7 becomes a7, and 16 bytes make 32 digits.
  for (unsigned int i = 0; i < 16 && i < size; ++i) tag += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return tag + "\"";
}
}  // namespace

std::string asset_gzip(const std::string& body) {
  z_stream z{};
  // windowBits 15 + 16: the gzip header and trailer around the deflate data.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the largest size the output can reach, so the single Z_FINISH call below
  // has room to end the stream.
  std::string out(deflateBound(&z, uLong(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = uInt(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

asset asset_make(std::string type, std::string body) {
  asset file;
  file.type = std::move(type);
  file.body = std::move(body);
  file.etag = etag_of(file.body);
  std::string gzip = asset_gzip(file.body);
  // An empty body returns here, as gzip's header and trailer alone outgrow it; gzip and gzip_etag
  // then stay empty.
  if (gzip.empty() || gzip.size() >= file.body.size()) return file;
  file.gzip = std::move(gzip);
  file.gzip_etag = etag_of(file.gzip);
  return file;
}

bool assets_load(const std::string& dir, asset_table* table, std::string* missing) {
  for (const asset_file& f : asset_files) {
    std::ifstream in(dir + "/" + f.file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // An empty file passes: copying nothing sets the fail bit on body, not on in.
    if (!in) {
      *missing = dir + "/" + f.file;
      return false;
    }
    (*table)[f.path] = asset_make(f.type, body.str());
  }
  return true;
}
