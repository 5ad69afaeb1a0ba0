// Receipts and estimate sheets of a local business: the entry is copied out of the document
// and drawn by the shared renderer.
#include <QStringList>

#include "documents/invoice_pdf.h"

#include "local_business/local_business_api.h"
#include "models/coercion.h"

namespace qb {
namespace {

using detail::member;
using detail::textForm;

// What a printed document needs, copied out of the transaction.
struct Printable {
  Json entry;
  QString companyName;
};

Printable printable(const Json& document, const char* key, const QString& id) {
  return Printable{clone(LocalBusinessApi::_find(document, key, id)),
                   textForm(member(member(document, "settings"), "company_name"))};
}

}  // namespace

QCoro::Task<QByteArray> LocalBusinessApi::invoicePdf(QString address) {
  // "local/sale/{id}" or "local/estimate/{id}": the second piece picks the list, the last
  // one is the id.
  const QStringList pieces = address.split(QLatin1Char('/'));
  const bool isSale = pieces.size() > 1 && pieces[1] == QLatin1String("sale");
  const QString id = pieces.last();

  // The transaction only copies the entry out (and marks a receipt viewed); painting
  // happens here on the calling thread, never on the repository's worker.
  auto read = [id, isSale](const Json& document, const Json& /*user*/) {
    return printable(document, isSale ? "sales" : "estimates", id);
  };
  Printable copy = co_await workRead(std::move(read));
  // Only the first print of a receipt changes the document; a reprint must not re-encode
  // the whole business just to find nothing changed.
  if (isSale && member(copy.entry, "invoice_viewed") != Json(true)) {
    auto mark = [id](DocumentAccess& document, const Json& /*user*/) {
      _find(document, "sales", id)["invoice_viewed"] = true;
    };
    co_await work(std::move(mark));
  }
  co_return renderInvoicePdf(copy.entry, copy.companyName, isSale);
}

QCoro::Task<void> LocalBusinessApi::markInvoiceViewed(int saleId) {
  const QString id = QString::number(saleId);
  auto read = [id](const Json& document, const Json& /*user*/) {
    return member(_find(document, "sales", id), "invoice_viewed") == Json(true);
  };
  const bool viewed = co_await workRead(std::move(read));
  // A reprint changes nothing, so it writes nothing.
  if (viewed) co_return;
  auto mark = [id](DocumentAccess& document, const Json& /*user*/) {
    _find(document, "sales", id)["invoice_viewed"] = true;
  };
  co_await work(std::move(mark));
}

}  // namespace qb
