#pragma once

// Duplicate findings of product lines read from an upload (a spreadsheet, a photo or a
// document), against the business's catalogue and against the other lines of the upload.

#include <soci/soci.h>

#include <string>
#include <vector>

#include "models/json.h"

namespace qb::service {

// A product of the catalogue as the findings see it, active or archived.
struct CatalogueEntry {
  long long id = 0;
  std::string name;
  std::string sku;
  long long version = 0;
};

// Every product of the business, archived ones too.
std::vector<CatalogueEntry> catalogueOf(soci::session& sql, long long businessId);

// The duplicate finding of one line: "duplicate_matches" (each {"name", "sku", "row" for a
// line of the upload (1-based), "exact"}; exact ones first, at most kMaxMatches) and the
// token that names this finding, empty when there is no match. The token hashes the line's
// name and SKU keys with the matched products' ids and versions and the matched lines'
// numbers, so an acknowledgement stops holding once the catalogue or the line changes.
struct DuplicateFinding {
  Json matches = Json::array();
  std::string token;
  bool exactProduct = false;  // the name or SKU of some product equals the line's
};

inline constexpr std::size_t kMaxMatches = 10;

// Findings for every line of `rows` (objects with "name" and "sku"), in order.
//   exact: the same SKU, or the same name (trimmed, lower-cased, blanks folded), as a product
//     or another line;
//   possible: the same words in another order, or names of 5 or more characters one edit
//     apart (a letter added, left out, changed, or two neighbours swapped) whose digits are
//     the same, since "1 L" and "5 L" are different products.
// Candidates come from hash indexes of each name's sorted words and of its one-letter
// deletions, so 10,000 lines against 5,000 products take well under a second.
std::vector<DuplicateFinding> duplicateFindings(const Json& rows,
                                                const std::vector<CatalogueEntry>& catalogue);

// The preview result of product lines: {"rows", "message"}. Each line keeps its seven
// fields as texts and any "review_note" of its reader, and gets "action" ("skip" when a
// product already has its name or SKU, with the note "Already in inventory (possibly
// archived). Edit or restore the existing item." added after the reader's, else "create"),
// and, when something matches, "duplicate_matches" and "duplicate_token".
Json previewResult(soci::session& sql, long long businessId, Json rows);
// The same against a catalogue already loaded.
Json previewResult(const std::vector<CatalogueEntry>& catalogue, Json rows);

}  // namespace qb::service
