// The archive reader on archives made here: member paths made safe, listings in archive order with SAUCE,
// members read within their limits, and the failures of hostile archives, each its own errno.
#include "archive/archive.hpp"

#include "archive/libarchive_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_files.hpp"
#include "support/sauce_files.hpp"
#include "support/temp_dir.hpp"

namespace archive_reader {
namespace {

using test_support::ReadFile;
using test_support::StoredMember;
using test_support::TempDir;
using test_support::WriteArchive;
using test_support::WriteFile;

// Drops the spaces that pad the fixed-width field. A field of nothing but spaces gives "":
// find_last_not_of returns npos, and npos + 1 wraps to 0.
std::string Text(const std::array<uint8_t, sauce::kTitleBytes>& field) {
  std::string s(field.begin(), field.end());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MemberPath, NoStoredNameClimbsOrStartsAtARoot) {
  struct Case {
    std::string_view stored;
    bool folder;
    std::string_view path;
  };
  // A ".." is dropped, not resolved against the component before it, so "a/../b" becomes "a/b" and
  // not "b". A folder's path ends in "/" unless nothing is left of it, and for a folder even a
  // last ".." goes.
  const Case cases[] = {
      {"ART/LOGO.ANS", false, "ART/LOGO.ANS"},
      {"../../x", false, "x"},
      {"/etc/x", false, "etc/x"},
      {"..\\..\\x", false, "x"},
      {"C:\\ART\\x", false, "C:/ART/x"},
      {"./a//b/./c", false, "a/b/c"},
      {"a/../b", false, "a/b"},
      // The last component stays whatever it is, for the packager to refuse.
      {"..", false, ".."},
      {"a/.", false, "a/."},
      {"", false, ""},
      {"ART/", true, "ART/"},
      {"../ART/./SUB", true, "ART/SUB/"},
      {"..", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemberPath(c.stored, c.folder), c.path) << c.stored;
  }
  EXPECT_EQ(MemberName("ART/SUB/x.ans"), "x.ans");
  EXPECT_EQ(MemberName("x.ans"), "x.ans");
  EXPECT_EQ(MemberName("ART/"), "");
}

// The errno a failed read carries, 0 for none.
template <class T>
int Why(const error::Result<T>& result) {
  return result.ok() ? 0 : result.error().host_errno;
}

class Archives : public ::testing::Test {
 protected:
  // A failed check counts as no, so a false from here does not tell a file that could not be read
  // from one that is no archive.
  bool IsArchive(const Source& source) {
    const error::Result<bool> is = reader.IsArchive(source);
    return is.ok() && is.value();
  }
  // By default each member is looked into for its SAUCE; a test passes `look_into` to leave some
  // out, or a smaller `budget` to stop the looking early.
  error::Result<std::vector<Member>> List(
      const Source& source, uint64_t budget = kSauceBudgetBytes,
      const std::function<bool(std::string_view)>& look_into = [](std::string_view) { return true; }) {
    return reader.List(source, look_into, budget);
  }
  error::Result<FirstBytes> ReadFirst(const Source& source, std::string_view path, uint64_t limit) {
    return reader.ReadFirst(source, path, limit);
  }

  Libarchive reader;
  // Calls that leave `name` at its default write to the same path, so a test that needs two
  // archives side by side names one or, as with the damaged copies below, reads the first into
  // memory.
  std::string Make(const std::vector<StoredMember>& members, std::string_view format = "zip",
                   std::string_view filter = "", std::string_view name = "PACK.ZIP") {
    const std::string path = dir / name;
    WriteArchive(path, members, format, filter);
    return path;
  }

