/*
 * Ties a display to the devices it shows and holds the one installed machine, which must be in
 * place before TheMachine is called, or the process aborts.
 */
#include "platform/machine.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::unique_ptr<Machine> installed;
}

Machine::Machine(std::unique_ptr<Display> display, uint32_t xms_free_kb)
    : xms(xms_free_kb), display_(std::move(display)) {
  // The parameter is empty after the move, so display_ is used here.
  display_->Attach(vga, keyboard, colours);
  vga.in_retrace = [d = display_.get()] { return d->InRetrace(); };
}

void InstallMachine(std::unique_ptr<Machine> machine) { installed = std::move(machine); }

void RemoveMachine() { installed.reset(); }

Machine& TheMachine() {
  if (!installed) {
    std::fputs("veldrix: no machine installed\n", stderr);
    std::abort();
  }
  return *installed;
}

}  // namespace platform
