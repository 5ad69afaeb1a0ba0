#include "service/database.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

class SyncTest : public ServiceTest {};
QB_SERVICE_BACKENDS(SyncTest);

std::vector<QString> names(const std::vector<Product>& products) {
  std::vector<QString> out;
  for (const Product& product : products) out.push_back(product.name);
  return out;
}

TEST_P(SyncTest, ASecondTillSeesCatalogueSettingsAndArchivesAfterItsPull) {
  auto admin = adminOfNewBusiness();
  const Product glass = addProduct(*admin, "Glass Pane", 12.5, 8);
  const Product hinge = addProduct(*admin, "Door Hinge", 3, 20);
  await(admin->updateSettings(Json{{"address", "12 Market Street"}}));

  auto till = openTill(signedIn(), "second-till");
  EXPECT_EQ(names(till->store->products),
            (std::vector<QString>{QStringLiteral("Door Hinge"), QStringLiteral("Glass Pane")}));
  EXPECT_EQ(till->store->settings["address"], "12 Market Street");
  EXPECT_EQ(till->store->settings["company_name"], "Harbor Goods");

  await(admin->setProductsArchived({hinge.id}, true));
  await(admin->updateProduct(glass, 6, glass.category, QStringLiteral("Float Glass Pane"),
                             glass.sellingPrice));
  await(till->store->refresh());
  EXPECT_EQ(names(till->store->products),
            (std::vector<QString>{QStringLiteral("Float Glass Pane")}));
  EXPECT_EQ(till->store->products[0].stockQuantity, 6);
  for (const Json& row : till->workspace->rows(QStringLiteral("products"))) {
    EXPECT_NE(row["id"], hinge.id.toLongLong()) << "an archived product stayed in the snapshot";
  }

  // Restoring it brings it back on the next pull.
  await(admin->setProductsArchived({hinge.id}, false));
  await(till->store->refresh());
  EXPECT_EQ(till->store->products.size(), 2u);
}

TEST_P(SyncTest, VersionsAskOnlyForChangesAndAnotherDatabasesVersionGetsEverything) {
  auto admin = adminOfNewBusiness();
  addProduct(*admin, "Glass Pane", 12.5, 8);
  const Json first = await(admin->syncPull(Json::object()));
  const AppUser me = await(admin->me());
  EXPECT_EQ(first["business_id"], me.businessId.toStdString());
  EXPECT_EQ(first["user_id"], me.id);
  for (const char* name : {"products", "sales", "estimates", "settings"}) {
    EXPECT_TRUE(first["collections"][name]["upsert"].is_array()) << name;
    EXPECT_TRUE(first["collections"][name]["remove"].is_array()) << name;
  }
  EXPECT_EQ(first["collections"]["products"]["upsert"].size(), 1u);
  EXPECT_EQ(first["collections"]["settings"]["upsert"].size(), 5u);
  EXPECT_EQ(first["synced_at"], "2024-03-01T10:00:00.000Z");

  Json versions = Json::object();
  for (const auto& [name, value] : first["collections"].items()) versions[name] = value["versions"];
  const Json quiet = await(admin->syncPull(versions));
  EXPECT_TRUE(quiet["collections"]["products"]["upsert"].empty());
  EXPECT_TRUE(quiet["collections"]["settings"]["upsert"].empty());

  await(admin->updateSettings(Json{{"phone", "030 111 1111"}}));
  const Json changed = await(admin->syncPull(versions));
  ASSERT_EQ(changed["collections"]["settings"]["upsert"].size(), 1u);
  EXPECT_EQ(changed["collections"]["settings"]["upsert"][0],
            (Json{{"id", "phone"}, {"setting_value", "\"030 111 1111\""}}));

  Json foreign = versions;
  foreign["products"]["e"] = "another-database";
  EXPECT_EQ(await(admin->syncPull(foreign))["collections"]["products"]["upsert"].size(), 1u);
}

}  // namespace
}  // namespace qb::test