  TempDir dir;
};

TEST_F(Archives, EveryFormatListsItsMembersInOrderWithTheSauceOfThoseLookedInto) {
  const std::string logo = test_support::WithSauce("\x1B[1;31mlogo", "morlex logo", "vhx");
  const std::string plain = "no sauce here";
  // The same SAUCE-bearing bytes go in twice, once looked into and once not, so a missing record
  // on the second can only come from the filter.
  const std::vector<StoredMember> members = {
      {"ART/", "", true}, {"ART/LOGO.ANS", logo}, {"README.TXT", plain}, {"DEEP/ER/X.ANS", logo}};
  struct Kind {
    std::string_view format, filter;
  };
  for (const Kind k : {Kind{"zip", ""}, Kind{"7zip", ""}, Kind{"ustar", "gzip"}, Kind{"pax", "bzip2"},
                       Kind{"ustar", "xz"}, Kind{"ustar", "zstd"}}) {
    // Names the format and filter in a failure's message, since the same checks run for each pair.
    SCOPED_TRACE(std::string(k.format) + "+" + std::string(k.filter));
    const std::string path = Make(members, k.format, k.filter);
    EXPECT_TRUE(IsArchive(path));
    const error::Result<std::vector<Member>> listing =
        List(path, kSauceBudgetBytes, [](std::string_view p) { return p != "DEEP/ER/X.ANS"; });
    ASSERT_TRUE(listing.ok());
    const std::vector<Member>& listed = listing.value();
    std::vector<std::string> paths;
    for (const Member& m : listed) paths.push_back(m.path);
    // 7z keeps its empty entries (the folder) after the others.
    const std::vector<std::string> in_order = {"ART/", "ART/LOGO.ANS", "README.TXT", "DEEP/ER/X.ANS"};
    const std::vector<std::string> seven = {"ART/LOGO.ANS", "README.TXT", "DEEP/ER/X.ANS", "ART/"};
    ASSERT_EQ(paths, k.format == "7zip" ? seven : in_order);
    // Finds a member by path because the order differs for 7z. An unknown path would index one
    // past the end; the comparison of `paths` above stops the test before that can happen.
    const auto at = [&](std::string_view p) {
      return listed[size_t(std::find(paths.begin(), paths.end(), p) - paths.begin())];
    };
    EXPECT_TRUE(at("ART/").folder);
    EXPECT_EQ(at("ART/LOGO.ANS").size, logo.size());
    ASSERT_TRUE(at("ART/LOGO.ANS").sauce.has_value());
    EXPECT_EQ(Text(at("ART/LOGO.ANS").sauce->title), "morlex logo");
    EXPECT_EQ(at("README.TXT").size, plain.size());
    EXPECT_FALSE(at("README.TXT").sauce.has_value());
    // Not looked into: no record, though it has one.
    EXPECT_FALSE(at("DEEP/ER/X.ANS").sauce.has_value());

    // The limit of 1 MB is far above the member's size, so the bytes come back whole, SAUCE record
    // included, and `cut` stays false.
    const error::Result<FirstBytes> first = ReadFirst(path, "ART/LOGO.ANS", 1 << 20);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().bytes, Bytes(logo));
    EXPECT_FALSE(first.value().cut);
  }
}

// An LHA archive of stored members (method -lh0-, header level 0), as DOS archivers wrote them: "\" between
// folders, a CRC-16 of each member's bytes. libarchive cannot write LHA, so the bytes are made here.
std::string LhaStored(const std::vector<std::pair<std::string, std::string>>& members) {
  // The reflected CRC-16 with polynomial 0xA001, starting from 0 and taking the low bit first. The
  // single byte 0x01 gives 0xC0C1.
  const auto crc16 = [](std::string_view bytes) {
    uint16_t crc = 0;
    for (const char c : bytes) {
      crc ^= static_cast<uint8_t>(c);
      for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  // Writes the low `bytes` bytes of `v`, lowest first, and silently drops what is above them:
  // le(5000, 2) gives 0x88 0x13.
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
    return out;
  };
  std::string lha;
  for (const auto& [name, data] : members) {
    const auto size = static_cast<uint32_t>(data.size());
    // The size stands twice, packed and unpacked, because a stored member has the same length
    // either way. The CRC covers the data alone, not the header.
    std::string body = "-lh0-" + le(size, 4) + le(size, 4) + le(0x21210000, 4) + le(0x20, 1) + le(0, 1) +
                       le(static_cast<uint32_t>(name.size()), 1) + name + le(crc16(data), 2);
    // The header's checksum is the sum of the body's bytes modulo 256; the length byte and the
    // checksum itself are left out of it.
    uint8_t sum = 0;
    for (const char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // The length byte counts what follows the checksum up to the data: 22 bytes and the name, so
    // 34 for "ART\LOGO.ANS". It is one byte, which limits a name here to 233 characters.
    lha += le(static_cast<uint32_t>(body.size()), 1) + le(sum, 1) + body + data;
  }
  // A zero where the next header's length would stand ends the archive.
  return lha + std::string(1, '\0');
}

// The stored "\" must come out as "/", and the path as listed must then find the same member when
// it is read.
TEST_F(Archives, AnLhaOfTheDosDaysListsWithItsFoldersAndSauce) {
  const std::string logo = test_support::WithSauce("\x1B[1;31mlogo", "lha logo", "vhx");
  WriteFile(dir / "OLD.LZH", LhaStored({{"ART\\LOGO.ANS", logo}, {"FILE_ID.DIZ", "a pack"}}));
  const error::Result<std::vector<Member>> listing = List(dir / "OLD.LZH");
  ASSERT_TRUE(listing.ok());
  const std::vector<Member>& listed = listing.value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, "ART/LOGO.ANS");
  ASSERT_TRUE(listed[0].sauce.has_value());
  EXPECT_EQ(Text(listed[0].sauce->title), "lha logo");
  EXPECT_EQ(listed[1].path, "FILE_ID.DIZ");
  const error::Result<FirstBytes> first = ReadFirst(dir / "OLD.LZH", "ART/LOGO.ANS", 1 << 20);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().bytes, Bytes(logo));
}

TEST_F(Archives, InMemoryAsOnDisk) {
  const std::string path = Make({{"A.ANS", "a"}, {"B.ANS", "bb"}});
  const std::string zip = ReadFile(path);
  // A view into `zip`, which has to outlive each call that reads through it.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
  EXPECT_TRUE(IsArchive(bytes));
  const error::Result<std::vector<Member>> listed = List(bytes);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[1].path, "B.ANS");
  const error::Result<FirstBytes> read = ReadFirst(bytes, "B.ANS", 10);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().bytes, Bytes("bb"));
}

