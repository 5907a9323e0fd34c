#include "lib/application.h"

#include <cstdio>

namespace mirel::shell {

int run_application(int, char**) {
  std::fputs("mirel_ai: the application window is not built yet\n", stderr);
  return 1;
}

}  // namespace mirel::shell
