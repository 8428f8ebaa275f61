#pragma once
// The browser's preview: the top rows of the picture a file holds, for the display to show beside the screen.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "picture/picture.hpp"

namespace browser {

// The rows a preview keeps: more than the screen's height, as a display that draws pixels may scale them down.
inline constexpr int32_t kPreviewRows = 64;
// Files up to this size are previewed as the bar reaches them; a larger one once the bar rests on it.
inline constexpr uint64_t kPreviewAtOnceBytes = uint64_t{1} << 20;

// The top rows of the picture in the bytes of a file named `name` (the whole file, or as much of it as is read),
// as the viewer would draw it without asking anything (a BIN at its record's width with `honour_sauce`, else at
// 80 columns); nothing for a file that is no picture: one without an art file's extension, a format's signature
// or a SAUCE record, or one its format's loader refuses.
std::shared_ptr<const picture::Picture> PreviewOf(std::string_view name, std::span<const uint8_t> bytes,
                                                  bool honour_sauce);

}  // namespace browser
