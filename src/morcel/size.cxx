// The division size: the preset table.
#include "morcel.h"

// Not sorted by size: the order users have always seen in the choice.
const Taille taille[] = {
    {"1.38 MO", 1447034},   {"650 ko", 665600},     {"1.44 MO", 1509949},
    {"720 ko", 737280},     {"8 MO", 8388608},      {"64 MO", 67108864},
    {"128 MO", 134217728},  {"256 MO", 268435456},  {"650 MO", 681574400},
    {nullptr, 0},
};
