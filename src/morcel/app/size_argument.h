// The division size as the command line gives it: a preset of the window
// or a number with a unit, and the size that cuts a file into a number of
// pieces. Pure functions: no file, no message.
#ifndef SIZE_ARGUMENT_H
#define SIZE_ARGUMENT_H

#include <cstdint>
#include <string>

// What a TAILLE argument reads as.
struct SizeArgument {
  bool valid = false;  // a preset, or a number with a known unit
  int64_t bytes = 0;   // whole bytes, rounded down; 0 for a size under a byte
  std::string number;  // as typed, for the message about a size too small
  std::string unit;    // the unit's name as the window shows it ("Mo", "Octet")
};

// A preset as the window shows it ("1.38 MO", "650ko": case and blanks
// ignored), or a number with a point or a comma before its decimals and
// a unit: o, octet, octets (the default, whole numbers only), K, Ko, KiB,
// M, Mo, MiB, G, Go, GiB, powers of 1024. Read in the C locale whatever
// the desktop's; past 63 bits it is the largest size.
SizeArgument parse_size_argument(const char *text);

// The smallest division size that cuts length bytes into exactly pieces
// pieces, all of that size but the last: ceil(length / pieces), or 0 when
// no size gives that many (9 bytes make 3 pieces of 3 or 5 of 2, never 4).
int64_t size_for_pieces(int64_t length, int pieces);

#endif
