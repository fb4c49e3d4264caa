/*
 * Packs named byte strings into a zip archive in memory with libzip. zip_archive_make opens an
 * archive on a growing buffer, add_members fills it, zip_close writes it and source_bytes copies
 * the result out. Names are made safe before they are made unique, because two different names can
 * become equal once their characters are replaced. libzip reads the members' bytes only at the
 * close, so they must stay unchanged until then.
 */
#include "classroom/zip_archive.h"

#include <zip.h>

#include <cctype>
#include <cstring>
#include <set>

namespace {

// Length of the valid UTF-8 character at s[i], 0 when it is not one.
size_t utf8_length(const std::string& s, size_t i) {
  const auto b = uint8_t(s[i]);
  // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF, so none of them
  // is a lead byte.
  const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return 0;
  // For an ASCII character at the end this reads s[s.size()], which std::string defines as '\0'.
  const auto next = uint8_t(s[i + 1]);
  if ((b == 0xE0 && next < 0xA0) || (b == 0xED && next >= 0xA0) || (b == 0xF0 && next < 0x90) ||
      (b == 0xF4 && next >= 0x90))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return n;
}

bool refused_byte(char c) { return uint8_t(c) < 0x20 || c == 0x7F || strchr("/\\:*?\"<>|", c); }

// The first bytes of s, at most max, not cutting a character.
std::string cut(const std::string& s, size_t max) {
  size_t at = 0;
  for (size_t n; at < s.size() && (n = utf8_length(s, at)) && at + n <= max;) at += n;
  return s.substr(0, at);
}

// The name cut to zip_name_max bytes, its extension kept.
std::string fitted(const std::string& name) {
  if (name.size() <= zip_name_max) return name;
  const size_t dot = name.rfind('.');
  // An extension counts only up to 16 bytes with its dot, so it cannot use up the limit; a longer
  // one is cut like the rest of the name.
  const std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
  return cut(name.substr(0, name.size() - ext.size()), zip_name_max - ext.size()) + ext;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = char(tolower(uint8_t(c)));
  return s;
}

std::string numbered(const std::string& name, int k) {
  const size_t dot = name.rfind('.');
  // A name whose only dot comes first has no extension: ".x" becomes ".x (2)", while "x.tar.gz"
  // becomes "x.tar (2).gz".
  const size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, at) + " (" + std::to_string(k) + ")" + name.substr(at);
}

bool add_members(zip_t* za, const std::vector<zip_member>& members) {
  std::vector<std::string> names;
  for (const zip_member& m : members) names.push_back(zip_safe_name(m.name));
  names = zip_unique_names(names);
  for (size_t i = 0; i < members.size(); ++i) {
    // The final 0 tells libzip not to free the bytes, which stay the caller's.
    zip_source_t* s = zip_source_buffer(za, members[i].bytes.data(), members[i].bytes.size(), 0);
    const zip_int64_t at = s ? zip_file_add(za, names[i].c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0) {
      // A source belongs to the archive only once zip_file_add succeeds; until then it must be
      // freed here.
      zip_source_free(s);
      return false;
    }
    if (zip_file_set_mtime(za, zip_uint64_t(at), members[i].mtime, 0) != 0 ||
        zip_set_file_compression(za, zip_uint64_t(at), ZIP_CM_DEFLATE, 0) != 0)
      return false;
  }
  return true;
}

// The bytes a closed archive left in its buffer source.
bool source_bytes(zip_source_t* src, std::string* out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) return false;
  out->resize(st.size);
  const bool read = zip_source_read(src, out->data(), st.size) == zip_int64_t(st.size);
  zip_source_close(src);
  return read;
}

}  // namespace

std::string zip_safe_name(const std::string& name) {
  std::string safe;
  // An invalid byte advances by one, so each gets its own "_": C0 AF becomes "__".
  for (size_t i = 0, n; i < name.size(); i += n ? n : 1) {
    n = utf8_length(name, i);
    safe += n == 0 || (n == 1 && refused_byte(name[i])) ? std::string("_") : name.substr(i, n);
  }
  // Cutting comes before the tests of the ends, since it can leave a dot or blank last. The
  // replacements below swap one byte for one, so the length limit still holds.
  safe = fitted(safe);
  for (size_t i = 0; i < safe.size() && safe[i] == '.'; ++i) safe[i] = '_';
  if (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.back() = '_';
  return safe.empty() ? "_" : safe;
}

std::vector<std::string> zip_unique_names(const std::vector<std::string>& names) {
  std::set<std::string> taken;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string unique = name;
    // Each try numbers the original name, not the previous try, so the result is "a (3)" and not
    // "a (2) (3)". The chosen name is recorded too, so later names avoid it.
    for (int k = 2; taken.count(lower_ascii(unique)); ++k) unique = numbered(name, k);
    taken.insert(lower_ascii(unique));
    out.push_back(unique);
  }
  return out;
}

bool zip_archive_make(const std::vector<zip_member>& members, std::string* archive) {
  archive->clear();
  if (members.empty()) {  // libzip writes nothing for an empty archive: its end record alone
    *archive = std::string("PK\5\6", 4) + std::string(18, '\0');
    return true;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    // A failed open leaves the source with the caller.
    zip_source_free(src);
    return false;
  }
  // The open took over the first reference and zip_close drops it; this second one keeps the
  // buffer alive until the zip_source_free below.
  zip_source_keep(src);  // the archive's bytes stay in it after the close
  const bool made = add_members(za, members) && zip_close(za) == 0;
  // A failed zip_close leaves the archive open, so it must be discarded; after a successful one za
  // is gone and must not be touched.
  if (!made) zip_discard(za);
  const bool read = made && source_bytes(src, archive);
  zip_source_free(src);
  if (!read) archive->clear();
  return read;
}
