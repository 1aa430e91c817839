/*
 * Runs the program at PELIDOR_CLI_PATH as a child process and hands back its exit code with
 * everything it wrote to standard output and standard error. Both entry points go through Run,
 * which sends the two streams to files in a temporary directory and reads them only after the
 * child has been run. On Windows the process is created directly; elsewhere a shell command line
 * is built and passed to RunCommand. An empty input path selects the null device as standard
 * input.
 */
#include "CliRunner.h"

#include "support/TempDir.h"

#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelidor::test {

namespace {

#ifndef _WIN32
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped
            // quote added, and reopened: it's becomes 'it'\''s'.
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}
#endif

// Binary mode keeps line endings as the program wrote them; a file that cannot be opened gives an
// empty string.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
// One argument quoted so that the C runtime's command-line parser gives it back unchanged.
std::string QuoteWindows(const std::string& arg) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there a run of n becomes 2n+1, so one
        // becomes three, while before other characters it stays as it is.
        q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    // A trailing run meets the closing quote, so it is doubled to keep that quote from being
    // escaped.
    q.append(backslashes * 2, '\\');
    return q + "\"";
}

// The build records the program's path as the build host sees it; under wine a POSIX path is
// reached through drive Z:.
std::string WindowsProgramPath(std::string path) {
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

CliResult RunCliWindows(const std::vector<std::string>& args, const TempDir& capture,
                        const std::string& input) {
    CliResult r;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA((capture / "out").string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA((capture / "err").string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string program = WindowsProgramPath(PELIDOR_CLI_PATH);
    std::string command = QuoteWindows(program);
    for (const auto& a : args) {
        command += ' ' + QuoteWindows(a);
    }
    // If a file failed to open, nothing is started and exitCode keeps its initial value.
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
        err != INVALID_HANDLE_VALUE) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        // Inheritance must be on here as well as in each handle's attributes for the child to
        // receive the three streams.
        if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &process)) {
            DWORD code = 0;
            if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &code)) {
                r.exitCode = static_cast<int>(code);
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    return r;
}
#endif

CliResult Run(const std::vector<std::string>& args, const std::string& shellPrefix,
              const std::string& input) {
    TempDir capture;
#ifdef _WIN32
    // No POSIX shell here: the callers that need a shell prefix skip themselves on Windows.
    (void)shellPrefix;
    CliResult r = RunCliWindows(args, capture, input.empty() ? "NUL" : input);
    r.out = Slurp(capture / "out");
    r.err = Slurp(capture / "err");
    return r;
#else
    // The prefix goes in unquoted so that it acts as shell syntax; exec then replaces the shell
    // with the program.
    std::string command = shellPrefix + " exec " + Quote(PELIDOR_CLI_PATH);
    for (const auto& a : args) {
        command += ' ' + Quote(a);
    }
    command += " <" + Quote(input.empty() ? "/dev/null" : input) + " >" +
               Quote((capture / "out").string()) + " 2>" +
               Quote((capture / "err").string());
    CliResult r;
    r.exitCode = RunCommand(command);
    // The contents are copied into the result while capture, and so its directory, still exists.
    r.out = Slurp(capture / "out");
    r.err = Slurp(capture / "err");
    return r;
#endif
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const std::string& shellPrefix) {
    return Run(args, shellPrefix, "");
}

CliResult RunCliWithInput(const std::vector<std::string>& args,
                          const std::filesystem::path& input) {
    return Run(args, "", input.string());
}

}  // namespace pelidor::test
