// The machine root of a vrn that a test runs as a program: the server
// settings, with the account and log folders inside the root, and accounts
// in its database before the server starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the settings ("RootPassword" "secret", logging as given) and
// makes the folders in `root`, then stores an account for each of `users`
// with `password`. Empty, or the step that failed.
std::string PrepareServerRoot(const std::string& root, const std::vector<std::string>& users,
                              const std::string& password, int32_t logging_enabled = 0);
