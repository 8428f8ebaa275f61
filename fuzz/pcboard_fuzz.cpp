// The PCBoard loader, through the format table, with a random row limit: never more rows than the limit;
// the same picture whole and fed in two pieces cut anywhere, "@" codes cut across; and, for bytes without an
// "@", exactly the ANSI interpreter's picture. The first byte picks the row limit, the second where the cut
// falls; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/ansi.hpp"
#include "picture/formats.hpp"
#include "picture/pcboard.hpp"

namespace {

bool Same(const picture::Picture& a, const picture::Picture& b) {
  return a.rows == b.rows && a.columns == b.columns && a.cells == b.cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const formats::LoadOptions options{80, 1 + data[0] % 64};
  const std::span<const uint8_t> file(data + 2, size - 2);
  const formats::Format& format = formats::FormatOf("PIC.PCB");
  if (format.kind != formats::Kind::kPcboard) std::abort();
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  if (!p || p->columns != 80 || p->rows < 0 || p->rows > options.max_rows || p->cells.size() % 80 != 0 ||
      picture::StoredRows(*p) < p->rows) {
    std::abort();
  }
  const size_t cut = file.empty() ? 0 : data[1] % (file.size() + 1);
  pcboard::PcboardState state;
  pcboard::StartPcboard(state, 80, options.max_rows);
  if (pcboard::FeedPcboard(state, file.first(cut))) pcboard::FeedPcboard(state, file.subspan(cut));
  if (!Same(pcboard::FinishPcboard(state), *p)) std::abort();
  if (std::find(file.begin(), file.end(), pcboard::kCodeStart) == file.end() &&
      !Same(ansi::LoadAnsi(file, 80, options.max_rows), *p)) {
    std::abort();
  }
  return 0;
}
