/*
 * Puts a form over the text screen to edit one file's SAUCE record, or to set the author, group
 * and date of many files at once. Run loops over Draw and a key, and an item number decides
 * whether Enter edits a field, saves or leaves. Edits stay in the form's fields and comments until
 * a save lays them over the record the file had, so what was not edited is carried over. Save and
 * Remove answer whether the form may close; after a failure it stays open with the reason on its
 * message row. The screen is copied before the first drawing and put back at the end.
 */
#include "sauce_editor/sauce_editor.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "console/key_codes.hpp"
#include "console/line_editor.hpp"
#include "console/menu_cursor.hpp"
#include "console/sauce_file.hpp"
#include "console/text_console.hpp"
#include "picture/sauce.hpp"
#include "picture/sauce_writer.hpp"
#include "text/text.hpp"

namespace sauce_editor {
namespace {

using text_console::PutCells;

// The columns between the two sides of the frame: 76 - 2 = 74, which are screen columns 4 to 77.
constexpr int kInner = kPanelWidth - 2;
constexpr int kMarkerColumn = kPanelColumn + 1;
constexpr int kKeyColumn = kPanelColumn + 3;
constexpr size_t kKeyColumns = 16;
constexpr int kValueColumn = kKeyColumn + static_cast<int>(kKeyColumns);
constexpr int kFirstRow = kPanelRow + 1;
constexpr int kBottomRow = kPanelLastRow;
constexpr int kMessageRow = kBottomRow - 1;
constexpr int kLeaveRow = kMessageRow - 1;
// Rows are counted up from the bottom border: border 24, message 23, leave 22, save 21. Fields and
// comments share rows 3 to 20.
constexpr int kSaveRow = kLeaveRow - 1;
constexpr uint8_t kMarkerOn = 0x0F;
constexpr uint8_t kMarkerOff = 0x08;
constexpr uint8_t kHelp = 0x08;
constexpr uint8_t kEditAttribute = 0x07;
constexpr size_t kWidthDigits = 3;

// Tells Edited which part of the record a field goes to. kTime has no place in the record: Touch
// reads it instead.
enum class Kind : uint8_t { kTitle, kAuthor, kGroup, kDate, kWidth, kIce, kSpacing, kAspect, kFont, kTime };

// A line of the form: a text the line editor edits, or a choice among `options` that Enter steps through.
struct Field {
  Kind kind;
  std::string key;
  size_t width = 0;  // for a text
  std::string text;
  std::vector<std::string> options;
  size_t option = 0;
  // Set once an edit is accepted and not taken back, even if a choice is stepped round to where it
  // began. Edited passes over fields without it.
  bool changed = false;

