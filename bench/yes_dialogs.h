// Dialogs for the benchmark: no one is there to answer.
#ifndef YES_DIALOGS_H
#define YES_DIALOGS_H

#include <string>
#include <vector>

// Every box shown, as "ask: text", "message: text" or "alert: text".
extern std::vector<std::string> bench_boxes;

#endif
