// Runs a check in a child process without root's powers, so that file permissions apply.
// The repository's behaviour on unreadable files can only be seen by a process that is refused:
// root reads any file whatever its mode.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lirn_test {

// Forks; the child drops to the "nobody" user when it runs as root, calls `body` and sends back
// the text it returns. Absent when the child could not run or died. The child shares nothing
// with the parent afterwards, so `body` may start threads.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Makes folder and everything below it belong to the user run_unprivileged's body runs as, so
// that the body may write, remove and change the modes of what is there.
void give_to_unprivileged(const std::filesystem::path& folder);

}  // namespace lirn_test
