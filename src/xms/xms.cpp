/*
 * Passes each request to the installed machine's driver, looked up afresh every time, with both
 * copy directions made into one kind of move.
 */
#include "xms/xms.hpp"

#include "platform/machine.hpp"

namespace xms {
namespace {

platform::XmsDriver& Driver() { return platform::TheMachine().xms; }

}  // namespace

uint16_t XmsAlloc(uint16_t size_kb) { return Driver().Allocate(size_kb); }

bool XmsFree(uint16_t handle) { return Driver().Free(handle); }

bool XmsStore(uint16_t handle, uint32_t offset, uint32_t length, const void* source) {
  // Handle 0 stands for program memory, whose offset field then carries the pointer.
  return Driver().MoveBlock({length, 0, reinterpret_cast<uintptr_t>(source), handle, offset});
}

bool XmsLoad(uint16_t handle, uint32_t offset, uint32_t length, void* destination) {
  return Driver().MoveBlock({length, handle, offset, 0, reinterpret_cast<uintptr_t>(destination)});
}

}  // namespace xms
