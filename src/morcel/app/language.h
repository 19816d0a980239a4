// The language of the texts, chosen as for any program.
#ifndef LANGUAGE_H
#define LANGUAGE_H

// Takes the messages' language and the characters' rules from the
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), never the number
// format, and finds the catalogues beside the executable. First thing in
// main, for the window and the command line alike.
void start_language();

#endif
