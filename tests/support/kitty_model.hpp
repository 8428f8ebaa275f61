#pragma once
// What a terminal that speaks the kitty graphics protocol would hold after a program's output: the images by
// id, their placements, and the picture they make. Only what the graphics need is followed: APC G commands
// (chunks, zlib payloads direct or in temporary files, placements, deletions), and the cursor as CUP and
// DECSC/DECRC move it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace test_support {

class KittyModel {
 public:
  KittyModel(int cell_width, int cell_height) : cell_width_(cell_width), cell_height_(cell_height) {}

  void Feed(std::string_view bytes);

  struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
  };
  struct Placement {
    int x = 0;  // the top left corner in pixels
    int y = 0;
    int source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    int columns = 0, rows = 0;
    int z = 0;
  };

  const std::map<uint32_t, Image>& Images() const { return images_; }
  const std::map<std::pair<uint32_t, uint32_t>, Placement>& Placements() const { return placements_; }
  int Uploads() const { return uploads_; }
  // The temporary files uploads came in, in turn.
  const std::vector<std::string>& Files() const { return files_; }
  int PlacementCommands() const { return placement_commands_; }
  // Commands that asked for what the model does not know, or broke the protocol, and placements shown of
  // images not there; empty when all is well.
  std::vector<std::string> Errors() const;

  // The placements drawn on a black canvas of width x height pixels, lowest z first: 24-bit RGB.
  std::vector<uint8_t> Picture(int width, int height) const;

 private:
  void Command(std::string_view control, std::string_view payload);

  int cell_width_;
  int cell_height_;
  int row_ = 0, column_ = 0, saved_row_ = 0, saved_column_ = 0;
  std::map<uint32_t, Image> images_;
  std::map<std::pair<uint32_t, uint32_t>, Placement> placements_;
  std::map<char, std::string> chunked_keys_;
  std::string chunked_payload_;
  bool chunking_ = false;
  int uploads_ = 0;
  int placement_commands_ = 0;
  std::vector<std::string> errors_;
  std::vector<std::string> files_;
};

}  // namespace test_support
