/* The C peer of orlax-epoch on plain rows: what a plain C program does for
 * the same job. It reads one file (or standard input) of lines of three
 * angles separated by blanks, reads each with strtod, reduces them from 1950
 * to 2000 with the long-double reduction of plain_reduction.c, and prints
 * each reduced angle with printf's "%.6f", blanks between, one line per
 * line. On rows of plain angles its output is orlax-epoch's byte for byte.
 * Other lines (comments, bad rows) are not its business: it stops with
 * status 1 at the first line that is not three numbers. */
#include <stdio.h>
#include <stdlib.h>

#include "plain_reduction.h"

int main(int argc, char** argv) {
  FILE* in = argc > 1 ? fopen(argv[1], "r") : stdin;
  if (in == NULL) {
    perror(argv[1]);
    return 2;
  }
  char line[4096];
  while (fgets(line, sizeof line, in) != NULL) {
    char* p = line;
    double angle[3];
    for (int k = 0; k < 3; ++k) {
      char* end = NULL;
      angle[k] = strtod(p, &end);
      if (end == p) return 1;
      p = end;
    }
    PlainReduce(1950.0, 2000.0, &angle[0], &angle[1], &angle[2]);
    printf("%.6f %.6f %.6f\n", angle[0], angle[1], angle[2]);
  }
  return fflush(stdout) == 0 ? 0 : 2;
}
