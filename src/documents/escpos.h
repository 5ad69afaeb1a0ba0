#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "documents/roll_receipt.h"

namespace qb {

// ESC/POS commands of a receipt printer, for printers installed without a driver ("Generic /
// Text") or on a serial port.
namespace escpos {

// Pulse on the drawer kick-out connector (pin 2): 50 ms on, 500 ms off.
QByteArray drawerPulse();

// Initialise and pulse: a job that only opens the drawer.
QByteArray drawerJob();

// `text` in the printer's standard code page (PC437): accented letters lose their accents,
// anything else outside ASCII prints as "?", one byte per character, so a row never grows.
QByteArray encodeText(const QString& text);

// A whole receipt: initialise, the drawer pulse when `openDrawer`, every row (bold rows
// emphasised, the total bold and double height), a feed past the cutter and a partial cut.
QByteArray receipt(const std::vector<RollLine>& lines, bool openDrawer);

}  // namespace escpos
}  // namespace qb
