#pragma once
// Runs a check in a child process without root's powers, so "read-only" and "access denied" mean for the
// test what they mean for a user. Returns the function's result (the child's exit code).
#include <functional>

namespace test_support {

int RunUnprivileged(const std::function<int()>& check);

}  // namespace test_support
