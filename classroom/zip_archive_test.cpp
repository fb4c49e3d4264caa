/*
 * Tests the name rules by tables, then whole archives by reading them back with libzip. read_back
 * returns the members' names, bytes and times, and reports through *opened whether the archive
 * opened at all, since an empty list is also the right answer for an empty archive. The round trip
 * covers safe names, unique names, content and times together.
 */
#include "classroom/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

namespace {

struct read_member {
  std::string name, bytes;
  time_t mtime;
};

// The members of an archive as libzip reads them; names taken strictly, so a
// name without the UTF-8 flag would come back converted from CP437.
std::vector<read_member> read_back(const std::string& archive, bool* opened) {
  std::vector<read_member> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  // ZIP_CHECKCONS makes the open fail when the archive's records disagree with each other, so
  // *opened says more than that an end record was found.
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  *opened = za != nullptr;
  if (!za) {
    zip_source_free(src);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_STRICT, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    // A short read puts in a text that differs from the expected content, so the comparison in the
    // test fails visibly.
    if (f && zip_fread(f, bytes.data(), st.size) != zip_int64_t(st.size)) bytes = "(unreadable)";
    if (f) zip_fclose(f);
    out.push_back({zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_STRICT), bytes, st.mtime});
  }
  zip_close(za);
  return out;
}

TEST(ZipArchive, SafeNames) {
  // In "../../etc/passwd" the two leading dots and the first slash give "___", while the second
  // ".." stays because it no longer leads. The long names must fit 200 bytes: 196 letters plus
  // ".sav" fill them exactly, and 65 characters of 3 bytes make 199 with the extension, where one
  // more would make 202.
  struct { std::string name, safe; } cases[] = {
      {"Ana_covercal_2024-05-06T0900.sav", "Ana_covercal_2024-05-06T0900.sav"},
      {"Zoë 李.sav", "Zoë 李.sav"},
      {"../../etc/passwd", "___.._etc_passwd"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\nnew\x7f", "tab_here_new_"},
      {"", "_"},
      {".", "_"},
      {"..", "__"},
      {".hidden", "_hidden"},
      {"ends. ", "ends._"},
      {"bad \xff\xfe utf8 \xc0\xaf \xed\xa0\x80.sav", "bad __ utf8 __ ___.sav"},
      {std::string(300, 'a') + ".sav", std::string(196, 'a') + ".sav"},
      {[] { std::string s; for (int i = 0; i < 100; ++i) s += "李"; return s + ".sav"; }(),
       [] { std::string s; for (int i = 0; i < 65; ++i) s += "李"; return s + ".sav"; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_safe_name(c.name), c.safe) << c.name;
}

TEST(ZipArchive, UniqueNames) {
  // The second "Ana.sav" becomes "(3)" because "ana (2).sav" is already taken. The literal "Ana
  // (2).sav" then repeats that name and gets a number of its own.
  EXPECT_EQ(zip_unique_names({"Ana.sav", "ana.sav", "Ana.sav", "Ana (2).sav", "Bo", "bo", "x.tar.gz", "X.tar.gz"}),
            (std::vector<std::string>{"Ana.sav", "ana (2).sav", "Ana (3).sav", "Ana (2) (2).sav", "Bo", "bo (2)",
                                      "x.tar.gz", "X.tar (2).gz"}));
}

TEST(ZipArchive, ReadsBackWithLibzip) {
  // The length is given because the content starts with a NUL, where a plain C string would end;
  // 11 includes the literal's closing NUL.
  const std::string binary("\0\x01\xff\r\n PK\x03\x04", 11);
  // The times are even, since DOS time keeps steps of two seconds and an odd one would not come
  // back equal.
  const std::vector<zip_member> members = {
      {"Ana_covercal_0900.sav", "Distribution-Free Statistical Confidence Calculations for...\n", 1714986000},
      {"Zoë 李_pctlimit_0910.sav", std::string(100000, 'x') + "end", 1714986600},
      {"../evil/Ana_covercal_0900.sav", binary, 1714987200},
      {"ana_COVERCAL_0900.SAV", "", 1714987800},
  };
  std::string archive;
  ASSERT_TRUE(zip_archive_make(members, &archive));
  bool opened = false;
  const std::vector<read_member> got = read_back(archive, &opened);
  ASSERT_TRUE(opened);
  // The last name repeats the first except for case and is numbered; the third does not, as its
  // folder part stays in the name.
  const char* names[] = {"Ana_covercal_0900.sav", "Zoë 李_pctlimit_0910.sav", "___evil_Ana_covercal_0900.sav",
                         "ana_COVERCAL_0900 (2).SAV"};
  ASSERT_EQ(got.size(), members.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, names[i]);
    EXPECT_EQ(got[i].bytes, members[i].bytes) << names[i];
    EXPECT_EQ(got[i].mtime, members[i].mtime) << names[i];
  }
  // One member alone holds 100003 bytes, so this size is possible only with compression.
  EXPECT_LT(archive.size(), 2000u) << "deflated";

  // The string still holds the previous archive, which the call must replace.
  ASSERT_TRUE(zip_archive_make({}, &archive));
  EXPECT_TRUE(read_back(archive, &opened).empty());
  EXPECT_TRUE(opened) << "an empty archive is still a zip";
}

}  // namespace
