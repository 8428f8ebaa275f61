/*
 * Checks how a SAUCE record is found at the end of a file, how its fields are decoded and how a
 * new one is written. The tests build a file in memory, read it with ReadSauce or ReadSauceRecord,
 * and pass the record to the functions that interpret it. ReadSauce also returns the raw comment
 * area, while CommentLines splits the block into lines and needs both the bytes and a record read
 * before. The last test goes the other way and reads back a record made by BinaryTextRecord.
 */
#include "picture/sauce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "support/sauce_files.hpp"

namespace sauce {
namespace {

using test_support::SauceRecordBytes;

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Keeps padding and zero bytes, unlike FieldText, so a comparison through it covers the whole
// field.
std::string Text(std::span<const uint8_t> field) { return {reinterpret_cast<const char*>(field.data()), field.size()}; }

// The comment area has a fixed size, so a file without comments shows as zeros and not as an empty
// container.
bool AllZero(const SauceComments& c) {
  return std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 0; });
}

TEST(Sauce, WhichFilesHaveARecord) {
  const std::string record = SauceRecordBytes("title", "author");
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
  };
  // The identifier is looked for exactly 128 bytes before the end and compared with case. One byte
  // after the record is therefore enough to hide it, and 127 bytes are too few.
  const Case cases[] = {
      {"empty", "", false},
      {"shorter than a record", record.substr(0, 127), false},
      {"exactly one record", record, true},
      {"art, then the record", std::string(5000, 'x') + record, true},
      {"lower-case identifier", SauceRecordBytes("t", "a", 0, ' ', "sauce"), false},
      {"one letter in another case", SauceRecordBytes("t", "a", 0, ' ', "SAUCe"), false},
      {"one byte off", SauceRecordBytes("t", "a", 0, ' ', "SAUCF"), false},
      {"the record, then one byte more", record + "x", false},
  };
  for (const Case& c : cases) {
    const std::optional<Sauce> found = ReadSauce(Bytes(c.bytes));
    EXPECT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      EXPECT_EQ(Text(found->record.title).substr(0, 5), "title") << c.what;
    }
  }
}

TEST(Sauce, CommentBlockIsReadFromItsStartAtMost645Bytes) {
  // Longer than the 16453 bytes that 255 comment lines and the record would take, so even that
  // claim starts inside the file.
  const std::string art(20000, 'a');
  auto block = [](int lines) {
    std::string b = "COMNT";
    // Each line has its own letter, so text taken from the wrong line shows.
    for (int i = 0; i < lines; ++i) b += std::string(64, static_cast<char>('A' + i % 26));
    return b;
  };
  auto comments = [](const std::string& file) {
    // A missing record is reported without stopping the test, and the zeros returned in its place
    // let the other checks run.
    const std::optional<Sauce> found = ReadSauce(Bytes(file));
    EXPECT_TRUE(found.has_value());
    return found ? found->comments : SauceComments{};
  };

  EXPECT_TRUE(AllZero(comments(art + SauceRecordBytes("t", "a", 0))));

  // Ten lines are 5 + 10 * 64 = 645 bytes, which fill the comment area exactly and leave no room
  // for any of the record.
  const std::string ten = block(10) + SauceRecordBytes("t", "a", 10);
  EXPECT_EQ(Text(comments(art + ten)), ten.substr(0, 645));

  // Three lines: 197 bytes of block and the 128 of the trailer itself, the rest left zero.
  const std::string three = block(3) + SauceRecordBytes("t", "a", 3);
  EXPECT_EQ(Text(comments(art + three)), three + std::string(645 - 325, '\0'));

  // 255 lines claimed: 645 bytes from 16453 before the end, whatever lies there.
  EXPECT_EQ(Text(comments(art + SauceRecordBytes("t", "a", 255))), std::string(645, 'a'));

  // A block that would start before the file does: the record still counts.
  const std::optional<Sauce> short_file = ReadSauce(Bytes("art" + SauceRecordBytes("title", "a", 255)));
  // Three bytes of art and the record are far less than the claimed block needs. That costs the
  // comments only, not the record.
  ASSERT_TRUE(short_file);
  EXPECT_TRUE(AllZero(short_file->comments));
  EXPECT_EQ(Text(short_file->record.title).substr(0, 5), "title");
}

