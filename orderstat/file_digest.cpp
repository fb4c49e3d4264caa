/*
 * Hashes a file with SHA-256 through OpenSSL, block by block, counting the bytes as it goes, so
 * that a large file needs no more memory than a small one.
 */
#include "orderstat/file_digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

file_digest file_digest_of(const std::string& path) {
  file_digest d{false, 0, {}};
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!file || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return d;
  unsigned char block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
    EVP_DigestUpdate(ctx.get(), block, got);
    d.size += int64_t(got);
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // fread returns 0 on an error as at the end, so ferror keeps a half-read file from passing as
  // whole.
  if (std::ferror(file.get()) || EVP_DigestFinal_ex(ctx.get(), sum, &length) != 1) return d;
  static const char hex[] = "0123456789abcdef";
  for (unsigned i = 0; i < length; ++i) d.sha256 += {hex[sum[i] >> 4], hex[sum[i] & 15]};
  d.ok = true;
  return d;
}
