// The division size, from the size controls.
#ifndef SIZE_H
#define SIZE_H

#include <cstdint>

// One preset of the size choice; the table ends with a null label.
struct Taille {
  const char *label;
  int64_t octets;
};
extern const Taille taille[];

// One item of the recovery files' choice: the pieces they rebuild, as a
// number or a percentage of the set's; the table ends with a null label,
// its first item ("aucun") asks for none.
struct Reparation {
  const char *label;
  int pieces;
  int percent;
};
extern const Reparation reparation[];

// The division size the controls give, in bytes (64-bit: files of any
// size), or 0 after a warning when they give none.
int64_t get_size();

#endif