TEST(Sauce, ATailTooShortForTheBlockStillHasTheRecord) {
  const std::string file = std::string(100, 'a') + "COMNT" + std::string(64, 'c') + SauceRecordBytes("t", "a", 1);
  // A caller may pass just the end of a file. These 128 bytes hold the record, but the comment
  // line it claims lies before them, so the area stays zero.
  const std::optional<Sauce> last_128 = ReadSauce(Bytes(file).last(kRecordBytes));
  ASSERT_TRUE(last_128);
  EXPECT_TRUE(AllZero(last_128->comments));
  // For one line the distance is 128 + 5 + 64 = 197 bytes from the end, the shortest tail that
  // holds the whole block.
  const std::optional<Sauce> enough = ReadSauce(Bytes(file).last(CommentBlockDistance(1)));
  ASSERT_TRUE(enough);
  EXPECT_EQ(Text(enough->comments).substr(0, 69), "COMNT" + std::string(64, 'c'));
}

// A record of the given type, as a file would end with it.
SauceRecord Record(uint8_t data_type, uint8_t file_type, uint16_t tinfo1 = 0, uint8_t flags = 0,
                   std::string_view font = "") {
  const std::string bytes =
      test_support::TypedRecord(SauceRecordBytes("title", "author"), data_type, file_type, tinfo1, flags, font);
  // Relies on the bytes built above holding a complete record; the result is not tested for being
  // empty.
  return *ReadSauceRecord(Bytes(bytes));
}

