#pragma once

#include <QString>

namespace qb {

// Names and other short texts that people type (products, categories, customers, businesses,
// team members) are printed on receipts and listed beside amounts and times. Direction
// controls could reorder what surrounds them and line breaks could add rows of their own,
// so a name could make a receipt say something it does not.

// `text` without direction controls (embeddings, overrides, isolates, marks), with each line
// break, tab or other control character turned into a space. Everything else is kept.
QString plainName(const QString& text);

// plainName(text) inside a first-strong isolate, so a right-to-left name neither takes the
// text after it (a time, an amount) into its own direction nor is taken into the line's.
QString isolatedName(const QString& text);

}  // namespace qb
