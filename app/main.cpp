// travix: the pharmacy benefit communicator, headless Linux shell.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("travix %s\n", TRAVIX_VERSION);
    return 0;
  }
  std::printf("travix %s: the request cycle is not built yet.\n", TRAVIX_VERSION);
  return 0;
}
