#pragma once
// The program's whole interface to the extended-memory driver, the installed machine's, and the one block the
// program holds, the view buffer. Offsets and lengths are bytes; sizes are KB.
#include <cstdint>

namespace xms {

inline constexpr uint16_t kViewBufferKb = 4048;
inline constexpr uint32_t kViewBufferBytes = uint32_t{kViewBufferKb} * 1024;  // 4,145,152
// How many rows of `row_bytes` the view buffer holds behind its unused byte 0: the tallest picture the viewer
// shows at that width.
constexpr int32_t RowsThatFit(uint32_t row_bytes) { return static_cast<int32_t>((kViewBufferBytes - 1) / row_bytes); }

uint16_t XmsAlloc(uint16_t size_kb);  // 0 on any failure
bool XmsFree(uint16_t handle);
// Program memory to the block at `offset`.
bool XmsStore(uint16_t handle, uint32_t offset, uint32_t length, const void* source);
// The block at `offset` to program memory.
bool XmsLoad(uint16_t handle, uint32_t offset, uint32_t length, void* destination);

// The view buffer of a run, made by the program and handed to start-up, the browser and the viewer.
struct ViewBuffer {
  bool enabled = false;  // whether the viewer is available: set at start-up unless switched off
  uint16_t handle = 0;   // 0 when there is none
};

}  // namespace xms
