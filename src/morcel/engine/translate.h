// The translation calls. Every text the program shows goes through them,
// with today's French text as its message id: without a catalogue, or
// under a French, C or POSIX locale, the program speaks as it always has.
// libintl is part of the C library, not of the toolkit.
#ifndef TRANSLATE_H
#define TRANSLATE_H

#include <libintl.h>

// The text in the user's language; gettext keeps the format checks of a
// printf-style text.
#define _(text) gettext(text)
// A text in a table, translated where it is shown.
#define N_(text) text

#endif
