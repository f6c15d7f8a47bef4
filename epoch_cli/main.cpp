// orlax-epoch: reduces the orientation of many orbits (inclination, node,
// argument of perihelion) from the equinox of one year to that of another.
// See orlax-epoch(1).

#include "epoch_cli/epoch_cli.h"

int main(int argc, char** argv) { return orlax::epoch_cli::RunEpochCli(argc, argv); }
