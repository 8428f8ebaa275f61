#pragma once
// Archives made in the test through libarchive's writer, and the byte surgery that turns one hostile.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct StoredMember {
  std::string name;  // as stored, byte for byte
  std::string bytes = {};
  bool folder = false;
  // Another kind of member than a file or a folder: libarchive's file type (AE_IFLNK, AE_IFIFO, AE_IFCHR,
  // AE_IFBLK) with `link` a symbolic link's target; or, with `hard_link`, a hard link to the stored name `link`.
  unsigned type = 0;
  std::string link = {};
  bool hard_link = false;
};

// `format` and `filter` by libarchive's names ("zip", "7zip", "ustar"; "gzip", "" for none); `options` and
// `passphrase` as its writer takes them.
inline void WriteArchive(const std::string& path, const std::vector<StoredMember>& members,
                         std::string_view format = "zip", std::string_view filter = "", std::string_view options = "",
                         std::string_view passphrase = "") {
  struct archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_by_name(a, std::string(format).c_str()), ARCHIVE_OK) << archive_error_string(a);
  if (!filter.empty()) {
    ASSERT_EQ(archive_write_add_filter_by_name(a, std::string(filter).c_str()), ARCHIVE_OK);
  }
  if (!options.empty()) {
    ASSERT_EQ(archive_write_set_options(a, std::string(options).c_str()), ARCHIVE_OK) << archive_error_string(a);
  }
  if (!passphrase.empty()) {
    ASSERT_EQ(archive_write_set_passphrase(a, std::string(passphrase).c_str()), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const StoredMember& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type != 0 ? m.type : m.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, m.folder ? 0755 : 0644);
    if (m.hard_link) {
      archive_entry_copy_hardlink(e, m.link.c_str());
    } else if (!m.link.empty()) {
      archive_entry_copy_symlink(e, m.link.c_str());
    }
    if (m.type == AE_IFCHR || m.type == AE_IFBLK) archive_entry_set_rdev(e, makedev(1, 3));
    archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
    archive_entry_set_mtime(e, 946684800, 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name << ": " << archive_error_string(a);
    if (!m.bytes.empty()) {
      EXPECT_EQ(archive_write_data(a, m.bytes.data(), m.bytes.size()), static_cast<la_ssize_t>(m.bytes.size()));
    }
    archive_entry_free(e);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

// Every uncompressed-size field of a ZIP's headers (local and central) set to `size`: a member that declares
// what it does not hold.
inline std::string WithDeclaredSize(std::string zip, uint32_t size) {
  const auto put = [&zip, size](size_t at) {
    for (int k = 0; k < 4; ++k) zip[at + size_t(k)] = static_cast<char>(size >> (8 * k));
  };
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) put(at + 22);
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) put(at + 24);
  return zip;
}

// Every compression method field of a ZIP's headers set to `method`: members packed in a way no reader knows.
inline std::string WithMethod(std::string zip, uint16_t method) {
  const auto put = [&zip, method](size_t at) {
    zip[at] = static_cast<char>(method);
    zip[at + 1] = static_cast<char>(method >> 8);
  };
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) put(at + 8);
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) put(at + 10);
  return zip;
}

}  // namespace test_support