TEST(SauceFields, TypeNamesAndWhatTheTypeInformationHolds) {
  struct Case {
    uint8_t data_type, file_type;
    std::string_view data_name, file_name, tinfo1, tinfo2, tinfo3;
    bool flags;
  };
  // Type numbers outside the tables give empty text and not an error. BinaryText has no file type
  // name because that byte holds its width. Among these rows only ASCII, ANSi, ANSiMation and
  // BinaryText have flags, and a fourth type information index, 3, has no meaning for any of them.
  const Case cases[] = {
      {0, 0, "None", "", "", "", "", false},
      {1, 0, "Character", "ASCII", "width", "lines", "", true},
      {1, 1, "Character", "ANSi", "width", "lines", "", true},
      {1, 2, "Character", "ANSiMation", "width", "lines", "", true},
      {1, 3, "Character", "RIP script", "pixel width", "pixel height", "colours", false},
      {1, 4, "Character", "PCBoard", "width", "lines", "", false},
      {1, 6, "Character", "HTML", "", "", "", false},
      {1, 8, "Character", "TundraDraw", "width", "lines", "", false},
      {1, 9, "Character", "", "", "", "", false},
      {2, 10, "Bitmap", "PNG", "pixel width", "pixel height", "pixel depth", false},
      {3, 3, "Vector", "3DS", "", "", "", false},
      {4, 16, "Audio", "SMP8", "sample rate", "", "", false},
      {4, 24, "Audio", "IT", "", "", "", false},
      {5, 80, "BinaryText", "", "", "", "", true},
      {6, 0, "XBin", "", "width", "lines", "", false},
      {7, 6, "Archive", "RAR", "", "", "", false},
      {8, 0, "Executable", "", "", "", "", false},
      {9, 0, "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.data_type) + "/" + std::to_string(c.file_type);
    EXPECT_EQ(DataTypeName(c.data_type), c.data_name) << what;
    EXPECT_EQ(FileTypeName(c.data_type, c.file_type), c.file_name) << what;
    EXPECT_EQ(TypeInfoMeaning(c.data_type, c.file_type, 0), c.tinfo1) << what;
    EXPECT_EQ(TypeInfoMeaning(c.data_type, c.file_type, 1), c.tinfo2) << what;
    EXPECT_EQ(TypeInfoMeaning(c.data_type, c.file_type, 2), c.tinfo3) << what;
    EXPECT_EQ(TypeInfoMeaning(c.data_type, c.file_type, 3), "") << what;
    EXPECT_EQ(HasFlags(c.data_type, c.file_type), c.flags) << what;
  }
}

TEST(SauceFields, FlagBits) {
  struct Case {
    uint8_t flags;
    bool ice;
    LetterSpacing spacing;
    Aspect aspect;
  };
  // Bit 0 is iCE, bits 1 and 2 the letter spacing, bits 3 and 4 the aspect. Both bits of a pair
  // set together make an invalid value, not a mix of the two. 13h is 10h + 02h + 01h: square,
  // eight dots and iCE.
  const Case cases[] = {
      {0x00, false, LetterSpacing::kNone, Aspect::kNone},
      {0x01, true, LetterSpacing::kNone, Aspect::kNone},
      {0x02, false, LetterSpacing::kEight, Aspect::kNone},
      {0x04, false, LetterSpacing::kNine, Aspect::kNone},
      {0x06, false, LetterSpacing::kInvalid, Aspect::kNone},
      {0x08, false, LetterSpacing::kNone, Aspect::kStretched},
      {0x10, false, LetterSpacing::kNone, Aspect::kSquare},
      {0x18, false, LetterSpacing::kNone, Aspect::kInvalid},
      {0x13, true, LetterSpacing::kEight, Aspect::kSquare},
      {0xE0, false, LetterSpacing::kNone, Aspect::kNone},  // bits 5-7 are not used
  };
  for (const Case& c : cases) {
    const Flags f = DecodeFlags(c.flags);
    // The conversion to int makes a failure print the flags as a number; a uint8_t would print as
    // a character.
    EXPECT_EQ(f.ice_colours, c.ice) << int{c.flags};
    EXPECT_EQ(f.letter_spacing, c.spacing) << int{c.flags};
    EXPECT_EQ(f.aspect, c.aspect) << int{c.flags};
  }
}

TEST(SauceFields, DatesAndPaddedText) {
  auto date = [](std::string_view text) {
    // The texts passed in have to fit the field's eight bytes, since the copy does not check.
    std::array<uint8_t, kDateBytes> d{};
    std::copy(text.begin(), text.end(), d.begin());
    return DecodeDate(d);
  };
  const std::optional<Date> d = date("19980815");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->year, 1998);
  EXPECT_EQ(d->month, 8);
  EXPECT_EQ(d->day, 15);
  // In turn: blanks, a space in place of a digit, month 13, day 0, day 32, and dashes. A failed
  // part rejects the whole date.
  for (const char* bad : {"        ", "1998081 ", "19981315", "19980800", "19980132", "1998-8-1"}) {
    EXPECT_FALSE(date(bad)) << bad;
  }

  struct Case {
    std::string field;
    std::string text;
  };
  // Spaces and zero bytes are dropped from the end only, a zero between letters becomes a space,
  // and leading spaces stay. The lengths are given so that the literals keep their zeros.
  const Case cases[] = {
      {"title      ", "title"},
      {std::string("title\0\0\0", 8), "title"},
      {std::string("a\0b  \0 ", 8), "a b"},
      {"  lead", "  lead"},
      {"      ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldText(Bytes(c.field)), c.text) << c.field;
}

TEST(SauceFields, WhatAnHonouringReaderTakes) {
  struct Case {
    const char* what;
    SauceRecord record;
    std::optional<uint16_t> text_columns, binary_columns;
    bool flags;
    std::string font;
  };
  // A text width counts from 1 to 999, and anything else is as good as none. BinaryText stores
  // half its width in the file type, so 80 means 160, 255 means 510 and 0 means none. Types
  // without flags give no font name either, even when the field is filled. A name of 22 bytes
  // fills its field and has no terminator, so it must be read by length.
  const Case cases[] = {
      {"ANSi of 132", Record(1, 1, 132, 0x01, "IBM VGA"), 132, std::nullopt, true, "IBM VGA"},
      {"ASCII of 1", Record(1, 0, 1), 1, std::nullopt, true, ""},
      {"ANSi of 999", Record(1, 1, 999), 999, std::nullopt, true, ""},
      {"ANSi of 0", Record(1, 1, 0), std::nullopt, std::nullopt, true, ""},
      {"ANSi of 1000", Record(1, 1, 1000), std::nullopt, std::nullopt, true, ""},
      {"PCBoard's width is not a text width", Record(1, 4, 132, 0x01, "IBM EGA"), std::nullopt, std::nullopt, false,
       ""},
      {"BinaryText of 160", Record(5, 80, 0, 0x01, "IBM VGA50  "), std::nullopt, 160, true, "IBM VGA50"},
      {"BinaryText of 510", Record(5, 255), std::nullopt, 510, true, ""},
      {"BinaryText without a width", Record(5, 0), std::nullopt, std::nullopt, true, ""},
      {"a font name of 22 bytes", Record(1, 1, 80, 0, "abcdefghijklmnopqrstuv"), 80, std::nullopt, true,
       "abcdefghijklmnopqrstuv"},
      {"a bitmap", Record(2, 0, 640, 0x01, "IBM VGA"), std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextColumns(c.record), c.text_columns) << c.what;
    EXPECT_EQ(BinaryTextColumns(c.record), c.binary_columns) << c.what;
    EXPECT_EQ(HonouredFlags(c.record).has_value(), c.flags) << c.what;
    EXPECT_EQ(FontName(c.record), c.font) << c.what;
  }

  struct FontCase {
    std::string_view name;
    std::optional<RomFont> font;
  };
  // A font is a glyph height and a code page: VGA is 16, VGA50 is 8, EGA is 14, and the page is
  // 437 unless named. Not every pair exists: 866 is there at 16 lines but not at 8. Names are
  // matched with case, and one that is not known gives no font instead of the default.
  const FontCase fonts[] = {
      {"", RomFont{16, 437}},
      {"IBM VGA", RomFont{16, 437}},
      {"IBM VGA 437", RomFont{16, 437}},
      {"IBM VGA50", RomFont{8, 437}},
      {"IBM VGA50 437", RomFont{8, 437}},
      {"IBM EGA", RomFont{14, 437}},
      {"IBM EGA 437", RomFont{14, 437}},
      {"IBM VGA 850", RomFont{16, 850}},
      {"IBM VGA 866", RomFont{16, 866}},
      {"IBM VGA50 857", RomFont{8, 857}},
      {"IBM EGA 865", RomFont{14, 865}},
      {"IBM VGA50 866", std::nullopt},
      {"IBM VGA 852", std::nullopt},
      {"Amiga Topaz 1", std::nullopt},
      {"ibm vga", std::nullopt},
  };
  for (const FontCase& f : fonts) EXPECT_EQ(ChooseFont(f.name), f.font) << f.name;
}

TEST(SauceFields, CommentLinesNeedTheirIdentifier) {
  // Two different lines show their order. Below, the text after 1Ah is a literal of its own
  // because C is a hexadecimal digit and would join the escape.
  const std::string lines = std::string(64, 'x') + std::string(64, 'y');
  // clang-format off
  const std::string file = "art\x1A" "COMNT" + lines + SauceRecordBytes("t", "a", 2);
  // clang-format on
  const SauceRecord record = *ReadSauceRecord(Bytes(file));
  EXPECT_EQ(CommentLines(Bytes(file), record), (std::vector<std::string>{std::string(64, 'x'), std::string(64, 'y')}));

  // clang-format off
  const std::string no_id = "art\x1A" "CXMNT" + lines + SauceRecordBytes("t", "a", 2);
  // clang-format on
  EXPECT_TRUE(CommentLines(Bytes(no_id), *ReadSauceRecord(Bytes(no_id))).empty());
  // Two lines need 128 + 5 + 128 = 261 bytes from the end, so with 200 the block cannot be reached
  // and no lines come back.
  EXPECT_TRUE(CommentLines(Bytes(file).last(200), record).empty());
  // The block is there, but this record claims no lines, and the record decides.
  EXPECT_TRUE(CommentLines(Bytes(file), *ReadSauceRecord(Bytes(SauceRecordBytes("t", "a")))).empty());
}

TEST(SauceFields, BinaryTextRecordReadsBack) {
  const SauceRecord source = Record(1, 1, 132, 0x00, "IBM VGA");
  const SauceRecord made = BinaryTextRecord(160, 64000, source, "20261224");
  // The struct is read as the bytes it would have in a file, so this also checks that its layout
  // is that of a record.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(&made), sizeof made);
  const std::optional<SauceRecord> back = ReadSauceRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(Text(back->version), "00");
  EXPECT_EQ(FieldText(back->title), "title");
  EXPECT_EQ(FieldText(back->author), "author");
  // The source's own date is kept; the date passed in is for a record made without a source, as
  // below.
  EXPECT_EQ(Text(back->date), "19980815");
  EXPECT_EQ(FileSize(*back), 64000u);
  EXPECT_EQ(BinaryTextColumns(*back), 160);
  ASSERT_TRUE(HonouredFlags(*back));
  // The source has its flags at zero, so iCE is set by BinaryTextRecord itself and is not copied.
  EXPECT_TRUE(HonouredFlags(*back)->ice_colours);
  EXPECT_EQ(back->comments, 0);

  const SauceRecord bare = BinaryTextRecord(80, 160, std::nullopt, "20261224");
  EXPECT_EQ(Text(bare.date), "20261224");
  // Compared with the padding, since a field with nothing to hold must be filled with spaces and
  // not zeros.
  EXPECT_EQ(Text(bare.title), std::string(35, ' '));
  EXPECT_EQ(Text(bare.group), std::string(20, ' '));
  EXPECT_EQ(FontName(bare), "");
}

}  // namespace
}  // namespace sauce
