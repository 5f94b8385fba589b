// Prints the release key the update settings give, built the way a build for people builds them
// (no test switch), so a test can see that the environment cannot choose that key.
#include <cstdio>

#include "request/update_config.h"

int main() {
  std::printf("%s", tallyglass::request::LoadUpdateConfig().public_key_hex.c_str());
  return 0;
}
