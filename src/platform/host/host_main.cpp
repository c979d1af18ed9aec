// Start-up of a host program: the Linux options come first (--drive L=DIR,
// --help), the arguments after them become the command tail, the host
// machine is built from the environment, and ProgramMain runs; a return
// from it ends the program with exit code 0, as on DOS, or with the failure
// its last message noted.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host.h"
#include "platform.h"

namespace {

// The DOS arguments of each host program, by the name it was started as.
struct Usage {
    const char* program;
    const char* arguments;
    const char* what;
};
const Usage kUsages[] = {
    {"brisdal", "[d:][pattern]",
     "Lists the files of drive d: (C: when none is given) that match the pattern (*.* when\n"
     "none is given; quote it, so that the shell leaves it alone) and were never used."},
    {"morwinge", "[/N|/A|/D]", "Writes STATS.TXT: every file of the usage table, by name, accesses or date."},
    {"foldlog", "", "Folds the access log QUARVEN.DAT into the usage table DAVENOLK.DBF."},
};

std::string BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void PrintHelp(const std::string& name) {
    const Usage* usage = nullptr;
    for (const Usage& u : kUsages)
        if (name == u.program) usage = &u;
    printf("Usage: %s [--drive L=DIR]... %s\n", name.c_str(), usage ? usage->arguments : "[arguments]");
    if (usage) printf("%s\n", usage->what);
    printf("\n"
           "  --drive L=DIR  drive L: is the host directory DIR (repeatable); as DOSDRIVE_L=DIR,\n"
           "                 it makes only the drives given drives. Without any, C: is the\n"
           "                 current directory. H_MERV.INF in the root of C: (or of the boot\n"
           "                 drive, DOSBOOT) names the data directory.\n"
           "  --help         this text\n"
           "\n"
           "Exit status: 0 done; 1 cut short (Escape); 2 command line or environment refused;\n"
           "3 no H_MERV.INF; 4 drive not valid or not ready; 5 usage table missing or\n"
           "damaged; 6 a file could not be created, read or written; 7 and 52 to 76 a DOS\n"
           "run-time error (its number).\n");
}

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), why.c_str(), name.c_str());
    exit(kFailedCommandLine);
}

// "L=DIR" of --drive: DOSDRIVE_L, read when the machine is built.
void TakeDrive(const std::string& name, const char* value) {
    char letter = value ? value[0] : 0;
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
    if (letter < 'A' || letter > 'Z' || value[1] != '=')
        Refuse(name, "--drive wants a drive letter and a directory, as --drive D=/tmp/disk");
    std::string variable = std::string("DOSDRIVE_") + letter;
    setenv(variable.c_str(), value + 2, 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = BaseName(argc > 0 ? argv[0] : "program");
    // Options stand before the DOS arguments; "--" ends them, and the first
    // argument that is no option is the first DOS argument ("/A", "*.EXE").
    int first = 1;
    while (first < argc && strncmp(argv[first], "--", 2) == 0) {
        const char* option = argv[first++];
        if (strcmp(option, "--") == 0) break;
        if (strcmp(option, "--help") == 0) {
            PrintHelp(name);
            return 0;
        }
        if (strcmp(option, "--drive") == 0) {
            if (first == argc) Refuse(name, "--drive wants L=DIR");
            TakeDrive(name, argv[first++]);
        } else if (strncmp(option, "--drive=", 8) == 0) {
            TakeDrive(name, option + 8);
        } else {
            Refuse(name, std::string("unknown option ") + option);
        }
    }
    std::vector<const char*> args{argc > 0 ? argv[0] : "program"};
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
    HostSetArgs(int(args.size()), args.data());
    HostReset();
    ProgramMain();
    DosExit(0);
}
