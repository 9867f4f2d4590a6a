// Filling a table of a library's calls that is opened at run time, not linked.
#pragma once

#include <SDL_loadso.h>

// Points call at the function name of library; false when the library lacks it.
template <typename Call>
bool ResolveCall(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(SDL_LoadFunction(library, name));
  return call != nullptr;
}
