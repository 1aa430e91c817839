// The least a C++ program does that prints a line: the start-up every pelidor-cli command pays
// before its own work (the C++ runtime loaded and started), beside the C programs it is
// compared with.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string line = argc > 0 ? argv[0] : "";
    line += ": started\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}
