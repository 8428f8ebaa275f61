/*
 * Hands out zeroed memory blocks by handle against a budget of free kilobytes, and copies between
 * them and ordinary memory. Resolve turns a handle and offset into a pointer for MoveBlock; handle
 * 0 means the offset is itself an address.
 */
#include "platform/xms_driver.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

uint32_t XmsDriver::FreeKbFromEnvironment() {
  const char* value = std::getenv("VELDRIX_XMS_KB");
  if (value == nullptr || *value == '\0') return kDefaultFreeKb;
  char* end = nullptr;
  const unsigned long kb = std::strtoul(value, &end, 10);
  // Trailing characters reject the whole value: 512k gives the default, not 512.
  if (*end != '\0' || kb > UINT32_MAX) return kDefaultFreeKb;
  return static_cast<uint32_t>(kb);
}

uint16_t XmsDriver::Allocate(uint16_t size_kb) {
  // Handle 0 is never given out, since it reports failure here and means ordinary memory in
  // Resolve.
  if (size_kb > free_kb_ || next_handle_ == 0) return 0;
  const uint16_t handle = next_handle_++;
  blocks_[handle].assign(size_t{size_kb} * 1024, 0);
  free_kb_ -= size_kb;
  return handle;
}

bool XmsDriver::Free(uint16_t handle) {
  const auto it = blocks_.find(handle);
  if (handle == 0 || it == blocks_.end()) return false;
  free_kb_ += static_cast<uint32_t>(it->second.size() / 1024);
  blocks_.erase(it);
  return true;
}

uint8_t* XmsDriver::Resolve(uint16_t handle, uintptr_t offset, uint32_t length) {
  if (handle == 0) return reinterpret_cast<uint8_t*>(offset);
  const auto it = blocks_.find(handle);
  if (it == blocks_.end()) return nullptr;
  // Testing offset first keeps the subtraction from wrapping. In a 1024-byte block, offset 1000
  // allows length 24 but not 26.
  if (offset > it->second.size() || length > it->second.size() - offset) return nullptr;
  return it->second.data() + offset;
}

bool XmsDriver::MoveBlock(const Move& move) {
  if (move.length % 2 != 0) return false;
  uint8_t* source = Resolve(move.source_handle, move.source_offset, move.length);
  uint8_t* destination = Resolve(move.destination_handle, move.destination_offset, move.length);
  if (source == nullptr || destination == nullptr) return false;
  // Both ranges may overlap within one block, which memmove allows and memcpy does not.
  if (move.length > 0) std::memmove(destination, source, move.length);
  return true;
}

const std::vector<uint8_t>* XmsDriver::Block(uint16_t handle) const {
  const auto it = blocks_.find(handle);
  return it == blocks_.end() ? nullptr : &it->second;
}

}  // namespace platform
