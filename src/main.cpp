#include <cstdio>

int main() {
  std::puts("veldrix");
  return 0;
}
