#pragma once
// Turns pixel frames into the kitty graphics commands that bring the terminal from what it shows to the next
// frame, as few bytes as it can: each distinct row uploaded once (zlib-compressed) and kept by the terminal
// while it is in use, a frame being placements of those rows. A scroll by a scan line moves placements and
// uploads at most the row coming in. The text of the screen goes beneath as cells. No I/O.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/frame_writer.hpp"
#include "display/pixel_frame.hpp"

namespace display::terminal {

// The images one run may hold in the terminal: its ids are first_id .. first_id + kImageIds - 1.
inline constexpr uint32_t kImageIds = 1024;

class PixelWriter {
 public:
  // The row images kept in the terminal take at most about `memory_bytes` of its memory; the one least
  // recently shown is deleted first.
  PixelWriter(ColourDepth depth, uint32_t first_id, size_t memory_bytes);

  // Uploads go through files from now on, where `store` writes a payload to a temporary file the terminal
  // reads and deletes and returns its path (or "" when it cannot, for the upload to go directly).
  void UseFiles(std::function<std::string(std::span<const uint8_t>)> store) { store_ = std::move(store); }

  void Write(const PixelFrame& next, std::string& out);
  // What the terminal holds is unknown: the next Write deletes every image this may have left and starts anew.
  void Invalidate();
  // Deletes every image this has sent; the cells beneath stay.
  void Clear(std::string& out);

  size_t ImagesHeld() const { return cache_.size(); }

 private:
  struct Cached {
    uint32_t id;
    uint64_t last_frame;
  };
  // A placement as the terminal shows it: which image, where, and which part of it.
  struct Shown {
    uint32_t id = 0;
    uint32_t placement = 0;
    int column = 0;
    int row = 0;
    int offset_x = 0;
    int offset_y = 0;
    int source_y = 0;
    int source_height = 0;
    bool SamePlace(const Shown& o) const {
      return column == o.column && row == o.row && offset_x == o.offset_x && offset_y == o.offset_y &&
             source_y == o.source_y && source_height == o.source_height;
    }
  };

  uint32_t Upload(const RowPixels& row, const PixelLayout& layout, std::string& out);
  void UploadCompressed(uint32_t id, int width, int height, std::span<const uint8_t> rgb, int level, std::string& out);
  void WriteBeside(const BesideImage& beside, const PixelLayout& layout, std::string& out);
  // The id of the picture beside the screen: the last of the run's, which no row takes.
  uint32_t BesideId() const { return first_id_ + kImageIds - 1; }
  void Place(const Shown& placement, std::string& out);
  void DeleteAll(std::string& out);

  std::function<std::string(std::span<const uint8_t>)> store_;
  FrameWriter cells_;
  uint32_t first_id_;
  size_t memory_bytes_;
  bool known_ = false;
  bool cover_sent_ = false;
  PixelLayout layout_{};
  uint64_t frame_ = 0;
  std::unordered_map<RowKey, Cached, RowKeyHash> cache_;
  std::vector<uint32_t> free_ids_;
  std::vector<Shown> shown_;
  // The picture beside the screen as the terminal has it, and where.
  std::shared_ptr<const BesidePixels> beside_sent_;
  int beside_x_ = 0;
  int beside_y_ = 0;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> compressed_;
};

}  // namespace display::terminal