TEST_F(Archives, WhatIsNoArchiveIsJudgedByItsBytesNotItsName) {
  WriteFile(dir / "ART.ZIP", "\x1B[1;31mjust art");
  WriteFile(dir / "EMPTY.ZIP", "");
  WriteFile(dir / "BLANK.BIN", std::string(4000, '\0'));  // all zeros: an empty tar, to tar
  EXPECT_FALSE(IsArchive(dir / "ART.ZIP"));
  EXPECT_FALSE(IsArchive(dir / "EMPTY.ZIP"));
  EXPECT_FALSE(IsArchive(dir / "BLANK.BIN"));
  // A ZIP with no members is still one.
  WriteFile(dir / "NONE.ZIP", std::string("PK\x05\x06") + std::string(18, '\0'));
  // The signature's 4 bytes and 18 zeros are the 22-byte end record of a ZIP, its member counts
  // zero, with no comment after it.
  EXPECT_TRUE(IsArchive(dir / "NONE.ZIP"));
  EXPECT_FALSE(IsArchive(dir / "MISSING.ZIP"));
  EXPECT_EQ(Why(List(dir / "ART.ZIP")), kNotAnArchive);
  const error::Result<std::vector<Member>> missing = List(dir / "MISSING.ZIP");
  ASSERT_FALSE(missing.ok());
  // A file that cannot be opened is the host's failure, kept apart from the reader's own codes:
  // the errno comes through unchanged and the error carries the path.
  EXPECT_TRUE(HostRefused(missing.error()));
  EXPECT_EQ(HostErrno(missing.error()), ENOENT);
  EXPECT_EQ(missing.error().path, dir / "MISSING.ZIP");
  // A ZIP by its bytes, whatever it is called.
  EXPECT_TRUE(IsArchive(Make({{"A.ANS", "a"}}, "zip", "", "LOGO.ANS")));
}

