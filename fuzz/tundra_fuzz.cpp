// The Tundra loader, through the format table, with a random row limit: a picture from any file with the
// signature, 80 columns of cells within the limit, every one of them with both colours its own and the
// nearest text colours in its attribute. The first byte picks the row limit; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "picture/ansi.hpp"
#include "picture/formats.hpp"
#include "picture/tundra.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const formats::LoadOptions options{80, 1 + data[0] % 64};
  const std::span<const uint8_t> file(data + 1, size - 1);
  const formats::Format& format = formats::FormatOf("PIC.TND", file.first(std::min(file.size(), formats::kFirstBytes)));
  const bool signed_file = file.size() >= tundra::kSignature.size() &&
                           std::memcmp(file.data(), tundra::kSignature.data(), tundra::kSignature.size()) == 0;
  const std::optional<picture::Picture> p = formats::Load(format, file, options);
  if (format.kind != formats::Kind::kTundra) return 0;
  if (p.has_value() != signed_file) std::abort();
  if (!p) return 0;
  if (p->columns != tundra::kColumns || p->rows > options.max_rows || p->cells.size() != size_t(p->rows) * 80) {
    std::abort();
  }
  if (p->colours.size() != p->cells.size()) std::abort();
  for (size_t i = 0; i < p->cells.size(); ++i) {
    const picture::OwnColours& c = p->colours[i];
    if (c.own == 0) {
      if (!(p->cells[i] == picture::Cell{})) std::abort();
      continue;
    }
    const auto attribute =
        static_cast<uint8_t>(ansi::NearestColour(c.background, 16) << 4 | ansi::NearestColour(c.foreground, 16));
    if (c.own != (picture::kOwnForeground | picture::kOwnBackground) || p->cells[i].attribute != attribute) {
      std::abort();
    }
  }
  return 0;
}
