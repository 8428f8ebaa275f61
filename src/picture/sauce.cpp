/*
 * Finds a SAUCE record in the last bytes of a file and turns its raw fields into numbers, names
 * and text. ReadSauceRecord copies the trailer out unchanged; the decoders then take that record,
 * or just its type bytes, and keep no state between calls. HasFlags decides for FontName,
 * HonouredFlags and Describe whether the flags and the font name count. CommentLines needs the
 * same tail as the record came from, because it measures the block's place back from the tail's
 * end. BinaryTextRecord goes the other way and builds a record from a width and a size.
 */
#include "picture/sauce.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sauce {
namespace {

struct TypeNames {
  std::string_view data_type;
  // The lists differ in length and may be empty, so an index must be checked against this type's
  // own list.
  std::vector<std::string_view> file_types;
};

// By data type number; a file type is its place in the list.
const std::array<TypeNames, 9>& Types() {
  // Built at the first call and kept. The names are views of string literals, so what DataTypeName
  // and FileTypeName return stays valid for the whole run.
  static const std::array<TypeNames, 9> types = {{
      {"None", {}},
      {"Character", {"ASCII", "ANSi", "ANSiMation", "RIP script", "PCBoard", "Avatar", "HTML", "Source", "TundraDraw"}},
      {"Bitmap", {"GIF", "PCX", "LBM/IFF", "TGA", "FLI", "FLC", "BMP", "GL", "DL", "WPG", "PNG", "JPG", "MPG", "AVI"}},
      {"Vector", {"DXF", "DWG", "WPG", "3DS"}},
      {"Audio",
       {"MOD",  "669", "STM", "S3M",  "MTM",   "FAR",   "ULT",    "AMF",    "DMF",     "OKT", "ROL", "CMF", "MID",
        "SADT", "VOC", "WAV", "SMP8", "SMP8S", "SMP16", "SMP16S", "PATCH8", "PATCH16", "XM",  "HSC", "IT"}},
      {"BinaryText", {}},
      {"XBin", {}},
      {"Archive", {"ZIP", "ARJ", "LZH", "ARC", "TAR", "ZOO", "RAR", "UC2", "PAK", "SQZ"}},
      {"Executable", {}},
  }};
  return types;
}

// This and kAvatar are places in the "Character" list above; kBitmap and kAudio are places in the
// outer table. They must move with it.
constexpr uint8_t kRipScript = 3;
constexpr uint8_t kAvatar = 5;
constexpr uint8_t kBitmap = 2;
constexpr uint8_t kAudio = 4;
// Counted from 0 in the "Audio" list: MOD is 0, WAV 15, SMP8 16 and SMP16S 19.
constexpr uint8_t kFirstSample = 16;  // SMP8 to SMP16S carry their sample rate
constexpr uint8_t kLastSample = 19;

bool IsText(uint8_t data_type, uint8_t file_type) {
  return data_type == data_type::kCharacter &&
         (file_type == character_type::kAscii || file_type == character_type::kAnsi ||
          file_type == character_type::kAnsiMation);
}

std::string_view Trimmed(std::string_view s) {
  // The length 2 is needed: without it the view would end at the zero and only blanks would be
  // trimmed.
  const size_t end = s.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

void CopyPadded(std::span<uint8_t> to, std::span<const uint8_t> from) {
  // Blanks go in first, so a short or empty source leaves the rest of the field padded; a long one
  // is cut at the field's end.
  std::fill(to.begin(), to.end(), uint8_t{' '});
  std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

}  // namespace

std::optional<SauceRecord> ReadSauceRecord(std::span<const uint8_t> tail) {
  // Must come before last(), which may not be asked for more bytes than the span has.
  if (tail.size() < kRecordBytes) return std::nullopt;
  const std::span<const uint8_t> trailer = tail.last(kRecordBytes);
  if (std::memcmp(trailer.data(), kId.data(), kId.size()) != 0) return std::nullopt;
  SauceRecord record;
  // A plain copy works because the record has only byte members and its offsets and size are
  // asserted. It also leaves the caller free to drop the tail.
  std::memcpy(&record, trailer.data(), kRecordBytes);
  return record;
}

std::optional<Sauce> ReadSauce(std::span<const uint8_t> tail) {
  const std::optional<SauceRecord> record = ReadSauceRecord(tail);
  if (!record) return std::nullopt;
  Sauce found;
  found.record = *record;
  const uint64_t distance = CommentBlockDistance(found.record.comments);
  // Comparing the distance first keeps the subtraction below from wrapping. When the block starts
  // before the tail does, the comments stay zero and the record is still returned.
  if (found.record.comments != 0 && distance <= tail.size()) {
    const size_t start = tail.size() - static_cast<size_t>(distance);
    // Limits the copy to both the tail and the array. With 2 lines the distance is 2 * 64 + 5 +
    // 128 = 261, all that is left of the tail; with 20 lines it is 1413, and 645 bytes are taken.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(distance, kCommentBytes));
    std::memcpy(found.comments.data(), tail.data() + start, length);
  }
  return found;
}

std::vector<std::string> CommentLines(std::span<const uint8_t> tail, const SauceRecord& record) {
  const uint64_t distance = CommentBlockDistance(record.comments);
  // A count of 0 means no block, even if "COMNT" happens to stand ahead of the record.
  if (record.comments == 0 || distance > tail.size()) return {};
  const uint8_t* block = tail.data() + (tail.size() - distance);
  if (std::memcmp(block, kCommentId.data(), kCommentIdBytes) != 0) return {};
  std::vector<std::string> lines;
  for (size_t i = 0; i < record.comments; ++i) {
    const auto* line = reinterpret_cast<const char*>(block + kCommentIdBytes + i * kCommentLineBytes);
    // The length is given because a line may hold zeros and need not end in one.
    lines.emplace_back(line, kCommentLineBytes);
  }
  return lines;
}

std::string FieldText(std::span<const uint8_t> field) {
  // Trimming comes first, so zeros used as padding vanish and only those between characters turn
  // into blanks: "AB", zero, "C", zero gives "AB C".
  std::string text(Trimmed({reinterpret_cast<const char*>(field.data()), field.size()}));
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

uint16_t TypeInfo(const SauceRecord& record, size_t index) {
  // Low byte first: 50h, 00h is 80. The index is not checked and must be 0 to 3, or the read
  // leaves the array.
  return static_cast<uint16_t>(record.type_info[2 * index] | record.type_info[2 * index + 1] << 8);
}

uint32_t FileSize(const SauceRecord& record) {
  const auto& b = record.file_size;
  // Each byte is widened before its shift; as an int, a top byte of 80h or more would land in the
  // sign bit.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Checks the characters before doing any arithmetic, so a blank or zero-filled date gives nothing.
// "19960401" becomes 1996, 4, 1. The day is not compared with the month's length: "19960231" is
// accepted.
std::optional<Date> DecodeDate(std::span<const uint8_t, kDateBytes> date) {
  int digits[kDateBytes];
  for (size_t i = 0; i < kDateBytes; ++i) {
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
    digits[i] = date[i] - '0';
  }
  const Date d{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
               digits[6] * 10 + digits[7]};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
  return d;
}

std::string DateText(const SauceRecord& record) {
  const std::optional<Date> d = DecodeDate(record.date);
  // A date that does not decode is shown as it stands, so a damaged one stays visible and a blank
  // one gives an empty string.
  if (!d) return FieldText(record.date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d->year, d->month, d->day);
  return text;
}

std::string_view DataTypeName(uint8_t data_type) {
  // The number is a raw byte of the file and can be up to 255, hence the test before the lookup.
  return data_type < Types().size() ? Types()[data_type].data_type : std::string_view{};
}

std::string_view FileTypeName(uint8_t data_type, uint8_t file_type) {
  if (data_type >= Types().size()) return {};
  const std::vector<std::string_view>& names = Types()[data_type].file_types;
  // For BinaryText and XBin the list is empty, so this gives an empty name for whatever file type
  // they carry.
  return file_type < names.size() ? names[file_type] : std::string_view{};
}

std::string_view TypeInfoMeaning(uint8_t data_type, uint8_t file_type, size_t index) {
  static constexpr std::array<std::string_view, 4> kText = {"width", "lines", "", ""};
  static constexpr std::array<std::string_view, 4> kRip = {"pixel width", "pixel height", "colours", ""};
  static constexpr std::array<std::string_view, 4> kBitmapInfo = {"pixel width", "pixel height", "pixel depth", ""};
  static constexpr std::array<std::string_view, 4> kSample = {"sample rate", "", "", ""};
  // Guards the four-element arrays below, which are indexed without a further check.
  if (index >= 4) return {};
  switch (data_type) {
    case data_type::kCharacter:
      if (IsText(data_type, file_type) || file_type == character_type::kPcBoard || file_type == kAvatar ||
          file_type == character_type::kTundraDraw) {
        return kText[index];
      }
      // The remaining character types, HTML and Source among them, give no meaning to the numbers.
      return file_type == kRipScript ? kRip[index] : std::string_view{};
    case kBitmap: return kBitmapInfo[index];
    case kAudio: return file_type >= kFirstSample && file_type <= kLastSample ? kSample[index] : std::string_view{};
    case data_type::kXBin: return kText[index];
    default: return {};
  }
}

bool HasFlags(uint8_t data_type, uint8_t file_type) {
  // Narrower than the types with a width in TypeInfoMeaning: PCBoard, Avatar and TundraDraw have a
  // width and lines but no flags or font name here.
  return IsText(data_type, file_type) || data_type == data_type::kBinaryText;
}

Flags DecodeFlags(uint8_t flags) {
  // Each two-bit field gives 0 to 3, and the enums list four values in that order, so the casts
  // hit a named one. For 0Bh: bit 0 is set, so iCE colours; bits 1-2 are 1, eight pixels; bits 3-4
  // are 1, stretched.
  return {(flags & flag::kIceColours) != 0, static_cast<LetterSpacing>((flags >> flag::kLetterSpacingShift) & 3),
          static_cast<Aspect>((flags >> flag::kAspectShift) & 3)};
}

std::string_view LetterSpacingText(LetterSpacing spacing) {
  switch (spacing) {
    case LetterSpacing::kNone: return "none given";
    case LetterSpacing::kEight: return "8 pixels";
    case LetterSpacing::kNine: return "9 pixels";
    case LetterSpacing::kInvalid: break;
  }
  // Reached for kInvalid and for a value cast from outside the enum.
  return "invalid";
}

std::string_view AspectText(Aspect aspect) {
  switch (aspect) {
    case Aspect::kNone: return "none given";
    case Aspect::kStretched: return "stretched as a CRT shows it";
    case Aspect::kSquare: return "square pixels";
    case Aspect::kInvalid: break;
  }
  return "invalid";
}

std::string FontName(const SauceRecord& record) {
  if (!HasFlags(record.data_type, record.file_type)) return {};
  const auto* text = reinterpret_cast<const char*>(record.type_info_text.data());
  // The search for a zero is bounded, since a name of 22 bytes fills the field with no zero after
  // it. Unlike FieldText, what follows the first zero is dropped, not shown.
  const std::string_view name(text, strnlen(text, kTypeInfoTextBytes));
  const size_t end = name.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1));
}

namespace {

// "IBM VGA" is 8x16, "IBM VGA50" 8x8 and "IBM EGA" 8x14, code page 437 unless a number follows.
constexpr NamedFont kNamedFonts[] = {
    {"IBM VGA", {16, 437}},      {"IBM VGA 437", {16, 437}}, {"IBM VGA50", {8, 437}},     {"IBM VGA50 437", {8, 437}},
    {"IBM EGA", {14, 437}},      {"IBM EGA 437", {14, 437}}, {"IBM VGA 850", {16, 850}},  {"IBM VGA 857", {16, 857}},
    {"IBM VGA 865", {16, 865}},  {"IBM VGA 866", {16, 866}}, {"IBM VGA50 850", {8, 850}}, {"IBM VGA50 857", {8, 857}},
    {"IBM VGA50 865", {8, 865}}, {"IBM EGA 850", {14, 850}}, {"IBM EGA 857", {14, 857}},  {"IBM EGA 865", {14, 865}},
};

}  // namespace

std::span<const NamedFont> NamedFonts() { return kNamedFonts; }

// The match is exact, case included. An empty name gets the default font, while an unknown one
// gives nothing, so the caller can tell the two apart.
std::optional<RomFont> ChooseFont(std::string_view font_name) {
  if (font_name.empty()) return kDefaultFont;
  for (const NamedFont& named : kNamedFonts) {
    if (named.name == font_name) return named.font;
  }
  return std::nullopt;
}

std::optional<uint16_t> TextColumns(const SauceRecord& record) {
  const uint16_t columns = TypeInfo(record, 0);
  // A width of 0 or of 1000 and more counts as not given. PCBoard and TundraDraw records give
  // nothing here, though their first number is a width.
  if (!IsText(record.data_type, record.file_type) || columns < 1 || columns > kMaxTextColumns) return std::nullopt;
  return columns;
}

std::optional<uint16_t> BinaryTextColumns(const SauceRecord& record) {
  // Zero would mean a picture without columns, so it is no width. The others run from 1, for 2
  // columns, to 255, for 510.
  if (record.data_type != data_type::kBinaryText || record.file_type == 0) return std::nullopt;
  return static_cast<uint16_t>(record.file_type * 2);
}

std::optional<Flags> HonouredFlags(const SauceRecord& record) {
  // Nothing, rather than flags of zero, tells "this type has no flags" from "flags given, all
  // off".
  if (!HasFlags(record.data_type, record.file_type)) return std::nullopt;
  return DecodeFlags(record.flags);
}

std::vector<Line> Describe(const SauceRecord& r, const std::vector<std::string>& comment_lines) {
  std::vector<Line> lines;
  auto line = [&lines](std::string key, std::string value) { lines.push_back({std::move(key), std::move(value)}); };
  line("version", FieldText(r.version));
  line("title", FieldText(r.title));
  line("author", FieldText(r.author));
  line("group", FieldText(r.group));
  line("date", DateText(r));
  line("file size", std::to_string(FileSize(r)));
  const std::string_view data_name = DataTypeName(r.data_type);
  line("data type", std::to_string(r.data_type) + (data_name.empty() ? "" : " " + std::string(data_name)));
  std::string file_type = std::to_string(r.file_type);
  // The BinaryText width takes the place of a type name: file type 80 reads "80 (width 160)",
  // where an ANSi record reads "1 ANSi".
  if (const std::optional<uint16_t> width = BinaryTextColumns(r)) {
    file_type += " (width " + std::to_string(*width) + ")";
  } else if (const std::string_view name = FileTypeName(r.data_type, r.file_type); !name.empty()) {
    file_type += " " + std::string(name);
  }
  line("file type", file_type);
  for (size_t i = 0; i < 4; ++i) {
    const std::string_view meaning = TypeInfoMeaning(r.data_type, r.file_type, i);
    line("tinfo" + std::to_string(i + 1),
         std::to_string(TypeInfo(r, i)) + (meaning.empty() ? "" : " (" + std::string(meaning) + ")"));
  }
  if (const std::optional<Flags> f = HonouredFlags(r)) {
    line("flags", std::to_string(r.flags) + " (" + (f->ice_colours ? "iCE colours" : "blinking") + ", letter spacing " +
                      std::string(LetterSpacingText(f->letter_spacing)) + ", aspect " +
                      std::string(AspectText(f->aspect)) + ")");
    // The same test governs flags and font name, so here the text field is a font name; in the
    // other branch it is shown as plain text.
    line("font", FontName(r));
  } else {
    line("flags", std::to_string(r.flags) + " (not used by this type)");
    line("tinfos", FieldText(r.type_info_text));
  }
  // The count as the record states it. It can be above zero with no comment lines after it, when
  // CommentLines found no block.
  line("comments", std::to_string(r.comments));
  for (const std::string& comment : comment_lines) {
    line("comment", FieldText({reinterpret_cast<const uint8_t*>(comment.data()), comment.size()}));
  }
  return lines;
}

SauceRecord BinaryTextRecord(uint16_t columns, uint32_t file_size, const std::optional<SauceRecord>& source,
                             std::string_view date) {
  // Zeroing leaves the type information, the comment count and the font name empty. Comments of
  // `source` are therefore not announced in the new record.
  SauceRecord r{};
  std::copy(kId.begin(), kId.end(), r.id.begin());
  std::copy(kVersion.begin(), kVersion.end(), r.version.begin());
  if (source) {
    r.title = source->title;
    r.author = source->author;
    r.group = source->group;
    // Taken over as it is, even if it is no calendar date; the `date` argument is then unused.
    r.date = source->date;
  } else {
    r.title.fill(' ');
    r.author.fill(' ');
    r.group.fill(' ');
    CopyPadded(r.date, {reinterpret_cast<const uint8_t*>(date.data()), date.size()});
  }
  // Lowest byte first: 4000 is 0FA0h and is stored as A0h, 0Fh, 0, 0.
  for (size_t i = 0; i < r.file_size.size(); ++i) r.file_size[i] = static_cast<uint8_t>(file_size >> (8 * i));
  r.data_type = data_type::kBinaryText;
  // The inverse of BinaryTextColumns: 160 columns are stored as 80. The caller must keep to even
  // widths up to 510, as 512 would wrap to 0 in the byte.
  r.file_type = static_cast<uint8_t>(columns / 2);
  r.flags = flag::kIceColours;
  return r;
}

}  // namespace sauce
