/* The floors of the tool on a big file: the data chunk copied in the kernel
   one 32768-byte block per call, as the tool copies it, or asked for in one
   call (BLOCK_BYTES 0), with nothing else done. It takes the data chunk at
   offset 44 and its size from the command line.
   Usage: blocks FILE OUTPUT DATA_BYTES [BLOCK_BYTES] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) return 2;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  off_t at = 44;
  unsigned long long left = strtoull(argv[3], NULL, 10);
  unsigned long long block = argc == 5 ? strtoull(argv[4], NULL, 10) : 32768;
  while (left > 0) {
    /* The kernel may copy less than asked for; the rest is asked for again. */
    size_t count = block == 0 || left < block ? (size_t)left : (size_t)block;
    ssize_t n = copy_file_range(in, &at, out, NULL, count, 0);
    if (n <= 0) return 1;
    left -= (unsigned long long)n;
  }
  return close(out) == 0 ? 0 : 1;
}
