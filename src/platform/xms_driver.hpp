#pragma once
// The extended-memory driver: blocks of memory beyond the program's own, reached only by handle and moved
// in and out with the driver's own checks. Its free memory is a setting (VELDRIX_XMS_KB), so a machine
// without enough of it can be tried for real.
#include <cstdint>
#include <map>
#include <vector>

namespace platform {

class XmsDriver {
 public:
  static constexpr uint32_t kDefaultFreeKb = 64 * 1024;

  explicit XmsDriver(uint32_t free_kb = kDefaultFreeKb) : free_kb_(free_kb) {}

  // The free memory the environment asks for (VELDRIX_XMS_KB), else the default.
  static uint32_t FreeKbFromEnvironment();

  // Function 09h. 0 when there is not enough free memory or no free handle.
  uint16_t Allocate(uint16_t size_kb);
  // Function 0Ah.
  bool Free(uint16_t handle);

  // Function 0Bh. Handle 0 names the program's own memory, where the offset is a host address; for a block
  // the offset counts bytes from its start. Refused (nothing copied) for an unknown handle, a range outside
  // the block or an odd length.
  struct Move {
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uintptr_t source_offset = 0;
    uint16_t destination_handle = 0;
    uintptr_t destination_offset = 0;
  };
  bool MoveBlock(const Move& move);

  uint32_t FreeKb() const { return free_kb_; }
  // For tests: the bytes of a block.
  const std::vector<uint8_t>* Block(uint16_t handle) const;

 private:
  uint8_t* Resolve(uint16_t handle, uintptr_t offset, uint32_t length);

  uint32_t free_kb_;
  uint16_t next_handle_ = 1;
  std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

}  // namespace platform
