/* The floor of a batch: for each file named on standard input (NUL-ended
   names, as find -print0 gives them), what a whole-or-nothing output needs
   and no more. It opens the file, reads its header up to the data chunk,
   creates the output unnamed in the input's directory (O_TMPFILE), asks for
   the data chunk in one copy_file_range, and links the output in as
   NAME.stripped. It checks nothing else. Without -r it replaces nothing:
   the outputs must not exist yet; with -r it deletes the earlier output
   first, as a batch run again must. With THREADS, that many threads take
   the names in turn, as the jobs of a batch do. Ends with status 1 when a
   file failed. The list is read from LIST when it is named.
   Usage: batch_floor [-r] [THREADS [LIST]] < LIST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int replacing;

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
  if (ok && replacing) unlink(output);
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

/* The whole list, read before the threads start: they take its names in
   turn. */
static char *list;
static size_t list_size;
static atomic_size_t next_name;
static atomic_int failed;

static void *job(void *unused) {
  (void)unused;
  for (;;) {
    /* Each name is taken by the thread that moves the cursor past it. */
    size_t at = atomic_load(&next_name), end;
    do {
      if (at >= list_size) return NULL;
      const char *zero = memchr(list + at, '\0', list_size - at);
      end = zero ? (size_t)(zero - list) + 1 : list_size;
    } while (!atomic_compare_exchange_weak(&next_name, &at, end));
    if (end == list_size && list[end - 1] != '\0') {
      atomic_store(&failed, 1);  /* a name without its end */
      return NULL;
    }
    if (!strip(list + at)) {
      fprintf(stderr, "batch_floor: %s: failed\n", list + at);
      atomic_store(&failed, 1);
    }
  }
}

int main(int argc, char **argv) {
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "-r") == 0) replacing = 1, ++arg;
  long threads = arg < argc ? strtol(argv[arg], NULL, 10) : 1;
  if (threads < 1 || threads > 1024) return 2;
  if (arg + 1 < argc && !freopen(argv[arg + 1], "rb", stdin)) return 2;
  size_t room = 1 << 20;
  list = malloc(room);
  for (size_t n; list && (n = fread(list + list_size, 1, room - list_size, stdin)) > 0;) {
    list_size += n;
    if (list_size == room) list = realloc(list, room *= 2);
  }
  if (!list) return 1;
  pthread_t started[1024];
  long made = 0;
  /* One thread is the caller itself, as one job is one process. */
  while (made < threads - 1 && pthread_create(&started[made], NULL, job, NULL) == 0) ++made;
  job(NULL);
  for (long i = 0; i < made; ++i) pthread_join(started[i], NULL);
  return atomic_load(&failed);
}
