#pragma once

#include <functional>
#include <memory>

#include "platform/raw_print_sink.h"

class QPrinter;

namespace qb {

// The counter's hardware as the screens reach it: where raw printer commands go and what
// every driver print job passes through. The product uses the system's spooler and serial
// ports; tests replace it with a recording sink and printers pointed at PDF files.
struct CounterHardware {
  std::shared_ptr<RawPrintSink> raw;
  std::function<void(QPrinter&)> prepareDriver;  // may be empty
};

// This process's counter hardware.
CounterHardware& counterHardware();

}  // namespace qb
