#pragma once
// The program's whole interface to the extended-memory driver, and the handle of the one block it holds,
// the view buffer. Offsets and lengths are bytes; sizes are KB. The driver is found on first use.
#include <cstdint>

namespace xms {

inline constexpr uint16_t kViewBufferKb = 4048;
inline constexpr uint32_t kViewBufferBytes = uint32_t{kViewBufferKb} * 1024;  // 4,145,152

void XmsInit();
bool XmsDetect();
uint16_t XmsAlloc(uint16_t size_kb);  // 0 on any failure
bool XmsFree(uint16_t handle);
// Program memory to the block at `offset`.
bool XmsStore(uint16_t handle, uint32_t offset, uint32_t length, const void* source);
// The block at `offset` to program memory.
bool XmsLoad(uint16_t handle, uint32_t offset, uint32_t length, void* destination);

// Whether the viewer is available: set at start-up unless switched off on the command line.
bool ViewerEnabled();
void SetViewerEnabled(bool enabled);

// The view buffer's handle, 0 when there is none.
uint16_t ViewBufferHandle();
void SetViewBufferHandle(uint16_t handle);

}  // namespace xms
