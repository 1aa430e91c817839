// Runs the built pelidor-cli and captures what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelidor::test {

struct CliResult {
    int exitCode = -1;  // -1: the program did not end normally
    std::string out;    // standard output, byte for byte
    std::string err;    // standard error
};

// Runs pelidor-cli with `args` (each passed as one argument, no shell expansion) and standard
// input from /dev/null, so it never sees a terminal. `shellPrefix`, when given, is shell text
// run first in the same shell (for example "ulimit -f 8;").
CliResult RunCli(const std::vector<std::string>& args, const std::string& shellPrefix = "");

// As RunCli, with standard input read from the file `input` (still not a terminal).
CliResult RunCliWithInput(const std::vector<std::string>& args,
                          const std::filesystem::path& input);

}  // namespace pelidor::test
