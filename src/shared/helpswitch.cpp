// The switches that ask for a usage text, and its output.
#include "helpswitch.h"

#include "platform.h"
#include "text.h"

namespace {

// The words that ask for the usage text, upper case, each ended by a NUL;
// an empty word ends the list.
const char kHelpWords[] = "?\0/?\0-?\0/H\0-H\0--HELP\0";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool AsksForHelp(const char* tail) {
    for (const char* word = tail; *word;) {
        const char* end = word;
        while (*end && !IsBlank(*end)) ++end;
        // An empty word (a blank) matches none: every help word has a character.
        for (const char* help = kHelpWords; *help;) {
            const char* at = word;
            while (at < end && UpperChar(*at) == *help) ++at, ++help;
            if (at == end && *help == 0) return true;
            while (*help++) {
            }
        }
        word = *end ? end + 1 : end;
    }
    return false;
}

bool AnswerHelp(const char* usage) {
    char tail[128];
    CommandTail(tail);
    if (!AsksForHelp(tail)) return false;
    PrintUsage(usage);
    return true;
}

void PrintUsage(const char* text) { DosPutText(text, TextLength(text)); }
