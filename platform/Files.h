// Reading small text files such as "Settings.txt". Relative paths resolve against the
// current working directory, where a player keeps their settings.
#pragma once

// -1 if the file cannot be opened.
int FileRead_open(const char* path, int async = 0);
// Like fscanf on the file: the number of items assigned, or -1 at end of file or on a
// bad handle.
int FileRead_scanf(int handle, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int FileRead_close(int handle);
