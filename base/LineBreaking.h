// Breaking text into lines of a given width the way Japanese is set: between any two
// characters, except that no line starts with closing punctuation, a small kana or a
// prolonged sound mark, and none ends with an opening bracket; a run of Latin letters
// and digits stays whole where it fits on a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The width of a piece of text, in whatever unit `width` is given.
using TextWidthFunction = std::function<int(const std::string&)>;

// Lines of UTF-8 text no wider than width as widthOf measures them; '\n' ends a line. A
// line that the rules cannot break in time is broken where it fills (a single character
// wider than width gets a line of its own). Spaces where a line was broken are dropped.
// A '\n' at the very end adds no empty line; an empty text gives one empty line.
std::vector<std::string> BreakLines(const std::string& text, int width, const TextWidthFunction& widthOf);

// Whether a line may not start with the character at text[at] (closing punctuation, small
// kana, prolonged sound and iteration marks), or may not end with it (opening brackets).
bool MayNotStartLine(const std::string& text, std::size_t at);
bool MayNotEndLine(const std::string& text, std::size_t at);
