// The usage text of Brisdal, Morwinge and FOLDLOG: asked for with a switch
// as DOS users type it, and shown in place of the run.
#pragma once

// True when a word of the command tail (words are separated by blanks and
// tabs) is "?", "/?", "-?", "/H", "-H" or "--HELP", in any case. Text such
// as "/HELP" or "/A?" asks for nothing.
bool AsksForHelp(const char* tail);

// The usage text in place of the run: when the program's command tail asks
// for it, writes `usage` (as PrintUsage) and gives true. Its copy of the tail
// is gone when it returns, so the run's stack never holds it.
bool AnswerHelp(const char* usage);

// Writes a usage text through DOS: one string of whole lines, each ended
// with CR LF, the first of them empty, none wider than 79 columns (a line
// of 80 would leave the cursor on the row below, and its CR LF an empty
// row after it).
void PrintUsage(const char* text);
