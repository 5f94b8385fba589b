// The commands of tallyglass-cli, a file each. Each takes the words after its name, prints its
// help for --help, refuses bad usage before it touches the working directory, and answers the
// exit status (cli/output.h).
#pragma once

#include "cli/options.h"

namespace tallyglass::cli {

int Export(Args args);
int Import(Args args);
int Users(Args args);
int Stats(Args args);
int Sync(Args args);
int Check(Args args);
int Restore(Args args);
int Add(Args args);
int Remove(Args args);
int Share(Args args);

}  // namespace tallyglass::cli
