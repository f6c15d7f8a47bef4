/* The yardstick for a whole epoch run: the least a C program can do with the
 * same dialogue, reading three numbers from standard input and printing them. */
#include <stdio.h>

int main(void) {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  if (scanf("%lf %lf %lf", &a, &b, &c) != 3) return 1;
  printf("%10.6f\r\n%10.6f\r\n%10.6f\r\n", a, b, c);
  return 0;
}
