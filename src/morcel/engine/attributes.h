// What a rebuilt file keeps of the file it replaces: who may read it
// (mode, owner, group, access lists) and its extended attributes, so that
// a private file stays private when a join writes it anew.
#ifndef ATTRIBUTES_H
#define ATTRIBUTES_H

// Gives the file open as to the mode, owner and group of the regular file
// at name in the folder held open (as far as this process may: a user
// cannot give a file away), and its extended attributes, access lists
// among them, where both file systems hold them. Nothing sits at name, or
// a link does: nothing to keep, and nothing is done.
void keep_attributes(int folder, const char *name, int to);

#endif
