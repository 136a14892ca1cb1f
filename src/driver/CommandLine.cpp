#include "driver/CommandLine.h"

#include <cstring>

#include "common/Console.h"
#include "common/Messages.h"

namespace tressel {
namespace {

#if defined(_WIN32)
constexpr const char kUsage[] =
    "Usage: tressel [CONFIG]\n"
    "       tressel -h | --help\n"
    "       tressel -V | --version\n"
    "Searches TV bands for DVB transponders through the tuner library Halvex.dll,\n"
    "prints a line for each one it finds, and writes a report and a transponder\n"
    "list after each pass.\n"
    "\n"
    "  CONFIG         the configuration file: a relative name is looked up in the\n"
    "                 current folder. Without it: Tressel.ini beside the program.\n"
    "  -h, --help     print this text\n"
    "  -V, --version  print the version\n"
    "\n"
    "Halvex.dll is looked up beside the program first.\n"
    "\n"
    "Stopping a scan: Left Ctrl + A, Ctrl+C or Ctrl+Break in this console window.\n"
    "The scan stops after the current channel, the pass's files are still written\n"
    "and the run ends. A second Ctrl+C ends the program at once.\n"
    "\n"
    "Exit codes:\n"
    "   0  the passes ran (also after a stop by the user)\n"
    "  -1  no tuner library or an export missing, a path too long, an unknown\n"
    "      option, or a configuration that is no small regular file\n"
    "  -2  the library found no devices\n"
    "  -3  the chosen device cannot be started\n"
    "  -4  the device lacks a capability that the settings need\n"
    "  -5  a scan failed in the tuner library\n"
    "  -6  a file of a pass (report, list, picture, history, metrics) could not\n"
    "      be written\n"
    "\n"
    "The manual is README.txt beside the program.\n";
#else
constexpr const char kUsage[] =
    "Usage: tressel [CONFIG]\n"
    "       tressel -h | --help\n"
    "       tressel -V | --version\n"
    "Searches TV bands for DVB transponders through a tuner library, prints a line\n"
    "for each one it finds, and writes a report and a transponder list after each\n"
    "pass.\n"
    "\n"
    "  CONFIG         the configuration file: a relative name is looked up in the\n"
    "                 current directory. Without it, the first that exists of\n"
    "                 $XDG_CONFIG_HOME/tressel/Tressel.ini (~/.config/tressel/),\n"
    "                 /etc/tressel/Tressel.ini and Tressel.ini beside the program.\n"
    "  -h, --help     print this text\n"
    "  -V, --version  print the version\n"
    "\n"
    "Environment:\n"
    "  TRESSEL_TUNER_LIBRARY  dvb: the DVB frontends under /dev/dvb; virtual: the\n"
    "                         virtual tuner's simulated band; anything else: the\n"
    "                         path of a tuner library. Unset: dvb when /dev/dvb\n"
    "                         holds an adapter, otherwise virtual.\n"
    "  TRESSEL_VIRTUAL_BAND   the virtual tuner's band file (unset: its own band)\n"
    "  TRESSEL_DVB_*          the DVB library's waits and cable symbol rates\n"
    "\n"
    "Stopping a scan: Ctrl+A on the terminal, Ctrl+C (SIGINT) or SIGTERM. The scan\n"
    "stops after the current channel, the pass's files are still written and the\n"
    "run ends. A second Ctrl+C ends the program at once.\n"
    "\n"
    "Exit status:\n"
    "    0       the passes ran (also after a stop by the user)\n"
    "  255 (-1)  no tuner library or an export missing, a path too long, an\n"
    "            unknown option, or a configuration that is no small regular file\n"
    "  254 (-2)  the library found no devices\n"
    "  253 (-3)  the chosen device cannot be started\n"
    "  252 (-4)  the device lacks a capability that the settings need\n"
    "  251 (-5)  a scan failed in the tuner library\n"
    "  250 (-6)  a file of a pass (report, list, picture, history, metrics) could\n"
    "            not be written\n"
    "\n"
    "The manual: man tressel.\n";
#endif

bool IsOption(const char* argument)
{
#if defined(_WIN32)
    if (strcmp(argument, "/?") == 0)
        return true;
#endif
    return argument[0] == '-' && argument[1] != '\0';
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine line = {CommandKind::Scan, nullptr, nullptr, nullptr};
    bool help = false;
    bool version = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (options && strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && IsOption(argument)) {
            if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0)
                help = true;
            else if (strcmp(argument, "-V") == 0 || strcmp(argument, "--version") == 0)
                version = true;
            else if (line.Option == nullptr)
                line.Option = argument;
        } else if (line.Config == nullptr) {
            line.Config = argument;
        } else if (line.Ignored == nullptr) {
            line.Ignored = argument;
        }
    }
    if (help)
        line.Kind = CommandKind::Help;
    else if (line.Option != nullptr)
        line.Kind = CommandKind::BadOption;
    else if (version)
        line.Kind = CommandKind::Version;
    return line;
}

void PrintUsage()
{
    ConsolePrintf("%s", kUsage);
}

void PrintUsageError(const char* option)
{
    WarnLine("unknown option %s", option);
    ErrorText(kUsage);
}

} // namespace tressel
