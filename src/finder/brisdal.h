// Brisdal, the unused-file finder: the pieces its tests reach directly.
#pragma once

#include "text.h"

// A full file name as the walk builds it: drive, path, the 12-character name
// element and the blanks up to 80 columns (longer for deep paths; a DOS
// path is at most 64 characters). The size of the finder's other texts.
typedef Text<160> NameText;

// Replaces every occurrence of `oldText` in `text` by `newText`; letter case
// is ignored and a "?" in `oldText` matches any one character. The search
// goes on right behind each inserted text, so inserted text is never
// searched again. An empty `oldText` changes nothing.
void ReplaceAll(NameText& text, const char* oldText, const char* newText);
