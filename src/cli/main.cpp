#include "Cli.h"

int main(int argc, char** argv) { return pelidor::cli::Run(argc, argv); }
