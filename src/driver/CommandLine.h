// The command line: an optional configuration file, or one of the options
// that print the usage or the version instead of scanning.
#pragma once

namespace tressel {

enum class CommandKind {
    Scan,       // scan with the configuration named (or the default one)
    Help,       // -h, --help: the usage on standard output
    Version,    // -V, --version: the banner alone
    BadOption,  // an option the program does not know: the usage on standard error
};

struct CommandLine {
    CommandKind Kind;
    const char* Config;  // the configuration named, or null
    const char* Ignored; // the first argument after the configuration, or null
    const char* Option;  // the unknown option, for BadOption
};

// Reads the arguments after the program's name. An argument that begins
// with '-' (on Windows also "/?") is an option; "--" ends the options, so
// that a file named "-x.ini" can be named. Help wins over everything, then
// an unknown option, then the version. The first other argument names the
// configuration; any later one is ignored.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage: what the program does, its options and environment, how to
// stop a scan, the exit codes and where the manual is. PrintUsage writes it
// to standard output (asked for), PrintUsageError to standard error after a
// line naming the unknown option.
void PrintUsage();
void PrintUsageError(const char* option);

} // namespace tressel