  bool IsChoice() const { return !options.empty(); }
  const std::string& Shown() const { return IsChoice() ? options[option] : text; }
};

// A comment line as it came (64 bytes), until it is edited.
struct Comment {
  std::string text;
  // Tells a typed line from one still in its raw bytes. Drawing trims only the raw ones, and only
  // typed ones can be dropped from the end as empty.
  bool edited = false;
};

// For showing and for the line editor only; the raw bytes stay in the Comment, so a line nobody
// edits is saved as it came.
std::string Trimmed(std::string_view bytes) {
  return sauce::FieldText({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

Field Text(Kind kind, std::string key, size_t width, std::string text) {
  return {kind, std::move(key), width, std::move(text), {}, 0, false};
}

Field Choice(Kind kind, std::string key, std::vector<std::string> options, size_t option) {
  return {kind, std::move(key), 0, {}, std::move(options), option, false};
}

Field TimeChoice() { return Choice(Kind::kTime, "file time:", {"kept as it is", "now"}, 0); }

// The spacing's and the aspect's words, and "invalid" only for a record that has it.
std::vector<std::string> FlagWords(bool spacing, uint8_t value) {
  // A word's index is the enum's value, which lets Edited cast the chosen option straight back.
  // Value 3 gives four words, 0 to 2 give three, so a valid record cannot be stepped into
  // "invalid".
  std::vector<std::string> words;
  for (uint8_t v = 0; v < 3 || (v == 3 && value == 3); ++v) {
    words.emplace_back(spacing ? sauce::LetterSpacingText(static_cast<sauce::LetterSpacing>(v))
                               : sauce::AspectText(static_cast<sauce::Aspect>(v)));
  }
  return words;
}

constexpr std::string_view kNoFont = "none given";

class Editor {
 public:
  // One file's record.
  Editor(sauce_file::Loaded loaded, std::string_view shown) : loaded_(std::move(loaded)), single_(true) {
    title_ = " " + text::ShownName(shown) + " ";
    // Kept unedited for as long as the form is open: Edited starts from a copy of it at each save,
    // so a failed save leaves nothing behind in it.
    base_ = sauce_file::RecordOrNew(loaded_, sauce_file::Today());
    const sauce::SauceRecord& r = base_;
    fields_.push_back(Text(Kind::kTitle, "title:", sauce::kTitleBytes, sauce::FieldText(r.title)));
    fields_.push_back(Text(Kind::kAuthor, "author:", sauce::kAuthorBytes, sauce::FieldText(r.author)));
    fields_.push_back(Text(Kind::kGroup, "group:", sauce::kGroupBytes, sauce::FieldText(r.group)));
    fields_.push_back(Text(Kind::kDate, "date:", sauce::kDateBytes, sauce::FieldText(r.date)));
    const sauce::Settable settable = sauce::SettableOf(r);
    if (settable.columns) {
      // Binary text keeps half its width in the file type, so a file type of 80 is shown as 160
      // columns; the other types have the width in their first type info.
      const uint16_t columns =
          r.data_type == sauce::data_type::kBinaryText ? uint16_t(r.file_type * 2) : sauce::TypeInfo(r, 0);
      fields_.push_back(Text(Kind::kWidth, "width:", kWidthDigits, text::IntToStr(columns)));
    }
    if (settable.flags) {
      const sauce::Flags f = sauce::DecodeFlags(r.flags);
      // The order matters: Edited takes option 0 as on.
      fields_.push_back(Choice(Kind::kIce, "iCE colours:", {"on", "off: blinking"}, f.ice_colours ? 0 : 1));
      fields_.push_back(Choice(Kind::kSpacing, "letter spacing:", FlagWords(true, uint8_t(f.letter_spacing)),
                               size_t(f.letter_spacing)));
      fields_.push_back(Choice(Kind::kAspect, "aspect:", FlagWords(false, uint8_t(f.aspect)), size_t(f.aspect)));
      std::vector<std::string> fonts = {std::string(kNoFont)};
      for (const sauce::NamedFont& named : sauce::NamedFonts()) fonts.emplace_back(named.name);
      const std::string font = sauce::FontName(r);
      // The search starts after "none given", so that a font of that very name is not taken for
      // the lack of one. A font the list does not know goes in at index 1, which keeps it among
      // the choices. insert may move the strings, hence the new iterator from it.
      auto known = std::find(fonts.begin() + 1, fonts.end(), font);
      if (!font.empty() && known == fonts.end()) known = fonts.insert(fonts.begin() + 1, font);
      // `fonts` is copied and not moved: the index is worked out from its iterators in the same
      // call, and the order of arguments is not fixed.
      fields_.push_back(Choice(Kind::kFont, "font:", fonts, font.empty() ? 0 : size_t(known - fonts.begin())));
    }
    // Has to be the last field in both constructors, because Touch looks at fields_.back().
    fields_.push_back(TimeChoice());
    for (const std::string& line : loaded_.comments) comments_.push_back({line});
    if (!loaded_.record) message_ = "no SAUCE record yet: save makes one..";
  }

  // Many files' author, group and date.
  Editor(std::vector<std::string> paths, std::string_view what, archive_reader::Reader& archives)
      : paths_(std::move(paths)), archives_(&archives), single_(false) {
    title_ = " " + std::string(what) + " ";
    fields_.push_back(Text(Kind::kAuthor, "author:", sauce::kAuthorBytes, ""));
    fields_.push_back(Text(Kind::kGroup, "group:", sauce::kGroupBytes, ""));
    fields_.push_back(Text(Kind::kDate, "date:", sauce::kDateBytes, ""));
    fields_.push_back(TimeChoice());
  }

  Result Run();

 private:
  // Items count from 1: the fields, the comments, save, leave. With 10 fields and 2 comments, 1 to
  // 10 are fields, 11 and 12 comments, 13 the blank line that adds one, 14 save and 15 leave.
  int Items() const { return static_cast<int>(fields_.size()) + CommentItems() + 2; }
  int CommentItems() const {
    if (!single_) return 0;
    // One item more than there are comments, the blank line to type a new one on, until the record
    // can hold no more.
    return static_cast<int>(comments_.size() + (comments_.size() < sauce::kMostCommentLines ? 1 : 0));
  }
  int SaveItem() const { return Items() - 1; }
  int LeaveItem() const { return Items(); }
  // The first comment item's number, and the rows its window has.
  int FirstComment() const { return static_cast<int>(fields_.size()) + 1; }
  // One row is left between the fields and the window for the "comments:" heading. Ten fields fill
  // rows 3 to 12, the heading is row 13 and the window starts at 14.
  int CommentRow() const { return kFirstRow + static_cast<int>(fields_.size()) + 1; }
  // With ten fields 21 - 14 = 7 rows. It must stay at least 1, or the clamp in Draw gets a lower
  // bound above its upper one; each new field takes a row away.
  int CommentRows() const { return kSaveRow - CommentRow(); }
  bool IsComment(int item) const { return item >= FirstComment() && item < FirstComment() + CommentItems(); }
  int RowOf(int item) const;
  void Draw();
  void Edit(int item);
  void EditComment(size_t index, int row);
  bool Save();
  bool SaveOne();
  bool SaveMany();
  bool Remove();
  bool Touch() const { return fields_.back().option == 1; }
  sauce::SauceRecord Edited() const;
  std::vector<std::string> EditedComments() const;

  sauce_file::Loaded loaded_;
  sauce::SauceRecord base_{};  // the file's record, or the one it gets, before any field is edited
  std::vector<std::string> paths_;
  archive_reader::Reader* archives_ = nullptr;  // for the many files, where a member's path is refused
  const bool single_;
  std::string title_;
  std::vector<Field> fields_;
  std::vector<Comment> comments_;
  // Shown in place of the key help while it is not empty.
  std::string message_;
  menu_cursor::Cursor cursor_;
  int comment_top_ = 0;  // the index of the comment in the window's first row
  // Never set back, so that leaving after a save that failed for some files still reports those
  // written.
  bool written_ = false;
};

// For a comment the row is right only while it lies in the window; Draw scrolls to the current one
// before anything asks for its row.
int Editor::RowOf(int item) const {
  if (item <= static_cast<int>(fields_.size())) return kFirstRow + item - 1;
  if (IsComment(item)) return CommentRow() + (item - FirstComment() - comment_top_);
  return item == SaveItem() ? kSaveRow : kLeaveRow;
}

void Editor::Draw() {
  if (IsComment(cursor_.current)) {
    const int index = cursor_.current - FirstComment();
    // Scrolls no further than needed to show the current comment. With 7 rows and the top at 0,
    // index 9 gives clamp(0, 3, 9) = 3, so it lands on the last row; going back up to index 2 then
    // gives clamp(3, -4, 2) = 2, the first row.
    comment_top_ = std::clamp(comment_top_, index - CommentRows() + 1, index);
  }
  DrawFrame(title_, kBottomRow);
  const std::string blank(kInner, ' ');
  // DrawFrame writes the border alone, so the inside is blanked at each drawing; otherwise the
  // screen beneath and the ends of longer, older values would show through.
  for (int row = kFirstRow; row < kBottomRow; ++row) PutCells(kPanelColumn + 1, row, blank, kPanelKey);
  auto marker = [this](int item) {
    PutCells(kMarkerColumn, RowOf(item), "\xFE", item == cursor_.current ? kMarkerOn : kMarkerOff);
  };
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int item = static_cast<int>(i) + 1;
    marker(item);
    PutCells(kKeyColumn, RowOf(item), text::PadRight(fields_[i].key, kKeyColumns), kPanelKey);
    PutCells(kValueColumn, RowOf(item), fields_[i].Shown(), kPanelValue);
  }
  if (single_) {
    const size_t lines = comments_.size();
    PutCells(
        kKeyColumn, CommentRow() - 1,
        text::PadRight("comments:", kKeyColumns) + text::IntToStr(int64_t(lines)) + (lines == 1 ? " line" : " lines"),
        kPanelKey);
    for (int n = 0; n < CommentRows(); ++n) {
      const int index = comment_top_ + n;
      const int item = FirstComment() + index;
      // Past the last comment the numbers run on into save and leave, which have rows of their
      // own.
      if (!IsComment(item)) break;
      marker(item);
      if (static_cast<size_t>(index) < lines) {
        const Comment& c = comments_[size_t(index)];
        PutCells(kKeyColumn, RowOf(item), c.edited ? c.text : Trimmed(c.text), kPanelValue);
      }
    }
  }
  marker(SaveItem());
  PutCells(kKeyColumn, kSaveRow,
           single_ ? "save"
                   : "save to " + text::IntToStr(int64_t(paths_.size())) + (paths_.size() == 1 ? " file" : " files"),
           kPanelKey);
  marker(LeaveItem());
  PutCells(kKeyColumn, kLeaveRow, "leave unchanged", kPanelKey);
  const std::string help = single_ ? "[enter] edit  [f8] remove the record  [esc] leave unchanged"
                                   : "[enter] edit  [esc] leave unchanged  an empty field changes nothing";
  // Cut to 71 columns, from column 6 to 76, which keeps one blank before the frame's side at 78.
  PutCells(kKeyColumn, kMessageRow, std::string_view(message_.empty() ? help : message_).substr(0, kInner - 3),
           message_.empty() ? kHelp : kPanelKey);
}

void Editor::EditComment(size_t index, int row) {
  const std::string initial = index < comments_.size()
                                  ? (comments_[index].edited ? comments_[index].text : Trimmed(comments_[index].text))
                                  : std::string();
  const std::string text = line_editor::EditLine(kKeyColumn, row, kEditAttribute, sauce::kCommentLineBytes, initial,
                                                 sauce::kCommentLineBytes);
  // Compared with the trimmed text the editor was given, so Enter without a change keeps the raw
  // bytes, and the blank line left empty adds no comment.
  if (text == initial) return;
  // The blank line's index is one past the last comment, so a slot is made first. This moves the
  // numbers of save and leave up by one, unless the comments are now full.
  if (index == comments_.size()) comments_.push_back({});
  comments_[index] = {text, true};
}

void Editor::Edit(int item) {
  message_.clear();
  if (IsComment(item)) {
    EditComment(size_t(item - FirstComment()), RowOf(item));
    return;
  }
  // Run has already dealt with save and leave, so what is no comment here is a field, and item 1
  // is fields_[0].
  Field& f = fields_[size_t(item - 1)];
  if (f.IsChoice()) {
    f.option = (f.option + 1) % f.options.size();
    f.changed = true;
    return;
  }
  PutCells(kValueColumn, RowOf(item), std::string(f.width + 1, ' '), kEditAttribute);
  const std::string text = line_editor::EditLine(kValueColumn, RowOf(item), kEditAttribute, f.width, f.text, f.width);
  if (text == f.text) return;
  // Only a changed date is judged: an invalid one already in the record stays if left alone. For
  // one file an empty date is refused; for many it is accepted, as it means each file keeps its
  // own.
  if (f.kind == Kind::kDate && !(sauce::IsDate(text) || (!single_ && text.empty()))) {
    message_ = "the date is a calendar date as CCYYMMDD: kept as it was..";
    return;
  }
  if (f.kind == Kind::kWidth) {
    // A trial on a copy, for SetColumns' verdict only; the width reaches the saved record through
    // Edited. The digits are checked first so that empty text or a sign never gets to the
    // conversion.
    sauce::SauceRecord r = base_;
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !sauce::SetColumns(r, static_cast<uint16_t>(text::StrToInt(text)))) {
      message_ = r.data_type == sauce::data_type::kBinaryText ? "the width is even, 2 to 510: kept as it was.."
                                                              : "the width is 1 to 999: kept as it was..";
      return;
    }
  }
  f.text = text;
  f.changed = true;
}

sauce::SauceRecord Editor::Edited() const {
  sauce::SauceRecord r = base_;
  // The three flag choices share one flags value, so they gather in one decoded copy that is
  // written once after the loop. When none was changed the record's flags are left as they are,
  // not encoded again.
  sauce::Flags flags = sauce::DecodeFlags(r.flags);
  bool flags_changed = false;
  for (const Field& f : fields_) {
    if (!f.changed) continue;
    switch (f.kind) {
      case Kind::kTitle: sauce::SetField(r.title, f.text); break;
      case Kind::kAuthor: sauce::SetField(r.author, f.text); break;
      case Kind::kGroup: sauce::SetField(r.group, f.text); break;
      case Kind::kDate: sauce::SetField(r.date, f.text); break;
      // Needs no check here: Edit marks a width as changed only after SetColumns took it.
      case Kind::kWidth: sauce::SetColumns(r, static_cast<uint16_t>(text::StrToInt(f.text))); break;
      case Kind::kIce:
        flags.ice_colours = f.option == 0;
        flags_changed = true;
        break;
      case Kind::kSpacing:
        flags.letter_spacing = static_cast<sauce::LetterSpacing>(f.option);
        flags_changed = true;
        break;
      case Kind::kAspect:
        flags.aspect = static_cast<sauce::Aspect>(f.option);
        flags_changed = true;
        break;
      case Kind::kFont: sauce::SetFontName(r, f.option == 0 ? std::string_view() : f.options[f.option]); break;
      case Kind::kTime: break;
    }
  }
  if (flags_changed) sauce::SetFlags(r, flags);
  return r;
}

// The lines as they came, those edited as typed; empty lines typed at the end are no lines.
std::vector<std::string> Editor::EditedComments() const {
  // `lines` and `comments_` run in step, so the last line's index finds its edited mark. Typed
  // lines "a", "", "b", "" give three: the last goes, the empty one in the middle stays. An
  // unedited line ends the trimming even if it is blank.
  std::vector<std::string> lines;
  for (const Comment& c : comments_) lines.push_back(c.text);
  while (!lines.empty() && comments_[lines.size() - 1].edited && lines.back().empty()) lines.pop_back();
  return lines;
}

bool Editor::SaveOne() {
  const std::vector<uint8_t> bytes = sauce::WithRecord(loaded_.bytes, loaded_.format->kind, Edited(), EditedComments());
  // Nothing to write and no new time wanted: it counts as saved and the form closes, but written_
  // stays false.
  if (bytes == loaded_.bytes && !Touch()) return true;
  const sauce_file::Outcome o = sauce_file::Replace(loaded_, bytes, Touch());
  if (!o.ok()) {
    message_ = sauce_file::Said(o, loaded_.path, size_t(kInner - 3));
    return false;
  }
  written_ = true;
  return true;
}

// Each file is loaded only now, one after another, and keeps its own record apart from the fields
// filled in. One failure does not stop the rest, but it keeps the form open; another save then
// goes through all the paths again.
bool Editor::SaveMany() {
  size_t failed = 0;
  std::string first_failure;
  for (const std::string& path : paths_) {
    sauce_file::Loaded loaded;
    sauce_file::Outcome o = sauce_file::Load(path, *archives_, loaded);
    if (o.ok()) {
      sauce::SauceRecord r = sauce_file::RecordOrNew(loaded, sauce_file::Today());
      for (const Field& f : fields_) {
        // Goes by the text and not by `changed`, so a field typed and then emptied again changes
        // nothing either. The choice passed over is the file time.
        if (f.IsChoice() || f.text.empty()) continue;
        // The last case stands for the date, as this form has no other text fields. A new one in
        // the constructor for many files needs its own case here, or it would overwrite the date.
        const std::span<uint8_t> field = f.kind == Kind::kAuthor  ? std::span<uint8_t>(r.author)
                                         : f.kind == Kind::kGroup ? std::span<uint8_t>(r.group)
                                                                  : std::span<uint8_t>(r.date);
        sauce::SetField(field, f.text);
      }
      const std::vector<uint8_t> bytes = sauce::WithRecord(loaded.bytes, loaded.format->kind, r, loaded.comments);
      if (bytes == loaded.bytes && !Touch()) continue;
      o = sauce_file::Replace(loaded, bytes, Touch());
      if (o.ok()) written_ = true;
    }
    if (o.ok()) continue;
    // All failures are counted, but only the first is put into words, as there is one row for
    // them.
    if (failed++ != 0) continue;
    // The name alone: the line has no room for where it lies.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (!o.error.path.empty()) o.error.path = name;
    // The 14 columns taken off are those of " not written: ", which goes before it: 71 - 14 = 57.
    first_failure = sauce_file::Said(o, name, size_t(kInner - 3) - 14);
  }
  if (failed == 0) return true;
  message_ = text::IntToStr(int64_t(failed)) + " not written: " + first_failure;
  return false;
}

bool Editor::Save() { return single_ ? SaveOne() : SaveMany(); }

bool Editor::Remove() {
  // Drawn at once, since ReadYes waits for the answer before Run's loop would draw again.
  message_ = "remove the SAUCE record: y/n";
  Draw();
  const bool yes = text_console::ReadYes();
  message_.clear();
  if (!yes) return false;
  if (!loaded_.record) {
    message_ = "the file has no SAUCE record to remove..";
    return false;
  }
  // Edits made in the form are not written here, but the file time choice still counts.
  const sauce_file::Outcome o = sauce_file::RemoveRecord(loaded_, Touch());
  if (!o.ok()) {
    message_ = sauce_file::Said(o, loaded_.path, size_t(kInner - 3));
    return false;
  }
  written_ = true;
  return true;
}

Result Editor::Run() {
  const auto screen = text_console::Screen();
  // A copy of its own, made before the first Draw writes over those cells.
  std::array<uint8_t, platform::kScreenBytes> under{};
  std::copy(screen.begin(), screen.end(), under.begin());
  for (bool open = true; open;) {
    Draw();
    const uint8_t key = text_console::ReadKey();
    // Items() is asked at each key because typing a new comment can add an item.
    if (menu_cursor::Move(cursor_, key, 1, Items())) {
      message_.clear();
    } else if (key == key_codes::kEnter) {
      if (cursor_.current == LeaveItem()) {
        open = false;
      } else if (cursor_.current == SaveItem()) {
        open = !Save();
      } else {
        Edit(cursor_.current);
      }
    } else if (key == key_codes::kEsc) {
      open = false;
    } else if (key == kRemoveKey && single_) {
      open = !Remove();
    }
  }
  // Save, leave, Esc and a removal all end the loop and come through here, so the screen is put
  // back in one place.
  text_console::CopyScreenIn(under);
  return {written_, {}};
}

}  // namespace

// Writes the border cells only. The title is cut to the 74 inner columns, or filled up to them
// with the line character, so the right corner stays in its column.
void DrawFrame(std::string_view title, int last_row) {
  std::string top = std::string(title).substr(0, kInner);
  top.resize(kInner, '\xC4');
  PutCells(kPanelColumn, kPanelRow, "\xDA" + top + "\xBF", kPanelFrame);
  for (int row = kPanelRow + 1; row < last_row; ++row) {
    PutCells(kPanelColumn, row, "\xB3", kPanelFrame);
    PutCells(kPanelColumn + kPanelWidth - 1, row, "\xB3", kPanelFrame);
  }
  PutCells(kPanelColumn, last_row, "\xC0" + std::string(kInner, '\xC4') + "\xD9", kPanelFrame);
}

Result EditFile(const std::string& path, std::string_view shown_name, archive_reader::Reader& archives) {
  sauce_file::Loaded loaded;
  // Fails before an Editor exists, so the screen is untouched. The reason is fitted to the full
  // screen width, as it is for the caller's line and not for the frame.
  if (const sauce_file::Outcome o = sauce_file::Load(path, archives, loaded); !o.ok()) {
    return {false, sauce_file::Said(o, path, platform::kScreenColumns)};
  }
  return Editor(std::move(loaded), shown_name).Run();
}

// Nothing is read here: a file that cannot be loaded shows up only at the save.
Result EditFiles(const std::vector<std::string>& paths, std::string_view what, archive_reader::Reader& archives) {
  return Editor(paths, what, archives).Run();
}

}  // namespace sauce_editor
