#pragma once
// Runs a check in a child process without root's powers, so "read-only" and "access denied" mean for the
// test what they mean for a user. Returns the function's result (the child's exit code).
#include <functional>
#include <string>

namespace test_support {

// The uid and gid the check runs as when the tests run as root.
inline constexpr unsigned kUnprivilegedId = 65534;

int RunUnprivileged(const std::function<int()>& check);

// A path to `program` that the unprivileged user can run: the program itself when it can already reach it,
// otherwise a copy in a directory anyone may enter (a checkout in root's home is out of its reach). The copy
// lives as long as the test process.
std::string RunnableUnprivileged(const std::string& program);

}  // namespace test_support
