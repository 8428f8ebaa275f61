/*
 * Replays a program's output and keeps the kitty images and placements it leaves behind. Feed
 * scans the bytes, follows the cursor and hands the body of a graphics sequence to Command, which
 * joins chunks and then changes images_ and placements_ or adds to errors_. A placement takes its
 * corner from the cursor at that moment, so bytes must be fed in the order they were written.
 * Errors and Picture only read the state reached so far.
 */
#include "support/kitty_model.hpp"

#include "support/temp_dir.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

namespace test_support {
namespace {

// Splits "a=p,i=12" into a → "p" and i → "12". Pieces without '=' as their second character are
// dropped, and a repeated key keeps its last value.
std::map<char, std::string> Keys(std::string_view control) {
  std::map<char, std::string> keys;
  while (!control.empty()) {
    const std::string_view pair = control.substr(0, control.find(','));
    // The last pair has no comma after it, so the length is capped; removing more than is left
    // would be undefined.
    control.remove_prefix(std::min(control.size(), pair.size() + 1));
    if (pair.size() >= 2 && pair[1] == '=') keys[pair[0]] = std::string(pair.substr(2));
  }
  return keys;
}

// An absent key and a value that is not a number both read as 0, so callers that must tell absence
// from 0 ask contains instead.
int Number(const std::map<char, std::string>& keys, char key) {
  const auto found = keys.find(key);
  return found == keys.end() ? 0 : std::atoi(found->second.c_str());
}

std::string Base64Decode(std::string_view text) {
  std::array<int, 256> value;
  value.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) value[static_cast<uint8_t>(alphabet[i])] = static_cast<int>(i);
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value[static_cast<uint8_t>(c)];
    // Characters outside the alphabet, the '=' padding among them, are passed over without adding
    // bits.
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    // A byte leaves as soon as eight bits are waiting. For "TW" the values 19 and 22 make 1238 in
    // 12 bits; shifted right by 4 that is 77, 'M', and 4 bits wait for the next character. Old
    // high bits fall off the unsigned shift harmlessly.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

}  // namespace

// The cursor and a chunked command carry over from call to call, but a sequence cut off at the end
// of `bytes` does not, so each call must hold whole sequences.
void KittyModel::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Plain text is skipped without advancing the column: a placement is located by the last CUP
    // or restored position, not by text printed since.
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
      ++i;
      continue;
    }
    const char next = bytes[i + 1];
    if (next == '7' || next == '8') {
      if (next == '7') {
        saved_row_ = row_;
        saved_column_ = column_;
      } else {
        row_ = saved_row_;
        column_ = saved_column_;
      }
      i += 2;
    } else if (next == '_' && i + 2 < bytes.size() && bytes[i + 2] == 'G') {
      const size_t end = bytes.find("\x1b\\", i);
      if (end == std::string_view::npos) return;
      const std::string_view body = bytes.substr(i + 3, end - i - 3);
      // Without a semicolon, npos makes the first substr take the whole body as control, and the
      // payload is empty.
      const size_t semicolon = body.find(';');
      Command(body.substr(0, semicolon), semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1));
      i = end + 2;
    } else if (next == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
      if (j < bytes.size() && bytes[j] == 'H') {
        const std::string params(bytes.substr(i + 2, j - i - 2));
        const size_t semicolon = params.find(';');
        // CUP counts from 1 and the model from 0; a missing or zero parameter means 1. "5;10"
        // gives row 4 and column 9, and a bare H goes to the top left.
        row_ = std::max(1, std::atoi(params.c_str())) - 1;
        column_ = semicolon == std::string::npos ? 0 : std::max(1, std::atoi(params.c_str() + semicolon + 1)) - 1;
      }
      i = j + 1;
    } else {
      i += 2;
    }
  }
}

