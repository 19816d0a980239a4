#!/bin/bash
# The real binary: title, centring, the about window, and every way out.
. "$E2E_LIB"

# The program goes on after its about window is hidden: the main window
# takes the about key again. (A program that had ended would show nothing.)
expect_about_again() {
  local about
  app_running || fail "$1: the program ended"
  key_to "$main" alt+a
  about=$(wait_window '^A propos du logiciel\.\.\.$')
  key_to "$about" alt+f
  wait_no_window '^A propos du logiciel'
  app_running || fail "$1: the program ended"
}

# Xvfb without a window manager: the work area is the whole 1280x1024 screen.
expected_main="485 340"  # (1280 - 310) / 2, (1024 - 343) / 2

start_app
main=$(wait_window '^Morcelix 3\.2$')
[ "$(window_position "$main")" = "$expected_main" ] || fail "main window at $(window_position "$main")"

key_to "$main" alt+a
about=$(wait_window '^A propos du logiciel\.\.\.$')
[ "$(window_position "$about")" = "535 390" ] || fail "about window at $(window_position "$about")"
key_to "$about" alt+f
wait_no_window '^A propos du logiciel'

# Escape on the about window hides it too, and the program goes on.
key_to "$main" alt+a
about=$(wait_window '^A propos du logiciel\.\.\.$')
key_to "$about" Escape
wait_no_window '^A propos du logiciel'
expect_about_again "Escape on the about window"

key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "alt+q: not status 0"

start_app
main=$(wait_window '^Morcelix 3\.2$')
key_to "$main" Escape
[ "$(wait_exit)" = 0 ] || fail "Escape: not status 0"

start_app
main=$(wait_window '^Morcelix 3\.2$')
close_window "$main"
status=$(wait_exit)
[ "$status" = 0 ] || fail "window close: status $status: $(cat "$E2E_TMP/app.out")"

# A close request on the about window hides it and nothing else.
start_app
main=$(wait_window '^Morcelix 3\.2$')
key_to "$main" alt+a
about=$(wait_window '^A propos du logiciel\.\.\.$')
close_window "$about"
wait_no_window '^A propos du logiciel'
expect_about_again "a close request on the about window"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "alt+q after the about window: not status 0"

echo "startup: all passed"
