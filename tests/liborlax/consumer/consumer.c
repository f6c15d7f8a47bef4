/* A program of a user's own on liborlax-epoch, in C99: one orbit, then a
 * batch whose second orbit faults. Prints what it got; install_test.sh and
 * the package test compare the lines. */
#include <math.h>
#include <orlax/epoch.h>
#include <stdio.h>

int main(void) {
  double i = 10, node = 100, peri = 200;
  orlax_fault fault;
  if (orlax_reduce_elements(ORLAX_METHOD_CLASSIC, 1950, 2000, &i, &node, &peri, &fault) != ORLAX_OK) return 1;
  printf("%.6f %.6f %.6f\n", i, node, peri);

  const double in_i[3] = {10, INFINITY, 20}, in_node[3] = {100, 100, 50}, in_peri[3] = {200, 200, 10};
  double out_i[3], out_node[3], out_peri[3];
  orlax_fault faults[3];
  size_t first = 0;
  int code = orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, 3, in_i, in_node, in_peri, out_i, out_node,
                                         out_peri, faults, &first);
  printf("batch: code %d, first fault %u (%s), last %.6f\n", code, (unsigned)first, orlax_code_text(code), out_i[2]);
  printf("iau2006: %s\n",
         orlax_code_text(orlax_reduce_elements(ORLAX_METHOD_IAU2006, 1950, 2000, &i, &node, &peri, NULL)));
  printf("version %s\n", orlax_epoch_version());
  return 0;
}
