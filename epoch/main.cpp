// epoch: carries the inclination, the longitude of the ascending node and
// the argument of perihelion of an orbit from the equinox of one year to
// that of another. The years come from the command line (1950 and 2000 by
// default), the three angles in degrees from standard input; the reduced
// angles go to standard output.

#include "epoch/dialogue.h"

int main(int argc, char** argv) { return orlax::epoch::RunEpoch(argc, argv); }
