/*
 * Holds the process's one hardware record: the system raw sink and no driver hook.
 */
#include "platform/counter_hardware.h"

namespace qb {

CounterHardware& counterHardware() {
  static CounterHardware hardware{std::make_shared<SystemRawPrintSink>(), {}};
  return hardware;
}

}  // namespace qb
