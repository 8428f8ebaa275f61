#include "display/pixel_writer.hpp"

#include <zlib.h>

#include <algorithm>

#include "display/kitty_graphics.hpp"

namespace display::terminal {
namespace {

// The blank behind the screen: one black pixel scaled over the whole terminal, above the cells and below the
// rows, so the text beneath shows nowhere.
constexpr int kCoverZ = 1;
constexpr int kRowZ = 2;
constexpr uint8_t kCoverPixel[3] = {0, 0, 0};

// The cursor is kept across the placements, which are made where it stands: the cell writer knows where it
// left it.
// clang-format off
constexpr std::string_view kSaveCursor = "\x1b" "7";
constexpr std::string_view kRestoreCursor = "\x1b" "8";
// clang-format on

}  // namespace

PixelWriter::PixelWriter(ColourDepth depth, uint32_t first_id, size_t memory_bytes)
    : cells_(depth, false), first_id_(first_id), memory_bytes_(memory_bytes) {}

void PixelWriter::Invalidate() {
  known_ = false;
  cells_.Invalidate();
}

void PixelWriter::DeleteAll(std::string& out) {
  for (const auto& [key, cached] : cache_) kitty::AppendDeleteImage(out, cached.id);
  cache_.clear();
  // As many rows as the terminal's memory for us holds (it keeps four bytes a pixel), and never fewer than
  // two screens' worth, so that a frame's own rows are never evicted.
  const size_t row_bytes = size_t(std::max(layout_.screen_width, 1)) * size_t(std::max(layout_.row_height, 1)) * 4;
  const size_t cap = std::clamp<size_t>(memory_bytes_ / row_bytes, 2 * kPixelRows, kImageIds - 2);
  free_ids_.clear();
  for (size_t i = cap; i >= 1; --i) free_ids_.push_back(first_id_ + static_cast<uint32_t>(i));
  shown_.clear();
  if (cover_sent_) kitty::AppendDeleteImage(out, first_id_);
  cover_sent_ = false;
  if (beside_sent_ != nullptr) kitty::AppendDeleteImage(out, BesideId());
  beside_sent_ = nullptr;
}

void PixelWriter::Clear(std::string& out) {
  DeleteAll(out);
  known_ = false;
}

uint32_t PixelWriter::Upload(const RowPixels& row, const PixelLayout& layout, std::string& out) {
  // Room first: the row least recently shown goes, never one this frame shows. Its id is uploaded over, which
  // takes its old image and placements away: a deletion that frees an image would free with it every image
  // no placement shows, this frame's new rows and the kept ones among them.
  if (free_ids_.empty()) {
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->second.last_frame == frame_) continue;
      if (oldest == cache_.end() || it->second.last_frame < oldest->second.last_frame) oldest = it;
    }
    const uint32_t gone = oldest->second.id;
    std::erase_if(shown_, [gone](const Shown& p) { return p.id == gone; });
    free_ids_.push_back(gone);
    cache_.erase(oldest);
  }
  const uint32_t id = free_ids_.back();
  free_ids_.pop_back();

  // Nearest neighbour: each pixel `scale` times across, and each output line shows the scan line its centre
  // falls in.
  const int width = row.width * layout.scale, height = layout.row_height;
  scaled_.resize(size_t(width) * size_t(height) * 3);
  uint8_t* to = scaled_.data();
  for (int y = 0; y < height; ++y) {
    const int scan = std::min((2 * y + 1) * kRowLines / (2 * height), kRowLines - 1);
    const uint8_t* from = row.rgb.data() + size_t(scan) * size_t(row.width) * 3;
    for (int x = 0; x < row.width; ++x, from += 3) {
      for (int k = 0; k < layout.scale; ++k) {
        *to++ = from[0];
        *to++ = from[1];
        *to++ = from[2];
      }
    }
  }
  // zlib's default level: its best saves about a tenth of the bytes on rows like these, in six times the time.
  UploadCompressed(id, width, height, scaled_, Z_DEFAULT_COMPRESSION, out);
  cache_.emplace(row.key, Cached{id, frame_});
  return id;
}

void PixelWriter::UploadCompressed(uint32_t id, int width, int height, std::span<const uint8_t> rgb, int level,
                                   std::string& out) {
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  compressed_.resize(size);
  compress2(compressed_.data(), &size, rgb.data(), static_cast<uLong>(rgb.size()), level);
  compressed_.resize(size);
  const std::string path = store_ ? store_(compressed_) : std::string();
  if (path.empty()) {
    kitty::AppendUpload(out, {id, width, height, true}, compressed_);
  } else {
    kitty::AppendFileUpload(out, {id, width, height, true}, path);
  }
}

