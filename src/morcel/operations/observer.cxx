// The texts an operation writes, and its stops and waits, in terms of its
// observer.
#include "operations/observer.h"

#include "engine/run_files.h"
#include "engine/translate.h"

#include <cstdarg>
#include <cstdio>

// The whole formatted text, however long: the observer cuts what it shows.
static std::string text_of(const char *fmt, va_list ap)
{
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs a copy taken before it.
  va_copy(again, ap);
  char small[512];
  const int n = vsnprintf(small, sizeof small, fmt, ap);
  std::string text;
  // vsnprintf returns the length without the final null: 511 bytes still fit in small, 512 take
  // the second pass, and a negative result leaves the text empty.
  if (n >= 0 && (size_t)n < sizeof small) {
    text = small;
  } else if (n >= 0) {
    // One byte more for the null that vsnprintf writes, cut off again below.
    text.resize((size_t)n + 1);
    vsnprintf(&text[0], text.size(), fmt, again);
    text.resize((size_t)n);
  }
  va_end(again);
  return text;
}

std::string formatted(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  return text;
}

int Observer::ask(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  return question(text, false) ? 1 : 0;
}

int Observer::ask_default_no(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  return question(text, true) ? 1 : 0;
}

int Observer::offer_removal(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  return remove_pieces_offer(text) ? 1 : 0;
}

void Observer::message(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  information(text);
}

void Observer::alert(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_of(fmt, ap);
  va_end(ap);
  warning(text);
}

// The run's files are discarded before the message, so they are given up before the user reads
// that none is left. After true the caller must return without using the run's files again.
bool operation_stopped(Observer &observer, RunFiles &run, bool join)
{
  if (!observer.stop_requested()) return false;
  run.discard();
  observer.message(join ? _("Le rassemblement a été arrêté: aucun fichier n'a été laissé.")
                        : _("La division a été arrêtée: aucun fichier n'a été laissé."));
  return true;
}

// past_stopping is reached only when no stop was asked, so a stopped run never announces that it
// is past stopping.
bool stopped_before_naming(Observer &observer, RunFiles &run, bool join)
{
  if (operation_stopped(observer, run, join)) return true;
  observer.past_stopping();
  return false;
}

bool finish_workers(Observer &observer, RunFiles &run, bool join)
{
  // Each turn waits 20 ms unless the work ends: after a third of a second
  // the piece line says why the bars stand at 100 %.
  for (int turn = 1; !run.workers.wait_until(0, 20); turn++) {
    observer.waiting();
    if (operation_stopped(observer, run, join)) return false;
    // Turn 15 comes after 15 waits of 20 ms, 300 ms; testing for equality sets the label once, and
    // the -1s leave both bars alone.
    if (turn == 15) observer.progress(-1, -1, _("Écriture sur le disque..."));
  }
  // A stop asked during the last wait, or when no wait was needed, is still caught here.
  return !operation_stopped(observer, run, join);
}

// With at_most 16, as the split passes for two jobs a piece, the copy resumes once 16 jobs or
// fewer are left.
bool wait_for_workers(Observer &observer, RunFiles &run, bool join, size_t at_most)
{
  while (!run.workers.wait_until(at_most, 20)) {
    observer.waiting();
    if (operation_stopped(observer, run, join)) return false;
  }
  return !operation_stopped(observer, run, join);
}
