// A small decoder of the kitty graphics commands the display sends, for tests:
// APC G keys ; base64 payload ST, chunked with m=1 ... m=0; PNG (indexed, filter
// 0) and raw RGB payloads, deflated or not; transmit, delete and query actions.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Turns captured terminal output back into pixels. kitty_commands scans a byte stream for graphics
// commands and joins the chunks of each, then kitty_decode_image reads the gathered keys and
// payload of one command and yields 0xRRGGBB values. Faults come back as text, in the error
// argument while scanning and in the image's error field while decoding, so callers look there
// before using a result. Inflating and CRC checks go through zlib.
struct kitty_command {
  std::map<std::string, std::string> keys;  // of the first chunk
  std::string data;                         // payload, base64-decoded and joined over chunks
  size_t start = 0, end = 0;                // where the command's first APC begins and its last ends
  // A missing key reads as the empty string, the same as a key sent with an empty value.
  std::string key(const std::string& k) const {
    auto it = keys.find(k);
    return it == keys.end() ? "" : it->second;
  }
};

struct kitty_image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB row by row
  std::string error;          // empty when the payload decoded
  // Unchecked: x and y must lie inside width and height, and rgb is full only after a decode that
  // left error empty.
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Gathers six bits per character and emits a byte once eight are waiting. For "TQ==", T is 19 and
// Q is 16, so v is 1232 with 12 bits; shifting by 4 gives 77, 'M', and the 4 spare bits are
// dropped. ok is only ever set to false, so the caller must start it as true.
inline std::string kitty_base64_decode(std::string_view s, bool* ok) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    int d = digit(c);
    if (d < 0) {
      *ok = false;
      return out;
    }
    // v is never cleared: old bits move up and fall off the top, and the mask below picks out the
    // byte wanted.
    v = (v << 6) | unsigned(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((v >> bits) & 0xFF);
    }
  }
  return out;
}

