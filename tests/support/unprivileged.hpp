// Running part of a test as an ordinary user. Permissions do not bind root, so a check of what a read-only
// file or directory does runs in a forked child that drops to the unprivileged user "nobody" first when the
// suite runs as root (as CI often does); under an ordinary user the child just runs as that user.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tavro::test {

// Runs `body` in a forked child as an unprivileged user and returns the text it returned, which the test
// then checks. Before the fork `dir` (and everything in it) is handed to that user, so that the child may
// work there as the owner of the files. A child that could not drop its privileges, or that ended without
// returning, gives a text that starts with "<child": no expected text matches it.
std::string AsUnprivilegedUser(const std::filesystem::path& dir, const std::function<std::string()>& body);

}  // namespace tavro::test
