/*
 * Passes block operations on to the machine's driver object, which Ready looks up on the first
 * call that needs it. The view buffer's handle and the viewer flag are plain stored values:
 * setting them neither allocates nor checks anything.
 */
#include "xms/xms.hpp"

#include "platform/machine.hpp"

namespace xms {
namespace {

platform::XmsDriver* driver = nullptr;  // the driver entry; nil until found
uint16_t view_buffer_handle = 0;
bool viewer_enabled = false;

bool Ready() { return driver != nullptr || XmsDetect(); }

}  // namespace

// Forgets the handle without freeing its block, so XmsFree has to come first.
void XmsInit() {
  driver = nullptr;
  view_buffer_handle = 0;
  viewer_enabled = false;
}

bool XmsDetect() {
  driver = &platform::TheMachine().xms;
  return true;
}

uint16_t XmsAlloc(uint16_t size_kb) { return Ready() ? driver->Allocate(size_kb) : 0; }

bool XmsFree(uint16_t handle) { return Ready() && driver->Free(handle); }

bool XmsStore(uint16_t handle, uint32_t offset, uint32_t length, const void* source) {
  // Handle 0 stands for program memory, and its offset is then the pointer itself.
  return Ready() && driver->MoveBlock({length, 0, reinterpret_cast<uintptr_t>(source), handle, offset});
}

bool XmsLoad(uint16_t handle, uint32_t offset, uint32_t length, void* destination) {
  return Ready() && driver->MoveBlock({length, handle, offset, 0, reinterpret_cast<uintptr_t>(destination)});
}

uint16_t ViewBufferHandle() { return view_buffer_handle; }
void SetViewBufferHandle(uint16_t handle) { view_buffer_handle = handle; }

bool ViewerEnabled() { return viewer_enabled; }
void SetViewerEnabled(bool enabled) { viewer_enabled = enabled; }

}  // namespace xms
