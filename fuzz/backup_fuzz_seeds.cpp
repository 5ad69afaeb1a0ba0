// Writes the seed corpus of backup_fuzz: businesses built through the local engine (sign-in,
// staff, products, cash and credit sales, an estimate, settings), exported the way the
// backup screen exports them (the administrator's copy of the document, encrypted with the
// fuzz password). Each business gives two seeds: the backup file (first byte 0) and the
// plaintext inside it (first byte 1). Usage: backup_fuzz_seeds <folder>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "local_business/business_backup.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "support/await.h"

namespace {

using qb::Json;
using qb::test::await;

// This must equal the password backup_fuzz derives its seed keys from, or its whole-file seeds
// would never decrypt.
const QString kPassword = QStringLiteral("fuzzing backup password");
// Used for the administrator's sign-up and sign-in, not for the backup.
const QString kStaffPassword = QStringLiteral("correct horse battery");

void write(const QString& path, char mode, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  // The leading byte is the mode backup_fuzz reads with data[0] % 2: 0 for a backup file, 1 for
  // plaintext. If the file cannot be opened, the program aborts.
  file.write(QByteArray(1, mode) + bytes);
}

// Aborts when no product has the name instead of returning an empty product, because checkout
// needs a real one.
qb::Product productNamed(const std::vector<qb::Product>& products, const QString& name) {
  for (const qb::Product& product : products) {
    if (product.name == name) return product;
  }
  std::abort();
}

// One business in a fresh data folder; `grow` adds its records as the administrator.
Json business(const char* name, const char* email, int records) {
  // Each business gets its own temporary LOCALAPPDATA, so the repository opens a fresh file. The
  // folder is removed when this function returns, after the repository has been closed.
  QTemporaryDir folder;
  qputenv("LOCALAPPDATA", folder.path().toLocal8Bit());
  auto repository = await(qb::SqliteBusinessRepository::open());
  await(qb::LocalBusinessApi::create(repository.get(),
                                     Json{{"name", name},
                                          {"admin_name", "Ama Owner"},
                                          {"email", email},
                                          {"phone", "024 000 0000"},
                                          {"password", kStaffPassword.toStdString()}}));
  // The engine keeps the repository's raw pointer, which is why it is reset before the repository
  // is closed.
  auto engine = std::make_unique<qb::LocalBusinessApi>(repository.get());
  await(engine->login(QString::fromLatin1(email), kStaffPassword));
  // With zero records the business has only its administrator.
  if (records > 0) {
    await(engine->createUser(Json{{"name", "Kofi Cashier"},
                                  {"email", "kofi@shop.example"},
                                  {"role", "cashier"},
                                  {"password", "kofi password 1"}}));
    const char* names[] = {"Roofing nails", "Wood glue", "Glass pane 4mm", "Ébène stain"};
    for (int i = 0; i < records; ++i) {
      std::string name = names[i % 4];
      // Names repeat every four products; from the fifth product on, a suffix keeps them distinct
      // (i = 5 gives "Wood glue 5"). One name holds a non-ASCII letter.
      if (i >= 4) name += " " + std::to_string(i);
      await(engine->createProduct(Json{{"name", name},
                                       {"sku", "SKU-" + std::to_string(i)},
                                       {"category", i % 2 ? "Glass" : "Tools"},
                                       {"selling_price", 12.5 + i},
                                       {"cost_price", 9.75},
                                       {"stock_quantity", 40 + i},
                                       {"stock_capacity", 100}}));
    }
    const std::vector<qb::Product> products = await(engine->products());
    // Roofing nails is product 0, so it exists whenever records > 0. It sells at 12.5, so the cash
    // payment of 25 exactly covers two of them.
    const qb::Product nails = productNamed(products, QStringLiteral("Roofing nails"));
    await(engine->checkout({qb::CartLine{nails, 2, 0}}, QString(),
                           Json::array({Json{{"payment_method", "cash"}, {"amount", 25}}}), false,
                           std::nullopt, 0));
    // This sale has a customer, no payments and a due date: the credit case among the seeds.
    await(engine->checkout({qb::CartLine{nails, 1, 10}}, QStringLiteral("Kojo Builders"),
                           Json::array(), true, QStringLiteral("2031-03-31"), 0));
    await(engine->createEstimate({qb::CartLine{nails, 3, 0}}, QStringLiteral("Kojo Builders"), 5));
    await(engine->updateSettings(Json{{"address", "Kejetia Market, Kumasi"}}));
  }
  // The administrator's state is taken before the engine is reset and the repository closed.
  Json document = await(engine->state());
  engine.reset();
  await(repository->close());
  return document;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Exits with 2 on wrong usage and with 1 when the folder cannot be made.
  if (argc != 2) {
    std::fprintf(stderr, "usage: backup_fuzz_seeds <folder>\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) return 1;
  struct Seed {
    const char* file;
    const char* name;
    const char* email;
    int records;
  };
  // Record counts of 0, 2 and 8 give an empty business, one with two products, and one whose
  // products use numbered names.
  const Seed seeds[] = {
      {"new_business", "Corner Hardware", "owner@shop.example", 0},
      {"small_shop", "Kwabena Tools", "kwabena@tools.example", 2},
      {"busy_shop", "Adwoa's Glass & Paint", "adwoa@glass.example", 8},
  };
  for (const Seed& seed : seeds) {
    const Json document = business(seed.name, seed.email, seed.records);
    const QString name = QString::fromLatin1(seed.file);
    // Each business writes two seeds: the backup file encrypted with kPassword, and its JSON dump
    // as plaintext.
    write(folder.filePath(QStringLiteral("backup_") + name), 0,
          qb::BusinessBackup::encodeNow(document, kPassword));
    write(folder.filePath(QStringLiteral("document_") + name), 1,
          QByteArray::fromStdString(document.dump()));
  }
  return 0;
}
