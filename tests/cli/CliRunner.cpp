#include "CliRunner.h"

#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace pelidor::test {

namespace {

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const std::string& shellPrefix) {
    TempDir capture;
    std::string command = shellPrefix + " exec " + Quote(PELIDOR_CLI_PATH);
    for (const auto& a : args) {
        command += ' ' + Quote(a);
    }
    command += " </dev/null >" + Quote((capture / "out").string()) + " 2>" +
               Quote((capture / "err").string());
    CliResult r;
    r.exitCode = RunCommand(command);
    r.out = Slurp(capture / "out");
    r.err = Slurp(capture / "err");
    return r;
}

}  // namespace pelidor::test
