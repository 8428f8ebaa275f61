/*
 * Packs an entry's time into the bytes of two ZIP extra fields and decides which names get the
 * UTF-8 flag. Both field builders start from a zero-filled string of full size, so bytes they
 * don't set stay zero.
 */
#include "packager/zip_pack.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace zip_pack {
namespace {

// Overwrites in place and never grows `out`, which must already hold at + bytes; 0x1234 in two
// bytes becomes 34 12.
void PutLittleEndian(std::string& out, size_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

int64_t Seconds(int64_t time_ns) { return time_ns / 1'000'000'000; }

bool FlagsUtf8(std::string_view name) {
  return utf8::IsValid(name) &&
         std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string NtfsTimes(int64_t time_ns) {
  std::string field(kNtfsTimesBytes, '\0');
  PutLittleEndian(field, kNtfsTagOffset, kNtfsTimesTag, 2);
  PutLittleEndian(field, kNtfsTagSizeOffset, kNtfsTimesTagBytes, 2);
  // One second after 1970 adds 10,000,000 ticks to the offset.
  const auto ticks = static_cast<uint64_t>(kNtfsEpochOffset + time_ns / 100);
  for (const size_t at : {kNtfsModifiedOffset, kNtfsAccessedOffset, kNtfsCreatedOffset}) {
    PutLittleEndian(field, at, ticks, 8);
  }
  return field;
}

std::string Timestamp(int64_t time_ns) {
  std::string field(kTimestampBytes, '\0');
  field[kTimestampFlagsOffset] = static_cast<char>(kTimestampModified);
  PutLittleEndian(field, kTimestampModifiedOffset, static_cast<uint32_t>(Seconds(time_ns)), 4);
  return field;
}

}  // namespace zip_pack
