/* The floor of a batch: for each file named on standard input (NUL-ended
   names, as find -print0 gives them), in one process, what a whole-or-nothing
   output needs and no more. It opens the file, reads its header up to the
   data chunk, creates the output unnamed in the input's directory
   (O_TMPFILE), asks for the data chunk in one copy_file_range, and links the
   output in as NAME.stripped. It checks nothing else and replaces nothing: the
   outputs must not exist yet. Ends with status 1 at the first failure.
   Usage: batch_floor < LIST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static uint32_t get32(const unsigned char *at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* The data chunk's offset and size, found by stepping over the chunk
   headers before it; 0 when there is none. */
static int find_data(int in, off_t *offset, uint64_t *size) {
  unsigned char header[12];
  if (pread(in, header, 12, 0) != 12 || memcmp(header, "RIFF", 4) || memcmp(header + 8, "WAVE", 4)) return 0;
  off_t at = 12;
  for (;;) {
    if (pread(in, header, 8, at) != 8) return 0;
    uint64_t chunk = get32(header + 4);
    at += 8;
    if (memcmp(header, "data", 4) == 0) {
      *offset = at;
      *size = chunk;
      return 1;
    }
    at += (off_t)(chunk + (chunk & 1));
  }
}

static int strip(const char *name) {
  int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  off_t at = 0;
  uint64_t left = 0;
  int ok = find_data(in, &at, &left);
  /* The output's directory is the input's. */
  char directory[4096], output[4096];
  const char *slash = strrchr(name, '/');
  size_t length = slash ? (size_t)(slash - name) + 1 : 0;
  if (length + 2 > sizeof directory || strlen(name) + 10 > sizeof output) ok = 0;
  int out = -1;
  if (ok) {
    memcpy(directory, name, length);
    strcpy(directory + length, length ? "." : "./");
    snprintf(output, sizeof output, "%s.stripped", name);
    out = open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    ok = out >= 0;
  }
  /* One call asks for all of it; the kernel may copy less, and the rest is
     asked for again. */
  while (ok && left > 0) {
    ssize_t n = copy_file_range(in, &at, out, NULL, (size_t)left, 0);
    if (n <= 0) ok = 0;
    else left -= (uint64_t)n;
  }
  /* By its descriptor, which needs a capability, or else by its entry in
     /proc, as the tool links it. */
  if (ok && linkat(out, "", AT_FDCWD, output, AT_EMPTY_PATH) != 0) {
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", out);
    ok = linkat(AT_FDCWD, path, AT_FDCWD, output, AT_SYMLINK_FOLLOW) == 0;
  }
  if (out >= 0 && close(out) != 0) ok = 0;
  close(in);
  return ok;
}

int main(void) {
  static char name[4096];
  size_t length = 0;
  int c;
  while ((c = getchar_unlocked()) != EOF) {
    if (length == sizeof name) return 1;
    name[length++] = (char)c;
    if (c == '\0') {
      if (!strip(name)) {
        fprintf(stderr, "batch_floor: %s: failed\n", name);
        return 1;
      }
      length = 0;
    }
  }
  return length == 0 ? 0 : 1;
}
