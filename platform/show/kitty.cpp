/*
 * Turns a palette picture into terminal commands of the kitty graphics protocol. kitty_encode
 * first builds the whole payload, a PNG file or raw RGB, then turns it into base64 and cuts that
 * text into chunks, one command each. Scaling happens while the payload is built, by repeating
 * pixels, so the sizes announced are the scaled ones. Nothing is kept between calls; only the
 * image id ties a later kitty_delete to a picture already sent.
 */
#include "platform/show/kitty.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Keep this a multiple of 4, so that a chunk with more to follow ends on a whole base64 group:
// 4096 characters carry 3072 bytes.
constexpr size_t chunk_size = 4096;  // base64 bytes per command, the protocol's limit

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const std::string& bytes) {
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = unsigned(uint8_t(bytes[i])) << 16 | unsigned(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += base64_digits[(v >> (6 * k)) & 63];
  }
  // One or two bytes remain and are padded to a full group: "M" becomes TQ==, "Ma" becomes TWE=.
  if (i < bytes.size()) {
    unsigned v = unsigned(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= unsigned(uint8_t(bytes[i + 1])) << 8;
    out += base64_digits[(v >> 18) & 63];
    out += base64_digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? base64_digits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// compress2 takes the capacity in n and leaves the real length there. An empty result means that
// zlib failed, as even empty input deflates to some bytes.
std::string deflated(const std::string& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  z.resize(n);
  return z;
}

void append_be32(std::string& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out += char((v >> (8 * k)) & 0xFF);
}

void append_png_chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, while the CRC covers type and data.
  append_be32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  append_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The scaled picture's pixels as raw RGB, row by row.
std::string rgb_bytes(const video_picture& p, int scale) {
  std::string raw;
  raw.reserve(size_t(p.width) * size_t(p.height) * 3 * size_t(scale) * size_t(scale));
  for (int y = 0; y < p.height * scale; ++y) {
    const uint8_t* row = &p.pixels[size_t(y / scale) * size_t(p.width)];
    for (int x = 0; x < p.width * scale; ++x) {
      const rgb_colour& c = p.colours[row[x / scale] & 3];
      raw += char(c.r);
      raw += char(c.g);
      raw += char(c.b);
    }
  }
  return raw;
}

}  // namespace

std::string kitty_png(const video_picture& p, int scale) {
  const int w = p.width * scale, h = p.height * scale;
  const size_t row_bytes = size_t(w + 3) / 4;
  // Every row with filter 0 and four 2-bit palette indices a byte, leftmost in the high bits.
  std::string raw;
  raw.reserve((row_bytes + 1) * size_t(h));
  std::string line(row_bytes, '\0');
  for (int y = 0; y < h; ++y) {
    // A source row is packed once and the line reused for the next scale - 1 output rows; y = 0
    // always packs, so line is filled before its first use.
    if (y % scale == 0) {
      const uint8_t* src = &p.pixels[size_t(y / scale) * size_t(p.width)];
      line.assign(row_bytes, '\0');
      // Indices 0, 1, 2, 3 side by side pack into 00011011, or 0x1B.
      for (int x = 0; x < w; ++x) line[size_t(x / 4)] = char(line[size_t(x / 4)] | ((src[x / scale] & 3) << (6 - 2 * (x % 4))));
    }
    raw += '\0';
    raw += line;
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  append_be32(ihdr, uint32_t(w));
  append_be32(ihdr, uint32_t(h));
  // The explicit length keeps the zero bytes; built from the bare literal, the string would end
  // after \x03.
  ihdr += std::string("\x02\x03\x00\x00\x00", 5);  // bit depth 2, indexed colour, deflate, filters, no interlace
  append_png_chunk(png, "IHDR", ihdr);
  std::string plte;
  for (const rgb_colour& c : p.colours) plte += {char(c.r), char(c.g), char(c.b)};
  append_png_chunk(png, "PLTE", plte);
  append_png_chunk(png, "IDAT", deflated(raw));
  append_png_chunk(png, "IEND", "");
  return png;
}

void kitty_encode(std::string& out, const video_picture& p, int scale, uint32_t id, kitty_format format) {
  if (scale < 1 || p.width <= 0 || p.height <= 0) return;
  std::string data;
  char keys[96];
  if (format == kitty_format::png) {
    data = kitty_png(p, scale);
    std::snprintf(keys, sizeof keys, "a=T,f=100,i=%u,p=1,q=2,C=1", id);
  } else {
    data = rgb_bytes(p, scale);
    if (format == kitty_format::rgb_zlib) data = deflated(data);
    // Raw pixels carry no size of their own, so s and v give the scaled one; a PNG has it in IHDR.
    std::snprintf(keys, sizeof keys, "a=T,f=24,s=%d,v=%d,%si=%u,p=1,q=2,C=1", p.width * scale, p.height * scale,
                  format == kitty_format::rgb_zlib ? "o=z," : "", id);
  }
  std::string b64;
  append_base64(b64, data);
  // The first command carries the keys; every command but the last says more follows.
  for (size_t at = 0; at < b64.size() || at == 0; at += chunk_size) {
    // 10000 characters go out as 4096, 4096 and 1808, and exactly 4096 as a single command with
    // m=0. The at == 0 in the loop condition sends one command even for an empty payload.
    bool last = at + chunk_size >= b64.size();
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out += ',';
    }
    out += last ? "m=0;" : "m=1;";
    out.append(b64, at, chunk_size);
    out += "\x1b\\";
  }
}

std::string kitty_delete(uint32_t id) {
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", id);
  return std::string(buf, size_t(n));
}

std::string kitty_query(uint32_t id) {
  char buf[64];
  // AAAA is base64 for three zero bytes, the single RGB pixel that s=1, v=1 and f=24 announce.
  int n = std::snprintf(buf, sizeof buf, "\x1b_Gi=%u,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", id);
  return std::string(buf, size_t(n));
}