void KittyModel::Command(std::string_view control, std::string_view payload) {
  std::map<char, std::string> keys = Keys(control);
  // The first chunk's keys describe the whole command. Later chunks add payload only, and the
  // first one whose m is not 1 ends the run and is carried out with the stored keys and the joined
  // payload.
  if (chunking_) {
    if (keys.size() != 1 || !keys.contains('m'))
      errors_.push_back("a chunk with keys besides m: " + std::string(control));
    chunked_payload_ += payload;
    if (keys['m'] == "1") return;
    chunking_ = false;
    keys = chunked_keys_;
    // This views the member string, which stays unchanged until the command is done.
    payload = chunked_payload_;
  } else if (keys['m'] == "1") {
    chunking_ = true;
    chunked_keys_ = keys;
    chunked_payload_ = std::string(payload);
    return;
  }
  const std::string action = keys.contains('a') ? keys['a'] : "t";
  if (action == "q") return;  // a query, answered by the terminal
  if (keys['q'] != "2") errors_.push_back("a command that asks for a reply: " + std::string(control));
  const uint32_t id = static_cast<uint32_t>(std::strtoul(keys['i'].c_str(), nullptr, 10));
  if (action == "t") {
    ++uploads_;
    Image image{Number(keys, 's'), Number(keys, 'v'), {}};
    std::string data = Base64Decode(payload);
    if (keys['t'] == "t") {
      // A temporary file: its path is the payload; it is left for the test to see.
      files_.push_back(data);
      if (!std::filesystem::exists(data)) return;  // gone before it was read: a placement shown of it is an error
      data = ReadFile(data);
    } else if (keys.contains('t') && keys['t'] != "d") {
      errors_.push_back("an upload from neither the data nor a temporary file: " + std::string(control));
    }
    if (keys['f'] != "24") errors_.push_back("an upload not in RGB: " + std::string(control));
    // Three bytes a pixel: s=2 and v=2 call for exactly 12 bytes, and the data must come to that
    // size below.
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    if (keys['o'] == "z") {
      // `size` goes in as the room available and comes back as the bytes written. Data that is too
      // long makes uncompress fail; data that is too short passes it and is caught by comparing
      // the sizes.
      uLongf size = static_cast<uLongf>(image.rgb.size());
      if (uncompress(image.rgb.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())) != Z_OK ||
          size != image.rgb.size()) {
        errors_.push_back("a payload that does not inflate to its size: " + std::string(control));
        return;
      }
    } else if (data.size() == image.rgb.size() && !data.empty()) {
      std::copy(data.begin(), data.end(), image.rgb.begin());
    } else {
      errors_.push_back("a payload of the wrong size: " + std::string(control));
      return;
    }
    // New data under a used id takes down the placements of the old image, so the program has to
    // place it again. An upload rejected above returns before this and leaves the old image and
    // its placements alone.
    std::erase_if(placements_, [id](const auto& p) { return p.first.first == id; });
    images_[id] = std::move(image);
  } else if (action == "p") {
    ++placement_commands_;
    if (keys['C'] != "1") errors_.push_back("a placement that moves the cursor: " + std::string(control));
    Placement p;
    // The corner is the cursor's cell in pixels plus the offset within it: with cells 8 wide,
    // column 4 and X=3 give 35.
    p.x = column_ * cell_width_ + Number(keys, 'X');
    p.y = row_ * cell_height_ + Number(keys, 'Y');
    if (Number(keys, 'X') >= cell_width_ || Number(keys, 'Y') >= cell_height_) {
      errors_.push_back("an offset outside its cell: " + std::string(control));
    }
    p.source_x = Number(keys, 'x');
    p.source_y = Number(keys, 'y');
    p.source_width = Number(keys, 'w');
    p.source_height = Number(keys, 'h');
    p.columns = Number(keys, 'c');
    p.rows = Number(keys, 'r');
    p.z = Number(keys, 'z');
    // The pair of image id and placement id is the key, so repeating it moves the existing
    // placement instead of adding another; no p counts as 0. Whether the image exists is left to
    // Errors.
    placements_[{id, static_cast<uint32_t>(Number(keys, 'p'))}] = p;
  } else if (action == "d") {
    const std::string what = keys['d'];
    if (what == "I" || what == "i") {
      // Presence matters here, not value: without p, all of the image's placements go.
      const bool one = keys.contains('p');
      const uint32_t placement = static_cast<uint32_t>(Number(keys, 'p'));
      std::erase_if(placements_,
                    [&](const auto& p) { return p.first.first == id && (!one || p.first.second == placement); });
      if (what == "I") {
        // As kitty does: freeing one image frees every image that no placement shows.
        images_.erase(id);
        std::erase_if(images_, [&](const auto& i) {
          return std::none_of(placements_.begin(), placements_.end(),
                              [&](const auto& p) { return p.first.first == i.first; });
        });
      }
    } else if (what == "A" || what == "a") {
      placements_.clear();
    } else if (what == "R" || what == "r") {
      const uint32_t first = static_cast<uint32_t>(Number(keys, 'x')), last = static_cast<uint32_t>(Number(keys, 'y'));
      std::erase_if(placements_, [&](const auto& p) { return p.first.first >= first && p.first.first <= last; });
      std::erase_if(images_, [&](const auto& i) { return i.first >= first && i.first <= last; });
    } else {
      errors_.push_back("a deletion the model does not know: " + std::string(control));
    }
  } else {
    errors_.push_back("an action the model does not know: " + std::string(control));
  }
}

// Placements without an image are looked for afresh on each call, so one that has been deleted
// since is not reported, while errors met during Feed stay.
std::vector<std::string> KittyModel::Errors() const {
  std::vector<std::string> errors = errors_;
  for (const auto& [ids, p] : placements_) {
    if (!images_.contains(ids.first))
      errors.push_back("a placement of an image not there: " + std::to_string(ids.first));
  }
  return errors;
}

std::vector<uint8_t> KittyModel::Picture(int width, int height) const {
  std::vector<uint8_t> canvas(size_t(width) * size_t(height) * 3, 0);
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Placement>> order(placements_.begin(), placements_.end());
  // The map hands placements over by image id, then placement id. The stable sort keeps that order
  // among equal z, so overlaps come out the same each time, with the higher id on top.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second.z < b.second.z; });
  for (const auto& [ids, p] : order) {
    if (!images_.contains(ids.first)) continue;
    const Image& image = images_.at(ids.first);
    if (p.columns != 0 || p.rows != 0) {
      // Scaled over whole cells: only one-colour images are scaled here, so their first pixel fills it.
      for (int y = p.y; y < std::min(height, p.y + p.rows * cell_height_); ++y) {
        for (int x = p.x; x < std::min(width, p.x + p.columns * cell_width_); ++x) {
          std::copy_n(image.rgb.begin(), 3, canvas.begin() + (ptrdiff_t(y) * width + x) * 3);
        }
      }
      continue;
    }
    // A zero width or height means the rest of the image from the source corner: an image 100 wide
    // with source_x 30 shows 70 pixels.
    const int w = p.source_width != 0 ? p.source_width : image.width - p.source_x;
    const int h = p.source_height != 0 ? p.source_height : image.height - p.source_y;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int cx = p.x + x, cy = p.y + y;
        // Clipping pixel by pixel lets a placement hang over any edge of the canvas.
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
        const auto from = image.rgb.begin() + (ptrdiff_t(p.source_y + y) * image.width + p.source_x + x) * 3;
        std::copy_n(from, 3, canvas.begin() + (ptrdiff_t(cy) * width + cx) * 3);
      }
    }
  }
  return canvas;
}

}  // namespace test_support
