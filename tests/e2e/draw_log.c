/* Loaded into the program with LD_PRELOAD: appends every text the toolkit
   draws (through Xft) to the file DRAW_LOG names, one drawing a line, so
   that a test reads what the windows show as the user sees it, with no
   hook in the program. The drawing itself is passed on unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct _XftDraw XftDraw;
typedef struct _XftColor XftColor;
typedef struct _XftFont XftFont;
typedef unsigned int FcChar32;

typedef void (*draw_string32)(XftDraw *, const XftColor *, XftFont *, int, int,
                              const FcChar32 *, int);

/* One character as UTF-8 into out (4 bytes at most); its length. */
static int utf8(FcChar32 c, char *out)
{
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | c >> 6);
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | c >> 12);
    out[1] = (char)(0x80 | (c >> 6 & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | c >> 18);
  out[1] = (char)(0x80 | (c >> 12 & 0x3F));
  out[2] = (char)(0x80 | (c >> 6 & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

void XftDrawString32(XftDraw *draw, const XftColor *color, XftFont *font, int x, int y,
                     const FcChar32 *string, int len)
{
  static draw_string32 real;
  static int log_fd = -2;
  if (!real) real = (draw_string32)dlsym(RTLD_NEXT, "XftDrawString32");
  if (log_fd == -2) {
    const char *path = getenv("DRAW_LOG");
    log_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  if (log_fd >= 0 && len > 0) {
    char *line = malloc((size_t)len * 4 + 1);
    if (line) {
      size_t n = 0;
      for (int i = 0; i < len; i++) n += (size_t)utf8(string[i], line + n);
      line[n++] = '\n';
      /* One write a line: the lines of the program's threads never mix. */
      if (write(log_fd, line, n) < 0) {
      }
      free(line);
    }
  }
  if (real) real(draw, color, font, x, y, string, len);
}
