// The remembered paths: the last file and folder of each mode, kept
// between runs in the toolkit's per-user store.
#ifndef CONFIG_H
#define CONFIG_H

// Loads them into the remembered paths (ui/remembered.h), empty when the
// store cannot be read safely.
void load_config();
// Saves the fields of both modes, keeping a loaded path where a field is
// empty.
void save_config();

#endif
