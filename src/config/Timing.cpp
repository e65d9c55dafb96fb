#include "config/Timing.h"

namespace velto {

Timing& timing() {
  static Timing table;
  return table;
}

}  // namespace velto