TEST_F(Archives, NoMemberIsDecompressedPastItsLimit) {
  // A few KB that inflate to 8 MB.
  const std::string path = Make({{"BOMB.ANS", std::string(8 << 20, 'A')}, {"SMALL.ANS", "12345"}});
  // Makes sure the archive really is compressed; were the 8 MB merely stored, the limits below
  // would say nothing about decompression.
  ASSERT_LT(ReadFile(path).size(), 64u << 10);

  error::Result<FirstBytes> first = ReadFirst(path, "BOMB.ANS", 1 << 20);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().bytes.size(), 1u << 20);
  EXPECT_TRUE(first.value().cut);
  // A limit equal to the member's size is no cut: `cut` is set only when bytes remain beyond it.
  first = ReadFirst(path, "SMALL.ANS", 5);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().bytes, Bytes("12345"));
  EXPECT_FALSE(first.value().cut);

  // Unlike ReadFirst, which shortens the member and sets `cut`, the reader fails once its limit is
  // passed. The block is larger than the limit, so the first read stops at 1000 bytes and the next
  // gives kTooLarge.
  const error::Result<std::unique_ptr<MemberReader>> opened = reader.OpenMember(path, "BOMB.ANS", 1000);
  ASSERT_TRUE(opened.ok());
  std::vector<uint8_t> block(4096);
  const error::Result<size_t> done = opened.value()->ReadSome(block);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done.value(), 1000u);
  EXPECT_EQ(Why(opened.value()->ReadSome(block)), kTooLarge);

  // A listing looks no further than its budget: past it, no record and no more decompressing.
  const error::Result<std::vector<Member>> listing = List(path, 1 << 20);
  ASSERT_TRUE(listing.ok());
  const std::vector<Member>& listed = listing.value();
  ASSERT_EQ(listed.size(), 2u);
  // The size is the whole 8 MB although the budget is 1 MB: running out of budget costs a member
  // its record, not its size or its place in the listing.
  EXPECT_EQ(listed[0].size, 8u << 20);
  EXPECT_FALSE(listed[1].sauce.has_value());
}

TEST_F(Archives, HostileArchivesGiveTheirFaults) {
  const std::string good = ReadFile(Make({{"A.ANS", std::string(5000, 'a')}, {"B.ANS", "b"}}));
  // A ZIP keeps its directory at the end, so half the file loses it while the signature at the
  // front remains. That is why IsArchive still says yes below where List reports damage.
  WriteFile(dir / "CUT.ZIP", good.substr(0, good.size() / 2));
  WriteFile(dir / "HUGE.ZIP", test_support::WithDeclaredSize(good, 0x80000000u));
  WriteArchive(dir / "LOCKED.ZIP", {{"SECRET.ANS", "hidden"}}, "zip", "", "zip:encryption=zipcrypt", "pw");

  const error::Result<std::vector<Member>> cut = List(dir / "CUT.ZIP");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().host_errno, kDamaged);
  EXPECT_FALSE(HostRefused(cut.error()));
  // Damage is the reader's own code, so HostErrno gives 0 and the `reason` text has to say what
  // went wrong.
  EXPECT_EQ(HostErrno(cut.error()), 0);
  EXPECT_FALSE(cut.error().reason.empty());
  EXPECT_TRUE(IsArchive(dir / "CUT.ZIP"));

  const error::Result<std::vector<Member>> huge = List(dir / "HUGE.ZIP");
  ASSERT_TRUE(huge.ok());
  ASSERT_EQ(huge.value().size(), 2u);
  // The listing repeats the declared 2,147,483,648 bytes, one more than a signed 32-bit size
  // holds, though the member has only 5000.
  EXPECT_EQ(huge.value()[0].size, 0x80000000u);
  // Opening succeeds even with a declared size far over the limit of 100; the caller can compare
  // `declared_bytes` before it reads.
  const error::Result<std::unique_ptr<MemberReader>> opened = reader.OpenMember(dir / "HUGE.ZIP", "A.ANS", 100);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value()->declared_bytes, 0x80000000u);

  // Names and sizes are readable without the password, so an encrypted archive lists normally with
  // its members marked, and only reading one fails.
  const error::Result<std::vector<Member>> locked = List(dir / "LOCKED.ZIP");
  ASSERT_TRUE(locked.ok());
  ASSERT_EQ(locked.value().size(), 1u);
  EXPECT_TRUE(locked.value()[0].encrypted);
  EXPECT_EQ(Why(ReadFirst(dir / "LOCKED.ZIP", "SECRET.ANS", 100)), kEncrypted);
  // A name that is not there gives kNoMember even in a locked archive; kEncrypted is kept for a
  // member that was found.
  EXPECT_EQ(Why(ReadFirst(dir / "LOCKED.ZIP", "OTHER.ANS", 100)), kNoMember);
}

}  // namespace
}  // namespace archive_reader
