// One of the eight cells of the playing field: which facility kinds stand in it.
#pragma once

#include <cstdint>

struct FieldCell {
  // Entry id + 2 is 1 while the kind of that id stands in the cell; entries 0 and 1 are
  // never used.
  int32_t Entry[22];

  bool Holds(int id) const { return Entry[id + 2] != 0; }
  void Put(int id) { Entry[id + 2] = 1; }
  void Take(int id) { Entry[id + 2] = 0; }
};