// Sent once for each picture; an upload over its id takes the one before and its placement away.
void PixelWriter::WriteBeside(const BesideImage& beside, const PixelLayout& layout, std::string& out) {
  const bool moved = beside.x != beside_x_ || beside.y != beside_y_;
  if (beside.pixels == beside_sent_ && (!moved || beside_sent_ == nullptr)) return;
  if (beside.pixels == nullptr || beside.pixels->width == 0) {
    if (beside_sent_ != nullptr) kitty::AppendDeleteImage(out, BesideId());
    beside_sent_ = beside.pixels;
    return;
  }
  if (beside.pixels != beside_sent_) {
    // zlib's fastest level: a scaled picture of half a megabyte goes within the frame the bar moved in.
    UploadCompressed(BesideId(), beside.pixels->width, beside.pixels->height, beside.pixels->rgb, Z_BEST_SPEED, out);
  }
  beside_sent_ = beside.pixels;
  beside_x_ = beside.x;
  beside_y_ = beside.y;
  MoveTo(out, beside.y / layout.cell_height, beside.x / layout.cell_width);
  kitty::AppendPlacement(out, {.id = BesideId(),
                               .placement = 1,
                               .offset_x = beside.x % layout.cell_width,
                               .offset_y = beside.y % layout.cell_height,
                               .z = kRowZ});
}

void PixelWriter::Place(const Shown& p, std::string& out) {
  MoveTo(out, p.row, p.column);
  kitty::AppendPlacement(out, {.id = p.id,
                               .placement = p.placement,
                               .source_y = p.source_y,
                               .source_height = p.source_height,
                               .offset_x = p.offset_x,
                               .offset_y = p.offset_y,
                               .z = kRowZ});
}

void PixelWriter::Write(const PixelFrame& next, std::string& out) {
  ++frame_;
  const PixelLayout& layout = next.layout;
  if (!known_ || !(layout == layout_)) {
    // A new scale makes every row anew; a new terminal size moves the cover.
    layout_ = layout;
    DeleteAll(out);
  }
  known_ = true;
  cells_.Write(next.cells, out);
  const size_t saved_at = out.size();
  out += kSaveCursor;
  if (!cover_sent_) {
    kitty::AppendUpload(out, {first_id_, 1, 1, false}, kCoverPixel);
    out += "\x1b[H";
    kitty::AppendPlacement(out, {.id = first_id_, .columns = layout.columns, .rows = layout.rows, .z = kCoverZ});
    cover_sent_ = true;
  }

  // Where each row goes, cut to the screen's 25 rows: the rows shifted up lose their top lines to the row
  // above the screen, and the 26th shows what comes in below.
  std::vector<Shown> wanted;
  const int top = layout.origin_y, bottom = layout.origin_y + layout.row_height * platform::kScreenRows;
  for (int r = 0; r < kPixelRows; ++r) {
    const auto& row = next.rows[size_t(r)];
    if (row == nullptr) continue;
    const int y = top + r * layout.row_height - next.shift;
    const int first = std::max(0, top - y), last = std::min(layout.row_height, bottom - y);
    if (last <= first) continue;
    uint32_t id = 0;
    if (const auto found = cache_.find(row->key); found != cache_.end()) {
      found->second.last_frame = frame_;
      id = found->second.id;
    } else {
      id = Upload(*row, layout, out);
    }
    Shown p;
    p.id = id;
    p.column = layout.origin_x / layout.cell_width;
    p.offset_x = layout.origin_x % layout.cell_width;
    p.row = (y + first) / layout.cell_height;
    p.offset_y = (y + first) % layout.cell_height;
    p.source_y = first;
    p.source_height = last - first == layout.row_height ? 0 : last - first;
    wanted.push_back(p);
  }

  // Placements already where they should be stay; one of the same image elsewhere moves there; the rest are
  // new, and the old ones left over go.
  std::vector<bool> kept(shown_.size(), false);
  std::vector<bool> placed(wanted.size(), false);
  std::vector<bool> moves(wanted.size(), false);
  for (const bool exact : {true, false}) {
    for (size_t w = 0; w < wanted.size(); ++w) {
      if (placed[w]) continue;
      for (size_t s = 0; s < shown_.size(); ++s) {
        if (kept[s] || shown_[s].id != wanted[w].id || (exact && !shown_[s].SamePlace(wanted[w]))) continue;
        kept[s] = placed[w] = true;
        moves[w] = !exact;
        wanted[w].placement = shown_[s].placement;
        break;
      }
    }
  }
  for (size_t w = 0; w < wanted.size(); ++w) {
    if (placed[w]) continue;
    const auto taken = [&](uint32_t p) {
      for (size_t o = 0; o < wanted.size(); ++o) {
        if (placed[o] && wanted[o].id == wanted[w].id && wanted[o].placement == p) return true;
      }
      return false;
    };
    uint32_t placement = 1;
    while (taken(placement)) ++placement;
    wanted[w].placement = placement;
    placed[w] = moves[w] = true;
  }
  for (size_t s = 0; s < shown_.size(); ++s) {
    if (kept[s]) continue;
    const bool reused = std::any_of(wanted.begin(), wanted.end(), [&](const Shown& w) {
      return w.id == shown_[s].id && w.placement == shown_[s].placement;
    });
    if (!reused) kitty::AppendDeletePlacement(out, shown_[s].id, shown_[s].placement);
  }
  for (size_t w = 0; w < wanted.size(); ++w) {
    if (moves[w]) Place(wanted[w], out);
  }
  WriteBeside(next.beside, layout, out);
  // A still picture sends nothing at all, frame after frame: no traffic over a slow link while it is looked at.
  if (out.size() == saved_at + kSaveCursor.size()) {
    out.resize(saved_at);
  } else {
    out += kRestoreCursor;
  }
  shown_ = std::move(wanted);
}

}  // namespace display::terminal
