/* Writes a RIFF WAVE file of 16-bit stereo PCM at 44100 Hz: the 12-byte form
   header, a 16-byte format chunk and a data chunk of the given size, filled
   with pseudo-random samples so that no layer can take a shortcut on them.
   Usage: make_wav FILE DATA_BYTES */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put32(unsigned char *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

static void put16(unsigned char *at, uint16_t value) {
  at[0] = (unsigned char)value;
  at[1] = (unsigned char)(value >> 8);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: make_wav FILE DATA_BYTES\n", stderr);
    return 2;
  }
  char *end;
  unsigned long long size = strtoull(argv[2], &end, 10);
  /* The form size (size + 36) must fit in 32 bits, and the data stays whole
     sample frames. */
  if (*end != '\0' || size > 0xFFFFFFFFULL - 36 || size % 4 != 0) {
    fputs("make_wav: DATA_BYTES must be a multiple of 4 below 4 GiB\n", stderr);
    return 2;
  }
  FILE *out = fopen(argv[1], "wb");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  unsigned char header[44];
  memcpy(header, "RIFF", 4);
  put32(header + 4, (uint32_t)(size + 36));
  memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 1);          /* PCM */
  put16(header + 22, 2);          /* channels */
  put32(header + 24, 44100);      /* frames per second */
  put32(header + 28, 44100 * 4);  /* bytes per second */
  put16(header + 32, 4);          /* bytes per frame */
  put16(header + 34, 16);         /* bits per sample */
  memcpy(header + 36, "data", 4);
  put32(header + 40, (uint32_t)size);
  int ok = fwrite(header, 1, sizeof header, out) == sizeof header;

  static uint64_t block[1 << 17];
  uint64_t state = 0x9E3779B97F4A7C15ULL ^ size;
  while (ok && size > 0) {
    for (size_t i = 0; i < sizeof block / sizeof block[0]; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      block[i] = state;
    }
    size_t count = size < sizeof block ? (size_t)size : sizeof block;
    ok = fwrite(block, 1, count, out) == count;
    size -= count;
  }
  if (fclose(out) != 0 || !ok) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
