/* What bounds the tool on a big file: the data chunk copied in the kernel
   one 32768-byte block per call, with nothing else done. It takes the data
   chunk at offset 44 and its size from the command line.
   Usage: blocks FILE OUTPUT DATA_BYTES */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  off_t at = 44;
  unsigned long long left = strtoull(argv[3], NULL, 10);
  while (left > 0) {
    size_t count = left < 32768 ? (size_t)left : 32768;
    ssize_t n = copy_file_range(in, &at, out, NULL, count, 0);
    if (n <= 0) return 1;
    left -= (unsigned long long)n;
  }
  return close(out) == 0 ? 0 : 1;
}
