// orlax-install: installs ORLAX from its disks with the text-screen
// installer, in one command.
#include "install_cli/install_cli.h"

int main(int argc, char** argv) { return orlax::install_cli::Main(argc, argv); }