// Every graphics command in s, chunks joined; error names the first fault.
inline std::vector<kitty_command> kitty_commands(std::string_view s, std::string* error) {
  std::vector<kitty_command> cmds;
  bool open = false;  // a chunked command waits for more
  for (size_t at = s.find("\x1b_G"); at != std::string_view::npos; at = s.find("\x1b_G", at + 3)) {
    size_t st = s.find("\x1b\\", at);
    if (st == std::string_view::npos) {
      *error = "APC without ST";
      return cmds;
    }
    std::string_view body = s.substr(at + 3, st - at - 3);
    size_t semi = body.find(';');
    // Without a semicolon semi is npos and substr takes the whole body, so a command with no
    // payload still gets its keys.
    std::string_view keys = body.substr(0, semi);
    std::map<std::string, std::string> kv;
    // In "a=T,f=100" the first comma is at 3, so the next pair starts at 4. Pairs without '=' are
    // skipped, and a repeated key keeps its last value.
    for (size_t k = 0; k < keys.size();) {
      size_t comma = keys.find(',', k);
      if (comma == std::string_view::npos) comma = keys.size();
      std::string_view pair = keys.substr(k, comma - k);
      size_t eq = pair.find('=');
      if (eq != std::string_view::npos) kv[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
      k = comma + 1;
    }
    if (!open) {
      cmds.push_back({});
      cmds.back().keys = kv;
      cmds.back().start = at;
    } else if (kv.size() != 1 || !kv.count("m")) {
      *error = "a continuation chunk with keys besides m";
    }
    bool ok = true;
    // Chunks are decoded one by one and no bits carry over, so each chunk but the last must hold
    // whole groups of four characters.
    if (semi != std::string_view::npos) cmds.back().data += kitty_base64_decode(body.substr(semi + 1), &ok);
    if (!ok) *error = "bad base64";
    // A missing m counts as the end, so an unchunked command is complete after one APC.
    open = kv.count("m") && kv["m"] == "1";
    cmds.back().end = st + 2;
  }
  if (open) *error = "chunks not ended with m=0";
  return cmds;
}

// Inflates a whole zlib stream into a buffer that doubles when full. Input that stops early makes
// inflate return something other than Z_OK, which ends the loop with ok false.
inline std::string kitty_inflate(const std::string& z, bool* ok) {
  std::string out(1 << 16, '\0');
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  zs.avail_in = uInt(z.size());
  size_t have = 0;
  int rc;
  do {
    if (have == out.size()) out.resize(out.size() * 2);
    // Taken afresh each round, since resize may have moved the buffer.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = uInt(out.size() - have);
    rc = inflate(&zs, Z_NO_FLUSH);
    have = out.size() - zs.avail_out;
  } while (rc == Z_OK);
  inflateEnd(&zs);
  *ok = rc == Z_STREAM_END;
  out.resize(have);
  return out;
}

// Big-endian, so 00 00 01 2C reads as 300. Needs four bytes from at on; the uint8_t casts keep
// bytes above 0x7F from sign-extending.
inline uint32_t kitty_be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The pixels a transmit command carries.
inline kitty_image kitty_decode_image(const kitty_command& c) {
  kitty_image img;
  bool ok = true;
  if (c.key("f") == "24") {
    // The leading "0" lets stoi accept a missing key as 0, while "640" becomes "0640" and still
    // reads as decimal 640.
    img.width = std::stoi("0" + c.key("s"));
    img.height = std::stoi("0" + c.key("v"));
    std::string raw = c.key("o") == "z" ? kitty_inflate(c.data, &ok) : c.data;
    if (!ok || raw.size() != size_t(img.width) * size_t(img.height) * 3) {
      img.error = "raw RGB of the wrong size";
      return img;
    }
    for (size_t i = 0; i < raw.size(); i += 3)
      img.rgb.push_back(uint32_t(uint8_t(raw[i])) << 16 | uint32_t(uint8_t(raw[i + 1])) << 8 | uint8_t(raw[i + 2]));
    return img;
  }
  if (c.key("f") != "100") {
    img.error = "format " + c.key("f");
    return img;
  }
  const std::string& p = c.data;
  if (p.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    img.error = "no PNG signature";
    return img;
  }
  std::string idat;
  std::vector<uint32_t> palette;
  int depth = 0, type = 0;
  // A PNG chunk is length, type, body and CRC, so 12 bytes surround the body; the first chunk
  // follows the 8-byte signature.
  for (size_t at = 8; at + 12 <= p.size();) {
    uint32_t len = kitty_be32(p, at);
    std::string type_name = p.substr(at + 4, 4);
    std::string body = p.substr(at + 8, len);
    // The CRC covers type and body but not the length field.
    if (crc32(0, reinterpret_cast<const Bytef*>(p.data() + at + 4), len + 4) != kitty_be32(p, at + 8 + len)) {
      img.error = "bad CRC in " + type_name;
      return img;
    }
    if (type_name == "IHDR") {
      img.width = int(kitty_be32(body, 0));
      img.height = int(kitty_be32(body, 4));
      depth = uint8_t(body[8]);
      type = uint8_t(body[9]);
    } else if (type_name == "PLTE") {
      for (size_t i = 0; i + 2 < body.size(); i += 3)
        palette.push_back(uint32_t(uint8_t(body[i])) << 16 | uint32_t(uint8_t(body[i + 1])) << 8 | uint8_t(body[i + 2]));
    } else if (type_name == "IDAT") {
      // The IDAT bodies are pieces of one zlib stream, so they are joined before inflating.
      idat += body;
    }
    at += 12 + len;
  }
  // Type 3 is indexed colour. Both values start at 0, so a PNG without IHDR is turned down here
  // too.
  if (type != 3 || (depth != 2 && depth != 8)) {
    img.error = "not an indexed PNG of 2 or 8 bits";
    return img;
  }
  std::string raw = kitty_inflate(idat, &ok);
  // Rows are padded to whole bytes: 5 pixels of 2 bits give (10 + 7) / 8 = 2. One filter byte
  // precedes each row.
  size_t row_bytes = (size_t(img.width) * size_t(depth) + 7) / 8;
  if (!ok || raw.size() != (row_bytes + 1) * size_t(img.height)) {
    img.error = "image data of the wrong size";
    return img;
  }
  for (int y = 0; y < img.height; ++y) {
    const char* row = raw.data() + size_t(y) * (row_bytes + 1);
    if (row[0] != 0) {
      img.error = "row filter other than 0";
      return img;
    }
    for (int x = 0; x < img.width; ++x) {
      // At 2 bits the leftmost pixel sits in the top bits: x = 5 reads byte 1 of the row, shifted
      // right by 4.
      unsigned index = depth == 8 ? uint8_t(row[1 + x]) : (uint8_t(row[1 + x / 4]) >> (6 - 2 * (x % 4))) & 3;
      if (index >= palette.size()) {
        img.error = "index outside the palette";
        return img;
      }
      img.rgb.push_back(palette[index]);
    }
  }
  return img;
}
